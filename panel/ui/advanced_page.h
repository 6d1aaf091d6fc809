#pragma once
// The Advanced page: the TUIO and FLASH protocol settings, the touch-rectangle choice and
// the fine tuning of the chosen rectangle's edges.
#include <QImage>

#include <array>
#include <cstdint>
#include <memory>

#include "panel/ui/main_layout.h"
#include "panel/ui/main_window_page.h"
#include "panel/ui/png_button.h"
#include "panel/ui/text_box.h"

class QDialog;

namespace nuvix {

class CDeviceModel;
class CDlgTouchrectList;

struct AdvancedWidgets {
  std::unique_ptr<CPngTextBox> tuioAddress, tuioPort, flashPort;
  std::unique_ptr<CPngButton> modifyProtocols, chooseTouchRect;
  std::array<std::unique_ptr<CPngButton>, kFineTuneArrowCount> arrows;
};

class AdvancedPage final : public MainWindowPage {
 public:
  explicit AdvancedPage(PageHost& host);
  ~AdvancedPage() override;

  AdvancedWidgets& widgets() { return widgets_; }
  void LoadImages();
  void CreateButtons();
  void CreateTextBoxes();
  void DestroyWidgets() { widgets_ = AdvancedWidgets{}; }

  void Paint(QPainter& p) override;
  // The TUIO and FLASH labels beside their boxes.
  void PaintOverWidgets() override;
  bool OnCommand(uintptr_t widget) override;
  // A device was loaded: its protocol values in the boxes, its rectangles in the list.
  void OnDeviceLoaded(const CDeviceModel& model);

  // "Modify" or a protocol text box: the protocol dialog, then both handlers on OK.
  void EditProtocols();
  void OnProtocolIpChanged();
  void OnProtocolPortsChanged();
  bool protocolChanged() const { return protocolChanged_; }

  void ChooseTouchRect();
  void OnTouchRectChosen();
  void FineTune(int arrow);
  void ResetFineTune();
  // Apply saves the rectangles' pending fine tuning, Revert zeroes it; either leaves none.
  void SaveFineTuning();
  void ZeroFineTuning();
  // A reload of the device that lost the pending marks.
  void ForgetPendingAdjustments() { pendingAdjustments_ = 0; }
  int pendingAdjustments() const { return pendingAdjustments_; }
  // The touch-rectangle list, made with the widgets.
  CDlgTouchrectList* touchRectList() const { return touchRects_.get(); }

 private:
  void FillTouchRectList();
  void DrawAdjustingBand(QPainter& p);
  int ChosenTouchRect() const;

  AdvancedWidgets widgets_;
  QImage protocolsIcon_, fineTuneIcon_;
  uint32_t protocolAddress_ = 0;
  int protocolTuioPort_ = 0, protocolFlashPort_ = 0;
  bool protocolChanged_ = false;
  int pendingAdjustments_ = 0;
  std::unique_ptr<CDlgTouchrectList> touchRects_;
};

}  // namespace nuvix
