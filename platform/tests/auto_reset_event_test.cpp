#include "platform/auto_reset_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/timing.h"
#include "tools/testsupport/scoped_time_scale.h"

namespace nuvix {
namespace {

using Clock = std::chrono::steady_clock;

TEST(AutoResetEvent, InitialStateAndAutoReset) {
  AutoResetEvent set(true);
  EXPECT_TRUE(set.Wait(0));
  EXPECT_FALSE(set.Wait(0)) << "a wake clears the event";
  AutoResetEvent unset(false);
  EXPECT_FALSE(unset.Wait(0));
  unset.Set();
  unset.Set();
  EXPECT_TRUE(unset.Wait(0));
  EXPECT_FALSE(unset.Wait(0)) << "two sets before a wait are one wake";
}

TEST(AutoResetEvent, TimeoutWaitsAtLeastTheTime) {
  AutoResetEvent ev;
  auto t0 = Clock::now();
  EXPECT_FALSE(ev.Wait(50));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 50);
  EXPECT_LT(ms, 1000);
}

TEST(AutoResetEvent, SetFromAnotherThreadWakesInfiniteWait) {
  AutoResetEvent ev;
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ev.Set();
  });
  EXPECT_TRUE(ev.Wait(AutoResetEvent::kInfinite));
  t.join();
}

TEST(Timing, ScalesAndNeverDropsToZero) {
  test::ScopedTimeScale scale(10);
  EXPECT_EQ(timing::Ms(1000), 100u);
  EXPECT_EQ(timing::Ms(5), 1u);
  EXPECT_EQ(timing::Ms(0), 0u);
  EXPECT_EQ(timing::Ms(0xFFFFFFFFu), 0xFFFFFFFFu) << "infinite stays infinite";
}

}  // namespace
}  // namespace nuvix
