#pragma once
// The SDK heartbeat thread: probes clients that have been silent, so that they stay
// connected while the system control thread is busy with a long request.
#include <atomic>
#include <functional>
#include <thread>

#include "platform/auto_reset_event.h"

namespace nuvix {

class CSdkHeartbeat {
 public:
  CSdkHeartbeat() = default;
  ~CSdkHeartbeat() { Stop(); }
  CSdkHeartbeat(const CSdkHeartbeat&) = delete;
  CSdkHeartbeat& operator=(const CSdkHeartbeat&) = delete;

  // Starts the thread; it runs round (the probes of silent clients) every 500 ms until Stop.
  void Start(std::function<void()> round = nullptr);
  // Ends and joins the thread and logs "SDK HEARTBEAT Thread is shutdown!"; false when no
  // thread ran.
  bool Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  void Thread();

  std::atomic<bool> running_{false};
  AutoResetEvent wake_;
  std::function<void()> round_;
  std::thread thread_;
};

}  // namespace nuvix
