#pragma once
// The service's events on their way to the UI thread. The library's dispatch thread calls
// the sink; each event's record is copied (touch frames with their points and trails) and
// queued in arrival order, and the UI thread is woken to drain the queue. The dispatch
// thread never waits on the UI. Cut() drops what is queued and stops further queuing.
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <mutex>
#include <variant>
#include <vector>

#include "panel/core/sdk_client.h"

namespace nuvix {

struct SdkConnectEvent {
  int connected = 0;
};
struct SdkPluginEvent {
  int plugged = 0;
  DeviceInfo info{};
};
struct SdkStateEvent {
  DeviceState state{};
};
// A touch frame whose points (and their trails) the copy owns.
struct SdkFrameEvent {
  uint32_t deviceId = 0;
  std::vector<TouchPointInfo> points;
  std::vector<std::vector<TouchTrailPoint>> trails;
  // The library's view of the copy, valid while the event lives.
  TouchPointFrame View();
};
using SdkEvent = std::variant<SdkConnectEvent, SdkPluginEvent, SdkStateEvent, SdkFrameEvent>;

SdkFrameEvent CopyTouchFrame(const TouchPointFrame& frame);

class SdkEventQueue final : public SdkEventSink {
 public:
  // wake: called on the dispatch thread when the queue stops being empty; it must only
  // arrange for Drain to run on the UI thread. Empty: nothing wakes (tests drain by hand).
  explicit SdkEventQueue(std::function<void()> wake = {});

  void OnConnectState(int connected) override;
  void OnDevicePlugin(int plugged, const DeviceInfo& info) override;
  void OnDeviceState(const DeviceState& state) override;
  void OnTouchFrame(const TouchPointFrame& frame) override;

  // UI thread: hands every queued event, oldest first, to handler.
  int Drain(const std::function<void(SdkEvent&)>& handler);
  void Cut();
  size_t Pending() const;

 private:
  void Push(SdkEvent event);

  mutable std::mutex lock_;
  std::deque<SdkEvent> queue_;
  bool cut_ = false;
  std::function<void()> wake_;
};

// A wake that posts the drain to a QObject's thread.
std::function<void()> QueuedWake(QObject* target, std::function<void()> drain);

}  // namespace nuvix
