#pragma once
// CDlgShortcutCali: the user touches the first and the last icon of each strip until the
// bar is full; the strips' touch mappings go into the shortcut dialog's working copy. The
// window to notify (the main window) switches every device's outputs off when it opens
// (WM_SHORTCUT_CALI_START) and gives them back when it goes (WM_SHORTCUT_CALI_RESTORE),
// and hands it the touch frames meanwhile.
#include <QDialog>

#include <memory>

#include "panel/core/shortcut_calibration.h"
#include "panel/ui/panel_timers.h"
#include "panel/ui/widget_owner.h"

class QLabel;
class QProgressBar;

namespace nuvix {

inline constexpr uint32_t WM_SHORTCUT_CALI_START = kWmUser + 0x3C;
inline constexpr uint32_t WM_SHORTCUT_CALI_STOP = kWmUser + 0x3D;
inline constexpr uint32_t WM_SHORTCUT_CALI_RESTORE = kWmUser + 0x3E;

inline constexpr int kShortcutCaliTickTimer = 1;
inline constexpr int kShortcutCaliEndTimer = 2;

class CDlgShortcutCali final : public QDialog {
 public:
  // notify: told of the start and the end (nullptr: nobody). timers: nullptr for QTimers.
  CDlgShortcutCali(uint8_t sideMask, HardwareDevConfig& working, WidgetOwner* notify,
                   QWidget* parent = nullptr, std::unique_ptr<PanelTimers> timers = nullptr);
  ~CDlgShortcutCali() override;

  void OnTouchFrame(const TouchPointFrame* frame);
  void OnTimer(int id);

  const ShortcutCalibration& calibration() const { return calibration_; }
  QLabel* instruction() const { return text_; }
  QProgressBar* progressBar() const { return bar_; }
  PanelTimers& timers() { return *timers_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowText();

  ShortcutCalibration calibration_;
  WidgetOwner* notify_;
  std::unique_ptr<PanelTimers> timers_;
  QLabel* text_ = nullptr;
  QProgressBar* bar_ = nullptr;
};

}  // namespace nuvix
