/*
 * Paints the selected device's preview and keeps the touch dots drawn over it. A frame's touches
 * are scaled into the preview field and stored, which zeroes the tick count and starts the dot
 * timer if it is idle. Each tick then draws straight onto the window's compose image, over a saved
 * copy of the preview. That copy has to be taken after Paint has run, or the dots would erase to
 * stale pixels.
 */
#include "panel/ui/general_page.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <string>

#include "panel/core/mouse_emulation.h"
#include "panel/ui/device_model.h"
#include "panel/ui/panel_graphics.h"
#include "panel/ui/panel_timers.h"

namespace nuvix {

namespace {

constexpr int kGridSpacing = 13;
constexpr size_t kMaxTouchDots = 100;
// At the 33 ms period this is about 1.3 seconds of redrawing after the last frame.
constexpr int kDotTicksWithoutFrame = 40;
constexpr int kDotSize = 12;

}  // namespace

void GeneralPage::Paint(QPainter& p) {
  const PreviewGeometry& g = host_.previewGeometry();
  const CDeviceModel& model = host_.deviceModel();
  if (!model.loaded) {
    PanelGraphics pg{&p, &host_.Measurer()};
    DrawTextBlock(pg, LoadLangText(host_.serviceConnected() ? 188 : 216), g.previewField, 20, kFontRegular,
                  0xFFFFFFFF, TextAlign::Centre, TextAlign::Centre);
    return;
  }
  const bool running = model.info.runState == kRunStateRunning;
  FillRect(p, g.preview, running ? 0xFE000000 : 0xFEA0A0A0);
  FillRect(p, g.previewField, running ? 0xFE43579A : 0xFE717171);
  const uint32_t grid = running ? 0xFEB4B4B4 : 0xFEA0A0A0;
  const UiRect& f = g.previewField;
  if (f.w <= 0 || f.h <= 0) return;
  // Lines spread outwards from the centre, so the grid stays symmetric at any size. With f.x = 0
  // and f.w = 100 they stand at 50, then 63 and 37, 76 and 24, 89 and 11; the test on d keeps the
  // centre line from being drawn twice.
  const int cx = f.x + f.w / 2, cy = f.y + f.h / 2;
  for (int d = 0; cx + d < f.Right(); d += kGridSpacing) {
    StrokeLine(p, cx + d, f.y, cx + d, f.Bottom(), grid);
    if (d) StrokeLine(p, cx - d, f.y, cx - d, f.Bottom(), grid);
  }
  for (int d = 0; cy + d < f.Bottom(); d += kGridSpacing) {
    StrokeLine(p, f.x, cy + d, f.Right(), cy + d, grid);
    if (d) StrokeLine(p, f.x, cy - d, f.Right(), cy - d, grid);
  }
}

void GeneralPage::SetTouchDots(const std::vector<QPoint>& dots) {
  dots_.assign(dots.begin(),
               dots.begin() + static_cast<std::ptrdiff_t>(std::min(dots.size(), kMaxTouchDots)));
  dotTicks_ = 0;
  PanelTimers& timers = host_.timers();
  if (!timers.IsRunning(kTimerTouchDots)) timers.Start(kTimerTouchDots, 33);
}

// The frame's x axis runs the other way from the preview's.
void GeneralPage::AddFrameDots(const TouchPointFrame& frame) {
  const UiRect& f = host_.previewGeometry().previewField;
  const DeviceInfo& info = host_.deviceModel().info;
  std::vector<QPoint> dots;
  // A device that reports no coordinate range shows no dots rather than dividing by it.
  if (info.xRange != 0 && info.yRange != 0 && frame.points) {
    const double xr = info.xRange, yr = info.yRange;
    for (int i = 0; i < frame.pointCount && dots.size() < 100; ++i) {
      const TouchPointInfo& p = frame.points[i];
      if (p.state == kPointUp) continue;
      int x = f.x + static_cast<int>((1.0 - p.rawX / xr) * f.w);
      int y = f.y + static_cast<int>(p.rawY / yr * f.h);
      // The clamp keeps a dot at the edge inside the field. With f.x = 100, f.w = 200 and xRange
      // 1000, rawX 250 gives 250, while rawX 0 gives 300 and is pulled back to 288.
      x = std::max(f.x, std::min(x, f.x + f.w - kDotSize));
      y = std::max(f.y, std::min(y, f.y + f.h - kDotSize));
      dots.emplace_back(x, y);
    }
  }
  SetTouchDots(dots);
}

void GeneralPage::ClearDots() {
  // A running timer is left alone: its next tick repaints the preview without dots and then stops
  // it.
  dots_.clear();
  dotTicks_ = 0;
}

// Every user of the dots runs on the window's thread, so nothing is locked here or in the
// painters it calls.
void GeneralPage::OnDotTick() {
  ++dotTicks_;
  DrawTouchDots(host_.compose());
  host_.RepaintOpenDeviceList();
  // Tested after drawing, so a tick that finds no dots has already wiped the old ones.
  if (dotTicks_ >= kDotTicksWithoutFrame || dots_.empty()) host_.timers().Stop(kTimerTouchDots);
}

void GeneralPage::DrawTouchDots(QImage& target) {
  // Restoring the preview wipes the dots of the tick before. The painter below lives in its own
  // scope because DrawFpsOverlay opens another on the same image.
  CopyImageRect(target, host_.surfaces().previewBackground, host_.previewGeometry().preview);
  {
    QPainter p(&target);
    SetSmoothing(p, Smoothing::HighQuality);
    p.setPen(Qt::NoPen);
    p.setBrush(Argb(0xFFC8C8C8));
    for (const QPoint& d : dots_) p.drawEllipse(QRectF(d.x(), d.y(), 10, 10));
  }
  if (showFps_) DrawFpsOverlay(target);
  host_.PresentLayeredWindow();
}

void GeneralPage::DrawFpsOverlay(QImage& target) {
  SdkClient* client = host_.client();
  const CDeviceModel& model = host_.deviceModel();
  if (!client || !model.loaded) return;
  DeviceState state{};
  state.deviceId = model.deviceId;
  // When the query fails the last drawn rate stays on screen, since nothing has been erased yet.
  if (client->GetDeviceState(&state) != kSdkOk) return;
  const UiRect& r = host_.previewGeometry().fpsText;
  CopyImageRect(target, host_.surfaces().previewBackground, r);
  {
    QPainter p(&target);
    PanelGraphics g{&p, &host_.Measurer()};
    char text[32];
    std::snprintf(text, sizeof text, "FPS: %u", static_cast<unsigned>(state.frameRate));
    const std::string s(text);
    DrawTextLine(g, std::u16string(s.begin(), s.end()), r, 13, kFontRegular, 0xFFFFFFFF);
  }
  host_.PresentLayeredWindow();
}

}  // namespace nuvix
