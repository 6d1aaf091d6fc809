#pragma once
// Owner of one thread that waits in poll(2) on a set of descriptors plus its own eventfd.
// Each round the thread asks `prepare` for the descriptors to watch and the time-out, polls,
// and hands the result to `ready`. Stop() writes the eventfd and joins, so a thread
// blocked in poll ends at once. Used for watch threads (udev monitor, inotify) and for the
// simulated interface servers.
#include <poll.h>

#include <atomic>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace nuvix {

class PollThread {
 public:
  // Appends the descriptors to watch this round to fds (cleared before the call) and
  // returns the time-out in milliseconds, -1 for none.
  using Prepare = std::function<int(std::vector<pollfd>& fds)>;
  // Called after every poll that did not end in a stop: the descriptors prepare gave, with
  // their revents (all 0 after a time-out or a Wake()).
  using Ready = std::function<void(std::span<const pollfd> fds)>;
  // Called once for each Start that did not return EBUSY: on the thread as it ends, with 0
  // after a stop or the errno with which poll failed; or before Start returns, with its
  // errno, when no thread could be started.
  using Done = std::function<void(int error)>;

  PollThread();
  ~PollThread();  // Stop(); never destroy the owner from its own thread
  PollThread(const PollThread&) = delete;
  PollThread& operator=(const PollThread&) = delete;

  // Starts the thread. A thread that was asked to stop from inside its callbacks is joined
  // first. Returns 0, EBUSY while a thread runs, or the errno with which the eventfd could
  // not be made.
  int Start(Prepare prepare, Ready ready, Done done = nullptr);

  // The common case: one descriptor watched for input, onReadable called whenever it has
  // some.
  int Watch(int fd, std::function<void()> onReadable, Done done = nullptr);

  // Asks the thread to end and joins it. From the thread itself it only asks: the thread
  // ends once the running callback returns (the next Start or Stop elsewhere joins it).
  void Stop();

  // Makes the thread poll again at once, calling prepare anew, without stopping it.
  void Wake();

  // True from Start until the thread is joined (also after it ended on a poll failure).
  bool Started() const { return thread_.joinable(); }
  bool StopRequested() const { return stop_.load(); }
  bool OnThread() const { return std::this_thread::get_id() == threadId_.load(); }

  // For the callbacks: waits up to ms milliseconds for a stop request; true when one came.
  bool WaitForStop(int ms) const;

 private:
  void Run(Prepare prepare, Ready ready, Done done);
  void Signal() const;
  void Drain() const;

  UniqueFd wake_;
  int wakeError_ = 0;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
  std::atomic<bool> stop_{false};
};

}  // namespace nuvix
