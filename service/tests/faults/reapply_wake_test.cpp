// A re-apply of the settings wakes the device thread; that wake must not stay behind for
// the pause or the reconnect wait that comes after it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "common/clock.h"
#include "platform/timing.h"
#include "service/tests/threads/device_harness.h"

namespace nuvix::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kLimit = 20s;

// Every state event with the device's frame count and the time it was announced.
class StateLog {
 public:
  struct Entry {
    RunState runState;
    uint32_t frames;
    uint64_t ms;
  };
  StateLog() {
    observer_.context = this;
    observer_.stateEvent = &StateLog::OnState;
    SetDeviceObserver(&observer_);
  }
  ~StateLog() { SetDeviceObserver(nullptr); }
  std::vector<Entry> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  bool Has(RunState runState, size_t from = 0) const {
    std::lock_guard lock(mutex_);
    for (size_t i = from; i < entries_.size(); ++i)
      if (entries_[i].runState == runState) return true;
    return false;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  static void OnState(void* context, const CTouchDevice& device, const DeviceStateEvent& e) {
    auto* self = static_cast<StateLog*>(context);
    std::lock_guard lock(self->mutex_);
    self->entries_.push_back({RunState(e.runState), device.frameCount.load(), NowMilliseconds()});
  }
  DeviceObserver observer_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

class ReapplyWake : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { timing::SetScalePercent(3); }
  static void TearDownTestSuite() { timing::SetScalePercent(100); }
  void SetUp() override { InstallFakeCore(1); }
  void TearDown() override { RemoveFakeCore(1); }

  // Starts the device, re-applies once and waits for frames to flow again.
  void StartAndReapply(SimDevice& sd, const StateLog& log) {
    ASSERT_TRUE(sd.Start());
    ASSERT_TRUE(sd.Device().StartThread());
    ASSERT_TRUE(EventRecorder::WaitFor([&] { return log.Has(RunState::Running); }, kLimit));
    sd.Device().RequestReapply();
    ASSERT_TRUE(EventRecorder::WaitFor([&] { return sd.Device().runCommand == RunCommand::Run; }, kLimit));
    const uint32_t frames = sd.Device().frameCount;
    ASSERT_TRUE(EventRecorder::WaitFor([&] { return sd.Device().frameCount > frames + 5; }, kLimit));
  }
};

TEST_F(ReapplyWake, PauseAfterAReapplyReadsNoFurtherFrame) {
  StateLog log;
  SimDevice sd;
  StartAndReapply(sd, log);
  sd.Device().RequestPause();
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return log.Has(RunState::Paused); }, kLimit));
  // The stop wakes the paused loop, which ends without reading.
  ASSERT_TRUE(sd.Device().StopThread());
  uint32_t framesAtPause = 0;
  for (const StateLog::Entry& e : log.Entries())
    if (e.runState == RunState::Paused) framesAtPause = e.frames;
  EXPECT_EQ(sd.Device().frameCount.load(), framesAtPause);
}

TEST_F(ReapplyWake, ReconnectAfterAReapplyWaitsItsFullTime) {
  StateLog log;
  SimDevice sd;
  StartAndReapply(sd, log);
  const size_t before = log.Count();
  sd.Frame().Unplug();
  // The run ends (run state 1), then the first reconnect attempt announces itself.
  ASSERT_TRUE(EventRecorder::WaitFor(
      [&] {
        const std::vector<StateLog::Entry> e = log.Entries();
        for (size_t i = before; i + 1 < e.size(); ++i)
          if (e[i].runState == RunState::Ended) return true;
        return false;
      },
      kLimit))
      << "events " << log.Count() << " from " << before << ", run state "
      << int(WireByte(sd.Device().runState));
  const std::vector<StateLog::Entry> e = log.Entries();
  size_t end = before;
  while (e[end].runState != RunState::Ended) ++end;
  EXPECT_GE(e[end + 1].ms - e[end].ms + 5, timing::Ms(10000));
  ASSERT_TRUE(sd.Device().StopThread());
}

}  // namespace
}  // namespace nuvix::test
