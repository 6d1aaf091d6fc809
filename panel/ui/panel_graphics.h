#pragma once
// The drawing helpers every widget and page painter shares. Drawing is QPainter on the
// window's off-screen images; colours are 32-bit ARGB, fonts Arial sized in pixels.
// Coordinates follow the panel's convention that a pixel's centre lies on the integer
// point, so outlines are drawn half a pixel in (a 1-pixel line at y 62 fills row 62).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "panel/ui/ui_rect.h"
#include "panel/ui/widget_owner.h"

class QPainter;

namespace nuvix {

// A painter with the measurer its texts are fitted with and the status of the last failed
// step (0 when none failed).
struct PanelGraphics {
  QPainter* painter = nullptr;
  const TextMeasurer* measurer = nullptr;
  int lastStatus = 0;
};

// lastStatus values.
inline constexpr int kGraphicsOk = 0;
inline constexpr int kGraphicsNoPainter = 1;

enum class Smoothing { None, HighQuality };

inline QColor Argb(uint32_t argb) { return QColor::fromRgba(argb); }
QString ToQString(std::u16string_view text);
std::u16string FromQString(const QString& text);

// Arial of a pixel size and style (regular 0, bold 1); the family falls back to sans-serif.
QFont PanelFont(int pixelSize, int style);

// Measures with Qt's font metrics (needs a QGuiApplication).
class QtTextMeasurer final : public TextMeasurer {
 public:
  TextSize Measure(std::u16string_view text, int pixelSize, int style) const override;
  // Qt's own word wrap, as the texts are drawn.
  TextSize MeasureWrapped(std::u16string_view text, int pixelSize, int style, int width) const override;
};

// No text is drawn smaller than this (a caller asking for less gets what it asks).
inline constexpr int kMinTextPx = 9;

void SetSmoothing(QPainter& p, Smoothing s);

// Fills with source-over blending, as the window's images are composed.
void FillRect(QPainter& p, const UiRect& r, uint32_t argb);
// A 1-pixel outline through the pixels x .. x + w and y .. y + h.
void StrokeRect(QPainter& p, const UiRect& r, uint32_t argb);
void StrokeLine(QPainter& p, int x0, int y0, int x1, int y1, uint32_t argb, int width = 1);

// The text of a string-table id in the panel's language, at most capacity - 1 units.
std::u16string LoadLangText(uint32_t id, int capacity = 200);

// Loads PNG resource id (the images built into the panel) into out. 1 once the resource
// was found, even when it does not decode (out is then a null image, which draws nothing);
// 0 with a null image when there is no such resource.
int LoadPngResource(int id, QImage* out);

// The largest size near 16 px at which the text fits the rectangle, at least 1.
int FitFontToRect(const TextMeasurer& m, std::u16string_view text, const UiRect& rect);
// The size at which the string-table text just fills the rectangle's width, at least 1.
int FitFontToWidth(const TextMeasurer& m, uint32_t textId, const UiRect& rect);
TextSize MeasureText(const TextMeasurer& m, std::u16string_view text, int size);

// The size of a caption: the largest size up to maxSize at which the text fits lineBox on
// one line or, before it is made smaller, wrapBox on the lines it has room for (none when
// wrapBox is empty); never below kMinTextPx. wrapped: it takes more than one line.
struct CaptionFit {
  int size = 0;
  bool wrapped = false;
};
CaptionFit FitCaption(const TextMeasurer& m, std::u16string_view text, const UiRect& lineBox,
                      const UiRect& wrapBox, int maxSize);

// Draws the text at x = rect.x, centred vertically on its measured height, on one line
// when it fits the rectangle's width. A text wider than that is wrapped inside the
// rectangle, and drawn smaller (to kMinTextPx at the least) until the wrapped block fits
// it both ways.
void DrawTextLine(PanelGraphics& g, std::u16string_view text, const UiRect& rect, int size, int style,
                  uint32_t argb);
// The same with the box the text must stay in given apart from the rectangle that places
// it (a button's caption is placed in its text rectangle and kept in the button).
void DrawTextLineIn(PanelGraphics& g, std::u16string_view text, const UiRect& rect, const UiRect& box,
                    int size, int style, uint32_t argb);
void DrawLangText(PanelGraphics& g, uint32_t textId, const UiRect& rect, int size, int style, uint32_t argb);

// Text alignment in a rectangle: near (left or top), centre.
enum class TextAlign { Near, Centre };
// Draws text that may hold line breaks ("\r\n") into rect, wrapped at its width, aligned
// horizontally and vertically as asked; drawn smaller (to kMinTextPx at the least) when
// the wrapped block would leave the rectangle.
void DrawTextBlock(PanelGraphics& g, std::u16string_view text, const UiRect& rect, int size, int style,
                   uint32_t argb, TextAlign horizontal, TextAlign vertical);

// What a text routine drew: the box it was given, the rectangle its lines cover and the
// font's pixel size.
struct DrawnText {
  std::u16string text;
  UiRect box;
  UiRect drawn;
  int size = 0;
};
using DrawnTextReport = std::function<void(const DrawnText&)>;
// Every text drawn by DrawTextLine, DrawTextBlock and DrawTextInBox goes to the report (none
// by default); the screenshot modes use it to show that each text stays in its box.
void SetDrawnTextReport(DrawnTextReport report);
void ReportDrawnText(std::u16string_view text, const UiRect& box, const UiRect& drawn, int size);

// Draws text with Qt's alignment flags into box, a smaller font (to kMinTextPx at the
// least) where it would not fit (windows other than the main window draw their texts
// through this).
void DrawTextInBox(QPainter& p, const QString& text, const QRect& box, int flags, const QFont& font);

// The path without one trailing '/' (a lone "/" stays: it names the root).
std::string CopyPathNoTrailingSlash(std::string_view path);

// Copies rect of src into dst at the same place, replacing what dst held there.
void CopyImageRect(QImage& dst, const QImage& src, const UiRect& rect);

}  // namespace nuvix
