// The device thread against a simulated frame: the sequence of state events (run state,
// device state, status) for each way a connection can go, with every wait of the thread
// scaled down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/timing.h"
#include "service/tests/threads/device_harness.h"
#include "tools/testsupport/scoped_time_scale.h"
#include "touchcore/touch_system.h"
#include "touchcore/variant_table.h"

namespace nuvix::test {
namespace {

using namespace std::chrono_literals;
using sim::FaultRule;
using sim::SimFault;
using sim::SimStep;

constexpr uint32_t kScalePercent = 3;  // 10 s reconnect wait -> 300 ms
constexpr auto kLimit = 20s;
constexpr uint8_t kCmdInfo = 0xB1, kCmdHardwareData = 0xB2, kCmdConfig = 0xB3, kCmdFrame = 0xB4,
                  kCmdMode = 0xAF;

FaultRule Fault(uint8_t command, SimStep step, SimFault fault, uint32_t skip = 0, int32_t count = -1) {
  FaultRule f;
  f.command = command;
  f.step = step;
  f.fault = fault;
  f.skip = skip;
  f.count = count;
  return f;
}

struct Scenario {
  const char* name;
  std::function<void(sim::SimFrameOptions&)> configure;
  std::function<void(SimDevice&)> beforeStart;
  // Drives the run and waits for what it needs; the device is stopped afterwards.
  std::function<void(SimDevice&, EventRecorder&)> drive;
  std::vector<std::string> expected;  // every event until the device stopped
  std::function<void(SimDevice&, const EventRecorder&)> check;
  bool noVariant = false;
  bool prefixOnly = false;  // expected is the start of the sequence
  // Runs at the production time-outs: the scenario waits for no reconnect, and with its
  // read time-outs scaled down a loaded machine turns slow replies into read failures.
  bool productionTimeouts = false;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

void WaitEvents(EventRecorder& rec, size_t n) {
  ASSERT_TRUE(rec.WaitForEvents(n, kLimit)) << ::testing::PrintToString(rec.Events());
}

void WaitRunState(SimDevice& sd, RunState state) {
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return sd.Device().runState == state; }, kLimit))
      << "run state " << int(WireByte(sd.Device().runState));
}

uint32_t WorkingFunSettings(CTouchDevice& d) {
  uint32_t fun = 0;
  d.ReadWorkingConfig([&](const HardwareDevConfig& working) { fun = working.FunSettings; });
  return fun;
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> s;

  s.push_back({"OpenRetriesUntilTheFrameIsPluggedIn",
               nullptr,
               [](SimDevice& sd) { sd.Frame().Unplug(); },
               [](SimDevice& sd, EventRecorder& rec) {
                 WaitEvents(rec, 3);
                 ASSERT_TRUE(sd.Frame().Plug());
                 WaitEvents(rec, 5);
               },
               {"A(1,1,1)", "S(3,1,0)", "S(1,1,1)", "S(3,1,0)", "S(4,2,0)", "S(1,2,0)"},
               nullptr});

  s.push_back({"ReconnectsUpToTenAttemptsThenEnds", nullptr, [](SimDevice& sd) { sd.Frame().Unplug(); },
               [](SimDevice& sd, EventRecorder& rec) {
                 WaitEvents(rec, 19);
                 WaitRunState(sd, RunState::NotStarted);
               },
               [] {
                 std::vector<std::string> e{"A(1,1,1)"};
                 for (int i = 0; i < 9; ++i) {
                   e.push_back("S(3,1,0)");
                   e.push_back("S(1,1,1)");
                 }
                 return e;
               }(),
               [](SimDevice&, const EventRecorder& rec) {
                 // Each new attempt waits the reconnect time after the end of the last one.
                 const std::vector<uint64_t> t = rec.EventTimes();
                 const uint64_t wait = timing::Ms(10000);
                 for (size_t i = 1; i + 1 < t.size(); i += 2)
                   EXPECT_GE(t[i] - t[i - 1] + 5, wait) << "attempt " << i;
               }});

  const auto identityFailed = [](SimDevice& sd, const EventRecorder&) {
    EXPECT_EQ(sd.Device().runState.load(), RunState::IdentityFailed);
    EXPECT_EQ(sd.Device().status.load(), StatusCode::IdentityFailed);
    // Told to restart; nothing read after the identity block.
    EXPECT_TRUE(EventRecorder::WaitFor([&] { return sd.PacketCount(kCmdMode) >= 1; }, kLimit));
    EXPECT_EQ(sd.PacketCount(kCmdConfig), 0u);
  };
  s.push_back(
      {"UnreadableIdentityRestartsTheFrame",
       [](sim::SimFrameOptions& o) { o.faults.push_back(Fault(kCmdInfo, SimStep::Any, SimFault::NoReply)); },
       nullptr,
       [](SimDevice& sd, EventRecorder&) { WaitRunState(sd, RunState::IdentityFailed); },
       {},
       identityFailed});
  s.push_back({"InvalidIdentityRestartsTheFrame",
               [](sim::SimFrameOptions& o) { o.identity.serial = "XSIM00000000001"; },
               nullptr,
               [](SimDevice& sd, EventRecorder&) { WaitRunState(sd, RunState::IdentityFailed); },
               {},
               identityFailed});

  s.push_back({"FaultWordEndsTheRunWithoutReconnect",
               [](sim::SimFrameOptions& o) { o.firmware.faultWord = 0x10; },
               nullptr,
               [](SimDevice& sd, EventRecorder& rec) {
                 WaitEvents(rec, 2);
                 WaitRunState(sd, RunState::NotStarted);
               },
               {"S(3,0,8)", "A(1,1,8)"},
               [](SimDevice& sd, const EventRecorder&) {
                 EXPECT_EQ(sd.PacketCount(kCmdHardwareData), 0u);
                 EXPECT_EQ(sd.Device().runCommand.load(), RunCommand::Stop);
               }});

  s.push_back({"UnreadableConfigurationGivesTheDefault",
               [](sim::SimFrameOptions& o) {
                 o.faults.push_back(Fault(kCmdConfig, SimStep::Any, SimFault::NoReply));
               },
               nullptr,
               [](SimDevice& sd, EventRecorder& rec) {
                 WaitEvents(rec, 1);
                 EXPECT_EQ(WorkingFunSettings(sd.Device()), 0x101F05u);
                 const std::optional<HardwareDevConfig> applied = sd.Device().AppliedConfig();
                 ASSERT_TRUE(applied.has_value());
                 EXPECT_TRUE(SameHardwareDevConfig(*applied, MakeDefaultHardwareDevConfigForLetter('A')));
               },
               {"A(4,2,0)", "S(1,2,0)"},
               nullptr});
  s.push_back({"UnreadableConfigurationOfAnSFrameGivesItsDefault",
               [](sim::SimFrameOptions& o) {
                 o.identity.hardwareLetter = 'S';
                 o.faults.push_back(Fault(kCmdConfig, SimStep::Any, SimFault::NoReply));
               },
               nullptr,
               [](SimDevice& sd, EventRecorder& rec) {
                 WaitEvents(rec, 1);
                 EXPECT_EQ(WorkingFunSettings(sd.Device()), 0x305F05u);
               },
               {"A(4,2,0)", "S(1,2,0)"},
               nullptr});

  s.push_back({"FifteenBadFramesInARowKeepTheRun",
               [](sim::SimFrameOptions& o) {
                 o.faults.push_back(Fault(kCmdFrame, SimStep::Frame, SimFault::BadMarker, 20, 15));
               },
               nullptr,
               [](SimDevice&, EventRecorder& rec) { WaitEvents(rec, 3); },
               // The first failure is reported once (status 7); 100 good frames later all is well.
               {"A(4,2,0)", "S(4,2,7)", "S(4,2,0)", "S(1,2,0)"},
               [](SimDevice&, const EventRecorder&) {
                 // Bad frames never reach the core: it sees each good frame once.
                 const std::vector<uint32_t>& fed = FakeCore().fed;
                 ASSERT_GT(fed.size(), 120u);
                 for (size_t i = 1; i < fed.size(); ++i) ASSERT_LT(fed[i - 1], fed[i]) << i;
               },
               false,
               false,
               true});
  s.push_back({"SixteenBadFramesEndTheRunAndItReconnects",
               [](sim::SimFrameOptions& o) {
                 o.faults.push_back(Fault(kCmdFrame, SimStep::Frame, SimFault::BadMarker, 20, 16));
               },
               nullptr,
               [](SimDevice& sd, EventRecorder& rec) {
                 WaitEvents(rec, 1);
                 const size_t identity = sd.PacketCount(kCmdInfo), blob = sd.PacketCount(kCmdHardwareData),
                              config = sd.PacketCount(kCmdConfig);
                 WaitEvents(rec, 4);
                 const uint32_t served = sd.Frame().Firmware().FramesServed();
                 ASSERT_TRUE(EventRecorder::WaitFor(
                     [&] { return sd.Frame().Firmware().FramesServed() > served + 10; }, kLimit));
                 // A loaded device reconnects straight into its frame loop.
                 EXPECT_EQ(sd.PacketCount(kCmdInfo), identity);
                 EXPECT_EQ(sd.PacketCount(kCmdHardwareData), blob);
                 EXPECT_EQ(sd.PacketCount(kCmdConfig), config);
               },
               {"A(4,2,0)", "S(4,2,7)", "S(1,2,7)", "S(4,2,0)", "S(1,2,0)"},
               nullptr});

  s.push_back({"ToleratedReadFailuresRecoverAfterAHundredGoodFrames",
               [](sim::SimFrameOptions& o) {
                 o.faults.push_back(Fault(kCmdFrame, SimStep::Frame, SimFault::NoReply, 20, 3));
               },
               nullptr,
               [](SimDevice&, EventRecorder& rec) { WaitEvents(rec, 3); },
               {"A(4,2,0)", "S(4,2,6)", "S(4,2,0)", "S(1,2,0)"},
               nullptr});

  s.push_back({"PauseAndResume",
               nullptr,
               nullptr,
               [](SimDevice& sd, EventRecorder& rec) {
                 WaitEvents(rec, 1);
                 sd.Device().RequestPause();
                 WaitEvents(rec, 2);
                 const uint32_t served = sd.Frame().Firmware().FramesServed();
                 std::this_thread::sleep_for(100ms);
                 EXPECT_LE(sd.Frame().Firmware().FramesServed(), served + 1);  // no scanning while paused
                 ASSERT_TRUE(sd.Device().StartThread());
                 WaitEvents(rec, 3);
                 ASSERT_TRUE(EventRecorder::WaitFor(
                     [&] { return sd.Frame().Firmware().FramesServed() > served + 10; }, kLimit));
               },
               {"A(4,2,0)", "S(5,2,0)", "S(4,2,0)", "S(1,2,0)"},
               nullptr,
               false,
               false,
               true});

  s.push_back({"CoreTypeWithoutVariantReportsCoreLoadFailed",
               nullptr,
               nullptr,
               [](SimDevice& sd, EventRecorder& rec) {
                 // Every attempt identifies the frame again; readers of the identity and the
                 // configuration under the data mutex run meanwhile.
                 std::atomic<bool> stop{false};
                 std::thread reader([&] {
                   CTouchDevice& d = sd.Device();
                   while (!stop) {
                     d.ReadWorkingConfig([](const HardwareDevConfig& working) {
                       volatile uint32_t f = working.FunSettings;
                       (void)f;
                     });
                     {
                       std::lock_guard lock(d.dataMutex);
                       volatile uint8_t b = d.identityBlock ? (*d.identityBlock)[0] : 0;
                       (void)b;
                     }
                     // Leave the device thread room to take the mutex on a loaded machine.
                     std::this_thread::yield();
                   }
                 });
                 WaitEvents(rec, 3);
                 stop = true;
                 reader.join();
               },
               {"A(1,1,4)", "S(3,1,0)", "S(1,1,4)"},
               [](SimDevice& sd, const EventRecorder&) {
                 EXPECT_EQ(sd.Device().deviceState.load(), DeviceStateCode::Known);
               },
               true,
               true});
  return s;
}

class DeviceThreadScenario : public ::testing::TestWithParam<Scenario> {
 protected:
  void TearDown() override { RemoveFakeCore(1); }
  ScopedTimeScale scale_{GetParam().productionTimeouts ? 100u : kScalePercent};
};

TEST_P(DeviceThreadScenario, StateEvents) {
  const Scenario& sc = GetParam();
  if (sc.noVariant) {
    RemoveFakeCore(1, true);
  } else {
    InstallFakeCore(1);
  }
  EventRecorder rec;
  SimDevice sd;
  if (sc.configure) sc.configure(sd.Options());
  ASSERT_TRUE(sd.Start());
  if (sc.beforeStart) sc.beforeStart(sd);
  ASSERT_TRUE(sd.Device().StartThread());
  sc.drive(sd, rec);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(sd.Device().StopThread());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  std::vector<std::string> events = rec.Events();
  if (sc.prefixOnly && events.size() > sc.expected.size()) events.resize(sc.expected.size());
  EXPECT_EQ(events, sc.expected);
  if (sc.check) sc.check(sd, rec);
}

INSTANTIATE_TEST_SUITE_P(Frames, DeviceThreadScenario, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

// A device that was never started reports nothing and stops at once; a stop requested by a
// thread holding the control mutex is refused instead of waiting for a thread that may need
// that mutex.
TEST(DeviceThreadStop, RefusedUnderTheControlMutex) {
  // Production time-outs: the test waits for no reconnect, and scaled-down read time-outs
  // make a loaded machine's slow replies look like a frame that does not answer.
  ScopedTimeScale scale(100);
  InstallFakeCore(1);
  {
    EventRecorder rec;
    SimDevice sd;
    ASSERT_TRUE(sd.Start());
    EXPECT_TRUE(sd.Device().StopThread());
    ASSERT_TRUE(sd.Device().StartThread());
    ASSERT_TRUE(rec.WaitForEvents(1, kLimit));
    {
      std::lock_guard lock(sd.Device().controlMutex);
      EXPECT_FALSE(sd.Device().StopThread());
    }
    EXPECT_TRUE(sd.Device().StopThread());
    EXPECT_EQ(sd.Device().runState.load(), RunState::NotStarted);
  }
  RemoveFakeCore(1);
}

// The built-in core of core type 1 on the simulated frame: loaded from the frame's
// HardwareData, fed every frame, and stopped cleanly.
TEST(DeviceThreadRealCore, CoreTypeOneRunsOnTheSimulatedFrame) {
  ScopedTimeScale scale(100);
  RemoveFakeCore(1);
  if (FindVariant(1) == nullptr) GTEST_SKIP() << "no core variant for core type 1";
  {
    EventRecorder rec;
    SimDevice sd;
    ASSERT_TRUE(sd.Start());
    ASSERT_TRUE(sd.Device().StartThread());
    ASSERT_TRUE(rec.WaitForEvents(1, kLimit));
    const uint32_t served = sd.Frame().Firmware().FramesServed();
    ASSERT_TRUE(
        EventRecorder::WaitFor([&] { return sd.Frame().Firmware().FramesServed() > served + 100; }, kLimit));
    EXPECT_EQ(sd.Device().runState.load(), RunState::Running);
    EXPECT_EQ(sd.Device().status.load(), StatusCode::Ok);
    ASSERT_TRUE(sd.Device().StopThread());
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"A(4,2,0)", "S(1,2,0)"}));
  }
}

}  // namespace
}  // namespace nuvix::test
