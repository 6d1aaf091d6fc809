/*
 * Turns the library's callbacks into SdkEvent values and passes them between threads through a
 * mutex-guarded deque. Push wakes the consumer only when the deque was empty, so a wake has to
 * lead to a Drain, which takes events until none is left. View gives a queued frame back in the
 * library's form.
 */
#include "panel/ui/sdk_event_queue.h"

#include <QMetaObject>

namespace nuvix {

// At most this many trail points are copied per touch point: a trail is a linked list
// from the library and a broken one must not run away.
constexpr uint32_t kMaxTrailCopy = 1024;

SdkFrameEvent CopyTouchFrame(const TouchPointFrame& frame) {
  SdkFrameEvent e;
  e.deviceId = frame.deviceId;
  if (!frame.points) return e;
  e.points.assign(frame.points, frame.points + frame.pointCount);
  e.trails.resize(e.points.size());
  for (size_t i = 0; i < e.points.size(); ++i) {
    const TouchTrailPoint* t = e.points[i].trail;
    for (uint32_t n = 0; t && n < e.points[i].trailCount && n < kMaxTrailCopy; ++n, t = t->next)
      e.trails[i].push_back(*t);
  }
  // The copied points still hold the caller's trail pointers, so these are cleared until View sets
  // new ones. The count becomes what was copied: a trailCount of 5 on a list that ends after 3
  // gives 3.
  for (size_t i = 0; i < e.points.size(); ++i) {
    e.points[i].trail = nullptr;
    e.points[i].trailCount = static_cast<uint32_t>(e.trails[i].size());
  }
  return e;
}

// Rebuilds the links from the vectors on each call, so a copied event points into its own storage,
// not the original's.
TouchPointFrame SdkFrameEvent::View() {
  for (size_t i = 0; i < points.size(); ++i) {
    auto& trail = trails[i];
    for (size_t k = 0; k < trail.size(); ++k) trail[k].next = k + 1 < trail.size() ? &trail[k + 1] : nullptr;
    points[i].trail = trail.empty() ? nullptr : trail.data();
  }
  TouchPointFrame f{};
  f.deviceId = deviceId;
  f.pointCount = static_cast<uint8_t>(points.size());
  f.points = points.empty() ? nullptr : points.data();
  return f;
}

SdkEventQueue::SdkEventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void SdkEventQueue::Push(SdkEvent event) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(lock_);
    if (cut_) return;
    wasEmpty = queue_.empty();
    queue_.push_back(std::move(event));
  }
  // Runs after the lock is released: a wake that calls back into the queue would otherwise
  // deadlock on the non-recursive mutex.
  if (wasEmpty && wake_) wake_();
}

void SdkEventQueue::OnConnectState(int connected) { Push(SdkConnectEvent{connected}); }
void SdkEventQueue::OnDevicePlugin(int plugged, const DeviceInfo& info) {
  Push(SdkPluginEvent{plugged, info});
}
void SdkEventQueue::OnDeviceState(const DeviceState& state) { Push(SdkStateEvent{state}); }
void SdkEventQueue::OnTouchFrame(const TouchPointFrame& frame) { Push(CopyTouchFrame(frame)); }

int SdkEventQueue::Drain(const std::function<void(SdkEvent&)>& handler) {
  int handled = 0;
  for (;;) {
    SdkEvent event;
    {
      std::lock_guard lock(lock_);
      if (cut_ || queue_.empty()) return handled;
      event = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs unlocked, so pushes go on meanwhile. If the handler calls Cut, this event is still
    // finished and the next pass returns.
    handler(event);
    ++handled;
  }
}

void SdkEventQueue::Cut() {
  std::lock_guard lock(lock_);
  cut_ = true;
  queue_.clear();
}

size_t SdkEventQueue::Pending() const {
  std::lock_guard lock(lock_);
  return queue_.size();
}

std::function<void()> QueuedWake(QObject* target, std::function<void()> drain) {
  QPointer<QObject> guard(target);
  return [guard, drain = std::move(drain)] {
    // Queued even when called on the target's own thread, so the drain never runs inside Push.
    if (QObject* t = guard.data()) QMetaObject::invokeMethod(t, drain, Qt::QueuedConnection);
  };
}

}  // namespace nuvix
