#pragma once
// The screen calibration windows: the status window over the whole virtual screen and the
// target window on the current tile, both frameless, stay-on-top top-level windows at exact
// screen rectangles (past the window manager on X11). The run itself (tiles, touch intake,
// targets) is CalibrationRun; this class shows it, feeds it the 33 ms ticks, the keys and
// the mouse, and tells the owner when the target window closes.
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "panel/core/calibration_run.h"
#include "panel/ui/display_list.h"

class QTimer;
class QWidget;

namespace nuvix {

class CalTargetWidget;
class CalStatusWidget;

// The displays as the run takes them: list order, video-wall rows and columns.
std::vector<CalDisplay> CalDisplaysOf(const DisplayList& list);

class CCalibrationWindow final : public CalibrationView {
 public:
  CCalibrationWindow();
  ~CCalibrationWindow() override;
  CCalibrationWindow(const CCalibrationWindow&) = delete;
  CCalibrationWindow& operator=(const CCalibrationWindow&) = delete;

  // Begins a run over the displays; onDone gets the finish state (kCalDone or
  // kCalCancelled) when the target window closes. false when there is no tile.
  bool Start(const DisplayList& displays, std::function<void(int finishState)> onDone);
  // A touch frame; false when no run is going on.
  bool OnTouchFrame(const TouchPointFrame& frame);
  // A key-down for the target window (Enter skips the tile, Esc cancels).
  void OnKeyDown(int key);

  // Ticks come from a 33 ms timer with the steady clock, unless the clock is given here:
  // then nothing ticks until Tick is called.
  void SetManualTicks(std::function<uint32_t()> clock);
  void Tick();

  bool running() const { return run_.running(); }
  const CalibrationRun& run() const { return run_; }
  CalibrationRun& run() { return run_; }
  QWidget* targetWindow() const;
  QWidget* statusWindow() const;
  const QImage& compose() const { return compose_; }
  const QImage& statusSurface() const { return statusSurface_; }

  // CalibrationView.
  void StartTileWindow(const CalScreenRect& rect) override;
  void MoveTargetWindow(int32_t x, int32_t y) override;
  void RedrawDirty() override;
  void StatusChanged() override;
  void CloseWindows() override;
  void SetCursorShape(CalCursor shape) override;

 private:
  friend class CalTargetWidget;
  uint32_t Now() const;

  CalibrationRun run_{this};
  std::unique_ptr<CalTargetWidget> target_;
  std::unique_ptr<CalStatusWidget> status_;
  CalScreenRect statusRect_;
  QImage background_, compose_, statusSurface_;
  std::unique_ptr<QTimer> timer_;
  std::function<uint32_t()> manualClock_;
  std::function<void(int)> onDone_;
};

}  // namespace nuvix
