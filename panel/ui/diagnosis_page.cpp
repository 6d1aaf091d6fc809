/*
 * Builds the buttons and text boxes of the Diagnosis page, routes clicks on them and paints the
 * heading and content of the sub-page that is showing. CreateButtons has to run before
 * CreateTextBoxes, because the latter sets the state of buttons the former made. Paint draws the
 * heading for the host's current sub-page and leaves the rest to PaintSubPage. The state and count
 * stored by SetRecordState decide which progress bar and text sub-page 2 shows. PaintDeviceStatus
 * works apart from painting: it fills the status box and the clipboard text with the same lines.
 */
#include "panel/ui/diagnosis_page.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>

#include "panel/ui/device_model.h"
#include "panel/ui/diagnosis_files.h"
#include "panel/ui/main_layout.h"

namespace nuvix {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
// Indexed by sub-page number, as is kSubTabText, so the two arrays and the sub-page numbers used
// in this file have to keep the same order.
constexpr std::array<int, kDiagnosisSubPages> kSubTabImages = {448, 303, 447, 446};
constexpr std::array<uint32_t, kDiagnosisSubPages> kSubTabText = {177, 183, 185, 184};
constexpr int kSubTabFontMax = 14;
constexpr uint32_t kTextBoxColour = 0xFEFFFFFF;

// Widens byte by byte and decodes nothing, so it suits ASCII text; UTF-8 beyond ASCII would not
// survive it.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Only the number goes through the fixed buffer; the translated label is joined afterwards, so a
// long translation cannot be cut. The format must take one long long: ": %lld" with 10 gives the
// label followed by ": 10".
std::u16string Formatted(uint32_t labelId, const char* format, long long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return LoadLangText(labelId) + U16(text);
}

// A null image leaves the place empty; any other is stretched to the rectangle without keeping its
// proportions.
void DrawImage(QPainter& p, const QImage& image, const UiRect& r) {
  if (!image.isNull()) p.drawImage(QRectF(r.x, r.y, r.w, r.h), image);
}

}  // namespace

DiagnosisPage::DiagnosisPage(PageHost& host) : MainWindowPage(host) {}

DiagnosisPage::~DiagnosisPage() = default;

void DiagnosisPage::CreateButtons() {
  const MainLayout& l = host_.layout();
  DiagnosisWidgets& w = widgets_;
  auto text = [this](const UiRect& r, uint32_t id, int maxSize) {
    return std::make_unique<CPngButton>(&host_.widgetOwner(), r, id, maxSize);
  };
  // Diagnosis page: the sub-tabs, whose common size caps the rows of buttons below.
  std::vector<CPngButton*> subTabs;
  // The tabs are registered without a sub-page number, unlike the rows below, which belong to one
  // sub-page each.
  for (size_t k = 0; k < kDiagnosisSubPages; ++k) {
    const int im = kSubTabImages[k];
    w.subTabs[k] =
        std::make_unique<CPngButton>(&host_.widgetOwner(), l.subTabs[k], im, im, im, im, kSubTabText[k],
                                     kSubTabFontMax, kImageLeftTextRight, true, true);
    w.subTabs[k]->fillColourEnabled = 0x00000000;
    w.subTabs[k]->fillColourDisabled = 0x32000000;
    w.subTabs[k]->Enable();
    host_.KeepButton(w.subTabs[k].get(), kPageDiagnosis);
    subTabs.push_back(w.subTabs[k].get());
  }
  // One size for all four tabs, so that a long translation in one of them does not leave the
  // labels uneven. If the group comes out at 11, every tab is refitted to 11 and the rows below
  // start from 11 instead of 14.
  const int subTabSize = GroupFontSize(subTabs, kSubTabFontMax);
  if (subTabSize < kSubTabFontMax)
    for (CPngButton* b : subTabs) b->RefitText(subTabSize);

  // Makes one row of buttons, registers them for a sub-page and then evens out their text size
  // within the row. The row holds pointers to the members of widgets_, because the unique_ptrs
  // themselves cannot be copied into an initializer list; each slot is filled in place.
  auto diagRow =
      [&](std::initializer_list<std::pair<std::unique_ptr<CPngButton>*, std::pair<UiRect, uint32_t>>> row,
          int subPage) {
        std::vector<CPngButton*> group;
        for (const auto& [slot, entry] : row) {
          *slot = text(entry.first, entry.second, subTabSize);
          host_.KeepButton(slot->get(), kPageDiagnosis, subPage);
          group.push_back(slot->get());
        }
        ApplyGroupFontSize(group, subTabSize);
      };
  diagRow({{&w.ktsBrowse, {l.ktsBrowse, 235}},
           {&w.ktsClear, {l.ktsClear, 236}},
           {&w.kspBrowse, {l.kspBrowse, 237}},
           {&w.kspClear, {l.kspClear, 238}},
           {&w.configBrowse, {l.configBrowse, 294}},
           {&w.configClear, {l.configClear, 295}}},
          0);
  diagRow({{&w.firmwareUpdate, {l.firmwareUpdate, 239}}}, 0);
  diagRow({{&w.configExport, {l.configExport, 296}},
           {&w.configModify, {l.configModify, 298}},
           {&w.configUpdate, {l.configUpdate, 297}}},
          0);
  diagRow({{&w.exclusionStart, {l.exclusionStart, 180}}, {&w.exclusionClear, {l.exclusionClear, 225}}}, 1);
  diagRow({{&w.openDeviceManager, {l.openDeviceManager, 204}}, {&w.openServices, {l.openServices, 217}}}, 2);
  diagRow({{&w.recordStart, {l.recordStart, 180}},
           {&w.recordSaveAs, {l.recordSaveAs, 182}},
           {&w.recordOpenLocation, {l.recordOpenLocation, 181}}},
          2);
  diagRow({{&w.copyToClipboard, {l.copyToClipboard, 279}},
           {&w.restartDevice, {l.restartDevice, 301}},
           {&w.factoryReset, {l.factoryReset, 302}}},
          3);
  // Choosing and clearing files needs no device, so these start usable, while the buttons in the
  // next loop start disabled and wait for other code to enable them.
  for (CPngButton* b : {w.ktsBrowse.get(), w.ktsClear.get(), w.kspBrowse.get(), w.kspClear.get(),
                        w.configBrowse.get(), w.configClear.get()})
    b->Enable();
  for (CPngButton* b :
       {w.firmwareUpdate.get(), w.configExport.get(), w.configModify.get(), w.configUpdate.get(),
        w.recordStart.get(), w.recordSaveAs.get(), w.recordOpenLocation.get(), w.exclusionStart.get()})
    b->Disable();
}

void DiagnosisPage::CreateTextBoxes() {
  const MainLayout& l = host_.layout();
  DiagnosisWidgets& w = widgets_;
  auto box = [&](std::unique_ptr<CPngTextBox>& slot, const UiRect& r, int subPage) {
    slot = std::make_unique<CPngTextBox>(&host_.widgetOwner(), r.x, r.y, r.w, r.h, kTextBoxColour);
    host_.KeepTextBox(slot.get(), kPageDiagnosis, subPage);
  };
  box(w.ktsPath, l.ktsPath, 0);
  box(w.kspPath, l.kspPath, 0);
  box(w.configPath, l.configPath, 0);
  box(w.statusBox, l.statusBox, 3);

  // Without a device only sub-page 2 stays reachable, since its system reports do not depend on
  // one. The recording there does, so its start button is disabled, and there is no saved report
  // to locate yet. The tabs must all be disabled before the third is enabled again.
  for (auto& t : w.subTabs) t->Disable();
  w.recordStart->Disable();
  w.recordOpenLocation->Disable();
  w.subTabs[2]->Enable();
}

// The handlers are tried in turn and the first one that recognises the widget ends the search. A
// widget is identified by its button's address as a number. A true result means the click was
// claimed, not that it had an effect: a restart click with no device loaded still returns true.
bool DiagnosisPage::OnCommand(uintptr_t widget) {
  return OnConfigFileCommand(widget) || OnDeviceToolCommand(widget) || OnUpdateCommand(widget) ||
         OnRecordCommand(widget) || OnExclusionCommand(widget);
}

void DiagnosisPage::PaintOverWidgets() {
  if (host_.currentSubPage() != 1) return;
  DrawExclusionCanvas();
  DrawExclusionInstruction();
}

void DiagnosisPage::Paint(QPainter& p) {
  const MainLayout& l = host_.layout();
  PanelGraphics g{&p, &host_.Measurer()};
  // The sub-page number indexes both the tabs and their texts, so it must be 0 to 3 and
  // CreateButtons must have run.
  const CPngButton& tab = *widgets_.subTabs[static_cast<size_t>(host_.currentSubPage())];
  DrawImage(p, tab.currentImage, l.subTitleIcon);
  const std::u16string title = LoadLangText(kSubTabText[static_cast<size_t>(host_.currentSubPage())]);
  // The title is measured first so that its rectangle is exactly as wide as the text, whatever the
  // language.
  const TextSize t = MeasureText(host_.Measurer(), title, 12);
  DrawTextLine(g, title, UiRect{352, 69, t.w, 38}, 12, kFontRegular, kWhite);
  PaintSubPage(p);
}

void DiagnosisPage::PaintSubPage(QPainter& p) {
  const MainLayout& l = host_.layout();
  PanelGraphics g{&p, &host_.Measurer()};
  switch (host_.currentSubPage()) {
    case 0: {
      // The labels share the smallest size that fits, at most 13, so they look alike: fits of 11
      // and 15 give 11 for both.
      const int size = std::min({FitFontToWidth(host_.Measurer(), 178, l.ktsLabel),
                                 FitFontToWidth(host_.Measurer(), 179, l.kspLabel), 13});
      DrawLangText(g, 178, l.ktsLabel, size, kFontRegular, kWhite);
      DrawLangText(g, 179, l.kspLabel, size, kFontRegular, kWhite);
      DrawLangText(g, 299, l.configLabel, size, kFontRegular, kWhite);
      break;
    }
    case 1:
      // The canvas and the instruction line are drawn over the page by their own painters.
      break;
    case 2:
      DrawLangText(g, 218, l.diagText0, 13, kFontRegular, kWhite);
      DrawLangText(g, 300, l.diagText1, 13, kFontRegular, kWhite);
      // The full-length base line comes first, because the thicker progress line is drawn over its
      // left part.
      StrokeLine(p, l.recordLineX0, l.recordLineY, l.recordLineX1, l.recordLineY, 0xFF000000, 2);
      DrawRecordProgress(p);
      if (recordState_ == kRecordRunning) DrawRecordRunningText(p);
      if (recordState_ == kRecordFinished || recordState_ == kRecordFailed) DrawRecordResultText(p);
      break;
    default:
      DrawLangText(g, 223, l.statusLabel, 13, kFontRegular, kWhite);
      break;
  }
}

void DiagnosisPage::PaintDeviceStatus() {
  DiagnosisWidgets& w = widgets_;
  // Both copies are emptied before anything else, so that no line of a previously selected device
  // remains when nothing is loaded.
  w.statusBox->Clear();
  statusClipboard_.Clear();
  if (!loaded()) {
    w.copyToClipboard->Disable();
    return;
  }
  for (CPngButton* b : {w.copyToClipboard.get(), w.restartDevice.get(), w.factoryReset.get()}) b->Enable();
  const DeviceInfo& info = model().info;
  // Every line goes through here to keep the box and the clipboard text identical.
  auto add = [&](const std::u16string& line) {
    w.statusBox->AddLine(line);
    statusClipboard_.AddLine(line);
  };
  // The serial number is a fixed-size field that may fill its array without a terminator, so the
  // whole array is taken and then cut at the first NUL.
  std::string serial(info.serialNumber, sizeof info.serialNumber);
  serial.erase(std::find(serial.begin(), serial.end(), '\0'), serial.end());
  add(LoadLangText(245) + u": " + U16(serial));
  add(Formatted(246, ": %lld", info.maxTouches));
  add(Formatted(247, ": %lld", info.manufactureDate));
  add(Formatted(248, ": %lld", info.versionB));
  add(Formatted(249, ": %lld", info.firmwareVersion));
  // The cast through uint8_t prevents sign extension where char is signed: byte 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  add(LoadLangText(250) + u": " +
      std::u16string(1, static_cast<char16_t>(static_cast<uint8_t>(info.hardwareLetter))));
  add(LoadLangText(251) + u": " + U16(FormatKtsVersion(info.touchSystemVersion)));
  add(LoadLangText(252) + u":");
  if (!client()) return;
  uint32_t size = 0;
  // The first call passes no buffer and only asks for the size; the second fetches the bytes. If
  // either fails, or the size is 0, the status ends with the bare label line added above.
  if (client()->GetDeviceStatusCode(model().deviceId, nullptr, &size) != kSdkOk) return;
  // The size comes from the service: never make a buffer larger than the panel shows.
  size = CapStatusCodeSize(size);
  if (size == 0) return;
  std::vector<uint8_t> code(size);
  uint32_t got = size;
  if (client()->GetDeviceStatusCode(model().deviceId, code.data(), &got) != kSdkOk) return;
  for (const std::string& line : FormatStatusCodeLines(code.data(), code.size())) add(U16(line));
}

void DiagnosisPage::SetRecordState(int state, int count) {
  recordState_ = state;
  // The count is kept within the range the progress bar divides by. OnRecordTick still counts up
  // when it stands at 2000, so 2001 can arrive here and is stored as 2000.
  recordCount_ = std::clamp(count, 0, 2000);
}

void DiagnosisPage::DrawRecordProgress(QPainter& p) {
  // A finished recording keeps its bar at the point where it stopped; a failed or cancelled one
  // shows none.
  if (!(recordState_ == kRecordRunning || (recordState_ == kRecordFinished && recordCount_ > 0))) return;
  const MainLayout& l = host_.layout();
  // Multiplying before dividing keeps the integer result from collapsing to 0. With a width W of
  // 1345 the full bar is 1000 long, and a count of 500 gives 1000 * 500 / 2000 = 250.
  const int x1 = l.recordLineX0 + (l.W - 345) * recordCount_ / 2000;
  StrokeLine(p, l.recordLineX0, l.recordLineY, x1, l.recordLineY, 0xFFFFFFFF, 5);
}

void DiagnosisPage::DrawRecordRunningText(QPainter& p) {
  if (recordState_ != kRecordRunning) return;
  PanelGraphics g{&p, &host_.Measurer()};
  DrawTextBlock(g, LoadLangText(206), host_.layout().diagText2, 13, kFontRegular, kWhite, TextAlign::Near,
                TextAlign::Near);
  host_.PresentLayeredWindow();
}

void DiagnosisPage::DrawRecordResultText(QPainter& p) {
  if (recordState_ != kRecordFinished && recordState_ != kRecordFailed) return;
  PanelGraphics g{&p, &host_.Measurer()};
  // Text 191 is also the one FinishDiagnosisRecord reports as an error, so the page and the status
  // message agree after a failure.
  DrawTextBlock(g, LoadLangText(recordState_ == kRecordFinished ? 161 : 191), host_.layout().diagText2, 13,
                kFontRegular, kWhite, TextAlign::Near, TextAlign::Near);
  host_.PresentLayeredWindow();
}

}  // namespace nuvix
