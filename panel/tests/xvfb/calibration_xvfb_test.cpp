// The calibration windows on a real X server: where they land (read back from the server),
// a picture of the target window kept as a test artefact, and scripted touches at the
// targets giving entries that map the quarter points back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "panel/core/lang_strings.h"
#include "panel/tests/xvfb/x_window_rect.h"
#include "panel/ui/calibration_window.h"
#include "panel/ui/display_list.h"
#include "tools/testsupport/xvfb_server.h"

namespace nuvix::test {
namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;

template <typename Done>
bool RunUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

QRect ServerRect(const std::string& display, WId id) {
  const XWindowRect r = ServerWindowRect(display, id);
  return r.viewable ? QRect(r.x, r.y, r.w, r.h) : QRect();
}

// The frame reads the whole screen over 0..0x7FFF on both axes.
int16_t DeviceX(int x) { return static_cast<int16_t>(x * 0x7FFF / kScreenW); }
int16_t DeviceY(int y) { return static_cast<int16_t>(y * 0x7FFF / kScreenH); }

TEST(CalibrationOnX, WindowsLandOnTheTilesAndTouchesMapBack) {
  const std::string program = FindXvfb();
  if (program.empty()) GTEST_SKIP() << "no Xvfb";
  XvfbServer server;
  ASSERT_TRUE(server.Start(program, std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24"))
      << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "panel_calibration_xvfb_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  SetLangId(kLangEnglish);
  const std::string dpy = server.Display();

  // The one screen as a wall of one row and two columns: two tiles side by side.
  QtDisplaySource source;
  std::unique_ptr<DisplayList> list = EnumerateDisplays(source);
  ASSERT_EQ(list->count, 1);
  list->entries[0]->wallCols = 2;
  list->entries[0]->wallCount = 2;

  CCalibrationWindow cal;
  uint32_t now = 1000;
  cal.SetManualTicks([&] { return now; });
  int finished = -1;
  ASSERT_TRUE(cal.Start(*list, [&](int f) { finished = f; }));
  QWidget* target = cal.targetWindow();
  QWidget* status = cal.statusWindow();
  ASSERT_TRUE(target && status);
  EXPECT_TRUE(target->windowFlags() & Qt::X11BypassWindowManagerHint);
  EXPECT_TRUE(target->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(target->windowFlags() & Qt::FramelessWindowHint);

  const std::vector<QRect> tiles = {QRect(0, 0, 640, 1024), QRect(640, 0, 640, 1024)};
  TouchPointInfo point{};
  for (size_t k = 0; k < tiles.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(RunUntil([&] { return ServerRect(dpy, target->winId()) == tiles[k]; }))
        << "target window at " << ServerRect(dpy, target->winId()).x();
    EXPECT_EQ(ServerRect(dpy, status->winId()), QRect(0, 0, kScreenW, kScreenH));
    if (k == 0) {
      for (int i = 0; i < 25; ++i) {
        now += kCalTickMs;
        cal.Tick();
      }
      QImage shot;
      ASSERT_TRUE(RunUntil([&] {
        QCoreApplication::processEvents();
        shot = target->screen()->grabWindow(target->winId()).toImage();
        // The grid line at x = (640 mod 30) / 2 = 5 shows once the window is painted.
        return shot.width() == 640 && qGreen(shot.pixel(320, 20)) > 0x30;
      }));
      const QString dir = QStringLiteral(NUVIX_BINARY_DIR "/test-artefacts");
      QDir().mkpath(dir);
      EXPECT_TRUE(shot.save(dir + QStringLiteral("/calibration-target-xvfb.png")));
    }
    // Each target held at its screen position until it is taken.
    for (int t = 0; t < 4; ++t) {
      const CalTarget& tg = cal.run().targets()[static_cast<size_t>(t)];
      const QPoint at = target->geometry().topLeft() + QPoint(tg.x, tg.y);
      point = TouchPointInfo{};
      point.touchId = static_cast<uint8_t>(t + 1);
      point.state = 1;
      point.xRange = point.yRange = 0x7FFF;
      point.rawX = DeviceX(at.x());
      point.rawY = DeviceY(at.y());
      for (int i = 0;
           i < 60 && cal.run().targetIndex() == t && cal.run().currentTile() == static_cast<int>(k); ++i) {
        cal.OnTouchFrame(TouchPointFrame{42, 1, &point});
        now += kCalTickMs;
        cal.Tick();
      }
      cal.OnTouchFrame(TouchPointFrame{42, 0, nullptr});
    }
  }
  now += kCalTickMs;
  cal.Tick();
  now += kCalFinishShowMs + 1;
  cal.Tick();
  ASSERT_EQ(finished, kCalDone);
  EXPECT_FALSE(target->isVisible());
  ASSERT_EQ(cal.run().results().size(), 1u);
  const DeviceCalibrationConfig& config = cal.run().results().front().config;
  ASSERT_EQ(config.count, 2);
  for (size_t k = 0; k < 2; ++k) {
    const CalibrationEntry& e = config.entries[k];
    EXPECT_EQ(e.touchRectId, k);
    const QRect& tile = tiles[k];
    // The quarter points: centre plus or minus half of each half axis.
    for (int q = 0; q < 4; ++q) {
      const double u = q % 2 ? 0.5 : -0.5, v = q / 2 ? 0.5 : -0.5;
      const double x = e.touchCoordinateX + u * e.touchHorCoordinateDx + v * e.touchVerCoordinateDx;
      const double y = e.touchCoordinateY + u * e.touchHorCoordinateDy + v * e.touchVerCoordinateDy;
      const int sx = tile.x() + static_cast<int>(tile.width() * (q % 2 ? 0.75f : 0.25f));
      const int sy = tile.y() + static_cast<int>(tile.height() * (q / 2 ? 0.75f : 0.25f));
      EXPECT_NEAR(x, DeviceX(sx), 4) << "tile " << k << " point " << q;
      EXPECT_NEAR(y, DeviceY(sy), 4) << "tile " << k << " point " << q;
    }
  }
}

}  // namespace
}  // namespace nuvix::test
