#pragma once
// The panel's main window: its off-screen images, every widget and the way they are
// painted. The window itself (PanelWindowView) only shows the compose image and passes
// the mouse on; without a view (the screenshot mode, tests) everything is painted the
// same and nothing is shown.
#include <QImage>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "panel/ui/drop_list.h"
#include "panel/ui/main_layout.h"
#include "panel/ui/png_button.h"
#include "panel/ui/text_box.h"
#include "panel/ui/widget_owner.h"

class QWidget;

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

struct PanelWidgets {
  std::unique_ptr<CPngDropList> deviceList;
  std::array<std::unique_ptr<CPngSwitchButton>, kTitleSwitchCount> switches;
  std::array<std::unique_ptr<CPngButton>, kPageCount> tabs;
  std::unique_ptr<CPngButton> ok, cancel, apply;
  std::unique_ptr<CPngButton> identify, refresh, calibrate, shortcutIcons;
  std::unique_ptr<CPngTextBox> tuioAddress, tuioPort, flashPort;
  std::unique_ptr<CPngButton> modifyProtocols, chooseTouchRect;
  std::array<std::unique_ptr<CPngButton>, kFineTuneArrowCount> arrows;
  std::array<std::unique_ptr<CPngButton>, kDiagnosisSubPages> subTabs;
  std::unique_ptr<CPngTextBox> ktsPath, kspPath, configPath;
  std::unique_ptr<CPngButton> ktsBrowse, ktsClear, kspBrowse, kspClear, firmwareUpdate;
  std::unique_ptr<CPngButton> configBrowse, configClear, configExport, configModify, configUpdate;
  std::unique_ptr<CPngButton> exclusionStart, exclusionClear;
  std::unique_ptr<CPngButton> openDeviceManager, openServices, recordStart, recordSaveAs, recordOpenLocation;
  std::unique_ptr<CPngTextBox> statusBox;
  std::unique_ptr<CPngButton> copyToClipboard, restartDevice, factoryReset;
};

class PanelMainWindow final : public WidgetOwner {
 public:
  // measurer: nullptr for Qt's font metrics.
  explicit PanelMainWindow(std::unique_ptr<TextMeasurer> measurer = nullptr);
  ~PanelMainWindow() override;
  PanelMainWindow(const PanelMainWindow&) = delete;
  PanelMainWindow& operator=(const PanelMainWindow&) = delete;

  // Lays out, paints the background, creates every widget and shows the General page.
  void BuildUi(int W, int H);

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
  void PresentLayeredWindow();

  // Makes a page current without the slide: its widgets on, every other page's off, and
  // the page painted. For the Diagnosis page, subPage (0 to 3) chooses its sub-page; a
  // negative one keeps the current sub-page.
  void ShowPage(int page, int subPage = -1);

  // Mouse input in client coordinates, as the window receives it.
  void OnMouseMove(int x, int y);
  void OnMouseLeave();
  void OnLButtonDown(int x, int y);
  void OnLButtonUp(int x, int y);

  // The window that shows compose; nullptr for none.
  void SetView(QWidget* view) { view_ = view; }
  // Called when OK or Cancel is clicked.
  void SetCloseHandler(std::function<void()> onClose) { onClose_ = std::move(onClose); }

  const MainLayout& layout() const { return layout_; }
  const PanelSurfaces& surfaces() const { return surfaces_; }
  PanelWidgets& widgets() { return widgets_; }
  int currentPage() const { return currentPage_; }
  int currentSubPage() const { return currentSubPage_; }
  int presentCount() const { return presents_; }
  const QImage& statusIcon(int i) const { return statusIcons_[static_cast<size_t>(i)]; }

 private:
  void CreateWidgets();
  void CreateTextBoxes();
  void LoadStatusIcons();
  void CreateDropList();
  void ApplyGroupFontSize(const std::vector<CPngButton*>& group, int maximum);
  int GroupFontSize(const std::vector<CPngButton*>& group, int maximum) const;
  void SetPageWidgetsVisible(int page, bool visible);
  void SetSubPageWidgetsVisible(int subPage, bool visible);
  void OnWidgetClick(uintptr_t widget);
  void DestroyWidgets();
  const QImage& ButtonBackground(const CPngButton& button) const;

  std::unique_ptr<TextMeasurer> measurer_;
  MainLayout layout_;
  PanelSurfaces surfaces_;
  PanelWidgets widgets_;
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

  QImage protocolsIcon_, fineTuneIcon_, logo_;
  std::array<QImage, 3> statusIcons_;  // info, warning, error
  int currentPage_ = kPageGeneral;
  int currentSubPage_ = 2;
  int presents_ = 0;
};

}  // namespace nuvix
