// OrvaneDozerI7: the touch frames' control panel.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

#include <cstdio>
#include <string>
#include <vector>

#include "panel/app/command_line.h"
#include "panel/app/demo_state.h"
#include "panel/app/desktop_pointer.h"
#include "panel/app/quit_signals.h"
#include "panel/app/render_dialog_args.h"
#include "panel/app/render_dialogs.h"
#include "panel/app/render_page_args.h"
#include "panel/app/single_instance.h"
#include "panel/app/text_report.h"
#include "panel/core/lang_strings.h"
#include "panel/core/panel_settings.h"
#include "panel/link/touchlink_sdk_client.h"
#include "panel/ui/main_window.h"
#include "panel/ui/panel_window_view.h"
#include "panel/ui/qt_dialogs.h"
#include "panel/ui/qt_file_location.h"
#include "panel/ui/tray_icon.h"
#include "platform/autorun_value.h"
#include "platform/instance_mark.h"

namespace {

// How often a panel without a tray looks for one, and how long -h waits for one before it
// shows the window.
constexpr int kTrayPollMs = 1000;
constexpr int kHiddenTrayWaitMs = 8000;

// The synopsis follows a refused command line; --help adds the options.
constexpr const char* kSynopsis =
    "usage: OrvaneDozerI7 [-h | cal WORD [DEVICE] | service|hid|usb -check|-reinstall [DEVICE]]\n"
    "       OrvaneDozerI7 --render-page N [--sub-page K] [--lang ID] [--demo] --out FILE.png\n"
    "       OrvaneDozerI7 --render-dialog NAME [--lang ID] --out FILE.png\n"
    "       OrvaneDozerI7 --help\n";
constexpr const char* kOptions =
    "  -h             start hidden in the tray (where no tray comes within 8 s, the window\n"
    "                 is shown; a tray that comes later takes the icon then)\n"
    "  cal            calibrate the screen once the service answers\n"
    "  service|hid|usb -check|-reinstall\n"
    "                 show the Diagnosis page and the frames' or the service's report\n"
    "  DEVICE         the frame's device number to select first\n"
    "  --render-page, --render-dialog\n"
    "                 draw a page (0-4) or a dialog into a PNG; needs no display\n"
    "  --lang ID      with --render-page or --render-dialog: 1033 English, 1049 Russian,\n"
    "                 2052 Chinese (the panel itself runs in its settings' language)\n"
    "exit status: 0 done, 1 the PNG could not be written, 2 bad arguments\n";

// Builds the window without showing it, paints one page and writes the compose image.
// Contacts no service and writes no settings.
int RenderPage(int argc, char** argv, const nuvix::RenderPageArgs& args) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  nuvix::SetLangId(static_cast<uint16_t>(args.lang));
  QApplication app(argc, argv);
  nuvix::InstallTextReportFromEnvironment();
  // The demo service outlives the window, whose teardown detaches from it.
  nuvix::FakeSdkClient demo;
  nuvix::PanelMainWindow window;
  // Nothing ticks in the screenshot mode: each picture is one moment.
  window.SetTimers(std::make_unique<nuvix::ManualPanelTimers>());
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

// What a queued command-line action does once the service answered or 3 s passed.
void RunAction(nuvix::PanelMainWindow& window, int code, int32_t deviceId) {
  using namespace nuvix;
  DiagnosisWidgets& w = window.diagnosis().widgets();
  switch (code) {
    case kActionLoadDevice:
      window.deviceModel().LoadDevice(static_cast<uint32_t>(deviceId));
      return;
    case kActionCalibrate:
      window.calibration().StartCalibration();
      return;
    default:
      break;
  }
  // "usb" shows sub-page 2 too: the two tool buttons are there.
  const int sub = (code == kActionHidCheck || code == kActionHidReinstall) ? 3 : 2;
  window.timers().Stop(kTimerFps);
  window.ShowPage(kPageDiagnosis, sub);
  const bool check = code == kActionServiceCheck || code == kActionHidCheck || code == kActionUsbCheck;
  const CPngButton* button = check ? w.openDeviceManager.get() : w.openServices.get();
  if (button) window.SendWidgetMessage(WM_WIDGET_CLICK, reinterpret_cast<uintptr_t>(button), 0);
}

std::string TraceLine(nuvix::PanelMainWindow& window) {
  std::string devices;
  if (const nuvix::CPngDropList* list = window.widgets().deviceList.get()) {
    for (int i = 0; i < list->Count(); ++i) {
      if (i) devices += ',';
      for (char16_t c : list->Item(i)->Text()) devices += c >= 0x21 && c < 0x7F ? static_cast<char>(c) : '?';
    }
  }
  const QWidget* view = window.view();
  return "hidden=" + std::to_string(window.hidden() && !(view && view->isVisible()) ? 1 : 0) +
         " connected=" + std::to_string(window.serviceConnected() ? 1 : 0) +
         " status=" + std::to_string(window.statusTextId()) +
         " page=" + std::to_string(window.currentPage()) + "/" + std::to_string(window.currentSubPage()) +
         " calibrating=" + std::to_string(window.calibration().calibrating() ? 1 : 0) + " devices=" + devices;
}

// Draws one dialog with demo contents and writes its picture; contacts no service.
int RenderDialog(int argc, char** argv, const nuvix::RenderDialogArgs& args) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  nuvix::SetLangId(static_cast<uint16_t>(args.lang));
  QApplication app(argc, argv);
  nuvix::InstallTextReportFromEnvironment();
  const nuvix::DialogRenderer* renderer = nuvix::FindDialogRenderer(args.name);
  if (!renderer) {
    std::string names;
    for (const nuvix::DialogRenderer& r : nuvix::DialogRenderers()) names += " " + std::string(r.name);
    std::fprintf(stderr, "OrvaneDozerI7: unknown dialog %s (known:%s)\n", args.name.c_str(), names.c_str());
    return 2;
  }
  const QImage image = renderer->render();
  if (image.isNull() || !image.save(QString::fromStdString(args.out), "PNG")) {
    std::fprintf(stderr, "OrvaneDozerI7: cannot write %s\n", args.out.c_str());
    return 1;
  }
  return 0;
}

int RunPanel(int argc, char** argv, const nuvix::PanelStart& start) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  nuvix::SingleInstance instance;
  if (!start.actionMode) {
    const auto claim = instance.Claim();
    if (claim == nuvix::SingleInstance::Result::kHandedOver) {
      if (!instance.reason().empty()) std::fprintf(stderr, "OrvaneDozerI7: %s\n", instance.reason().c_str());
      return 0;
    }
    if (claim == nuvix::SingleInstance::Result::kUnchecked && !instance.reason().empty())
      std::fprintf(stderr,
                   "OrvaneDozerI7: no single-instance mark (%s): a second start cannot find this panel and "
                   "runs one of its own\n",
                   instance.reason().c_str());
  }
  nuvix::PanelSettings settings;
  if (nuvix::EnsurePanelSettingsFolder())
    nuvix::LoadPanelSettingsAtStart(settings, nuvix::PanelSettingsPath());
  nuvix::SetLangId(settings.Lang);
  nuvix::PanelMainWindow window;
  window.general().SetShowFps(settings.ShowFps == 1);
  window.BuildUi(nuvix::kPanelClientWidth, nuvix::kPanelClientHeight);
  nuvix::PanelWindowView view(window);
  nuvix::QtDialogs dialogs(&view);
  window.SetDialogs(&dialogs);
  nuvix::QtFileLocation fileLocation;
  window.diagnosis().SetFileLocationShower(&fileLocation);
  nuvix::InstallDesktopPointer();
  // exit, not quit: quit asks every window to close first, and one window (a message box,
  // the panel hiding to the tray) may refuse.
  window.SetCloseHandler([&app] { app.exit(0); });
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    view.move(area.center() - QPoint(view.width() / 2, view.height() / 2));
  }
  nuvix::ActionQueue actions;
  actions.Set(start);
  window.hooks().runQueuedActions = [&] {
    actions.RunQueuedActions([&](int code, int32_t id) { RunAction(window, code, id); });
  };
  window.SetHidden(start.hidden);

  // Without a client (no socket) the panel runs and shows no device.
  std::unique_ptr<nuvix::TouchLinkSdkClient> client =
      nuvix::TouchLinkSdkClient::Start(settings.IP, settings.Port);
  if (client) {
    window.SetSdkClient(client.get());
    window.StartSdkEvents(nuvix::QueuedWake(&view, [&window] { window.DrainSdkEvents(); }));
  }
  window.BeginServiceWait();

  const std::string exe = nuvix::InstanceMark::OwnExecutablePath();
  nuvix::QtTrayIcon tray([&window] { window.ShowPanel(); });
  nuvix::TrayMenuActions menu;
  menu.open = [&window] { window.ShowPanel(); };
  menu.isAutostart = [&exe] { return nuvix::QueryAutoRunValue(exe, nuvix::AutostartFolder()); };
  menu.toggleAutostart = [&exe] { nuvix::ToggleAutostart(exe, nuvix::AutostartFolder()); };
  menu.exit = [&window] { window.Cancel(); };
  tray.SetMenu(menu);
  // A tray that comes later (at login the desktop's tray and the autostart entry start side
  // by side) takes the icon then, and the panel leaves the no-tray mode.
  QTimer trayWatch;
  QTimer hiddenWait;
  if (!nuvix::AddTrayIcon(tray)) {
    // Nowhere to hide: closing ends the panel, and the tray menu's two items move to the
    // title bar's right-click menu.
    std::fprintf(stderr,
                 "OrvaneDozerI7: no system tray: closing the window ends the panel; "
                 "right-click the title bar for Exit and autostart\n");
    window.SetNoTray(true);
    view.SetTitleMenu(menu);
    QObject::connect(&trayWatch, &QTimer::timeout, [&] {
      if (!nuvix::AddTrayIcon(tray)) return;
      trayWatch.stop();
      hiddenWait.stop();
      window.SetNoTray(false);
      view.ClearTitleMenu();
      std::fprintf(stderr,
                   "OrvaneDozerI7: a system tray appeared: the icon is there, closing the window hides it\n");
    });
    trayWatch.start(kTrayPollMs);
    if (start.hidden) {
      // -h waits a while for a tray to hide in before it shows the window.
      hiddenWait.setSingleShot(true);
      QObject::connect(&hiddenWait, &QTimer::timeout, [&] {
        std::fprintf(stderr, "OrvaneDozerI7: -h: no system tray to start hidden in: the window is shown\n");
        window.ShowPanel();
      });
      hiddenWait.start(kHiddenTrayWaitMs);
    }
  }
  const bool showWindow = !window.hidden();
  nuvix::QuitSignals quit([&window] { window.Cancel(); });
  if (!start.actionMode && !instance.Listen([&window] {
        std::fprintf(stderr, "OrvaneDozerI7: shown for a second start\n");
        window.ShowPanel();
      }) &&
      !instance.reason().empty())
    std::fprintf(stderr,
                 "OrvaneDozerI7: %s: a second start cannot reach this panel and runs one of its own\n",
                 instance.reason().c_str());
  // NUVIX_PANEL_TRACE: each change of the status text, the device list, the page and the
  // connection goes to stderr as one line (the end-to-end tests read it).
  std::string traced;
  QTimer trace;
  if (std::getenv("NUVIX_PANEL_TRACE")) {
    QObject::connect(&trace, &QTimer::timeout, [&] {
      const std::string now = TraceLine(window);
      if (now == traced) return;
      traced = now;
      std::fprintf(stderr, "OrvaneDozerI7: state %s\n", now.c_str());
    });
    trace.start(100);
    window.hooks().statusShown = [](uint32_t id) { std::fprintf(stderr, "OrvaneDozerI7: status %u\n", id); };
  }
  if (showWindow) view.show();
  const int rc = app.exec();

  // The callbacks end before the client does; queued events are dropped.
  window.StopSdkEvents();
  tray.Remove();
  window.SetSdkClient(nullptr);
  window.SetDialogs(nullptr);
  window.diagnosis().SetFileLocationShower(nullptr);
  client.reset();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Read before any display is opened.
  const nuvix::PanelStart start = nuvix::ParsePanelCommandLine(args);
  if (start.help) {
    std::fputs(kSynopsis, stdout);
    std::fputs(kOptions, stdout);
    return 0;
  }
  std::string error;
  if (auto render = nuvix::ParseRenderDialogArgs(args, &error)) {
    if (!error.empty()) {
      std::fprintf(stderr, "OrvaneDozerI7: %s\n%s", error.c_str(), kSynopsis);
      return 2;
    }
    return RenderDialog(argc, argv, *render);
  }
  if (auto render = nuvix::ParseRenderPageArgs(args, &error)) {
    if (!error.empty()) {
      std::fprintf(stderr, "OrvaneDozerI7: %s\n%s", error.c_str(), kSynopsis);
      return 2;
    }
    return RenderPage(argc, argv, *render);
  }
  if (!start.error.empty()) {
    std::fprintf(stderr, "OrvaneDozerI7: %s\n%s", start.error.c_str(), kSynopsis);
    return 2;
  }
  return RunPanel(argc, argv, start);
}
