// The main window on a real X server: the test starts its own Xvfb and exits 77 (skipped)
// where there is none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "panel/core/lang_strings.h"
#include "panel/ui/display_list.h"
#include "panel/ui/main_window.h"
#include "panel/ui/panel_window_view.h"
#if defined(NUVIX_HAVE_XRANDR)
#include "platform/xrandr/xrandr_rotation.h"
#include "tools/testsupport/xvfb_server.h"
#endif

namespace nuvix {
namespace {

// Within one step per channel (the screen shows the premultiplied colour of a pixel whose
// alpha is 0xFE).
bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
         std::abs(qBlue(a) - qBlue(b)) <= 1;
}

// Runs the event loop until done() or the deadline.
template <typename Done>
bool RunUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

TEST(MainWindowOnX, FramelessWindowShowsTheComposeImage) {
  const std::string program = test::FindXvfb();
  if (program.empty()) {
    std::fprintf(stderr, "no Xvfb: skipped\n");
    std::exit(77);
  }
  test::XvfbServer server;
  ASSERT_TRUE(server.Start(program, "1280x1024x24")) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "panel_xvfb_test";
  char* argv[] = {name, nullptr};
  {
    QApplication app(argc, argv);
    SetLangId(kLangEnglish);
    PanelMainWindow window;
    window.BuildUi(kPanelClientWidth, kPanelClientHeight);
    PanelWindowView view(window);
    view.move(100, 100);
    view.show();
    ASSERT_TRUE(RunUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    EXPECT_EQ(view.size(), QSize(690, 470));
    EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("ZivavAvororE7"));
    // Without a compositor the window shows opaque: the offline bottom bar and the page area.
    QRgb bar = 0, page = 0;
    const bool painted = RunUntil([&] {
      const QImage shot = view.screen()->grabWindow(view.winId()).toImage();
      if (shot.width() < 690 || shot.height() < 470) return false;
      bar = shot.pixel(300, 450) & 0xFFFFFF;
      page = shot.pixel(400, 250) & 0xFFFFFF;
      return Near(bar, 0xDEDEDE) && Near(page, 0x575757);
    });
    EXPECT_TRUE(painted) << std::hex << bar << " " << page;

    // The desktop's one screen through QScreen, its rotation through XRandR.
    QtDisplaySource source;
    EXPECT_EQ(source.VirtualDesktop(), (UiRect{0, 0, 1280, 1024}));
    const std::vector<MonitorInfo> monitors = source.Monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].rect, (UiRect{0, 0, 1280, 1024}));
    EXPECT_EQ(monitors[0].orientation, 0);
    EXPECT_FALSE(monitors[0].interfaceName.isEmpty());
#if defined(NUVIX_HAVE_XRANDR)
    EXPECT_EQ(XrandrOutputRotation(monitors[0].interfaceName.toStdString()), 0);
    EXPECT_EQ(XrandrOutputRotation("no-such-output"), -1);
#endif
  }
}

}  // namespace
}  // namespace nuvix
