/*
 * Runs periodic timers by id, each tick ending in Fire: QtPanelTimers on Qt's event loop,
 * ManualPanelTimers on a clock that Advance moves. Starting a running id begins its period afresh
 * in both.
 */
#include "panel/ui/panel_timers.h"

#include <QTimer>

namespace nuvix {

QtPanelTimers::QtPanelTimers() = default;
QtPanelTimers::~QtPanelTimers() = default;

void QtPanelTimers::Start(int id, int periodMs) {
  auto& timer = timers_[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [this, id] { Fire(id); });
  }
  timer->start(periodMs);
}

void QtPanelTimers::Stop(int id) {
  // The stopped QTimer stays in the map, so a later Start reuses it and its connection.
  if (auto it = timers_.find(id); it != timers_.end()) it->second->stop();
}

bool QtPanelTimers::IsRunning(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

void ManualPanelTimers::Start(int id, int periodMs) {
  const int period = periodMs > 0 ? periodMs : 1;
  running_[id] = Entry{period, now_ + period};
}

void ManualPanelTimers::Stop(int id) { running_.erase(id); }

bool ManualPanelTimers::IsRunning(int id) const { return running_.count(id) != 0; }

int ManualPanelTimers::Period(int id) const {
  auto it = running_.find(id);
  return it == running_.end() ? 0 : it->second.period;
}

void ManualPanelTimers::Advance(int ms) {
  const long long end = now_ + ms;
  for (;;) {
    int next = -1;
    long long due = end + 1;
    for (const auto& [id, e] : running_)
      if (e.due < due) {
        due = e.due;
        next = id;
      }
    if (next < 0) break;
    now_ = due;
    // The next due time is set before Fire, so a handler may stop or restart its own timer. With
    // period 30, Advance(100) from the start fires at 30, 60 and 90.
    running_[next].due += running_[next].period;
    Fire(next);
  }
  now_ = end;
}

void ManualPanelTimers::Tick(int id) {
  if (IsRunning(id)) Fire(id);
}

}  // namespace nuvix
