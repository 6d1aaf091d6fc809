#include "panel/ui/calibration_page.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <string>

#include "panel/ui/calibration_window.h"
#include "panel/ui/display_list.h"
#include "panel/ui/dlg_shortcut_cali.h"
#include "panel/ui/main_layout.h"
#include "panel/ui/panel_timers.h"
#include "panel/ui/screen_mark.h"

namespace nuvix {

namespace {

constexpr int kPageButtonFontMax = 14;
constexpr std::array<uint32_t, 5> kFrameSelected = {0xFE1272B2, 0xFE1C99EB, 0xFE86C5F0, 0xFEAFDCF9,
                                                    0xFEDDF1FD};
constexpr std::array<uint32_t, 5> kFrameNormal = {0xFE8C8C8C, 0xFE9A9A9A, 0xFEB0B0B0, 0xFEC4C4C4, 0xFED4D4D4};

std::u16string U16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

}  // namespace

CalibrationPage::CalibrationPage(PageHost& host) : MainWindowPage(host) {}

CalibrationPage::~CalibrationPage() = default;

void CalibrationPage::CreateButtons() {
  const MainLayout& l = host_.layout();
  CalibrationWidgets& w = widgets_;
  auto text = [this](const UiRect& r, uint32_t id) {
    return std::make_unique<CPngButton>(&host_.widgetOwner(), r, id, kPageButtonFontMax);
  };
  w.identify = text(l.identify, 255);
  w.refresh = text(l.refresh, 305);
  w.calibrate = text(l.calibrate, 256);
  w.shortcutIcons = text(l.shortcutIcons, 152);
  std::vector<CPngButton*> calibration = {w.identify.get(), w.refresh.get(), w.calibrate.get(),
                                          w.shortcutIcons.get()};
  for (CPngButton* b : calibration) host_.KeepButton(b, kPageCalibration);
  ApplyGroupFontSize(calibration, kPageButtonFontMax);
  w.identify->Disable();
  for (CPngButton* b : {w.refresh.get(), w.calibrate.get(), w.shortcutIcons.get()}) b->Enable();
}

bool CalibrationPage::OnCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  if (is(widgets_.refresh))
    RefreshDisplays();
  else if (is(widgets_.identify))
    IdentifyDisplay();
  else if (is(widgets_.calibrate))
    StartCalibration();
  else if (is(widgets_.shortcutIcons))
    EditShortcutIcons();
  else
    return false;
  return true;
}

void CalibrationPage::EnumerateDisplays(IDisplaySource& source) {
  // The chosen display points into the old list.
  chosenDisplay_ = nullptr;
  displays_ = nuvix::EnumerateDisplays(source);
}

void CalibrationPage::ComputeDisplayMapGeometry() {
  const MainLayout& l = host_.layout();
  const int iw = l.W - 100, ih = l.H - 116, H = l.H;
  noticeRect_ = UiRect{108, 73, iw - 40, 64};
  mapArea_ = UiRect{108, 138, iw - 40, ih - 178};
  map_ = displays_ ? FitDisplayMap(mapArea_, *displays_) : UiRect{mapArea_.x, mapArea_.y, 0, 0};
  separator_ = UiRect{88, H - 142, iw, 1};
  detailsRect_ = UiRect{108, H - 132, iw - 260, 64};
}

void CalibrationPage::RefreshDisplays() {
  chosenDisplay_ = nullptr;
  if (widgets_.identify) widgets_.identify->Disable();
  EnumerateDisplays(host_.displaySource());
  ComputeDisplayMapGeometry();
  if (host_.currentPage() == kPageCalibration) host_.PaintPage(kPageCalibration);
}

void CalibrationPage::Paint(QPainter& p) {
  SetSmoothing(p, Smoothing::None);
  if (displays_) {
    for (auto& e : displays_->entries) {
      e->tile = DisplayTile(*e, *displays_, map_);
      DrawDisplayTile(p, *e);
    }
  }
  DrawMapSeparator(p);
  DrawDisplayDetails(p);
  SetSmoothing(p, Smoothing::HighQuality);
}

void CalibrationPage::DrawDisplayTile(QPainter& p, const DisplayEntry& e) {
  const UiRect& t = e.tile;
  if (t.w <= 10 || t.h <= 10) return;
  const auto& colours = e.selected ? kFrameSelected : kFrameNormal;
  for (int i = 0; i < 5; ++i)
    StrokeRect(p, UiRect{t.x + i, t.y + i, t.w - 2 * i, t.h - 2 * i}, colours[static_cast<size_t>(i)]);
  const UiRect r{t.x + 5, t.y + 5, t.w - 9, t.h - 9};
  QLinearGradient gradient(r.x, r.y, r.x + r.w, r.y + r.h);
  gradient.setColorAt(0, Argb(0xFE8B9ECE));
  gradient.setColorAt(1, Argb(0xFE233776));
  p.fillRect(QRect(r.x, r.y, r.w, r.h), gradient);
  if (e.wallCount > 1) {
    for (int k = 1; k < e.wallCols; ++k)
      FillRect(p, UiRect{r.x + r.w * k / e.wallCols, r.y, 1, r.h}, 0xC8000000);
    for (int k = 1; k < e.wallRows; ++k)
      FillRect(p, UiRect{r.x, r.y + r.h * k / e.wallRows, r.w, 1}, 0xC8000000);
  }
  const int d = std::min(r.w, r.h) - 4;
  if (d <= 6) return;
  const int dx = r.x + (r.w - d) / 2, dy = r.y + (r.h - d) / 2;
  SetSmoothing(p, Smoothing::HighQuality);
  p.setPen(Qt::NoPen);
  p.setBrush(Argb(0x64FAFAFA));
  p.drawEllipse(QRectF(dx, dy, d, d));
  p.setBrush(Argb(0x780B0B87));
  p.drawEllipse(QRectF(dx + 3, dy + 3, d - 6, d - 6));
  p.setBrush(Qt::NoBrush);
  SetSmoothing(p, Smoothing::None);
  const std::string number = std::to_string(e.number);
  const int size = DisplayNumberFontSize(t, e.number);
  if (size < 1) return;
  PanelGraphics g{&p, &host_.Measurer()};
  DrawTextBlock(g, U16(number.c_str()), UiRect{dx + 3, dy + 3 + 3, d - 6, d - 6}, size, kFontRegular,
                0xFFFFFFFF, TextAlign::Centre, TextAlign::Centre);
}

void CalibrationPage::DrawMapSeparator(QPainter& p) {
  const UiRect& s = separator_;
  FillRect(p, s, 0xFEFAFAFA);
  const int n = std::min(100, s.w / 2);
  QLinearGradient left(s.x, 0, s.x + n, 0);
  left.setColorAt(0, Argb(0xFE575757));
  left.setColorAt(1, Argb(0xFEFAFAFA));
  p.fillRect(QRect(s.x, s.y, n, s.h), left);
  QLinearGradient right(s.Right() - n, 0, s.Right(), 0);
  right.setColorAt(0, Argb(0xFEFAFAFA));
  right.setColorAt(1, Argb(0xFE575757));
  p.fillRect(QRect(s.Right() - n, s.y, n, s.h), right);
}

void CalibrationPage::DrawDisplayDetails(QPainter& p) {
  PanelGraphics g{&p, &host_.Measurer()};
  constexpr uint32_t kWhite = 0xFFFFFFFF;
  DrawTextBlock(g, LoadLangText(283), noticeRect_, 14, kFontRegular, kWhite, TextAlign::Near,
                TextAlign::Centre);
  const DisplayEntry* e = chosenDisplay_;
  const UiRect& d = detailsRect_;
  if (!e) {
    DrawTextBlock(g, LoadLangText(257), d, 14, kFontRegular, kWhite, TextAlign::Centre, TextAlign::Centre);
    return;
  }
  const int L = d.w;
  char text[96];
  auto item = [&](uint32_t id, const UiRect& r) {
    DrawTextLine(g, LoadLangText(id) + U16(text), r, 14, kFontRegular, kWhite);
  };
  std::snprintf(text, sizeof text, " %d", e->number);
  item(284, UiRect{d.x, d.y, L, 20});
  const int half = L * 5 / 10;
  std::snprintf(text, sizeof text, ": %d", e->wallCount);
  item(285, UiRect{d.x + 10, d.y + 20, half, 20});
  std::snprintf(text, sizeof text, ": %dx%d", e->resolutionW, e->resolutionH);
  item(286, UiRect{d.x + 10 + half, d.y + 20, L - half, 20});
  std::snprintf(text, sizeof text, ": %dx%d", e->wallRows, e->wallCols);
  item(287, UiRect{d.x + 10, d.y + 40, half, 20});
  std::snprintf(text, sizeof text, ": (%d, %d)", e->positionX, e->positionY);
  item(288, UiRect{d.x + 10 + half, d.y + 40, L - half, 20});
}

bool CalibrationPage::ChooseDisplay(int number) {
  if (!displays_) return false;
  for (auto& e : displays_->entries) e->selected = false;
  for (auto& e : displays_->entries)
    if (e->number == number) {
      e->selected = true;
      chosenDisplay_ = e.get();
      if (widgets_.identify) widgets_.identify->Enable();
      return true;
    }
  return false;
}

void CalibrationPage::IdentifyDisplay() {
  if (!chosenDisplay_) {
    host_.ShowStatus(kStatusError, 257, false);
    return;
  }
  if (!screenMark_) screenMark_ = std::make_unique<CScreenMarkDlg>();
  const UiRect& m = chosenDisplay_->monitor;
  screenMark_->ShowMark(m.x, m.y, m.w, m.h, chosenDisplay_->number);
  host_.timers().Start(kTimerIdentify, 2000);
}

void CalibrationPage::HideMark() {
  if (screenMark_) screenMark_->hide();
}

void CalibrationPage::OnMapClick(int x, int y) {
  if (!displays_ || !PointInRect(map_, x, y)) return;
  for (auto& e : displays_->entries) {
    const bool inside = PointInRect(e->tile, x, y);
    if (inside && !e->selected) {
      chosenDisplay_ = e.get();
      widgets_.identify->Enable();
      e->selected = true;
      host_.PaintPage(kPageCalibration);
    } else if (!inside && e->selected) {
      e->selected = false;
      host_.PaintPage(kPageCalibration);
    }
  }
}

}  // namespace nuvix
