// The Diagnosis page and the preview geometry.
#include <QPainter>

#include <algorithm>
#include <cstdio>

#include "panel/core/device_status_text.h"
#include "panel/ui/main_window.h"

namespace nuvix {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
// Indexed by currentSubPage_, so the order follows the sub-page numbers, not the ids: sub-page 2
// takes 185 and sub-page 3 takes 184.
constexpr std::array<uint32_t, kDiagnosisSubPages> kSubTabTextIds = {177, 183, 185, 184};

UiRect Inset(const UiRect& r, int d) { return UiRect{r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d}; }

// Each byte becomes one UTF-16 unit with no decoding, which suits ASCII text.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The format must consume exactly one long long, as ": %lld" does; output beyond 63 characters is
// cut.
std::u16string Formatted(uint32_t labelId, const char* format, long long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return LoadLangText(labelId) + U16(text);
}

void DrawImage(QPainter& p, const QImage& image, const UiRect& r) {
  if (!image.isNull()) p.drawImage(QRectF(r.x, r.y, r.w, r.h), image);
}

}  // namespace

// Keeps the device's aspect ratio: full width first, then full height if that came out too tall,
// centred in the other direction. In a 400x300 box, ranges 1024 and 512 give 400x200 placed 50
// down; ranges 512 and 1024 would need a height of 800, so they give 150x300 placed 125 to the
// right.
UiRect FitPreview(const UiRect& inner, bool loaded, int16_t xRange, int16_t yRange) {
  // Both ranges serve as divisors below, so a zero one must leave here; the whole box is used
  // instead.
  if (!loaded || xRange == 0 || yRange == 0) return inner;
  int width = inner.w;
  int height = static_cast<int>(static_cast<float>(width) / xRange * yRange);
  if (height > inner.h) {
    height = inner.h;
    width = static_cast<int>(static_cast<float>(height) / yRange * xRange);
  }
  // A range read as negative leaves nothing to show rather than a reversed box.
  width = std::max(width, 0);
  height = std::max(height, 0);
  return UiRect{(inner.w - width) / 2 + inner.x, (inner.h - height) / 2 + inner.y, width, height};
}

void PanelMainWindow::ComputePreviewGeometry() {
  const bool loaded = Loaded();
  const auto xr = static_cast<int16_t>(deviceModel_.info.xRange);
  const auto yr = static_cast<int16_t>(deviceModel_.info.yRange);
  PreviewGeometry& g = previewGeometry_;
  g.preview = FitPreview(layout_.pageInnerArea, loaded, xr, yr);
  g.exclusionPreview = FitPreview(layout_.exclusionCanvas, loaded, xr, yr);
  g.previewField = Inset(g.preview, 6);
  g.exclusionField = Inset(g.exclusionPreview, 3);
  // The offset of 86 is the width of 75 plus a margin of 11, the same as the margin at the top.
  g.fpsText = UiRect{g.preview.x + g.preview.w - 86, g.preview.y + 11, 75, 20};
  // While the wizard runs, the model's areas are the ones drawn so far, not yet written.
  if (loaded && !exclusionRunning_) deviceModel_.SetPreviewRect(g.exclusionField);
}

// currentSubPage_ indexes both the tab buttons and the title ids, so it must stay below
// kDiagnosisSubPages.
void PanelMainWindow::PaintDiagnosisPage(QPainter& p) {
  const MainLayout& l = layout_;
  PanelGraphics g{&p, measurer_.get()};
  const CPngButton& tab = *widgets_.subTabs[static_cast<size_t>(currentSubPage_)];
  DrawImage(p, tab.currentImage, l.subTitleIcon);
  const std::u16string title = LoadLangText(kSubTabTextIds[static_cast<size_t>(currentSubPage_)]);
  const TextSize t = MeasureText(*measurer_, title, 12);
  DrawTextLine(g, title, UiRect{352, 69, t.w, 38}, 12, kFontRegular, kWhite);
  PaintDiagnosisSubPage(p);
}

void PanelMainWindow::PaintDiagnosisSubPage(QPainter& p) {
  const MainLayout& l = layout_;
  PanelGraphics g{&p, measurer_.get()};
  switch (currentSubPage_) {
    case 0: {
      // The labels share one size so that they look alike: the smaller fit of the first two, at
      // most 13. Fits of 11 and 12 draw all three at 11.
      const int size = std::min(
          {FitFontToWidth(*measurer_, 178, l.ktsLabel), FitFontToWidth(*measurer_, 179, l.kspLabel), 13});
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
      // The black track goes down first; the thicker white progress line is then drawn over it.
      StrokeLine(p, l.recordLineX0, l.recordLineY, l.recordLineX1, l.recordLineY, 0xFF000000, 2);
      DrawRecordProgress(p);
      if (recordState_ == kRecordRunning) DrawRecordRunningText(p);
      if (recordState_ == kRecordFinished || recordState_ == kRecordFailed) DrawRecordResultText(p);
      break;
    // Only the label is painted here; the status lines themselves live in statusBox, which
    // PaintDeviceStatus fills.
    default:
      DrawLangText(g, 223, l.statusLabel, 13, kFontRegular, kWhite);
      break;
  }
}

// Rebuilds the status box and the clipboard text from scratch, passing each line through one
// helper so that a copy matches what is shown.
void PanelMainWindow::PaintDeviceStatus() {
  PanelWidgets& w = widgets_;
  w.statusBox->Clear();
  statusClipboard_.Clear();
  if (!Loaded()) {
    w.copyToClipboard->Disable();
    return;
  }
  for (CPngButton* b : {w.copyToClipboard.get(), w.restartDevice.get(), w.factoryReset.get()}) b->Enable();
  const DeviceInfo& info = deviceModel_.info;
  auto add = [&](const std::u16string& line) {
    w.statusBox->AddLine(line);
    statusClipboard_.AddLine(line);
  };
  // The serial is a fixed-size field that may fill its array without a terminator, so the whole
  // array is taken and then cut at the first zero byte.
  std::string serial(info.serialNumber, sizeof info.serialNumber);
  serial.erase(std::find(serial.begin(), serial.end(), '\0'), serial.end());
  add(LoadLangText(245) + u": " + U16(serial));
  add(Formatted(246, ": %lld", info.maxTouches));
  add(Formatted(247, ": %lld", info.manufactureDate));
  add(Formatted(248, ": %lld", info.versionB));
  add(Formatted(249, ": %lld", info.firmwareVersion));
  // Going through uint8_t keeps a letter above 127 from being sign-extended into a different
  // character.
  add(LoadLangText(250) + u": " +
      std::u16string(1, static_cast<char16_t>(static_cast<uint8_t>(info.hardwareLetter))));
  add(LoadLangText(251) + u": " + U16(FormatKtsVersion(info.touchSystemVersion)));
  add(LoadLangText(252) + u":");
  // From here on, an early return leaves the last heading with nothing under it; the lines above
  // stay.
  if (!client_) return;
  uint32_t size = 0;
  // Called twice: first without a buffer to learn the size, then with one of that size to fetch
  // the bytes.
  if (client_->GetDeviceStatusCode(deviceModel_.deviceId, nullptr, &size) != kSdkOk) return;
  // The size comes from the service: never make a buffer larger than the panel shows.
  size = CapStatusCodeSize(size);
  if (size == 0) return;
  std::vector<uint8_t> code(size);
  // The call gets a copy of the size, so whatever it writes back does not alter how many bytes are
  // formatted.
  uint32_t got = size;
  if (client_->GetDeviceStatusCode(deviceModel_.deviceId, code.data(), &got) != kSdkOk) return;
  for (const std::string& line : FormatStatusCodeLines(code.data(), code.size())) add(U16(line));
}

// Only stores the state; the drawing methods read it when they next run. The clamp keeps the
// progress line within its track, since 2000 stands for full length: a count of 2500 is kept as
// 2000.
void PanelMainWindow::SetRecordState(int state, int count) {
  recordState_ = state;
  recordCount_ = std::clamp(count, 0, 2000);
}

// A failed recording shows no progress, nor does a finished one with a count of zero.
void PanelMainWindow::DrawRecordProgress(QPainter& p) {
  if (!(recordState_ == kRecordRunning || (recordState_ == kRecordFinished && recordCount_ > 0))) return;
  const MainLayout& l = layout_;
  // Multiplying before dividing keeps the integer result from dropping to zero: with W at 1345, a
  // count of 500 gives 1000 * 500 / 2000, or 250 pixels.
  const int x1 = l.recordLineX0 + (l.W - 345) * recordCount_ / 2000;
  StrokeLine(p, l.recordLineX0, l.recordLineY, x1, l.recordLineY, 0xFFFFFFFF, 5);
}

void PanelMainWindow::DrawRecordRunningText(QPainter& p) {
  if (recordState_ != kRecordRunning) return;
  PanelGraphics g{&p, measurer_.get()};
  DrawTextBlock(g, LoadLangText(206), layout_.diagText2, 13, kFontRegular, kWhite, TextAlign::Near,
                TextAlign::Near);
  PresentLayeredWindow();
}

// Shares its text area with the running text; the two check for different states, so they never
// draw over each other in one pass.
void PanelMainWindow::DrawRecordResultText(QPainter& p) {
  if (recordState_ != kRecordFinished && recordState_ != kRecordFailed) return;
  PanelGraphics g{&p, measurer_.get()};
  DrawTextBlock(g, LoadLangText(recordState_ == kRecordFinished ? 161 : 191), layout_.diagText2, 13,
                kFontRegular, kWhite, TextAlign::Near, TextAlign::Near);
  PresentLayeredWindow();
}

}  // namespace nuvix
