#pragma once
// The Calibration page: the desktop's displays as a map of tiles, the chosen display's
// details and mark, the video walls, the screen calibration and the whiteboard shortcut
// icons with their calibration by touch.
#include <QString>

#include <functional>
#include <memory>
#include <utility>

#include "panel/core/sdk_client.h"
#include "panel/ui/display_list.h"
#include "panel/ui/main_window_page.h"
#include "panel/ui/png_button.h"

namespace nuvix {

class CCalibrationWindow;
class CDlgShortcutCali;
class CScreenMarkDlg;
struct HardwareDevConfig;

struct CalibrationWidgets {
  std::unique_ptr<CPngButton> identify, refresh, calibrate, shortcutIcons;
};

class CalibrationPage final : public MainWindowPage {
 public:
  explicit CalibrationPage(PageHost& host);
  ~CalibrationPage() override;

  CalibrationWidgets& widgets() { return widgets_; }
  void CreateButtons();
  void DestroyWidgets() { widgets_ = CalibrationWidgets{}; }
  void Paint(QPainter& p) override;
  bool OnCommand(uintptr_t widget) override;

  // The display map.
  void EnumerateDisplays(IDisplaySource& source);
  void ComputeDisplayMapGeometry();
  void RefreshDisplays();
  // Makes a display the chosen one, as a click on its tile does; false when there is none
  // with that number.
  bool ChooseDisplay(int number);
  // Puts the chosen display's number over it for 2 s (timer 9); without one, says so.
  void IdentifyDisplay();
  void HideMark();
  void OnMapClick(int x, int y);
  // A double click on a display of the map opens the video-wall dialog.
  void OnMapDoubleClick(int x, int y);
  // Runs the video-wall dialog on *rows and *cols; true on OK with the new values.
  void SetVideoWallDialog(std::function<bool(int* rows, int* cols)> run) { runVideoWall_ = std::move(run); }
  const CScreenMarkDlg* screenMark() const { return screenMark_.get(); }
  DisplayList* displays() const { return displays_.get(); }
  DisplayEntry* chosenDisplay() const { return chosenDisplay_; }
  const UiRect& displayMap() const { return map_; }

  // The desktop's displays changed and the window is built again: the old list is taken
  // before, and its video-wall settings and chosen display are carried over by interface
  // name after.
  struct DisplaysBefore {
    std::unique_ptr<DisplayList> list;
    bool hadChosen = false;
    QString chosenName;
  };
  DisplaysBefore TakeDisplays();
  void CarryOverDisplays(DisplaysBefore before);
  bool displayConfigChanged() const { return displayConfigChanged_; }

  // Screen calibration: every device's outputs off, the calibration window on every tile,
  // the panel hidden until the window closes (kCalDone or kCalCancelled): outputs back,
  // entries written.
  void StartCalibration();
  void OnCalibrationDone(int finishState);
  CCalibrationWindow& calibrationWindow();
  bool calibrating() const { return calibrating_; }
  void SetCalibrating(bool on) { calibrating_ = on; }
  // Esc and F4 while the calibration window is up.
  void OnCalibrationKey(int key);
  // While the calibration window or the shortcut-icon calibration runs, it takes the
  // touch frames: true when the frame went there.
  bool CalibrationTakesFrame(const TouchPointFrame& frame);
  bool ShortcutCalibrationTakesFrame(const TouchPointFrame& frame);

  // Whiteboard shortcut icons: the dialog on the selected device's configuration, written
  // back on OK; while its calibration runs, every device's outputs are off and the touch
  // frames go to it.
  void EditShortcutIcons();
  void OnShortcutCaliStart(CDlgShortcutCali* dialog);
  void OnShortcutCaliStop();
  void OnShortcutCaliRestore();
  bool shortcutCalibrating() const { return shortcutCalibrating_; }
  // Runs the shortcut-icon dialog on a configuration: true when it ended with OK (the
  // record then holds the strips). By default CDlgShortcutKey runs modally.
  using ShortcutDialogRunner = std::function<bool(HardwareDevConfig& config)>;
  void SetShortcutDialogRunner(ShortcutDialogRunner run) { shortcutDialogRunner_ = std::move(run); }

 private:
  void DrawDisplayTile(QPainter& p, const DisplayEntry& e);
  void DrawMapSeparator(QPainter& p);
  void DrawDisplayDetails(QPainter& p);
  bool RunVideoWallDialog(int* rows, int* cols);

  CalibrationWidgets widgets_;
  std::unique_ptr<CScreenMarkDlg> screenMark_;
  std::unique_ptr<DisplayList> displays_;
  DisplayEntry* chosenDisplay_ = nullptr;
  UiRect noticeRect_, mapArea_, map_, separator_, detailsRect_;
  std::function<bool(int*, int*)> runVideoWall_;
  bool displayConfigChanged_ = false;
  std::unique_ptr<CCalibrationWindow> calibrationWindow_;
  bool calibrating_ = false;
  bool shortcutCalibrating_ = false;
  CDlgShortcutCali* shortcutCali_ = nullptr;
  ShortcutDialogRunner shortcutDialogRunner_;
};

}  // namespace nuvix
