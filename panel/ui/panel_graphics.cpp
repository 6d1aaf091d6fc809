#include "panel/ui/panel_graphics.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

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

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

QFont PanelFont(int pixelSize, int style) {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixelSize > 0 ? pixelSize : 1);
  f.setBold((style & kFontBold) != 0);
  return f;
}

TextSize QtTextMeasurer::Measure(std::u16string_view text, int pixelSize, int style) const {
  QFontMetricsF fm(PanelFont(pixelSize, style));
  return TextSize{static_cast<int>(fm.horizontalAdvance(ToQString(text))), static_cast<int>(fm.height())};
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
  p.drawRect(QRectF(r.x + 0.5, r.y + 0.5, r.w, r.h));
  p.restore();
}

void StrokeLine(QPainter& p, int x0, int y0, int x1, int y1, uint32_t argb, int width) {
  p.save();
  p.setPen(QPen(Argb(argb), width, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(x0 + 0.5, y0 + 0.5), QPointF(x1 + 0.5, y1 + 0.5));
  p.restore();
}

std::u16string LoadLangText(uint32_t id, int capacity) {
  std::u16string buffer(static_cast<size_t>(capacity > 0 ? capacity : 1), u'\0');
  int length = 0;
  if (!LoadLangString(id, buffer.data(), capacity, &length)) return {};
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  return buffer;
}

int LoadPngResource(int id, QImage* out) {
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
    it = cache.emplace(id, image).first;
  }
  *out = it->second;
  return 1;
}

TextSize MeasureText(const TextMeasurer& m, std::u16string_view text, int size) {
  return m.Measure(text, size, kFontRegular);
}

int FitFontToRect(const TextMeasurer& m, std::u16string_view text, const UiRect& rect) {
  int size = 16;
  TextSize t = MeasureText(m, text, size);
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

void DrawTextLine(PanelGraphics& g, std::u16string_view text, const UiRect& rect, int size, int style,
                  uint32_t argb) {
  if (!g.painter) {
    g.lastStatus = kGraphicsNoPainter;
    return;
  }
  if (text.empty()) return;
  const QFont font = PanelFont(size, style);
  QFontMetricsF fm(font);
  const int th = static_cast<int>(fm.height());
  QPainter& p = *g.painter;
  p.save();
  p.setFont(font);
  p.setPen(Argb(argb));
  p.drawText(QPointF(rect.x, rect.y + (rect.h - th) / 2 + fm.ascent()), ToQString(text));
  p.restore();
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
  q.remove(QChar(u'\r'));
  int flags = Qt::TextWordWrap;
  flags |= horizontal == TextAlign::Centre ? Qt::AlignHCenter : Qt::AlignLeft;
  flags |= vertical == TextAlign::Centre ? Qt::AlignVCenter : Qt::AlignTop;
  QPainter& p = *g.painter;
  p.save();
  p.setFont(PanelFont(size, style));
  p.setPen(Argb(argb));
  p.drawText(QRectF(rect.x, rect.y, rect.w, rect.h), flags, q);
  p.restore();
}

std::string CopyPathNoTrailingSlash(std::string_view path) {
  std::string out(path);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

void CopyImageRect(QImage& dst, const QImage& src, const UiRect& rect) {
  UiRect r;
  if (!IntersectRect(&r, rect,
                     UiRect{0, 0, std::min(dst.width(), src.width()), std::min(dst.height(), src.height())}))
    return;
  QPainter p(&dst);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(r.x, r.y), src, QRect(r.x, r.y, r.w, r.h));
}

}  // namespace nuvix
