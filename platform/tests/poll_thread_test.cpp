/*
 * Covers a thread that repeats rounds of prepare, poll and handle: prepare fills the descriptor
 * list and returns the time-out, with -1 for none, and the handler receives the polled
 * descriptors. A last callback gets an error number, 0 after a normal stop. Wake and Stop reach
 * into a blocked poll from another thread. Stop joins when called from outside but only asks when
 * called on the thread itself, which then counts as started until it is joined.
 */
#include "platform/poll_thread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>

#include "platform/unique_fd.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;

// A guard against a hang, not a timing: every wait ends on the event it waits for.
constexpr auto kGuard = 10s;

// When pipe2 fails both ends stay invalid, which the test checks through Valid() before it uses
// them.
struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      in.Reset(fds[0]);
      out.Reset(fds[1]);
    }
  }
  UniqueFd in, out;
};

TEST(PollThreadTest, HandsReadyDescriptorsToTheHandlerAndStopsWhenAsked) {
  Pipe p;
  ASSERT_TRUE(p.in.Valid());
  PollThread t;
  std::promise<char> got;
  std::promise<int> done;
  ASSERT_EQ(t.Start(
                [&](std::vector<pollfd>& fds) {
                  fds.push_back({p.in.Get(), POLLIN, 0});
                  return -1;
                },
                [&](std::span<const pollfd> fds) {
                  ASSERT_EQ(fds.size(), 1u);
                  char c;
                  // A promise takes one value and throws on a second; the test writes a single
                  // byte, so this is met once.
                  if ((fds[0].revents & POLLIN) && read(p.in.Get(), &c, 1) == 1) got.set_value(c);
                },
                [&](int error) { done.set_value(error); }),
            0);
  EXPECT_TRUE(t.Started());
  EXPECT_EQ(t.Start(nullptr, nullptr), EBUSY);

  auto gotFuture = got.get_future();
  ASSERT_EQ(write(p.out.Get(), "k", 1), 1);
  ASSERT_EQ(gotFuture.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(gotFuture.get(), 'k');

  // Blocked in a poll without a time-out: the stop wakes and joins it.
  auto doneFuture = done.get_future();
  t.Stop();
  EXPECT_FALSE(t.Started());
  ASSERT_EQ(doneFuture.wait_for(0s), std::future_status::ready) << "joined, so done has run";
  EXPECT_EQ(doneFuture.get(), 0);
}

TEST(PollThreadTest, WakeRunsPrepareAgainWithoutStopping) {
  PollThread t;
  std::atomic<int> rounds{0};
  std::promise<void> second;
  // The handler sees only what prepare listed. The thread's own wake descriptor must not show up
  // there, so the list stays empty.
  ASSERT_EQ(t.Start(
                [&](std::vector<pollfd>&) {
                  // Tests for exactly 2 because more rounds may follow, and setting the promise
                  // again would throw.
                  if (++rounds == 2) second.set_value();
                  return -1;
                },
                [](std::span<const pollfd> fds) { EXPECT_TRUE(fds.empty()); }),
            0);
  auto f = second.get_future();
  t.Wake();
  ASSERT_EQ(f.wait_for(kGuard), std::future_status::ready);
  EXPECT_FALSE(t.StopRequested());
  t.Stop();
  EXPECT_GE(rounds.load(), 2);
}

TEST(PollThreadTest, StopFromInsideEndsAfterTheCallbackAndAllowsARestart) {
  PollThread t;
  std::promise<void> ended;
  // A time-out of 0 makes the poll return at once, so the handler runs although there is no
  // descriptor to wait for.
  ASSERT_EQ(t.Start([](std::vector<pollfd>&) { return 0; },
                    [&](std::span<const pollfd>) {
                      ASSERT_TRUE(t.OnThread());
                      t.Stop();  // only asks: joining itself would deadlock
                      EXPECT_TRUE(t.StopRequested());
                    },
                    [&](int) { ended.set_value(); }),
            0);
  ASSERT_EQ(ended.get_future().wait_for(kGuard), std::future_status::ready);
  EXPECT_FALSE(t.OnThread());
  EXPECT_TRUE(t.Started()) << "not joined yet";

  std::promise<void> again;
  ASSERT_EQ(t.Start(
                [&](std::vector<pollfd>&) {
                  again.set_value();
                  return -1;
                },
                nullptr),
            0)
      << "the ended thread is joined and a new one runs";
  ASSERT_EQ(again.get_future().wait_for(kGuard), std::future_status::ready);
  t.Stop();
  EXPECT_FALSE(t.Started());
}

TEST(PollThreadTest, WaitForStopInsideACallbackEndsOnTheStop) {
  PollThread t;
  std::promise<void> waiting;
  std::atomic<bool> sawStop{false};
  std::atomic<bool> sawTimeOut{true};
  ASSERT_EQ(t.Start([](std::vector<pollfd>&) { return 0; },
                    [&](std::span<const pollfd>) {
                      // Keeps the promise from being set a second time should another round follow
                      // the stop.
                      if (sawStop) return;
                      // The main thread calls Stop only after waiting has been set, so this call
                      // cannot see a stop and must report the time-out.
                      sawTimeOut = !t.WaitForStop(0);
                      waiting.set_value();
                      sawStop = t.WaitForStop(3600 * 1000);  // the stop ends it, not the hour
                    }),
            0);
  ASSERT_EQ(waiting.get_future().wait_for(kGuard), std::future_status::ready);
  t.Stop();
  EXPECT_TRUE(sawTimeOut);
  EXPECT_TRUE(sawStop);
}

TEST(PollThreadTest, WithoutAnEventfdStartFailsAndSaysWhy) {
  // No descriptor left for the eventfd.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  // With the soft limit at 0 the eventfd made during construction fails with EMFILE. The limit is
  // restored before Start, so the error Start returns must have been kept from here.
  PollThread t;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  int doneWith = 0;
  EXPECT_EQ(t.Start([](std::vector<pollfd>&) { return -1; }, nullptr, [&](int error) { doneWith = error; }),
            EMFILE);
  EXPECT_EQ(doneWith, EMFILE) << "done runs for a start that made no thread";
  EXPECT_FALSE(t.Started());
}

}  // namespace
}  // namespace nuvix
