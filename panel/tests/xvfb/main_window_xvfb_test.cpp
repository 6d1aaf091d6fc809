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
#endif

namespace nuvix {
namespace {

std::string FindXvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// Xvfb on a free display; the display number comes back through -displayfd once the
// server accepts connections.
class XvfbServer {
 public:
  explicit XvfbServer(const std::string& program) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = dup(fds[1]);  // without close-on-exec
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      const std::string fdText = std::to_string(fd);
      execl(program.c_str(), "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24",
            "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ > 0) {
      char c;
      while (read(fds[0], &c, 1) == 1 && c != '\n') display_ += c;
    }
    close(fds[0]);
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string Display() const { return display_.empty() ? std::string() : ":" + display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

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
  const std::string program = FindXvfb();
  if (program.empty()) {
    std::fprintf(stderr, "no Xvfb: skipped\n");
    std::exit(77);
  }
  XvfbServer server(program);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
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
