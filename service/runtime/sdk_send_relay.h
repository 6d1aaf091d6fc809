#pragma once
// Sends the queued SDK nodes for the system control thread while a device change holds it
// up: joining a removed device's threads waits for its outputs to go, and a HID-only frame
// is switched to bulk mode only after a pause, while the running frames go on queueing
// touch frames. The control thread hands the sending over (Begin) and takes it back (End),
// so the sends never run on two threads at once and the clients' sequence bytes keep one
// writer at a time.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/auto_reset_event.h"

namespace nuvix {

class SdkSendRelay {
 public:
  // send: sends up to one pass of queued nodes; true when it found the queue empty. wake:
  // the event set when a node is queued on an empty queue.
  SdkSendRelay(std::function<bool()> send, AutoResetEvent& wake);
  ~SdkSendRelay();  // Stop
  SdkSendRelay(const SdkSendRelay&) = delete;
  SdkSendRelay& operator=(const SdkSendRelay&) = delete;

  void Start();
  void Stop();
  // Control thread: the relay sends from now on; the caller sends nothing and leaves the
  // clients alone until End.
  void Begin();
  // Returns once the relay has stopped sending. Without a relay thread, nothing was sent.
  void End();

 private:
  void Run();

  std::function<bool()> send_;
  AutoResetEvent& wake_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool active_ = false;
  bool sending_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace nuvix
