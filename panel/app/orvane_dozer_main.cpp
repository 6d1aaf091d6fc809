// OrvaneDozerI7: the touch frames' control panel.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <string>
#include <vector>

#include "panel/app/demo_state.h"
#include "panel/app/render_page_args.h"
#include "panel/core/lang_strings.h"
#include "panel/core/panel_settings.h"
#include "panel/ui/main_window.h"
#include "panel/ui/panel_window_view.h"
#include "panel/ui/tray_icon.h"

namespace {

constexpr const char* kUsage =
    "usage: OrvaneDozerI7 [-h]\n"
    "       OrvaneDozerI7 --render-page N [--sub-page K] [--lang ID] [--demo] --out FILE.png\n";

// Builds the window without showing it, paints one page and writes the compose image.
// Contacts no service and writes no settings.
int RenderPage(int argc, char** argv, const nuvix::RenderPageArgs& args) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  nuvix::SetLangId(static_cast<uint16_t>(args.lang));
  QApplication app(argc, argv);
  nuvix::PanelMainWindow window;
  // Nothing ticks in the screenshot mode: each picture is one moment.
  window.SetTimers(std::make_unique<nuvix::ManualPanelTimers>());
  nuvix::FakeSdkClient demo;
  if (args.demo) {
    nuvix::FillDemoService(demo);
    auto displays = std::make_unique<nuvix::FakeDisplaySource>();
    nuvix::FillDemoDisplays(*displays);
    window.SetDisplaySource(std::move(displays));
    window.SetSdkClient(&demo);
  } else {
    window.SetDisplaySource(std::make_unique<nuvix::FakeDisplaySource>());
  }
  window.BuildUi(nuvix::kPanelClientWidth, nuvix::kPanelClientHeight);
  if (args.demo) nuvix::ApplyDemoState(window);
  window.ShowPage(args.page, args.subPage);
  if (args.demo && args.page == nuvix::kPageGeneral) nuvix::DrawDemoTouches(window);
  if (!window.surfaces().compose.save(QString::fromStdString(args.out), "PNG")) {
    std::fprintf(stderr, "OrvaneDozerI7: cannot write %s\n", args.out.c_str());
    return 1;
  }
  return 0;
}

int RunPanel(int argc, char** argv, bool startHidden) {
  nuvix::PanelSettings settings;
  if (nuvix::EnsurePanelSettingsFolder()) nuvix::LoadPanelSettings(settings, nuvix::PanelSettingsPath());
  nuvix::SetLangId(settings.Lang);
  QApplication app(argc, argv);
  nuvix::PanelMainWindow window;
  window.BuildUi(nuvix::kPanelClientWidth, nuvix::kPanelClientHeight);
  nuvix::PanelWindowView view(window);
  window.SetCloseHandler([&app] { app.quit(); });
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    view.move(area.center() - QPoint(view.width() / 2, view.height() / 2));
  }
  nuvix::QtTrayIcon tray([&view] {
    view.show();
    view.raise();
  });
  nuvix::AddTrayIcon(tray);
  if (!startHidden) view.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  if (auto render = nuvix::ParseRenderPageArgs(args, &error)) {
    if (!error.empty()) {
      std::fprintf(stderr, "OrvaneDozerI7: %s\n%s", error.c_str(), kUsage);
      return 2;
    }
    return RenderPage(argc, argv, *render);
  }
  return RunPanel(argc, argv, args.size() == 1 && args[0] == "-h");
}
