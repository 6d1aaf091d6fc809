#pragma once
// The panel's main window: its off-screen images and partial repaints, the title bar,
// the tabs and the slide between pages, the bottom bar and the service client. Each page
// (general_page.h, calibration_page.h, advanced_page.h, diagnosis_page.h, about_page.h)
// owns its widgets and painting and reaches the window only as its PageHost (page_host.h).
// The window itself (PanelWindowView) only shows the compose image and passes the mouse
// on; without a view (the screenshot mode, tests) everything is painted the same and
// nothing is shown.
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
class QWidget;

namespace nuvix {

// Colours of the background.
inline constexpr uint32_t kTitleTopColour = 0xFED7D7D7;
inline constexpr uint32_t kTitleBottomColour = 0xFEC0C0C0;
inline constexpr uint32_t kBottomBarOnline = 0xFEFFFFFF;
inline constexpr uint32_t kBottomBarOffline = 0xFEDEDEDE;
inline constexpr uint32_t kTabColumnColour = 0xFE34373C;
inline constexpr uint32_t kPageAreaColour = 0xFE575757;
inline constexpr uint32_t kFrameOutlineColour = 0xB4A6A8AB;
inline constexpr uint32_t kIndicatorColour = 0xFFC8D9F1;

// The widgets the window owns: the title bar's, the tabs and the bottom bar's. Each page
// owns its own (its widgets()).
struct WindowWidgets {
  // Frees them.
  void Reset();

  std::unique_ptr<CPngDropList> deviceList;
  std::array<std::unique_ptr<CPngSwitchButton>, kTitleSwitchCount> switches;
  std::array<std::unique_ptr<CPngButton>, kPageCount> tabs;
  std::unique_ptr<CPngButton> ok, cancel, apply;
};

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

// preview = inner reduced to the aspect ratio xRange : yRange, centred; the whole of inner
// without a device or with a zero range.
UiRect FitPreview(const UiRect& inner, bool loaded, int16_t xRange, int16_t yRange);

class PanelMainWindow final : public WidgetOwner, public PageHost {
 public:
  // measurer: nullptr for Qt's font metrics.
  explicit PanelMainWindow(std::unique_ptr<TextMeasurer> measurer = nullptr);
  ~PanelMainWindow() override;
  PanelMainWindow(const PanelMainWindow&) = delete;
  PanelMainWindow& operator=(const PanelMainWindow&) = delete;

  // Lays out, paints the background, creates every widget and shows the General page.
  void BuildUi(int W, int H);

  // The pages, each standing alone on this window as its host.
  GeneralPage& general() { return general_; }
  CalibrationPage& calibration() { return calibration_; }
  const CalibrationPage& calibration() const { return calibration_; }
  AdvancedPage& advanced() { return advanced_; }
  DiagnosisPage& diagnosis() { return diagnosis_; }

  intptr_t SendWidgetMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  const TextMeasurer& Measurer() const override { return *measurer_; }

  // The pages' host (page_host.h).
  const MainLayout& layout() const override { return layout_; }
  WidgetOwner& widgetOwner() override { return *this; }
  void KeepButton(CPngButton* button, int page, int subPage = -1) override;
  void KeepTextBox(CPngTextBox* box, int page, int subPage = -1) override;
  const PanelSurfaces& surfaces() const override { return surfaces_; }
  QImage& compose() override { return surfaces_.compose; }
  const PreviewGeometry& previewGeometry() const override { return previewGeometry_; }
  void PaintPage(int page) override;
  void PresentLayeredWindow() override;
  void RepaintButton(const CPngButton& button) override;
  void RepaintOpenDeviceList() override;
  CPngButton* applyButton() override { return widgets_.apply.get(); }
  bool protocolChanged() const override { return advanced_.protocolChanged(); }
  int currentPage() const override { return currentPage_; }
  int currentSubPage() const override { return currentSubPage_; }
  int targetPage() const override { return targetPage_; }
  bool built() const override { return built_; }
  void ShowStatus(int kind, uint32_t textId, bool sticky) override;
  IDialogs& dialogs() override { return *dialogs_; }
  QWidget* view() const override { return view_; }
  int RunModalChild(QDialog& dialog) override;
  PanelTimers& timers() override { return *timers_; }
  IDisplaySource& displaySource() override { return *displaySource_; }
  CDeviceModel& deviceModel() override { return deviceModel_; }
  SdkClient* client() const override { return client_; }
  bool serviceConnected() const override { return connected_; }
  bool SwitchOutputsOff(uint32_t id) override;
  void RecoverDevices(const std::vector<uint32_t>& ids) override;
  void ForgetEmulationCache(uint32_t deviceId) override;
  void ShowPanel() override;
  void HideForCalibration() override;
  void SlideToPage(int page) override;
  void LockForDiagnosisTask(bool lock, int subPage) override;

  void CreateSurfaces();
  void DrawBackground();
  void SelectBaseSurface(bool online);
  void RepaintDropList(const CPngDropList& list);
  void RepaintTextBox(CPngTextBox& box);
  void DrawTabIndicator(int tabIndex);
  // The indicator with the tab's top at y0 (62 + 70 x tab when at rest).
  void DrawTabIndicatorAt(int y0);

  // Makes a page current without the slide: its widgets on, every other page's off, and
  // the page painted. For the Diagnosis page, subPage (0 to 3) chooses its sub-page; a
  // negative one keeps the current sub-page.
  void ShowPage(int page, int subPage = -1);
  void SetPageWidgets(int page, bool on) { SetPageWidgetsVisible(page, on); }
  void SetSubPageWidgets(int subPage, bool on) { SetSubPageWidgetsVisible(subPage, on); }
  void SelectDiagnosisSubPage(int subPage);
  // SlideToPage moves the tab indicator toward the page's tab on timer 3, then shows the
  // page.
  void OnTimer(int id);

  // The service client (not owned; nullptr for none) and the timers (owned).
  void SetSdkClient(SdkClient* client);
  void SetTimers(std::unique_ptr<PanelTimers> timers);
  void SetDisplaySource(std::unique_ptr<IDisplaySource> source);
  PanelHooks& hooks() { return hooks_; }
  // The desktop's dialogs (not owned; nullptr: none, every box cancelled).
  void SetDialogs(IDialogs* dialogs) { dialogs_ = dialogs ? dialogs : &nullDialogs_; }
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
  bool hidden() const { return hidden_; }
  void SetHidden(bool hidden) { hidden_ = hidden; }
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

  // Mouse input in client coordinates, as the window receives it.
  void OnMouseMove(int x, int y);
  void OnMouseLeave();
  // screen: the cursor on the screen, for dragging.
  void OnLButtonDown(int x, int y, QPoint screen = {});
  void OnLButtonUp(int x, int y);

  // The window that shows compose; nullptr for none.
  void SetView(QWidget* view) { view_ = view; }
  // Called by Cancel, which ends the program (OK and Cancel of the bottom bar hide it).
  void SetCloseHandler(std::function<void()> onClose) { onClose_ = std::move(onClose); }

  WindowWidgets& widgets() { return widgets_; }
  int presentCount() const { return presents_; }
  int indicatorY() const { return indicatorY_; }
  int statusKind() const { return statusKind_; }
  uint32_t statusTextId() const { return statusTextId_; }
  const QImage& statusIcon(int i) const { return statusIcons_[static_cast<size_t>(i)]; }

  // The desktop's displays changed: the window is built again, the video-wall settings
  // and the chosen display follow their displays by interface name.
  void OnDisplayChange();
  // A double click on a display of the map opens the video-wall dialog.
  void OnLButtonDblClk(int x, int y);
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
  // RunModalChild runs a dialog modally as the open modal child; tests replace the runner
  // to act on the dialog instead of the user.
  void SetModalRunner(std::function<int(QDialog&)> run) { modalRunner_ = std::move(run); }
  QDialog* modalChild() const { return modalChild_; }

  // Apply, revert and fine tuning (main_window_settings.cpp).
  void ApplySettings();
  void RevertSettings();
  // Touch frames and the panel's mouse emulation (main_window_touch.cpp).
  void OnTouchFrame(const TouchPointFrame& frame);
  // ForgetEmulationCache(SDK_ALL_DEVICES) drops what the emulation keeps of every device;
  // the next frame of one reads it again.
  MouseEmulation& mouseEmulation() { return mouse_; }
  const PanelFrameCopy& frameCopy() const { return frameCopy_; }

 private:
  void CreateWidgets();
  void CreateTextBoxes();
  void LoadStatusIcons();
  void CreateDropList();
  void EnumerateDisplays();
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
  WindowWidgets widgets_;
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
