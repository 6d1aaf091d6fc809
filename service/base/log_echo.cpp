/*
 * Passes log lines to standard error through one bounded queue and one detached writer thread.
 * EchoLine appends under the mutex and starts the writer with the first line it queues; Writer
 * takes a line at a time and writes it with the mutex released. FlushEcho waits on the same
 * condition variable until nothing is queued, counted as dropped or being written.
 */
#include "service/base/log_echo.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace nuvix {
namespace {

constexpr size_t kQueueLimitBytes = 256 * 1024;

struct EchoQueue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> lines;
  // Still includes the line being written, since Writer subtracts it only after the write returns.
  size_t bytes = 0;
  uint64_t dropped = 0;
  bool writing = false;
  bool started = false;
};

// Never destroyed: the writer may still be blocked in write() while the process exits.
EchoQueue& Queue() {
  static EchoQueue* queue = new EchoQueue;
  return *queue;
}

void WriteAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // standard error is gone: the line is lost, the service goes on
    done += size_t(n);
  }
}

void Writer() {
  EchoQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  for (;;) {
    q.cv.wait(lock, [&] { return !q.lines.empty() || q.dropped != 0; });
    std::string text;
    if (q.dropped != 0) {
      text = "[" + std::to_string(q.dropped) + " log lines not copied here: standard error was not read]\n";
      q.dropped = 0;
    }
    size_t taken = 0;
    if (!q.lines.empty()) {
      taken = q.lines.front().size();
      text += std::move(q.lines.front());
      q.lines.pop_front();
    }
    // Set before unlocking, or FlushEcho could see an empty queue and report success while the
    // last line is still going out.
    q.writing = true;
    lock.unlock();
    WriteAll(text);
    lock.lock();
    q.bytes -= taken;
    q.writing = false;
    q.cv.notify_all();
  }
}

}  // namespace

void EchoLine(std::string line) {
  EchoQueue& q = Queue();
  {
    std::lock_guard lock(q.mutex);
    if (q.bytes + line.size() > kQueueLimitBytes) {
      ++q.dropped;
      return;
    }
    q.bytes += line.size();
    q.lines.push_back(std::move(line));
    if (!q.started) {
      q.started = true;
      std::thread(Writer).detach();
    }
  }
  // Writer and FlushEcho callers wait on one condition variable, so waking a single waiter could
  // miss the writer.
  q.cv.notify_all();
}

bool FlushEcho(uint32_t limitMs) {
  EchoQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  return q.cv.wait_for(lock, std::chrono::milliseconds(limitMs),
                       [&] { return q.lines.empty() && q.dropped == 0 && !q.writing; });
}

}  // namespace nuvix
