/*
 * Pins down an event that one successful wait consumes: sets do not add up, a wait of 0 only
 * polls, and an unanswered timed wait runs its full time. The threaded tests pair events so that
 * one side's Set answers the other's Wait. The final test covers the scaling of timeouts instead.
 */
#include "platform/auto_reset_event.h"

#include <gtest/gtest.h>

#include <atomic>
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

// Two threads hand a turn back and forth; a lost wake would leave both waiting.
TEST(AutoResetEvent, HandOversBetweenThreadsLoseNoWake) {
  constexpr int kRounds = 20000;
  AutoResetEvent ping, pong;
  bool pingLost = false;
  std::thread t([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!ping.Wait(10000)) {
        pingLost = true;
        return;
      }
      pong.Set();
    }
  });
  int done = 0;
  for (; done < kRounds; ++done) {
    ping.Set();
    // Breaking leaves done below kRounds, and the thread's own Wait times out in turn, so the join
    // below still returns.
    if (!pong.Wait(10000)) break;
  }
  t.join();
  EXPECT_EQ(done, kRounds);
  EXPECT_FALSE(pingLost);
}

TEST(AutoResetEvent, EachSetReleasesOneOfTwoWaiters) {
  AutoResetEvent ev, woke;
  std::atomic<int> released{0};
  auto waiter = [&] {
    if (ev.Wait(AutoResetEvent::kInfinite)) ++released;
    woke.Set();
  };
  std::thread a(waiter), b(waiter);
  ev.Set();
  // A waiter sets woke after it has counted itself, so the first release is visible here while the
  // other waiter is still blocked on ev.
  ASSERT_TRUE(woke.Wait(10000));
  EXPECT_EQ(released.load(), 1);
  EXPECT_FALSE(ev.Wait(0)) << "the one set was taken by one waiter";
  ev.Set();
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
}

TEST(AutoResetEvent, ResetClearsAPendingSet) {
  AutoResetEvent ev(true);
  ev.Reset();
  EXPECT_FALSE(ev.Wait(0));
  ev.Set();
  EXPECT_TRUE(ev.Wait(10));
}

TEST(Timing, ScalesAndNeverDropsToZero) {
  test::ScopedTimeScale scale(10);
  // With a scale of 10, 1000 becomes 100, while 5 comes out as 1 and not 0, since a zero would
  // turn a wait into a mere poll.
  EXPECT_EQ(timing::Ms(1000), 100u);
  EXPECT_EQ(timing::Ms(5), 1u);
  EXPECT_EQ(timing::Ms(0), 0u);
  EXPECT_EQ(timing::Ms(0xFFFFFFFFu), 0xFFFFFFFFu) << "infinite stays infinite";
}

}  // namespace
}  // namespace nuvix
