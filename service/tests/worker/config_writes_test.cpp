// Restoring the working configuration, writing the applied one to the frame, and the start
// and cancel of a recording on a running device.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "common/device_config_block.h"
#include "service/device/device_protocol.h"
#include "service/outputs/diag_record.h"
#include "service/tests/threads/device_harness.h"
#include "service/tests/worker/worker_rig.h"

namespace nuvix::test {
namespace {

using namespace std::chrono_literals;

// One row of the table: the first three values after the name set the device up, the last three
// are what RestoreSettings must leave behind.
struct RestoreCase {
  const char* name;
  bool applied;  // an applied copy exists
  bool differ;   // the working copy was edited
  RunState runState;
  bool result;
  RunCommand runCommand;  // afterwards
  bool woken;             // the device-thread event was set
};

// GoogleTest finds this overload by argument lookup and prints the case name in place of a dump of
// the struct's bytes.
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreSettingsTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreSettingsTest, CopiesAndReapplies) {
  const RestoreCase& c = GetParam();
  CTouchDevice d;
  // The event starts unset, so the Wait(0) further down sees a signal only if RestoreSettings gave
  // one.
  d.threadEvent = std::make_unique<AutoResetEvent>(false);
  // The state is set by hand and no device thread is started, so nothing consumes the command
  // before the test reads it.
  d.runState = c.runState;
  d.runCommand = RunCommand::Run;
  d.SetWorkingConfig(MakeDefaultHardwareDevConfig());
  if (c.applied) d.SetAppliedConfig(MakeDefaultHardwareDevConfig());
  // The row counts as different only while the default grade is something other than 9.
  if (c.differ) d.ChangeWorkingConfig([&](HardwareDevConfig& config) { config.SensitivityGrade = 9; });
  // Bytes past the compared part do not make the copies differ.
  if (c.applied && !c.differ)
    d.ChangeWorkingConfig([&](HardwareDevConfig& config) { config.RawTailLength = 5; });

  EXPECT_EQ(d.RestoreSettings(), c.result);
  EXPECT_EQ(d.runCommand.load(), c.runCommand);
  EXPECT_EQ(d.threadEvent->Wait(0), c.woken);
  if (c.applied) {
    EXPECT_TRUE(SameHardwareDevConfig(*d.WorkingConfig(), *d.AppliedConfig()));
  }
  // Full equality is asked only where a copy had to be made. In the Identical case the working
  // copy may keep its RawTailLength of 5, which the comparison above ignores.
  if (c.differ && c.applied) {
    EXPECT_EQ(*d.WorkingConfig(), *d.AppliedConfig());
  }
}

// A running device gets Reapply without a signal, a paused one must be woken as well, and a
// stopped one just gets the copy and keeps its Run command. Without an applied copy there is
// nothing to restore and the call fails.
INSTANTIATE_TEST_SUITE_P(Copies, RestoreSettingsTest,
                         ::testing::Values(RestoreCase{"Identical", true, false, RunState::Running, true,
                                                       RunCommand::Run, false},
                                           RestoreCase{"DifferentOnARunningDevice", true, true,
                                                       RunState::Running, true, RunCommand::Reapply, false},
                                           RestoreCase{"DifferentOnAPausedDevice", true, true,
                                                       RunState::Paused, true, RunCommand::Reapply, true},
                                           RestoreCase{"DifferentOnAStoppedDevice", true, true,
                                                       RunState::NotStarted, true, RunCommand::Run, false},
                                           RestoreCase{"NoAppliedCopy", false, true, RunState::Running, false,
                                                       RunCommand::Run, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A restore on a running device restarts its frame loop with the configuration applied again.
TEST(RestoreSettings, RunningDeviceReappliesAndRunsOn) {
  WorkerRig rig;
  ASSERT_TRUE(rig.Start());
  CTouchDevice& d = rig.Device();
  ASSERT_TRUE(rig.RunDevice());
  const uint8_t grade = d.AppliedConfig()->SensitivityGrade;
  // Adding 1 gives a different grade whatever the frame came up with; even 255 wraps to 0 and
  // still differs.
  d.ChangeWorkingConfig([&](HardwareDevConfig& config) { config.SensitivityGrade = uint8_t(grade + 1); });
  ASSERT_TRUE(d.RestoreSettings());
  // RestoreSettings leaves Reapply in the command; its return to Run shows that the device thread
  // has taken it up.
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return d.runCommand == RunCommand::Run; }, 20s));
  // The count is taken after the command is back at Run, so the six further frames waited for
  // belong to the restarted loop.
  const uint32_t frames = d.frameCount;
  EXPECT_TRUE(EventRecorder::WaitFor([&] { return d.frameCount > frames + 5; }, 20s));
  EXPECT_EQ(d.runState, RunState::Running);
  EXPECT_TRUE(SameHardwareDevConfig(*d.WorkingConfig(), *d.AppliedConfig()));
  d.StopThread();
}

TEST(ApplyConfigToDevice, StampsTheAppliedCopyAndWritesIt) {
  WorkerRig rig;
  ASSERT_TRUE(rig.Start());
  CTouchDevice& d = rig.Device();
  EXPECT_FALSE(d.ApplyConfigToDevice()) << "no applied copy yet";
  ASSERT_TRUE(rig.RunDevice());
  // The edit goes to the applied copy, not the working one, because the applied copy is what
  // ApplyConfigToDevice writes.
  d.ChangeAppliedConfig([&](HardwareDevConfig& config) { config.SensitivityGrade = 6; });
  ASSERT_TRUE(d.ApplyConfigToDevice());
  HardwareDevConfig stored;
  // The block is decoded from the simulated firmware's own state, so the check covers what reached
  // the frame and not what the device object believes it sent.
  ASSERT_EQ(DecodeDeviceConfigBlock(rig.Frame().Firmware().State().configBlock, stored), kConfigBlockDecoded);
  EXPECT_EQ(stored.SensitivityGrade, 6);
  EXPECT_EQ(stored.EditorName(), u"RodavU7_VOD");
  const HardwareDevConfig applied = *d.AppliedConfig();
  EXPECT_EQ(applied.EditorName(), u"RodavU7_VOD");
  // Date and time must agree between the two copies: the stamp is part of the applied copy as well
  // as of the block written.
  EXPECT_EQ(applied.Date, stored.Date);
  EXPECT_EQ(applied.Time, stored.Time);
  // Without the control link the write fails.
  {
    // The device thread is still running, so the link is dropped under its mutex; the scope
    // releases the lock before the next write is tried.
    std::lock_guard lock(d.controlMutex);
    d.controlLink.reset();
  }
  EXPECT_FALSE(d.ApplyConfigToDevice());
  d.StopThread();
}

TEST(Recording, CancelKeepsTheDeviceRunningWithoutRecorder) {
  WorkerRig rig;
  ASSERT_TRUE(rig.Start());
  CTouchDevice& d = rig.Device();
  // RunDevice is not called first, so starting the recording must itself get frames flowing.
  ASSERT_TRUE(d.StartRecord());
  // The device thread adds frames while the test looks, hence the lock. A missing recorder counts
  // as 0 frames, so the lambda can be polled at any moment.
  auto recorded = [&] {
    std::lock_guard lock(d.dataMutex);
    return d.recorder ? d.recorder->frames.size() : 0;
  };
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return recorded() >= 5; }, 20s));
  ASSERT_TRUE(d.CancelRecord());
  EXPECT_FALSE(d.recording);
  // Counting from after the cancel proves that frames keep coming once the recorder is gone.
  const uint32_t frames = d.frameCount;
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return d.frameCount > frames + 5; }, 20s));
  EXPECT_EQ(d.runState, RunState::Running);
  {
    std::lock_guard lock(d.dataMutex);
    EXPECT_FALSE(d.recorder);
  }
  // A new start drops nothing it should keep: a fresh recorder from the next frame on.
  ASSERT_TRUE(d.StartRecord());
  // One frame is enough here: the recorder was just seen to be null, so any recorded frame must be
  // in a new one.
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return recorded() >= 1; }, 20s));
  d.StopThread();
}

}  // namespace
}  // namespace nuvix::test
