/*
 * Fits, draws and reports the panel's text, and paints and copies rectangles on its images.
 * FitFontToRect, FitFontToWidth and FitCaption pick a size ahead of drawing through the
 * TextMeasurer they are given. The drawing routines check again with Qt's own metrics, shrink
 * through FitWrapped where the text leaves its box, draw, and hand the covered rectangle to
 * ReportDrawnText. Two things outlive a call: the images LoadPngResource has decoded and the
 * report function that SetDrawnTextReport installs.
 */
#include "panel/ui/panel_graphics.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

#include "panel/core/lang_strings.h"

// The images live in a resource file compiled into this library; a static library must
// register it itself.
static void RegisterPanelAssets() { Q_INIT_RESOURCE(panel_assets); }

namespace nuvix {

namespace {

// Guards the size loops against a measurer that does not grow with the size.
constexpr int kMaxFontSize = 4096;

}  // namespace

// The length goes along with the pointer, so the view needs no terminating zero.
QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

QFont PanelFont(int pixelSize, int style) {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  // Qt refuses a pixel size of 0 or less, so such a request becomes 1.
  f.setPixelSize(pixelSize > 0 ? pixelSize : 1);
  f.setBold((style & kFontBold) != 0);
  return f;
}

TextSize QtTextMeasurer::Measure(std::u16string_view text, int pixelSize, int style) const {
  QFontMetricsF fm(PanelFont(pixelSize, style));
  // Fractions are cut, not rounded: an advance of 41.8 gives 41. DrawTextLineIn cuts the same way,
  // so a rectangle made from this measure still holds its line.
  return TextSize{static_cast<int>(fm.horizontalAdvance(ToQString(text))), static_cast<int>(fm.height())};
}

TextSize QtTextMeasurer::MeasureWrapped(std::u16string_view text, int pixelSize, int style, int width) const {
  // The height of 1 << 20 leaves only the width to limit the layout. A single word wider than that
  // is not broken, so the result can exceed width.
  const QRectF r = QFontMetricsF(PanelFont(pixelSize, style))
                       .boundingRect(QRectF(0, 0, width, 1 << 20),
                                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, ToQString(text));
  return TextSize{static_cast<int>(std::lround(r.width())), static_cast<int>(std::lround(r.height()))};
}

// Greedy wrap for measurers without one of their own; it breaks at spaces only. With 10 px a
// character and width 50, "aa bb cc" keeps "aa bb" (50 is not over), breaks before "cc" (80), and
// returns width 50 and two line heights.
TextSize TextMeasurer::MeasureWrapped(std::u16string_view text, int pixelSize, int style, int width) const {
  TextSize block{};
  std::u16string_view rest = text;
  while (!rest.empty()) {
    // The longest run of whole words that stays within width (at least one word).
    size_t end = rest.find(u' ');
    if (end == std::u16string_view::npos) end = rest.size();
    while (end < rest.size()) {
      size_t next = rest.find(u' ', end + 1);
      if (next == std::u16string_view::npos) next = rest.size();
      if (Measure(rest.substr(0, next), pixelSize, style).w > width) break;
      end = next;
    }
    const TextSize line = Measure(rest.substr(0, end), pixelSize, style);
    block.w = std::max(block.w, line.w);
    block.h += line.h;
    // Drops the line with the space after it; the min covers the last line, which has no such
    // space. At least one character goes each time, so the loop ends.
    rest.remove_prefix(std::min(rest.size(), end + 1));
  }
  return block;
}

void SetSmoothing(QPainter& p, Smoothing s) {
  const bool on = s == Smoothing::HighQuality;
  p.setRenderHint(QPainter::Antialiasing, on);
  p.setRenderHint(QPainter::TextAntialiasing, on);
  p.setRenderHint(QPainter::SmoothPixmapTransform, on);
}

void FillRect(QPainter& p, const UiRect& r, uint32_t argb) {
  if (r.w <= 0 || r.h <= 0) return;
  p.fillRect(QRect(r.x, r.y, r.w, r.h), Argb(argb));
}

void StrokeRect(QPainter& p, const UiRect& r, uint32_t argb) {
  p.save();
  p.setPen(QPen(Argb(argb), 1));
  p.setBrush(Qt::NoBrush);
  // The right and bottom edges run through x + w and y + h, so w = 10 touches 11 columns. Pass w -
  // 1 and h - 1 to stay inside a filled rectangle of the same size.
  p.drawRect(QRectF(r.x + 0.5, r.y + 0.5, r.w, r.h));
  p.restore();
}

void StrokeLine(QPainter& p, int x0, int y0, int x1, int y1, uint32_t argb, int width) {
  p.save();
  // Flat caps end the line at its end points; Qt's default square cap would add half the width at
  // both.
  p.setPen(QPen(Argb(argb), width, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(x0 + 0.5, y0 + 0.5), QPointF(x1 + 0.5, y1 + 0.5));
  p.restore();
}

std::u16string LoadLangText(uint32_t id, int capacity) {
  std::u16string buffer(static_cast<size_t>(capacity > 0 ? capacity : 1), u'\0');
  int length = 0;
  if (!LoadLangString(id, buffer.data(), capacity, &length)) return {};
  // The text ends at the first zero unit, not at length. The string's own terminator bounds the
  // search even when the buffer is full.
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  return buffer;
}

int LoadPngResource(int id, QImage* out) {
  // The static runs the registration once, before the first lookup. RegisterPanelAssets stands
  // outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
  static const bool registered = (RegisterPanelAssets(), true);
  (void)registered;
  // Decoded once; QImage copies share the pixels.
  static std::map<int, QImage> cache;
  if (!out) return 0;
  *out = QImage();
  auto it = cache.find(id);
  if (it == cache.end()) {
    QFile file(QStringLiteral(":/png/%1.png").arg(id));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    QImage image;
    image.loadFromData(file.readAll(), "PNG");
    if (!image.isNull()) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // An image that fails to decode is cached as a null image and not tried again, while a missing
    // resource returned earlier and is looked up anew on the next call.
    it = cache.emplace(id, image).first;
  }
  *out = it->second;
  return 1;
}

TextSize MeasureText(const TextMeasurer& m, std::u16string_view text, int size) {
  return m.Measure(text, size, kFontRegular);
}

// Walks from 16 one pixel at a time: down while either side is over, up while both are under. A
// text that exactly meets one side and fits the other keeps 16.
int FitFontToRect(const TextMeasurer& m, std::u16string_view text, const UiRect& rect) {
  int size = 16;
  TextSize t = MeasureText(m, text, size);
  // An empty rectangle would drive the size down to 1, and a text without width would grow until
  // its height alone stopped it; both keep 16 instead.
  if (t.w <= 0 || t.h <= 0 || rect.w <= 0 || rect.h <= 0) return size;
  if (t.h > rect.h || t.w > rect.w) {
    while ((t.h > rect.h || t.w > rect.w) && size > 1) t = MeasureText(m, text, --size);
  } else if (t.h < rect.h && t.w < rect.w) {
    do {
      t = MeasureText(m, text, ++size);
    } while (t.w < rect.w && t.h < rect.h && size < kMaxFontSize);
  }
  return size;
}

CaptionFit FitCaption(const TextMeasurer& m, std::u16string_view text, const UiRect& lineBox,
                      const UiRect& wrapBox, int maxSize) {
  const int line = std::min(FitFontToRect(m, text, lineBox), maxSize);
  if (wrapBox.w > 0 && wrapBox.h > 0) {
    // Wrapping is tried only at sizes above the one-line size, largest first. With maxSize 14 and
    // a one-line size of 10 it tries 14, 13, 12 and 11, and falls back to 10 on one line.
    for (int size = maxSize; size > line && size >= kMinTextPx; --size) {
      const TextSize block = m.MeasureWrapped(text, size, kFontRegular, wrapBox.w);
      // The width is checked too, since one long word can stick out of the wrapped block.
      if (block.w <= wrapBox.w && block.h <= wrapBox.h) return CaptionFit{size, true};
    }
  }
  // A one-line size of 6 with maxSize 14 is raised to 9; with maxSize 7 the result is 7, as the
  // cap wins over kMinTextPx.
  return CaptionFit{std::max(line, std::min(kMinTextPx, maxSize)), false};
}

// Only the width counts; the height of rect is ignored. An empty text measures 0 and must not
// enter the growing loop, which would run to kMaxFontSize.
int FitFontToWidth(const TextMeasurer& m, uint32_t textId, const UiRect& rect) {
  const std::u16string text = LoadLangText(textId);
  int size = 16;
  TextSize t = MeasureText(m, text, size);
  if (t.w > rect.w) {
    while (t.w > rect.w && size > 1) t = MeasureText(m, text, --size);
  } else if (t.w < rect.w && t.w > 0) {
    while (t.w < rect.w && size < kMaxFontSize) t = MeasureText(m, text, ++size);
  }
  return size;
}

namespace {

// A local static exists from its first use, whatever order other static objects are built in.
DrawnTextReport& Report() {
  static DrawnTextReport report;
  return report;
}

// The covered rectangle in whole pixels (font metrics give fractions; the glyphs' own
// bearings keep them within half a pixel of the advance).
UiRect Outer(const QRectF& r) {
  // The edges are rounded, not the width: 10.4 to 20.6 becomes 10 to 21, so w is 11, where
  // rounding the width of 10.2 would give 10.
  const int x = static_cast<int>(std::lround(r.x())), y = static_cast<int>(std::lround(r.y()));
  return UiRect{x, y, static_cast<int>(std::lround(r.right())) - x,
                static_cast<int>(std::lround(r.bottom())) - y};
}

// The rectangle the text takes drawn into box with flags (word wrap among them).
QRectF Needed(const QFont& font, const QRectF& box, int flags, const QString& text) {
  return QFontMetricsF(font).boundingRect(box, flags, text);
}

bool Inside(const QRectF& r, const QRectF& box) {
  // Half a pixel is no overrun (see Outer).
  return r.left() >= box.left() - 0.5 && r.top() >= box.top() - 0.5 && r.right() <= box.right() + 0.5 &&
         r.bottom() <= box.bottom() + 0.5;
}

// The font lowered from its size until the text drawn into box with flags fits it
// (kMinTextPx at the least, or the size asked when that is smaller).
QFont FitWrapped(QFont font, const QRectF& box, int flags, const QString& text) {
  // Expects a font sized in pixels: one sized in points reports -1 here and is returned unshrunk.
  // Asked for 12, the loop takes the first of 12, 11, 10 and 9 that fits, and keeps 9 even if it
  // does not.
  int size = font.pixelSize();
  const int least = std::min(size, kMinTextPx);
  while (size > least && !Inside(Needed(font, box, flags, text), box)) font.setPixelSize(--size);
  return font;
}

}  // namespace

void SetDrawnTextReport(DrawnTextReport report) { Report() = std::move(report); }

void ReportDrawnText(std::u16string_view text, const UiRect& box, const UiRect& drawn, int size) {
  // The text is copied only when a report is set, so drawing without one costs no string.
  if (Report()) Report()(DrawnText{std::u16string(text), box, drawn, size});
}

// Sets no pen, so the text takes the painter's current colour. Word wrap is added to the flags for
// fitting, drawing and reporting alike, which keeps the reported rectangle true to what was drawn.
void DrawTextInBox(QPainter& p, const QString& text, const QRect& box, int flags, const QFont& font) {
  if (text.isEmpty() || box.width() <= 0 || box.height() <= 0) return;
  const QRectF b(box);
  const QFont fitted = FitWrapped(font, b, flags | Qt::TextWordWrap, text);
  p.save();
  p.setFont(fitted);
  p.drawText(b, flags | Qt::TextWordWrap, text);
  p.restore();
  ReportDrawnText(FromQString(text), UiRect{box.x(), box.y(), box.width(), box.height()},
                  Outer(Needed(fitted, b, flags | Qt::TextWordWrap, text)), fitted.pixelSize());
}

void DrawTextLine(PanelGraphics& g, std::u16string_view text, const UiRect& rect, int size, int style,
                  uint32_t argb) {
  DrawTextLineIn(g, text, rect, rect, size, style, argb);
}

void DrawTextLineIn(PanelGraphics& g, std::u16string_view text, const UiRect& rect, const UiRect& box,
                    int size, int style, uint32_t argb) {
  if (!g.painter) {
    // Success does not reset lastStatus, so an earlier failure stays readable.
    g.lastStatus = kGraphicsNoPainter;
    return;
  }
  if (text.empty()) return;
  const QFont font = PanelFont(size, style);
  QFontMetricsF fm(font);
  const QString q = ToQString(text);
  const int th = static_cast<int>(fm.height());
  const double tw = fm.horizontalAdvance(q);
  QPainter& p = *g.painter;
  p.save();
  p.setPen(Argb(argb));
  // Integer division keeps the line on whole pixels: heights 21 and 16 give an offset of 2. A text
  // taller than rect gets a negative offset and can leave the box at the top, which leads to the
  // wrapped path below.
  const double top = rect.y + (rect.h - th) / 2;
  // The line in whole pixels as the measurer gives them (the rectangles are made from it).
  const QRectF line(rect.x, top, static_cast<int>(tw), th);
  const QRectF room(box.x, box.y, box.w, box.h);
  // An empty box means no limit, so the text stays on one line at its full size.
  if (box.w <= 0 || box.h <= 0 || Inside(line, room)) {
    p.setFont(font);
    // drawText with a point takes the baseline, so the ascent is added to the top.
    p.drawText(QPointF(rect.x, top + fm.ascent()), q);
    p.restore();
    ReportDrawnText(text, box, Outer(line), size);
    return;
  }
  // Past the box on one line: wrapped inside it from the placed x, smaller where it must be.
  const QRectF area(rect.x, room.y(), std::max(0.0, room.right() - rect.x), room.height());
  // The area spans the full height of box, so wrapped text is centred in box and no longer in
  // rect.
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
  const QFont fitted = FitWrapped(font, area, flags, q);
  p.setFont(fitted);
  p.drawText(area, flags, q);
  p.restore();
  ReportDrawnText(text, box, Outer(Needed(fitted, area, flags, q)), fitted.pixelSize());
}

void DrawLangText(PanelGraphics& g, uint32_t textId, const UiRect& rect, int size, int style, uint32_t argb) {
  DrawTextLine(g, LoadLangText(textId), rect, size, style, argb);
}

void DrawTextBlock(PanelGraphics& g, std::u16string_view text, const UiRect& rect, int size, int style,
                   uint32_t argb, TextAlign horizontal, TextAlign vertical) {
  if (!g.painter) {
    g.lastStatus = kGraphicsNoPainter;
    return;
  }
  if (text.empty() || rect.w <= 0 || rect.h <= 0) return;
  QString q = ToQString(text);
  // Leaves "\n" alone from "\r\n", the break Qt lays out. The report still gets the text as passed
  // in.
  q.remove(QChar(u'\r'));
  int flags = Qt::TextWordWrap;
  flags |= horizontal == TextAlign::Centre ? Qt::AlignHCenter : Qt::AlignLeft;
  flags |= vertical == TextAlign::Centre ? Qt::AlignVCenter : Qt::AlignTop;
  const QRectF box(rect.x, rect.y, rect.w, rect.h);
  const QFont fitted = FitWrapped(PanelFont(size, style), box, flags, q);
  QPainter& p = *g.painter;
  p.save();
  p.setFont(fitted);
  p.setPen(Argb(argb));
  p.drawText(box, flags, q);
  p.restore();
  ReportDrawnText(text, rect, Outer(Needed(fitted, box, flags, q)), fitted.pixelSize());
}

std::string CopyPathNoTrailingSlash(std::string_view path) {
  std::string out(path);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Clips to the part both images have: with heights 600 and 500, a rect of rows 480 to 529 copies
// only 480 to 499.
void CopyImageRect(QImage& dst, const QImage& src, const UiRect& rect) {
  UiRect r;
  if (!IntersectRect(&r, rect,
                     UiRect{0, 0, std::min(dst.width(), src.width()), std::min(dst.height(), src.height())}))
    return;
  QPainter p(&dst);
  // Source mode writes the alpha as well; the default mode would blend translucent pixels over the
  // old ones.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(r.x, r.y), src, QRect(r.x, r.y, r.w, r.h));
}

}  // namespace nuvix
