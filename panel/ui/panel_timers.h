#pragma once
// The main window's timers by id: start (restarting one that runs), stop, running. Ticks
// go to one handler on the owner's thread. QtPanelTimers runs them on QTimer;
// ManualPanelTimers is driven by hand in tests.
#include <QObject>

#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace nuvix {

// Timer ids of the main window.
inline constexpr int kTimerTouchDots = 2;
inline constexpr int kTimerTabSlide = 3;
inline constexpr int kTimerStatus = 5;
inline constexpr int kTimerRecord = 6;
inline constexpr int kTimerServiceWait = 7;
inline constexpr int kTimerFps = 8;
inline constexpr int kTimerIdentify = 9;

// The tab slide ticks every 16 ms: a 1 ms timer of the desktop the panel was made for
// ticks at its timer resolution, about every 16 ms, and the slide is paced by that.
inline constexpr int kTabSlidePeriodMs = 16;

class PanelTimers {
 public:
  virtual ~PanelTimers() = default;
  void SetHandler(std::function<void(int id)> handler) { handler_ = std::move(handler); }
  virtual void Start(int id, int periodMs) = 0;
  virtual void Stop(int id) = 0;
  virtual bool IsRunning(int id) const = 0;

 protected:
  void Fire(int id) {
    if (handler_) handler_(id);
  }

 private:
  std::function<void(int)> handler_;
};

class QtPanelTimers final : public PanelTimers {
 public:
  QtPanelTimers();
  ~QtPanelTimers() override;
  void Start(int id, int periodMs) override;
  void Stop(int id) override;
  bool IsRunning(int id) const override;

 private:
  std::map<int, std::unique_ptr<QTimer>> timers_;
};

class ManualPanelTimers final : public PanelTimers {
 public:
  void Start(int id, int periodMs) override;
  void Stop(int id) override;
  bool IsRunning(int id) const override;
  int Period(int id) const;
  // Moves the clock on by ms, firing every tick that falls due, in time order.
  void Advance(int ms);
  // Fires one tick of a running timer now.
  void Tick(int id);
  long long now() const { return now_; }

 private:
  struct Entry {
    int period;
    long long due;
  };
  std::map<int, Entry> running_;
  long long now_ = 0;
};

}  // namespace nuvix
