/*
 * Draws the calibration window and the status tiles from the state of a CalibrationRun.
 * DrawCalBackground makes the fixed picture, ComposeCalWindow copies it and draws everything on
 * top, and ComposeCalDirty then updates that same image by restoring and redrawing only what
 * changed. Both draw the message first, then buttons, then targets, so overlapping parts stack
 * alike. The area functions have to cover what the draw functions paint, because only those areas
 * are restored from the background.
 */
#include "panel/ui/calibration_drawing.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

#include "panel/ui/panel_graphics.h"

namespace nuvix {

namespace {

// The top byte of rgb is ignored, and alpha is clamped because QColor accepts only 0 to 255.
QColor WithAlpha(uint32_t rgb, int alpha) {
  QColor c = Argb(0xFF000000 | (rgb & 0xFFFFFF));
  c.setAlpha(std::clamp(alpha, 0, 255));
  return c;
}

QPen Pen(uint32_t rgb, int alpha, qreal width) {
  QPen pen(WithAlpha(rgb, alpha), width);
  // Flat ends keep the ticks and arcs from growing past their end points.
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

void Text(QPainter& p, const QRectF& r, uint32_t textId, int size, const QColor& colour, int flags) {
  p.setPen(colour);
  // Line ends are reduced to a single newline before the text is laid out.
  DrawTextInBox(p, ToQString(LoadLangText(textId)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                r.toRect(), flags, PanelFont(size, kFontRegular));
}

UiRect Square(int32_t cx, int32_t cy, int32_t side) {
  return UiRect{cx - side / 2, cy - side / 2, side, side};
}

}  // namespace

QImage DrawCalBackground(int width, int height) {
  // A size of at least 1 by 1 keeps the image from being null, which a painter cannot draw on.
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  QLinearGradient g(0, 0, width, height);
  g.setColorAt(0, Argb(0xFF35383E));
  g.setColorAt(0.2, Argb(0xFF354C52));
  g.setColorAt(0.5, Argb(0xFF354C52));
  g.setColorAt(1, Argb(0xFF35383E));
  p.fillRect(QRect(0, 0, width, height), g);
  // Half the remainder centres the grid: at width 640 the remainder is 10, so lines run from x 5
  // to x 635.
  for (int x = (width % 30) / 2; x < width; x += 30) FillRect(p, UiRect{x, 0, 1, height}, 0x50FFFFFF);
  for (int y = (height % 30) / 2; y < height; y += 30) FillRect(p, UiRect{0, y, width, 1}, 0x50FFFFFF);
  StrokeRect(p, UiRect{0, 0, width - 1, height - 1}, 0xE6969696);
  StrokeRect(p, UiRect{1, 1, width - 3, height - 3}, 0xFAFFFFFF);
  return image;
}

// maxRadius serves as a full side here, not as half of one. With 100 at x 200 the square covers
// 150 to 250, and the extra pixel puts the centre in the middle.
UiRect CalTargetArea(const CalTarget& t) { return Square(t.x, t.y, t.maxRadius + 1); }
UiRect CalButtonArea(const CalWindowButton& b) { return UiRect{b.x, b.y, b.width + 1, b.height + 1}; }
UiRect CalMessageArea(const CalMessageLine& l) { return UiRect{l.x, l.y, l.width, l.height}; }

void DrawCalTarget(QPainter& p, const CalTarget& t) {
  if (t.opacity <= 15) return;
  const int a = t.opacity;
  p.save();
  SetSmoothing(p, Smoothing::HighQuality);
  // The clip is the same square as CalTargetArea. Anything painted outside it would stay behind
  // when ComposeCalDirty restores that area.
  p.setClipRect(
      QRect(t.x - (t.maxRadius + 1) / 2, t.y - (t.maxRadius + 1) / 2, t.maxRadius + 1, t.maxRadius + 1));
  p.translate(t.x, t.y);
  if (t.labelId) {
    p.setPen(Pen(0xFFFFFF, a * 150 / 255, 1));
    p.drawLine(QPointF(0, 0), QPointF(35, -35));
    p.drawLine(QPointF(36, -35), QPointF(40, -35));
    // The shadow sits one pixel right of the label and one above, and is drawn first so that the
    // label covers it.
    const QRectF shadow(41, -36 - 8, 120, 16), label(40, -35 - 8, 120, 16);
    Text(p, shadow, t.labelId, 11, WithAlpha(0x787878, a * 50 / 255), Qt::AlignLeft | Qt::AlignVCenter);
    Text(p, label, t.labelId, 11, WithAlpha(0xFFFFFF, a * 150 / 255), Qt::AlignLeft | Qt::AlignVCenter);
  }
  QRadialGradient dot(QPointF(0, 0), 8);
  dot.setColorAt(0, WithAlpha(0xFFFFFF, a));
  dot.setColorAt(1, WithAlpha(0xFFFFFF, a * 30 / 255));
  p.setPen(Qt::NoPen);
  p.setBrush(dot);
  p.drawEllipse(QPointF(0, 0), 8, 8);
  p.setBrush(Qt::NoBrush);
  // Two faint strokes on one circle add up in the middle, which gives the ring a soft edge.
  for (qreal width : {5.0, 3.0}) {
    p.setPen(Pen(0xFFFFFF, a * 50 / 255, width));
    p.drawEllipse(QPointF(0, 0), 11, 11);
  }
  if (t.glow > 15) {
    // The corner marks close in as the glow rises: 16 gives (9 + 60) / 2 = 34, and 255 gives 60 /
    // 2 = 30.
    const int c = ((2550 - 10 * t.glow) / 255 + 60) / 2;
    p.setPen(t.glow == 255 ? Pen(0xFFFFFF, a, 2) : Pen(0xC8C8C8, t.glow * a / 255, 2));
    for (int k = 0; k < 4; ++k) {
      p.save();
      p.rotate(90.0 * k);
      const QPointF l[] = {QPointF(c - 10, c), QPointF(c, c), QPointF(c, c - 10)};
      p.drawPolyline(l, 3);
      p.restore();
    }
  }
  p.setPen(Pen(0xFFFFFF, a * 220 / 255, 2));
  for (int k = 0; k < 4; ++k) {
    // Four arcs of 80 degrees leave gaps of 10. Qt counts in sixteenths of a degree,
    // anticlockwise, so the minus signs turn them clockwise: with arcAngle 0, k = 1 runs from 95
    // to 175.
    const double start = 5.0 + 90.0 * k + t.arcAngle;
    p.drawArc(QRectF(-18, -18, 36, 36), static_cast<int>(-start * 16), -80 * 16);
  }
  p.save();
  p.rotate(t.ringAngle);
  const qreal r = t.radius / 2.0;
  // 36 ticks stand 10 degrees apart, with long ones at k 0, 9, 18 and 27. They reach inwards from
  // half of radius, so their length does not widen the ring.
  for (int k = 0; k < 36; ++k) {
    const bool major = k % 9 == 0;
    p.setPen(Pen(0xFFFFFF, a * 230 / 255, major ? 2 : 1));
    p.drawLine(QPointF(r - (major ? 10 : 5), 0), QPointF(r, 0));
    p.rotate(10);
  }
  p.restore();
  p.restore();
}

void DrawCalButton(QPainter& p, const CalWindowButton& b) {
  const int A = static_cast<int>(b.colour >> 24);
  if (A <= 15) return;
  p.save();
  SetSmoothing(p, Smoothing::None);
  const UiRect outer{b.x, b.y, b.width, b.height};
  auto inset = [&](int i) { return UiRect{outer.x + i, outer.y + i, outer.w - 2 * i, outer.h - 2 * i}; };
  // The dark outer frames fade out before the button does: alpha 255 gives 20 here and 40 on the
  // next frame, while 130 or less gives 0.
  StrokeRect(p, outer, static_cast<uint32_t>(std::clamp((A - 130) * 20 / 125, 0, 255)) << 24);
  StrokeRect(p, inset(1), static_cast<uint32_t>(std::clamp((A - 130) * 40 / 125, 0, 255)) << 24);
  StrokeRect(p, inset(2), b.colour);
  const UiRect in = inset(2);
  // Fill and shade grow with the glow, then drop at the top. At alpha 255 a glow of 128 gives 50
  // and 25, and 250 or more gives 20 for both.
  const int fill = b.glow >= 250 ? A * 20 / 255 : A * (b.glow * 100 / 255) / 255;
  const int shade = b.glow >= 250 ? A * 20 / 255 : A * (b.glow * 50 / 255) / 255;
  p.fillRect(QRect(in.x, in.y, in.w, in.h), WithAlpha(b.colour, fill));
  QLinearGradient g(in.x, in.y, in.x + in.w, in.y + in.h);
  g.setColorAt(0, WithAlpha(0x000000, shade));
  g.setColorAt(1, WithAlpha(0xFFFFFF, shade));
  p.fillRect(QRect(in.x, in.y, in.w, in.h), g);
  SetSmoothing(p, Smoothing::HighQuality);
  const QRectF box(b.x, b.y, b.width, b.height);
  const int size = static_cast<int>(b.fontSize);
  Text(p, box.translated(1, 1), b.textId, size, WithAlpha(0x000000, A * 50 / 255), Qt::AlignCenter);
  Text(p, box, b.textId, size, Argb(b.colour), Qt::AlignCenter);
  p.restore();
}

void DrawCalMessageLine(QPainter& p, const CalMessageLine& line) {
  // The line's colour only decides whether it is drawn; the text itself is white, with its
  // strength taken from fade.
  if ((line.colour >> 24) <= 15 || line.textId == 0) return;
  p.save();
  SetSmoothing(p, Smoothing::HighQuality);
  Text(p, QRectF(line.x, line.y, line.width, line.height), line.textId, static_cast<int>(line.fontSize),
       WithAlpha(0xFFFFFF, line.fade * 254 / 255), Qt::AlignCenter | Qt::TextWordWrap);
  p.restore();
}

void ComposeCalWindow(QImage& compose, const QImage& background, const CalibrationRun& run) {
  compose = background.copy();
  // Until the run has made its drawing, the window shows the bare background.
  if (!run.drawingMade()) return;
  QPainter p(&compose);
  DrawCalMessageLine(p, run.messageLine());
  for (const CalWindowButton& b : run.buttons()) DrawCalButton(p, b);
  for (const CalTarget& t : run.targets()) DrawCalTarget(p, t);
}

void ComposeCalDirty(QImage& compose, const QImage& background, const CalibrationRun& run,
                     std::vector<UiRect>* changed) {
  // The image must already hold a full picture from ComposeCalWindow, as only parts of it are
  // renewed here.
  if (!run.drawingMade() || compose.isNull()) return;
  std::vector<UiRect> areas;
  const CalMessageLine& line = run.messageLine();
  if (line.dirty) areas.push_back(CalMessageArea(line));
  for (const CalWindowButton& b : run.buttons())
    if (b.dirty) areas.push_back(CalButtonArea(b));
  for (const CalTarget& t : run.targets())
    if (t.dirty) areas.push_back(CalTargetArea(t));
  if (areas.empty()) return;
  // All areas are restored before anything is drawn. Restoring them one by one between draws could
  // wipe out an element just painted.
  for (const UiRect& r : areas) CopyImageRect(compose, background, r);
  // Neighbours that overlap a cleared area are drawn again too, so nothing is cut off.
  auto overlaps = [&](const UiRect& r) {
    UiRect part;
    for (const UiRect& a : areas)
      if (IntersectRect(&part, a, r)) return true;
    return false;
  };
  QPainter p(&compose);
  if (line.dirty || overlaps(CalMessageArea(line))) DrawCalMessageLine(p, line);
  for (const CalWindowButton& b : run.buttons())
    if (b.dirty || overlaps(CalButtonArea(b))) DrawCalButton(p, b);
  for (const CalTarget& t : run.targets())
    if (t.dirty || overlaps(CalTargetArea(t))) DrawCalTarget(p, t);
  // The areas are appended, so entries the caller already has are kept; a null pointer means they
  // are not wanted.
  if (changed) changed->insert(changed->end(), areas.begin(), areas.end());
}

void PaintCalStatus(QImage& surface, const CalibrationRun& run, int originX, int originY) {
  surface.fill(Argb(0xFE575757));
  QPainter p(&surface);
  SetSmoothing(p, Smoothing::HighQuality);
  const auto& items = run.statuses();
  // Going backwards puts the first item on top where tiles overlap.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    // Tile positions are made relative to this surface: x 700 with originX 640 is drawn at 60.
    const UiRect r{it->rect.x - originX, it->rect.y - originY, it->rect.w, it->rect.h};
    uint32_t text = 0, colour = 0;
    bool frame = true;
    switch (it->state) {
      case kTileInCalibration:
        text = 258, colour = 0xFE00C800, frame = false;
        break;
      case kTileCalibrated:
        text = 260, colour = 0xFE00C800;
        break;
      case kTileToBeCalibrated:
        text = 259, colour = 0xFEFAFAFA;
        break;
      case kTileTouchDisabled:
        text = 261, colour = 0xFEC8C800;
        break;
      default:
        // A tile in another state gets neither frame nor text.
        continue;
    }
    if (frame) StrokeRect(p, UiRect{r.x, r.y, r.w - 1, r.h - 1}, 0xC8000000);
    Text(p, QRectF(r.x, r.y, r.w, r.h), text, 18, Argb(colour), Qt::AlignCenter);
  }
}

}  // namespace nuvix
