// Scan frames from the device thread through the frame thread to the output chain, with a
// fake core: every fed frame is processed once and in order, every point set reaches the
// outputs once, the point buffers all come back, and stopping never waits for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/timing.h"
#include "service/tests/threads/device_harness.h"
#include "tools/testsupport/scoped_time_scale.h"

namespace nuvix::test {
namespace {

using namespace std::chrono_literals;

class FramePipeline : public ::testing::Test {
 protected:
  // Production time-outs: a loaded machine must not turn slow replies into read failures.
  void TearDown() override { RemoveFakeCore(1); }
  ScopedTimeScale scale_{100};
};

TEST_F(FramePipeline, TenThousandFramesEachProcessedOnceInOrder) {
  constexpr size_t kFrames = 10000;
  InstallFakeCore(1, 7);  // every seventh frame yields no point set
  EventRecorder rec;
  SimDevice sd;
  sd.Options().firmware.frameRate = 200;
  ASSERT_TRUE(sd.Start());
  CTouchDevice& d = sd.Device();
  ASSERT_TRUE(d.StartThread());
  ASSERT_TRUE(rec.WaitForEvents(1, 20s));
  auto fedCount = [&] {
    std::lock_guard lock(d.dataMutex);
    return FakeCore().fed.size();
  };
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return fedCount() >= kFrames; }, 200s)) << fedCount();

  // Paused, the loop feeds nothing more; the outputs catch up with every point set.
  d.RequestPause();
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return d.runState == RunState::Paused; }, 20s));
  size_t pointSets = 0;
  ASSERT_TRUE(EventRecorder::WaitFor(
      [&] {
        {
          std::lock_guard lock(d.dataMutex);
          if (FakeCore().processed.size() != FakeCore().fed.size()) return false;
          pointSets = FakeCore().pointX.size();
        }
        return rec.OutputCount() == pointSets;
      },
      20s));
  // Every buffer is back on the free list but the one the frame thread holds for the next frame.
  EXPECT_EQ(d.pointQueue.ReadyCount(), 0u);
  EXPECT_EQ(d.pointQueue.FreeCount() + 1, size_t(d.pointQueue.Count()));
  EXPECT_GT(d.frameRate.load(), 0);
  EXPECT_LE(d.frameRate.load(), 205);

  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.StopThread());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(d.pointQueue.Count(), 0);

  const FakeCoreLog& log = FakeCore();
  ASSERT_GE(log.fed.size(), kFrames);
  EXPECT_EQ(log.processed, log.fed);  // once each, in the order fed
  for (size_t i = 1; i < log.fed.size(); ++i) ASSERT_LT(log.fed[i - 1], log.fed[i]) << i;
  EXPECT_EQ(log.pointX.size(), log.fed.size() - log.fed.size() / 7);
  const std::vector<int16_t> out = rec.OutputX();
  ASSERT_EQ(out.size(), log.pointX.size());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], log.pointX[i]) << "point set " << i;
  EXPECT_EQ(log.configures, 1u);

  // The chain's order for a buffer: each mapping right before the consumer of its space.
  const std::vector<OutputStep> steps{OutputStep::AssignAreas,       OutputStep::MapShortcutSpace,
                                      OutputStep::ShortcutKeys,      OutputStep::MapSdkSpace,
                                      OutputStep::SdkTouchFrame,     OutputStep::MapHidSpace,
                                      OutputStep::HidTouch,          OutputStep::Mouse,
                                      OutputStep::MapUnitSpaceTuio,  OutputStep::Tuio,
                                      OutputStep::MapUnitSpaceFlash, OutputStep::Flash};
  EXPECT_EQ(rec.StepsOfFirstBuffer(), steps);
}

// Slow outputs and a small pool: the frame thread waits for buffers (the device thread for
// the frame to be consumed), frames still flow, and a stop with buffers queued returns at
// once and drops them unprocessed.
TEST_F(FramePipeline, StallOnAFullPoolAndStopWithBuffersQueued) {
  InstallFakeCore(1);
  EventRecorder rec;
  rec.SetOutputDelay(15ms);
  SimDevice sd;
  sd.Options().firmware.frameRate = 0;  // as fast as asked
  ASSERT_TRUE(sd.Start());
  CTouchDevice& d = sd.Device();
  d.pointQueue.SetLimit(4);
  ASSERT_TRUE(d.StartThread());
  ASSERT_TRUE(rec.WaitForEvents(1, 20s));
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return d.pointQueue.ReadyCount() >= 3; }, 20s));
  const size_t outputsBefore = rec.OutputCount();
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return rec.OutputCount() >= outputsBefore + 10; }, 20s));
  EXPECT_LE(d.pointQueue.Count(), 4);

  ASSERT_GE(d.pointQueue.ReadyCount(), 1u);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.StopThread());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  const size_t outputs = rec.OutputCount();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rec.OutputCount(), outputs);
  // Processed frames whose buffers were still queued never reached the outputs.
  EXPECT_LT(outputs, FakeCore().pointX.size());
  EXPECT_EQ(d.pointQueue.Count(), 0);
}

// A re-apply restarts the frame loop: the configuration goes to the core again and the
// frame and output threads are rebuilt, while frames keep flowing.
TEST_F(FramePipeline, ReapplyRestartsTheFrameLoop) {
  InstallFakeCore(1);
  EventRecorder rec;
  SimDevice sd;
  ASSERT_TRUE(sd.Start());
  CTouchDevice& d = sd.Device();
  ASSERT_TRUE(d.StartThread());
  ASSERT_TRUE(rec.WaitForEvents(1, 20s));
  auto configures = [&] {
    std::lock_guard lock(d.dataMutex);
    return FakeCore().configures;
  };
  // The running state is announced before the frame loop hands the core its settings.
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return configures() == 1; }, 20s));
  d.RequestReapply();
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return configures() == 2; }, 20s));
  const size_t outputs = rec.OutputCount();
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return rec.OutputCount() > outputs + 10; }, 20s));
  EXPECT_EQ(d.runState.load(), RunState::Running);
  ASSERT_TRUE(d.StopThread());
  EXPECT_EQ(rec.Events(), (std::vector<std::string>{"A(4,2,0)", "S(1,2,0)"}));
}

}  // namespace
}  // namespace nuvix::test
