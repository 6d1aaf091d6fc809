// Screenshot pictures of the calibration windows and the video-wall dialog.
#include "panel/app/render_calibration_dialogs.h"

#include "panel/app/text_report.h"

#include "panel/core/calibration_run.h"
#include "panel/core/panel_dialogs.h"
#include "panel/ui/calibration_drawing.h"
#include "panel/ui/dlg_monitor_matrix.h"

namespace nuvix {

namespace {

TouchPointFrame OneTouch(TouchPointInfo& point, int16_t x, int16_t y) {
  point = TouchPointInfo{};
  point.touchId = 1;
  point.state = 1;
  point.xRange = point.yRange = 0x7FFF;
  point.rawX = x;
  point.rawY = y;
  return TouchPointFrame{7, 1, &point};
}

}  // namespace

QImage RenderCalibrationTarget() {
  CalibrationRun run;
  if (!run.BuildTiles({CalDisplay{CalScreenRect{0, 0, 800, 600}, 0, 1, 1}})) return {};
  run.Begin();
  // The first target fully faded in (25 ticks from opacity 5), then held part of the way.
  uint32_t now = 0;
  for (int i = 0; i < 25; ++i) run.Tick(now += kCalTickMs);
  TouchPointInfo point;
  run.OnTouchFrame(OneTouch(point, 8192, 8192));
  for (int i = 0; i < 12; ++i) run.Tick(now += kCalTickMs);
  QImage compose;
  ComposeCalWindow(compose, DrawCalBackground(800, 600), run);
  return compose;
}

QImage RenderCalibrationStatus() {
  // A two-by-two wall beside an ordinary display: one tile calibrated, one skipped, one
  // in calibration, the rest waiting.
  CalibrationRun run;
  if (!run.BuildTiles({CalDisplay{CalScreenRect{0, 0, 640, 480}, 0, 2, 2},
                       CalDisplay{CalScreenRect{640, 0, 320, 480}, 0, 1, 1}}))
    return {};
  run.Begin();
  uint32_t now = 0;
  TouchPointInfo point;
  for (int k = 0; k < 4; ++k) {
    run.OnTouchFrame(OneTouch(point, static_cast<int16_t>(2000 + 4000 * (k % 2)),
                              static_cast<int16_t>(2000 + 4000 * (k / 2))));
    for (int i = 0; i < 40 && run.targetIndex() == k && run.currentTile() == 0; ++i)
      run.Tick(now += kCalTickMs);
    TouchPointFrame lifted{7, 0, nullptr};
    run.OnTouchFrame(lifted);
  }
  run.SkipTile();
  QImage surface(960, 480, QImage::Format_ARGB32_Premultiplied);
  PaintCalStatus(surface, run, 0, 0);
  return surface;
}

QImage RenderVideoWallDialog() {
  NullDialogs dialogs;
  CMonitorMatrix dialog(dialogs);
  dialog.rows = 2;
  dialog.cols = 3;
  dialog.Load();
  dialog.adjustSize();
  const QImage image = dialog.grab().toImage();
  ReportWidgetTexts(dialog);  // laid out by the picture
  return image;
}

}  // namespace nuvix
