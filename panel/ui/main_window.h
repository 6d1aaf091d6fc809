#pragma once
// The panel's main window: its off-screen images and partial repaints, the title bar,
// the tabs and the slide between pages, the bottom bar and the service client. Each page
// (general_page.h, calibration_page.h, advanced_page.h, diagnosis_page.h, about_page.h)
// owns its widgets and painting. The window itself (PanelWindowView) only shows the
// compose image and passes the mouse on; without a view (the screenshot mode, tests)
// everything is painted the same and nothing is shown.
#include <QImage>
#include <QPoint>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "panel/core/device_status_text.h"
#include "panel/core/mouse_emulation.h"
#include "panel/core/panel_dialogs.h"
#include "panel/core/report_file.h"
#include "panel/core/sdk_client.h"
#include "panel/ui/about_page.h"
#include "panel/ui/advanced_page.h"
#include "panel/ui/calibration_page.h"
#include "panel/ui/device_model.h"
#include "panel/ui/diagnosis_page.h"
#include "panel/ui/display_list.h"
#include "panel/ui/drop_list.h"
#include "panel/ui/general_page.h"
#include "panel/ui/main_layout.h"
#include "panel/ui/panel_timers.h"
#include "panel/ui/png_button.h"
#include "panel/ui/sdk_event_queue.h"
#include "panel/ui/text_box.h"
#include "panel/ui/touch_rect_item.h"
#include "panel/ui/widget_owner.h"

class QDialog;
class QPainter;
class QWidget;

namespace nuvix {
class CDlgTouchrectList;
class CScreenMarkDlg;
class CCalibrationWindow;
class ISystemTools;
class UpdatePacer;
struct DiagnosisFiles;
class CDlgShortcutCali;
struct HardwareDevConfig;
}  // namespace nuvix

namespace nuvix {

// The off-screen images, all of the client size (premultiplied ARGB32).
struct PanelSurfaces {
  QImage baseOffline;           // background while the service is not connected
  QImage baseOnline;            // background while it is
  QImage* baseInUse = nullptr;  // one of the two
  QImage compose;               // what the window shows
  QImage previewBackground;     // the General page's preview box without dots
  QImage indicatorBackground;   // compose without the tab indicator
  QImage pageSnapshot;          // compose without an open drop list
  QImage diagnosisBase;         // background of the Diagnosis page
};

// Colours of the background.
inline constexpr uint32_t kTitleTopColour = 0xFED7D7D7;
inline constexpr uint32_t kTitleBottomColour = 0xFEC0C0C0;
inline constexpr uint32_t kBottomBarOnline = 0xFEFFFFFF;
inline constexpr uint32_t kBottomBarOffline = 0xFEDEDEDE;
inline constexpr uint32_t kTabColumnColour = 0xFE34373C;
inline constexpr uint32_t kPageAreaColour = 0xFE575757;
inline constexpr uint32_t kFrameOutlineColour = 0xB4A6A8AB;
inline constexpr uint32_t kIndicatorColour = 0xFFC8D9F1;

// Every widget of the window by name. The window owns the title bar's, the tabs' and the
// bottom bar's; a page that is an object of its own owns its widgets, seen here by reference.
struct PanelWidgets {
  PanelWidgets(CalibrationWidgets& calibration, AdvancedWidgets& advanced, DiagnosisWidgets& diagnosis);
  // Frees the widgets the window owns.
  void Reset();

  std::unique_ptr<CPngDropList> deviceList;
  std::array<std::unique_ptr<CPngSwitchButton>, kTitleSwitchCount> switches;
  std::array<std::unique_ptr<CPngButton>, kPageCount> tabs;
  std::unique_ptr<CPngButton> ok, cancel, apply;
  // The Calibration page's.
  std::unique_ptr<CPngButton>& identify;
  std::unique_ptr<CPngButton>& refresh;
  std::unique_ptr<CPngButton>& calibrate;
  std::unique_ptr<CPngButton>& shortcutIcons;
  // The Advanced page's.
  std::unique_ptr<CPngTextBox>& tuioAddress;
  std::unique_ptr<CPngTextBox>& tuioPort;
  std::unique_ptr<CPngTextBox>& flashPort;
  std::unique_ptr<CPngButton>& modifyProtocols;
  std::unique_ptr<CPngButton>& chooseTouchRect;
  std::array<std::unique_ptr<CPngButton>, kFineTuneArrowCount>& arrows;
  // The Diagnosis page's.
  std::array<std::unique_ptr<CPngButton>, kDiagnosisSubPages>& subTabs;
  std::unique_ptr<CPngTextBox>& ktsPath;
  std::unique_ptr<CPngTextBox>& kspPath;
  std::unique_ptr<CPngTextBox>& configPath;
  std::unique_ptr<CPngTextBox>& statusBox;
  std::unique_ptr<CPngButton>& ktsBrowse;
  std::unique_ptr<CPngButton>& ktsClear;
  std::unique_ptr<CPngButton>& kspBrowse;
  std::unique_ptr<CPngButton>& kspClear;
  std::unique_ptr<CPngButton>& firmwareUpdate;
  std::unique_ptr<CPngButton>& configBrowse;
  std::unique_ptr<CPngButton>& configClear;
  std::unique_ptr<CPngButton>& configExport;
  std::unique_ptr<CPngButton>& configModify;
  std::unique_ptr<CPngButton>& configUpdate;
  std::unique_ptr<CPngButton>& exclusionStart;
  std::unique_ptr<CPngButton>& exclusionClear;
  std::unique_ptr<CPngButton>& openDeviceManager;
  std::unique_ptr<CPngButton>& openServices;
  std::unique_ptr<CPngButton>& recordStart;
  std::unique_ptr<CPngButton>& recordSaveAs;
  std::unique_ptr<CPngButton>& recordOpenLocation;
  std::unique_ptr<CPngButton>& copyToClipboard;
  std::unique_ptr<CPngButton>& restartDevice;
  std::unique_ptr<CPngButton>& factoryReset;
};

// The smallest fitted caption size of a group of buttons, at most maximum; Apply refits
// the group to it.
int GroupFontSize(const std::vector<CPngButton*>& group, int maximum);
void ApplyGroupFontSize(const std::vector<CPngButton*>& group, int maximum);

// Status line kinds.
enum StatusKind : int { kStatusClear = 0, kStatusInfo = 1, kStatusWarning = 2, kStatusError = 3 };

// The keys the panel takes (virtual-key codes).
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyF4 = 115;

// Answers of a Yes / No / Cancel question.
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
inline constexpr int kAnswerCancel = 2;

// What later parts of the panel bring; until then these stand in.
struct PanelHooks {
  // Runs the start-up actions waiting for the service.
  std::function<void()> runQueuedActions;
  // Finishes the diagnosis recording of a device; stops the exclusion wizard (both set to
  // the window's own by its constructor).
  std::function<void(uint32_t id)> finishRecord;
  std::function<void()> stopExclusion;
  // Each text put on the status line.
  std::function<void(uint32_t textId)> statusShown;
  // Each touch frame of the service, after the window handled it.
  std::function<void(const TouchPointFrame&)> touchFrame;
};

// Rectangles that follow the selected device: the General page's preview and the
// Diagnosis page's exclusion field.
struct PreviewGeometry {
  UiRect preview, previewField, fpsText, exclusionPreview, exclusionField;
};

// preview = inner reduced to the aspect ratio xRange : yRange, centred; the whole of inner
// without a device or with a zero range.
UiRect FitPreview(const UiRect& inner, bool loaded, int16_t xRange, int16_t yRange);

class PanelMainWindow final : public WidgetOwner {
 public:
  // measurer: nullptr for Qt's font metrics.
  explicit PanelMainWindow(std::unique_ptr<TextMeasurer> measurer = nullptr);
  ~PanelMainWindow() override;
  PanelMainWindow(const PanelMainWindow&) = delete;
  PanelMainWindow& operator=(const PanelMainWindow&) = delete;

  // Lays out, paints the background, creates every widget and shows the General page.
  void BuildUi(int W, int H);
  // A new widget of a page (-1: of every page) or of a Diagnosis sub-page: the mouse
  // reaches it and the page shows it.
  void KeepButton(CPngButton* button, int page, int subPage = -1);
  void KeepTextBox(CPngTextBox* box, int page, int subPage = -1);

  intptr_t SendWidgetMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  const TextMeasurer& Measurer() const override { return *measurer_; }

  void CreateSurfaces();
  void DrawBackground();
  void SelectBaseSurface(bool online);
  void PaintPage(int page);
  void RepaintButton(const CPngButton& button);
  void RepaintDropList(const CPngDropList& list);
  void RepaintTextBox(CPngTextBox& box);
  void DrawTabIndicator(int tabIndex);
  // The indicator with the tab's top at y0 (62 + 70 x tab when at rest).
  void DrawTabIndicatorAt(int y0);
  void PresentLayeredWindow();

  // Makes a page current without the slide: its widgets on, every other page's off, and
  // the page painted. For the Diagnosis page, subPage (0 to 3) chooses its sub-page; a
  // negative one keeps the current sub-page.
  void ShowPage(int page, int subPage = -1);
  void SetPageWidgets(int page, bool on) { SetPageWidgetsVisible(page, on); }
  void SetSubPageWidgets(int subPage, bool on) { SetSubPageWidgetsVisible(subPage, on); }
  void SelectDiagnosisSubPage(int subPage);
  // Moves the tab indicator toward the page's tab on timer 3, then shows the page.
  void SlideToPage(int page);
  void OnTimer(int id);

  // The service client (not owned; nullptr for none) and the timers (owned).
  void SetSdkClient(SdkClient* client);
  SdkClient* client() const { return client_; }
  void SetTimers(std::unique_ptr<PanelTimers> timers);
  void SetDisplaySource(std::unique_ptr<IDisplaySource> source);
  PanelHooks& hooks() { return hooks_; }
  // The desktop's dialogs (not owned; nullptr: none, every box cancelled).
  void SetDialogs(IDialogs* dialogs) { dialogs_ = dialogs ? dialogs : &nullDialogs_; }
  IDialogs& dialogs() { return *dialogs_; }
  // The service connection as the background and the widgets show it.
  void SetServiceConnected(bool connected);
  // Loads a device as the selected one (the service numbers its first device 0); Deselect
  // leaves none selected.
  void SelectDevice(uint32_t id);
  void DeselectDevice();
  void OnDeviceModelChanged();
  void ShowDeviceStateText(const DeviceState& state);

  // The service's events. StartSdkEvents puts a queue between the client's callbacks and
  // the handlers (wake: how the dispatch thread gets DrainSdkEvents run on this thread;
  // empty in tests, which drain by hand). StopSdkEvents cuts the callbacks off and drops
  // what is queued; call it before the client is freed.
  void StartSdkEvents(std::function<void()> wake);
  int DrainSdkEvents();
  void StopSdkEvents();
  SdkEventQueue* sdkEvents() { return sdkEvents_.get(); }
  void HandleSdkEvent(SdkEvent& event);
  void OnConnectStateChanged(bool connected);
  void OnDevicePluginChanged(bool plugged, const DeviceInfo& info);
  void OnDeviceStateChanged(const DeviceState& state);
  void OnDeviceSelected(DropListItem* item);
  void FillDeviceList();
  // The session: the wait for the service at start (sub-page 2, timer 7), the keys, the
  // window manager's close (hides to the tray) and Cancel (the tray's Exit, SIGTERM,
  // SIGINT: ends the program through the close handler).
  void BeginServiceWait();
  // Esc (27) and F4 (115) are taken: true.
  bool OnKeyDown(int key);
  void OnCloseRequest() { HideOrEnd(); }
  // Ends the program: once called, a close of the window is taken as it is (never hidden).
  void Cancel();
  bool quitting() const { return quitting_; }
  void HideToTray();
  // Without a tray there is nowhere to hide: Esc, F4, OK, Cancel and the window manager's
  // close end the panel as Exit does.
  void SetNoTray(bool noTray) { noTray_ = noTray; }
  bool noTray() const { return noTray_; }
  void HideOrEnd();
  void ShowPanel();
  bool hidden() const { return hidden_; }
  void SetHidden(bool hidden) { hidden_ = hidden; }
  void SetCalibrating(bool on) { calibration_.SetCalibrating(on); }
  // Dragging the window by a press outside every widget; moveBy moves the window.
  void SetMoveHandler(std::function<void(int dx, int dy)> moveBy) { moveBy_ = std::move(moveBy); }
  bool dragging() const { return dragging_; }
  void OnScreenMouseMove(int screenX, int screenY);
  // The device area's tooltips: show gets the text each time the cursor enters another
  // of its seven controls, and an empty text when it leaves them all.
  void SetTooltipHandler(std::function<void(const std::u16string& text)> show) {
    showTooltip_ = std::move(show);
  }
  // The control under the cursor (a TitleSwitch, -1 for none) and its text.
  int tooltipControl() const { return tooltipControl_; }
  const std::u16string& tooltipText() const { return tooltipText_; }

  void ComputePreviewGeometry();

  // The desktop's displays, as the Calibration page shows them (calibration_page.h).
  void EnumerateDisplays();
  bool ChooseDisplay(int number) { return calibration_.ChooseDisplay(number); }
  void IdentifyDisplay() { calibration_.IdentifyDisplay(); }
  const CScreenMarkDlg* screenMark() const { return calibration_.screenMark(); }
  DisplayList* mutableDisplays() { return calibration_.displays(); }

  // The parts that change while a page stays put.
  void ShowStatus(int kind, uint32_t textId, bool sticky);
  void DrawTouchDots(QImage& target) { general_.DrawTouchDots(target); }
  void DrawExclusionCanvas() { diagnosis_.DrawExclusionCanvas(); }
  // Touch input as the touch-frame handler stores it: dots (at most 100) in window
  // pixels, and new exclusion rectangles while the wizard runs; both start timer 2.
  void SetTouchDots(const std::vector<QPoint>& dots) { general_.SetTouchDots(dots); }
  void AddExclusionRect(const UiRect& rect) { diagnosis_.AddExclusionRect(rect); }
  void SetExclusionRunning(bool running) { diagnosis_.SetExclusionRunning(running); }
  void SetShowFps(bool on) { general_.SetShowFps(on); }
  void SetRecordState(int state, int count) { diagnosis_.SetRecordState(state, count); }
  bool CalibrationTakesFrame(const TouchPointFrame& frame) {
    return calibration_.CalibrationTakesFrame(frame);
  }
  bool ShortcutCalibrationTakesFrame(const TouchPointFrame& frame) {
    return calibration_.ShortcutCalibrationTakesFrame(frame);
  }
  void EditShortcutIcons() { calibration_.EditShortcutIcons(); }
  bool shortcutCalibrating() const { return calibration_.shortcutCalibrating(); }
  using ShortcutDialogRunner = CalibrationPage::ShortcutDialogRunner;
  void SetShortcutDialogRunner(ShortcutDialogRunner run) {
    calibration_.SetShortcutDialogRunner(std::move(run));
  }

  // Mouse input in client coordinates, as the window receives it.
  void OnMouseMove(int x, int y);
  void OnMouseLeave();
  // screen: the cursor on the screen, for dragging.
  void OnLButtonDown(int x, int y, QPoint screen = {});
  void OnLButtonUp(int x, int y);

  // The window that shows compose; nullptr for none.
  void SetView(QWidget* view) { view_ = view; }
  QWidget* view() const { return view_; }
  // Called by Cancel, which ends the program (OK and Cancel of the bottom bar hide it).
  void SetCloseHandler(std::function<void()> onClose) { onClose_ = std::move(onClose); }

  const MainLayout& layout() const { return layout_; }
  const PanelSurfaces& surfaces() const { return surfaces_; }
  QImage& compose() { return surfaces_.compose; }
  PanelWidgets& widgets() { return widgets_; }
  int currentPage() const { return currentPage_; }
  int currentSubPage() const { return currentSubPage_; }
  int presentCount() const { return presents_; }
  int targetPage() const { return targetPage_; }
  int indicatorY() const { return indicatorY_; }
  CDeviceModel& deviceModel() { return deviceModel_; }
  const PreviewGeometry& previewGeometry() const { return previewGeometry_; }
  const DisplayList* displays() const { return calibration_.displays(); }
  DisplayEntry* chosenDisplay() const { return calibration_.chosenDisplay(); }
  const UiRect& displayMap() const { return calibration_.displayMap(); }
  PanelTimers& timers() { return *timers_; }
  const StatusClipboardText& statusClipboard() const { return diagnosis_.statusClipboard(); }
  int statusKind() const { return statusKind_; }
  uint32_t statusTextId() const { return statusTextId_; }
  bool serviceConnected() const { return connected_; }
  const QImage& statusIcon(int i) const { return statusIcons_[static_cast<size_t>(i)]; }

  // Screen calibration (the Calibration page's) and display changes.
  void StartCalibration() { calibration_.StartCalibration(); }
  CCalibrationWindow& calibrationWindow() { return calibration_.calibrationWindow(); }
  bool calibrating() const { return calibration_.calibrating(); }
  bool displayConfigChanged() const { return calibration_.displayConfigChanged(); }
  // The desktop's displays changed: the window is built again, the video-wall settings
  // and the chosen display follow their displays by interface name.
  void OnDisplayChange();
  // A double click on a display of the map opens the video-wall dialog.
  void OnLButtonDblClk(int x, int y);
  void SetVideoWallDialog(std::function<bool(int* rows, int* cols)> run) {
    calibration_.SetVideoWallDialog(std::move(run));
  }
  // Every output of a device off, held by the panel (persist 0), and read back; false when
  // the settings cannot be read (nothing is written then) or written. Recover gives them
  // back.
  bool SwitchOutputsOff(uint32_t id);
  void RecoverDevices(const std::vector<uint32_t>& ids);
  // The window goes while a calibration runs; the touch frames keep coming.
  void HideForCalibration();
  // Device power, output switches and protocols (main_window_switches.cpp).
  // The service's virtual touch screen, looked up under the sysfs root ("/sys").
  bool IsVirtualHidPresent() const;
  void SetSysfsRoot(std::string root) { sysfsRoot_ = std::move(root); }
  void ToggleDevicePower();
  void ToggleHidOutput();
  void ToggleMouseOutput();
  void ToggleTuioOutput();
  void ToggleFlashOutput();
  void TogglePalmRecognition();
  // Runs a dialog modally as the open modal child and returns its result; tests replace
  // the runner to act on the dialog instead of the user.
  int RunModalChild(QDialog& dialog);
  void SetModalRunner(std::function<int(QDialog&)> run) { modalRunner_ = std::move(run); }
  QDialog* modalChild() const { return modalChild_; }

  // Apply, revert and fine tuning (main_window_settings.cpp).
  void ApplySettings();
  void RevertSettings();
  void FineTune(int arrow) { advanced_.FineTune(arrow); }
  void ResetFineTune() { advanced_.ResetFineTune(); }
  int pendingAdjustments() const { return advanced_.pendingAdjustments(); }
  CDlgTouchrectList* touchRectList() const { return advanced_.touchRectList(); }
  // Touch frames and the panel's mouse emulation (main_window_touch.cpp).
  void OnTouchFrame(const TouchPointFrame& frame);
  // Drops what the emulation keeps of a device (SDK_ALL_DEVICES: of every device); the
  // next frame of it reads it again.
  void ForgetEmulationCache(uint32_t deviceId);
  MouseEmulation& mouseEmulation() { return mouse_; }
  const PanelFrameCopy& frameCopy() const { return frameCopy_; }
  const std::vector<QPoint>& touchDots() const { return general_.touchDots(); }
  // The exclusion wizard and the diagnosis record, the Diagnosis page's
  // (diagnosis_page.h).
  const std::vector<UiRect>& newExclusionRects() const { return diagnosis_.newExclusionRects(); }
  void StartExclusionWizard() { diagnosis_.StartExclusionWizard(); }
  void StopExclusionWizard() { diagnosis_.StopExclusionWizard(); }
  bool exclusionRunning() const { return diagnosis_.exclusionRunning(); }
  void StartDiagnosisRecord() { diagnosis_.StartDiagnosisRecord(); }
  void FinishDiagnosisRecord() { diagnosis_.FinishDiagnosisRecord(); }
  void SaveDiagnosisReport() { diagnosis_.SaveDiagnosisReport(); }
  // The desktop's file manager (not owned; nullptr: "Open File Location" does nothing).
  void SetFileLocationShower(FileLocationShower* shower) { diagnosis_.SetFileLocationShower(shower); }
  const std::u16string& reportPath() const { return diagnosis_.reportPath(); }
  const std::string& copyPath() const { return diagnosis_.copyPath(); }
  const CDeviceModel& recordModel() const { return diagnosis_.recordModel(); }
  // What a running wizard or recording keeps the user from: the other Diagnosis
  // sub-pages, the device list, the other tabs and the device area's controls.
  void LockForDiagnosisTask(bool lock, int subPage);
  // The pages, for each other.
  const AdvancedPage& advancedPage() const { return advanced_; }
  bool built() const { return built_; }

 private:
  void CreateWidgets();
  void CreateTextBoxes();
  void LoadStatusIcons();
  void CreateDropList();
  void SetPageWidgetsVisible(int page, bool visible);
  void SetSubPageWidgetsVisible(int subPage, bool visible);
  void OnWidgetClick(uintptr_t widget);
  // The widget commands by area; each is true when the widget was one of its own.
  bool OnSwitchCommand(uintptr_t widget);    // device power, outputs, protocols
  bool OnSettingsCommand(uintptr_t widget);  // OK, Apply, Cancel, touch rects, fine tuning
  void DestroyWidgets();
  const QImage& ButtonBackground(const CPngButton& button) const;
  void OnTouchDotTick();
  void OnSlideTick();
  bool Loaded() const { return deviceModel_.loaded; }
  const EmulationDevice& EmulationDeviceFor(uint32_t id);

  std::unique_ptr<TextMeasurer> measurer_;
  AboutPage about_{*this};
  GeneralPage general_{*this};
  CalibrationPage calibration_{*this};
  AdvancedPage advanced_{*this};
  DiagnosisPage diagnosis_{*this};
  MainLayout layout_;
  PanelSurfaces surfaces_;
  PanelWidgets widgets_{calibration_.widgets(), advanced_.widgets(), diagnosis_.widgets()};
  QWidget* view_ = nullptr;
  std::function<void()> onClose_;
  bool built_ = false;

  // Every button in the order the mouse reaches them; the widgets of each page and
  // Diagnosis sub-page; the widgets that take the Diagnosis background.
  std::vector<CPngButton*> buttons_;
  std::array<std::vector<CPngButton*>, kPageCount> pageButtons_;
  std::array<std::vector<CPngTextBox*>, kPageCount> pageBoxes_;
  std::array<std::vector<CPngButton*>, kDiagnosisSubPages> subPageButtons_;
  std::array<std::vector<CPngTextBox*>, kDiagnosisSubPages> subPageBoxes_;
  std::vector<CPngTextBox*> boxes_;
  std::set<const CPngButton*> diagnosisButtons_;

  std::array<QImage, 3> statusIcons_;  // info, warning, error
  int currentPage_ = kPageGeneral;
  int currentSubPage_ = 2;
  int targetPage_ = kPageGeneral;
  int indicatorY_ = 62;
  int presents_ = 0;

  SdkClient* client_ = nullptr;
  bool connected_ = false;
  std::unique_ptr<SdkEventQueue> sdkEvents_;
  bool hidden_ = false;
  bool noTray_ = false;
  bool quitting_ = false;
  bool dragging_ = false;
  QPoint dragLast_;
  std::function<void(int, int)> moveBy_;
  void UpdateTooltip(int x, int y);
  int tooltipControl_ = -1;
  std::u16string tooltipText_;
  std::function<void(const std::u16string&)> showTooltip_;
  void UpdateCapacityBadge();
  CDeviceModel deviceModel_{nullptr, this};
  std::unique_ptr<PanelTimers> timers_;
  PanelHooks hooks_;
  NullDialogs nullDialogs_;
  IDialogs* dialogs_ = &nullDialogs_;
  PreviewGeometry previewGeometry_;

  std::unique_ptr<IDisplaySource> displaySource_;

  int statusKind_ = kStatusClear;
  uint32_t statusTextId_ = 0;

 public:
  // Firmware files, the KCF file and the device tools (Diagnosis sub-pages 0, 2 and 3).
  // Reads and checks a KTS file into the held buffer and shows the result; false when it is
  // refused.
  bool LoadKtsFile(const std::string& path) { return diagnosis_.LoadKtsFile(path); }
  // Reads a KSP file into the held buffer; shows nothing.
  bool LoadKspFile(const std::string& path) { return diagnosis_.LoadKspFile(path); }
  // Where the device tools' reports come from (not owned; nullptr: this system).
  void SetSystemTools(ISystemTools* tools) { diagnosis_.SetSystemTools(tools); }
  // How the update threads wait (not owned; nullptr: they sleep).
  void SetUpdatePacer(UpdatePacer* pacer) { diagnosis_.SetUpdatePacer(pacer); }
  DiagnosisFiles& diagnosisFiles() { return diagnosis_.diagnosisFiles(); }

 private:
  // Device power, output switches, protocols, apply, revert and fine tuning.
  bool AskDisableTouch();
  void ToggleTouchOutput(uint8_t DeviceSettingConfig::*output);
  void ToggleSwitch(uint8_t DeviceSettingConfig::*output);
  void AfterSwitchWrite(int result);
  std::string sysfsRoot_ = "/sys";
  std::function<int(QDialog&)> modalRunner_;
  QDialog* modalChild_ = nullptr;
  // Touch frames and the mouse emulation.
  MouseEmulation mouse_;
  PanelFrameCopy frameCopy_;
  std::map<uint32_t, EmulationDevice> emulationCache_;
};

}  // namespace nuvix
