/*
 * Runs the callbacks on one thread around poll, with an eventfd polled last so that Stop and Wake
 * can interrupt the wait. Stop sets the flag before writing the eventfd, and Run tests the flag
 * after prepare and after poll, so a stop is not lost between rounds.
 */
#include "platform/poll_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace nuvix {

PollThread::PollThread() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_.Valid()) wakeError_ = errno;
}

PollThread::~PollThread() { Stop(); }

int PollThread::Start(Prepare prepare, Ready ready, Done done) {
  if (thread_.joinable()) {
    if (!stop_.load()) return EBUSY;
    thread_.join();  // it stopped itself earlier
  }
  if (!wake_.Valid()) {
    if (done) done(wakeError_);
    return wakeError_;
  }
  // A count left from an earlier run would cut the first poll short.
  Drain();
  stop_ = false;
  thread_ = std::thread(
      [this, prepare = std::move(prepare), ready = std::move(ready), done = std::move(done)]() mutable {
        Run(std::move(prepare), std::move(ready), std::move(done));
      });
  return 0;
}

int PollThread::Watch(int fd, std::function<void()> onReadable, Done done) {
  return Start(
      [fd](std::vector<pollfd>& fds) {
        fds.push_back({fd, POLLIN, 0});
        return -1;
      },
      [onReadable = std::move(onReadable)](std::span<const pollfd> fds) {
        if (fds[0].revents & POLLIN) onReadable();
      },
      std::move(done));
}

void PollThread::Stop() {
  stop_ = true;
  // A thread cannot join itself, so from a callback only the flag is set.
  if (OnThread() || !thread_.joinable()) return;
  Signal();
  thread_.join();
  Drain();
}

void PollThread::Wake() {
  if (thread_.joinable()) Signal();
}

void PollThread::Signal() const {
  uint64_t one = 1;
  // Signals add up in the eventfd's counter, and a single read clears them all.
  [[maybe_unused]] ssize_t n = write(wake_.Get(), &one, sizeof one);
}

void PollThread::Drain() const {
  uint64_t count;
  [[maybe_unused]] ssize_t n = read(wake_.Get(), &count, sizeof count);
}

bool PollThread::WaitForStop(int ms) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (stop_.load()) return true;
    // Rounded up: with 0.4 ms left poll waits 1 ms, where 0 would end the wait early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{wake_.Get(), POLLIN, 0};
    int r = poll(&p, 1, int(left));
    if (r < 0 && errno != EINTR) return stop_.load();
    if (r == 0) return stop_.load();
    // A plain Wake() is taken here; the loop calls prepare again once the callback returns.
    if (r > 0 && !stop_.load()) Drain();
  }
}

void PollThread::Run(Prepare prepare, Ready ready, Done done) {
  threadId_ = std::this_thread::get_id();
  std::vector<pollfd> fds;
  int error = 0;
  while (!stop_.load()) {
    fds.clear();
    int timeoutMs = prepare ? prepare(fds) : -1;
    if (stop_.load()) break;
    const size_t watched = fds.size();
    // Sits at index watched, behind the caller's descriptors, so ready can be given just the first
    // ones.
    fds.push_back({wake_.Get(), POLLIN, 0});
    int r = poll(fds.data(), fds.size(), timeoutMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (fds[watched].revents & POLLIN) Drain();
    if (stop_.load()) break;
    if (ready) ready(std::span<const pollfd>(fds.data(), watched));
  }
  // Runs before threadId_ is cleared, so OnThread() still holds inside done.
  if (done) done(error);
  threadId_ = std::thread::id();
}

}  // namespace nuvix
