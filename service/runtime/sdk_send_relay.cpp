/*
 * Lends a second thread to the send callback between Begin and End. The mutex guards three flags:
 * active_ asks for sending, sending_ marks a pass in progress, and stop_ ends the loop.
 */
#include "service/runtime/sdk_send_relay.h"

namespace nuvix {

namespace {
constexpr uint32_t kIdleWaitMs = 100;  // the queue is empty: until a node is queued
}  // namespace

SdkSendRelay::SdkSendRelay(std::function<bool()> send, AutoResetEvent& wake)
    : send_(std::move(send)), wake_(wake) {}

SdkSendRelay::~SdkSendRelay() { Stop(); }

void SdkSendRelay::Start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
    active_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void SdkSendRelay::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    active_ = false;
  }
  changed_.notify_all();
  wake_.Set();
  thread_.join();
}

void SdkSendRelay::Begin() {
  {
    std::lock_guard lock(mutex_);
    active_ = true;
  }
  changed_.notify_all();
}

void SdkSendRelay::End() {
  {
    std::lock_guard lock(mutex_);
    if (!active_) return;
    active_ = false;
  }
  // Set after active_ is cleared, so the woken loop finds no work and parks on changed_.
  wake_.Set();  // cuts an idle wait short (a wake left over costs the loop one pass)
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !sending_; });
}

void SdkSendRelay::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return active_ || stop_; });
    if (stop_) return;
    // Raised under the same lock that saw active_, so End either prevents this pass or waits for
    // it.
    sending_ = true;
    lock.unlock();
    // The mutex is free here; otherwise End could not clear active_ while a send or an idle wait
    // runs.
    if (send_()) wake_.Wait(kIdleWaitMs);
    lock.lock();
    sending_ = false;
    changed_.notify_all();
  }
}

}  // namespace nuvix
