/*
 * Builds, paints and runs the controls for the protocol settings and for fine tuning the edges of
 * one touch rectangle. OnCommand maps a widget's address to an action. Protocol edits pass from
 * the dialog through member copies into the model and the client at once. Fine tuning steps are
 * also sent at once, but their node stays marked pending until it is saved, zeroed or reset, and
 * pendingAdjustments_ counts the marked nodes. The buttons and text boxes must exist before
 * OnDeviceLoaded or OnTouchRectChosen runs, as both use them unchecked.
 */
#include "panel/ui/advanced_page.h"

#include <QDialog>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "common/sdk_messages.h"
#include "panel/core/fixed_texts.h"
#include "panel/core/ipv4_text.h"
#include "panel/core/panel_dialogs.h"
#include "panel/ui/device_model.h"
#include "panel/ui/dlg_protocol.h"
#include "panel/ui/dlg_touchrect_list.h"
#include "panel/ui/main_layout.h"

namespace nuvix {

namespace {

// Fine-tuning arrows: normal and hover, pressed, disabled.
constexpr std::array<std::array<int, 3>, kFineTuneArrowCount> kArrowImages = {{
    {274, 310, 309},
    {275, 312, 311},
    {275, 312, 311},
    {274, 310, 309},
    {276, 314, 313},
    {273, 308, 307},
    {273, 308, 307},
    {276, 314, 313},
    {278, 316, 315},
}};
constexpr int kProtocolsIcon = 293, kFineTuneIcon = 294;
constexpr int kPageButtonFontMax = 14;
constexpr int kTouchRectFontMax = 12;
constexpr uint32_t kTextBoxColour = 0xFEFFFFFF;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// The stretch one arrow click moves an edge by.
constexpr int8_t kFineTuneStep = 5;

// What one edge-moving arrow sends. The table below has kArrowReset entries, so the reset button
// has none and must not be used as an index into it.
struct ArrowAction {
  uint8_t operation;
  int8_t step;
};
// By FineTuneArrow: an arrow outside the frame moves its edge outwards, one inside inwards.
constexpr std::array<ArrowAction, kArrowReset> kArrowActions = {{
    {kFineTuneLeft, kFineTuneStep},     // left of the left edge
    {kFineTuneLeft, -kFineTuneStep},    // inside the left edge
    {kFineTuneRight, kFineTuneStep},    // right of the right edge
    {kFineTuneRight, -kFineTuneStep},   // inside the right edge
    {kFineTuneTop, kFineTuneStep},      // above the top edge
    {kFineTuneTop, -kFineTuneStep},     // inside the top edge
    {kFineTuneBottom, kFineTuneStep},   // below the bottom edge
    {kFineTuneBottom, -kFineTuneStep},  // inside the bottom edge
}};

constexpr uint32_t kTextAdjusting = 327;
constexpr UiRect kAdjustingBand{130, 340, 220, 24};
constexpr uint32_t kAdjustingBandColour = 0xFE3C3C3C;

// Scales the image to the rectangle; one that did not load is left out.
void DrawImage(QPainter& p, const QImage& image, const UiRect& r) {
  if (!image.isNull()) p.drawImage(QRectF(r.x, r.y, r.w, r.h), image);
}

}  // namespace

AdvancedPage::AdvancedPage(PageHost& host) : MainWindowPage(host) {}

// Defined here because the header only declares CDlgTouchrectList, and unique_ptr needs the
// complete type to delete it.
AdvancedPage::~AdvancedPage() = default;

void AdvancedPage::LoadImages() {
  LoadPngResource(kFineTuneIcon, &fineTuneIcon_);
  LoadPngResource(kProtocolsIcon, &protocolsIcon_);
}

void AdvancedPage::CreateButtons() {
  const MainLayout& l = host_.layout();
  AdvancedWidgets& w = widgets_;
  w.modifyProtocols =
      std::make_unique<CPngButton>(&host_.widgetOwner(), l.modifyProtocols, 262, kPageButtonFontMax);
  host_.KeepButton(w.modifyProtocols.get(), kPageAdvanced);
  ApplyGroupFontSize({w.modifyProtocols.get()}, kPageButtonFontMax);
  w.chooseTouchRect =
      std::make_unique<CPngButton>(&host_.widgetOwner(), l.chooseTouchRect, 322, kTouchRectFontMax);
  host_.KeepButton(w.chooseTouchRect.get(), kPageAdvanced);
  ApplyGroupFontSize({w.chooseTouchRect.get()}, kTouchRectFontMax);
  for (size_t i = 0; i < kFineTuneArrowCount; ++i) {
    const auto& im = kArrowImages[i];
    // Three image numbers serve four states, the first being passed for both normal and hover: the
    // last row gives 278, 278, 316, 315.
    w.arrows[i] = std::make_unique<CPngButton>(&host_.widgetOwner(), l.arrows[i], im[0], im[0], im[1], im[2]);
    host_.KeepButton(w.arrows[i].get(), kPageAdvanced);
  }
}

void AdvancedPage::CreateTextBoxes() {
  const MainLayout& l = host_.layout();
  // Each pair holds the address of the owning pointer, so the loop fills the members in place.
  for (const auto& [slot, r] :
       {std::pair{&widgets_.tuioAddress, l.tuioAddress}, std::pair{&widgets_.tuioPort, l.tuioPort},
        std::pair{&widgets_.flashPort, l.flashPort}}) {
    *slot = std::make_unique<CPngTextBox>(&host_.widgetOwner(), r.x, r.y, r.w, r.h, kTextBoxColour);
    host_.KeepTextBox(slot->get(), kPageAdvanced);
  }
}

void AdvancedPage::Paint(QPainter& p) {
  const MainLayout& l = host_.layout();
  const TextMeasurer& measurer = host_.Measurer();
  StrokeRect(p, l.fineTuneFrame, 0xFE000000);
  StrokeLine(p, l.separatorX0, l.separatorY, l.separatorX1, l.separatorY, 0xFEC8C8C8);
  DrawImage(p, protocolsIcon_, l.protocolsIcon);
  DrawImage(p, fineTuneIcon_, l.fineTuneIcon);
  PanelGraphics g{&p, &measurer};
  for (const auto& [icon, id] : {std::pair{l.protocolsIcon, 172u}, std::pair{l.fineTuneIcon, 173u}}) {
    const std::u16string title = LoadLangText(id);
    if (title.empty()) continue;
    const TextSize t = MeasureText(measurer, title, 20);
    // The box is twice the measured width and at least 200, which leaves room to spare: a title 80
    // wide gets 200, one 150 wide gets 300.
    DrawTextBlock(g, title, UiRect{icon.x + icon.w + 10, icon.y + 10, std::max(t.w * 2, 200), t.h + 8}, 20,
                  kFontRegular, kWhite, TextAlign::Near, TextAlign::Near);
  }
  // The TUIO and FLASH labels are drawn beside the boxes once these are painted.
  DrawAdjustingBand(p);
}

void AdvancedPage::PaintOverWidgets() {
  // This painter works on the host's composed image directly, because the boxes are already in it
  // by now.
  QPainter p(&host_.compose());
  SetSmoothing(p, Smoothing::HighQuality);
  const TextMeasurer& measurer = host_.Measurer();
  PanelGraphics g{&p, &measurer};
  // Labels beside the boxes, right-aligned on the wider of the two.
  const std::u16string tuio = LoadLangText(212), flash = LoadLangText(213);
  // Both labels share the wider width and end 10 px before their box. With widths 40 and 52 and a
  // box at x 300, the label area runs from 238 to 290.
  const int v = std::max(MeasureText(measurer, tuio, 13).w, MeasureText(measurer, flash, 13).w);
  const UiRect& a = host_.layout().tuioAddress;
  const UiRect& f = host_.layout().flashPort;
  DrawTextLine(g, tuio, UiRect{a.x - v - 10, a.y, v, a.h}, 13, kFontRegular, kWhite);
  DrawTextLine(g, flash, UiRect{f.x - v - 10, f.y, v, f.h}, 13, kFontRegular, kWhite);
}

// Returns true if the widget belongs to this page and was handled, false so that the caller can
// tell it was not. The lambda tests the pointer first, so a widget value of 0 does not match a
// slot that is empty after DestroyWidgets.
bool AdvancedPage::OnCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  AdvancedWidgets& w = widgets_;
  if (is(w.modifyProtocols) || is(w.tuioAddress) || is(w.tuioPort) || is(w.flashPort)) {
    EditProtocols();
  } else if (is(w.chooseTouchRect)) {
    ChooseTouchRect();
  } else if (is(w.arrows[kArrowReset])) {
    ResetFineTune();
  } else {
    // The reset button was matched above, so the index passed on is within the action table.
    for (int i = 0; i < kArrowReset; ++i) {
      if (is(w.arrows[static_cast<size_t>(i)])) {
        FineTune(i);
        return true;
      }
    }
    return false;
  }
  return true;
}

// Expects the model to be filled already: the boxes are set from the argument, the rectangle list
// from the host's model.
void AdvancedPage::OnDeviceLoaded(const CDeviceModel& m) {
  AdvancedWidgets& w = widgets_;
  w.tuioAddress->SetText(FormatIPv4HighFirst(m.settings.tuioAddress));
  w.tuioPort->SetText(std::to_string(m.settings.tuioPort));
  w.flashPort->SetText(std::to_string(m.settings.flashPort));
  w.modifyProtocols->Enable();
  FillTouchRectList();
  w.chooseTouchRect->Enable();
  // Reset is included. OnTouchRectChosen enables the arrows again once a rectangle is chosen.
  for (auto& a : w.arrows) a->Disable();
}

void AdvancedPage::EditProtocols() {
  const CDeviceModel& m = host_.deviceModel();
  if (!m.loaded) return;
  CDlgProtocol dialog(&host_.dialogs(), host_.view());
  // The dialog edits copies, so a cancel leaves the model and the members as they were.
  dialog.tuioAddress = m.settings.tuioAddress;
  dialog.tuioPort = m.settings.tuioPort;
  dialog.flashPort = m.settings.flashPort;
  if (host_.RunModalChild(dialog) != QDialog::Accepted) return;
  protocolAddress_ = dialog.tuioAddress;
  protocolTuioPort_ = dialog.tuioPort;
  protocolFlashPort_ = dialog.flashPort;
  // Each handler compares its own members with the model. If only a port was changed and no
  // earlier change is waiting, the first does nothing and the second sends the settings.
  OnProtocolIpChanged();
  OnProtocolPortsChanged();
}

// The protocol values are written to the frame at once.
void AdvancedPage::OnProtocolIpChanged() {
  CDeviceModel& m = host_.deviceModel();
  SdkClient* client = host_.client();
  // Without a client the box shows the new address while the model keeps the old one.
  // protocolChanged_ then stays set, which also stops ResetFineTune from disabling Apply.
  if (protocolAddress_ != m.settings.tuioAddress) {
    widgets_.tuioAddress->SetText(FormatIPv4HighFirst(protocolAddress_));
    protocolChanged_ = true;
  }
  if (!protocolChanged_ || !client) return;
  m.settings.tuioAddress = protocolAddress_;
  // If the write is refused, the settings are read back to replace the refused values in the
  // model.
  if (client->SetDeviceSettingsConfig(m.settings, 1) != kSdkOk) client->GetDeviceSettingConfig(&m.settings);
  protocolChanged_ = false;
}

void AdvancedPage::OnProtocolPortsChanged() {
  CDeviceModel& m = host_.deviceModel();
  SdkClient* client = host_.client();
  if (protocolTuioPort_ != m.settings.tuioPort) {
    widgets_.tuioPort->SetText(std::to_string(protocolTuioPort_));
    protocolChanged_ = true;
  }
  // Both ports share one flag, so changing either or both leads to a single write.
  if (protocolFlashPort_ != m.settings.flashPort) {
    widgets_.flashPort->SetText(std::to_string(protocolFlashPort_));
    protocolChanged_ = true;
  }
  if (!protocolChanged_ || !client) return;
  // The members are int but the settings hold 16 bits, so the values must already lie within 0 to
  // 65535; 70000 would be stored as 4464.
  m.settings.tuioPort = static_cast<uint16_t>(protocolTuioPort_);
  m.settings.flashPort = static_cast<uint16_t>(protocolFlashPort_);
  if (client->SetDeviceSettingsConfig(m.settings, 1) != kSdkOk) client->GetDeviceSettingConfig(&m.settings);
  protocolChanged_ = false;
}

void AdvancedPage::FillTouchRectList() {
  if (!touchRects_) touchRects_ = std::make_unique<CDlgTouchrectList>();
  touchRects_->ClearItems();
  // One item is added per node, in node order. ChosenTouchRect depends on this, since it uses the
  // list position as the node index.
  for (const CalibrationNode& n : host_.deviceModel().calibration) {
    char text[32];
    // Ids count from 0 and the list shows them from 1, so id 0 appears as 1.
    std::snprintf(text, sizeof text, kTouchRectItemFormat, n.touchRectId + 1);
    const std::string t(text);
    touchRects_->AddItem({std::u16string(t.begin(), t.end()), n.touchRectId + 1, n.virtualRect});
  }
}

// The chosen rectangle's position in the node list: two displays may share a touchRectId,
// so the id cannot tell their rectangles apart. -1 for none.
int AdvancedPage::ChosenTouchRect() const {
  const int n = touchRects_ ? touchRects_->chosenIndex() : -1;
  // The index is checked against the nodes as they are now: a choice of 2 with two nodes left
  // gives -1.
  return n >= 0 && n < static_cast<int>(host_.deviceModel().calibration.size()) ? n : -1;
}

void AdvancedPage::ChooseTouchRect() {
  if (!touchRects_) touchRects_ = std::make_unique<CDlgTouchrectList>();
  const int result = host_.RunModalChild(*touchRects_);
  // The repaint brings the band with the new number onto the page; a cancel changes no number and
  // needs none.
  if (result == QDialog::Accepted && touchRects_->chosen() && host_.currentPage() == kPageAdvanced)
    host_.PaintPage(kPageAdvanced);
  // Runs after a cancel too, so that the arrows match whatever choice the list still holds.
  OnTouchRectChosen();
}

// Paints nothing while no rectangle is chosen. The number is the list item's own, counted from 1.
void AdvancedPage::DrawAdjustingBand(QPainter& p) {
  const TouchRectItem* item = touchRects_ ? touchRects_->chosen() : nullptr;
  if (!item) return;
  // The text holds one %d for the number; anything else in it is shown as it stands.
  std::u16string text = LoadLangText(kTextAdjusting);
  if (const size_t at = text.find(u"%d"); at != std::u16string::npos) {
    const std::string number = std::to_string(item->number);
    text.replace(at, 2, std::u16string(number.begin(), number.end()));
  }
  FillRect(p, kAdjustingBand, kAdjustingBandColour);
  PanelGraphics g{&p, &host_.Measurer()};
  DrawTextBlock(g, text, kAdjustingBand, 12, kFontRegular, kWhite, TextAlign::Centre, TextAlign::Centre);
}

// Brings the arrows in line with the choice: the edge arrows need a chosen rectangle, Reset also
// needs pending steps on it.
void AdvancedPage::OnTouchRectChosen() {
  const int n = ChosenTouchRect();
  for (int i = 0; i < kArrowReset; ++i) {
    CPngButton& arrow = *widgets_.arrows[static_cast<size_t>(i)];
    if (n >= 0)
      arrow.Enable();
    else
      arrow.Disable();
  }
  CPngButton& reset = *widgets_.arrows[kArrowReset];
  // The test of n must come first, because -1 would become a huge index.
  if (n >= 0 && host_.deviceModel().calibration[static_cast<size_t>(n)].pending)
    reset.Enable();
  else
    reset.Disable();
}

// Sends one step for the chosen rectangle and marks it pending. Does nothing without a loaded
// device, a choice or a valid edge arrow.
void AdvancedPage::FineTune(int arrow) {
  const int n = ChosenTouchRect();
  CDeviceModel& m = host_.deviceModel();
  if (!m.loaded || n < 0 || arrow < 0 || arrow >= kArrowReset) return;
  host_.applyButton()->Enable();
  widgets_.arrows[kArrowReset]->Enable();
  CalibrationNode& node = m.calibration[static_cast<size_t>(n)];
  // The counter counts rectangles, not clicks: three clicks on one rectangle add 1, so a single
  // reset takes it back.
  if (!node.pending) {
    node.pending = true;
    ++pendingAdjustments_;
  }
  // The service keeps the stretch within its range; the result is not read.
  const ArrowAction a = kArrowActions[static_cast<size_t>(arrow)];
  // The request carries the node's position, not its touchRectId, which may be shared. The arrow
  // inside the left edge sends kFineTuneLeft with -5.
  if (SdkClient* client = host_.client())
    client->DeviceCalibrationFineTuning({m.deviceId, static_cast<uint8_t>(n), a.operation, a.step});
}

void AdvancedPage::ResetFineTune() {
  const int n = ChosenTouchRect();
  CDeviceModel& m = host_.deviceModel();
  if (!m.loaded || n < 0) return;
  widgets_.arrows[kArrowReset]->Disable();
  CalibrationNode& node = m.calibration[static_cast<size_t>(n)];
  // Only a marked node lowers the counter, which keeps it equal to the number of marked nodes.
  if (node.pending) {
    if (SdkClient* client = host_.client())
      client->DeviceCalibrationFineTuning({m.deviceId, static_cast<uint8_t>(n), kFineTuneZero, 0});
    node.pending = false;
    --pendingAdjustments_;
  }
  // Apply stays enabled while anything else waits. With two rectangles pending, resetting one
  // leaves the counter at 1.
  if (host_.currentPage() == kPageAdvanced && !protocolChanged_ && pendingAdjustments_ == 0)
    host_.applyButton()->Disable();
}

void AdvancedPage::SaveFineTuning() {
  CDeviceModel& m = host_.deviceModel();
  SdkClient* client = host_.client();
  if (m.loaded && client) {
    for (size_t i = 0; i < m.calibration.size(); ++i) {
      CalibrationNode& node = m.calibration[i];
      // Nodes without pending steps get no save request. The position i names the node just as it
      // did in FineTune.
      if (!node.pending) continue;
      client->DeviceCalibrationFineTuning({m.deviceId, static_cast<uint8_t>(i), kFineTuneSave, 0});
      node.pending = false;
    }
  }
  // A reload of the model drops the marks with the nodes; nothing is pending after this.
  pendingAdjustments_ = 0;
}

// Takes back the steps of every pending rectangle, not just the chosen one, and leaves the buttons
// as they are.
void AdvancedPage::ZeroFineTuning() {
  CDeviceModel& m = host_.deviceModel();
  SdkClient* client = host_.client();
  for (size_t i = 0; i < m.calibration.size(); ++i) {
    CalibrationNode& node = m.calibration[i];
    if (!node.pending) continue;
    // The mark is cleared with or without a client, so that nodes and counter agree that nothing
    // is pending.
    if (client) client->DeviceCalibrationFineTuning({m.deviceId, static_cast<uint8_t>(i), kFineTuneZero, 0});
    node.pending = false;
  }
  pendingAdjustments_ = 0;
}

}  // namespace nuvix
