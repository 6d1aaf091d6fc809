// Draws the control panel's PNG images (a flat set: switch states, tab icons, badge digits,
// arrows, status icons, logo) into OUTDIR/png/ID.png and lists them in OUTDIR/panel_assets.qrc.
// Only shapes are drawn, no fonts, so the same source gives the same bytes everywhere.
//   panel_asset_gen OUTDIR
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

using Glyph = std::function<void(QPainter&, const QColor&)>;

// Every glyph is drawn in a 100 x 100 box.
void Dot(QPainter& p, double x, double y, double r, const QColor& c) {
  // Leaves its pen and brush set on the painter, so a glyph that strokes lines after a dot must
  // set its pen again.
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QPointF(x, y), r, r);
}

QPen Stroke(const QColor& c, double width) {
  return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Looks up drawing functions by name in a table built on first use. A function gets a painter
// already scaled to the 100 x 100 box and may leave pen and brush changed, because GlyphImage
// makes a new painter for each image.
const std::map<std::string, Glyph>& Glyphs() {
  static const std::map<std::string, Glyph> glyphs = {
      {"points",
       [](QPainter& p, const QColor& c) {
         // Only the first entry names std::pair; it fixes the element type, and the bare braces
         // after it convert to that.
         for (auto [x, y] : {std::pair{30, 30}, {70, 30}, {50, 50}, {30, 70}, {70, 70}}) Dot(p, x, y, 9, c);
       }},
      {"power",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 9));
         p.setBrush(Qt::NoBrush);
         p.drawArc(QRectF(22, 24, 56, 56), 120 * 16, -240 * 16);
         p.drawLine(QPointF(50, 16), QPointF(50, 50));
       }},
      {"touch",
       [](QPainter& p, const QColor& c) {
         Dot(p, 50, 50, 12, c);
         p.setPen(Stroke(c, 6));
         p.setBrush(Qt::NoBrush);
         // The ring is 6 wide, so its inner edge lies at radius 27 and leaves a gap of 15 around
         // the dot of radius 12.
         p.drawEllipse(QPointF(50, 50), 30, 30);
       }},
      {"mouse",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 7));
         p.setBrush(Qt::NoBrush);
         // The corner radius of 20 is half the width of 40, which makes both ends half circles.
         p.drawRoundedRect(QRectF(30, 18, 40, 64), 20, 20);
         p.drawLine(QPointF(50, 22), QPointF(50, 42));
       }},
      {"network",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 6));
         p.drawLine(QPointF(25, 70), QPointF(50, 28));
         p.drawLine(QPointF(50, 28), QPointF(75, 70));
         p.drawLine(QPointF(25, 70), QPointF(75, 70));
         // Drawn after the lines so that the discs cover their ends.
         for (auto [x, y] : {std::pair{25, 70}, {50, 28}, {75, 70}}) Dot(p, x, y, 11, c);
       }},
      {"bolt",
       [](QPainter& p, const QColor& c) {
         p.setPen(Qt::NoPen);
         p.setBrush(c);
         const QPointF bolt[] = {{58, 12}, {28, 56}, {48, 56}, {40, 88}, {72, 42}, {52, 42}};
         // The count must match the array: six corners.
         p.drawPolygon(bolt, 6);
       }},
      {"palm",
       [](QPainter& p, const QColor& c) {
         p.setPen(Qt::NoPen);
         p.setBrush(c);
         p.drawRoundedRect(QRectF(28, 46, 44, 40), 14, 14);
         // Fingers are 9 wide and start 11.5 apart, which leaves 2.5 between them. The last spans
         // 62.5 to 71.5, just inside the palm's right edge at 72. The outer two start 8 lower than
         // the middle ones.
         for (int i = 0; i < 4; ++i)
           p.drawRoundedRect(QRectF(28 + 11.5 * i, 18 + (i == 0 || i == 3 ? 8 : 0), 9, 36), 4, 4);
         p.drawRoundedRect(QRectF(14, 50, 20, 9), 4, 4);
       }},
      {"gear",
       [](QPainter& p, const QColor& c) {
         p.setPen(Qt::NoPen);
         p.setBrush(c);
         for (int i = 0; i < 8; ++i) {
           // Without save and restore the shifts and turns would add up from tooth to tooth. A
           // tooth reaches from 22 to 38 units off the centre, so the disc of radius 26 drawn
           // afterwards overlaps its foot by 4 and joins it on.
           p.save();
           p.translate(50, 50);
           p.rotate(45 * i);
           p.drawRect(QRectF(-7, -38, 14, 16));
           p.restore();
         }
         p.drawEllipse(QPointF(50, 50), 26, 26);
         // Erases to transparent instead of painting a colour, so the background shows through the
         // hole. The mode must go back to SourceOver, or later drawing with this painter would
         // erase as well.
         p.setCompositionMode(QPainter::CompositionMode_Clear);
         p.drawEllipse(QPointF(50, 50), 10, 10);
         p.setCompositionMode(QPainter::CompositionMode_SourceOver);
       }},
      {"crosshair",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 6));
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QPointF(50, 50), 26, 26);
         p.drawLine(QPointF(50, 12), QPointF(50, 88));
         p.drawLine(QPointF(12, 50), QPointF(88, 50));
       }},
      {"sliders",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 6));
         // The rails lie at 28, 50 and 72; the knobs below repeat these heights and must move with
         // them.
         for (int i = 0; i < 3; ++i) p.drawLine(QPointF(18, 28 + 22 * i), QPointF(82, 28 + 22 * i));
         for (auto [x, y] : {std::pair{35, 28}, {65, 50}, {45, 72}}) Dot(p, x, y, 9, c);
       }},
      {"pulse",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 7));
         const QPointF line[] = {{12, 55}, {32, 55}, {42, 25}, {56, 80}, {66, 45}, {74, 55}, {88, 55}};
         p.drawPolyline(line, 7);
       }},
      {"info",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 7));
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QPointF(50, 50), 36, 36);
         p.drawLine(QPointF(50, 45), QPointF(50, 70));
         Dot(p, 50, 31, 5, c);
       }},
      {"chip",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 6));
         p.setBrush(Qt::NoBrush);
         p.drawRect(QRectF(28, 28, 44, 44));
         for (int i = 0; i < 3; ++i) {
           // Runs through 38, 50 and 62, centred on the body's 28 to 72. The same value is the x
           // of the top and bottom pins and the y of the side pins.
           const double v = 38 + 12 * i;
           p.drawLine(QPointF(v, 14), QPointF(v, 28));
           p.drawLine(QPointF(v, 72), QPointF(v, 86));
           p.drawLine(QPointF(14, v), QPointF(28, v));
           p.drawLine(QPointF(72, v), QPointF(86, v));
         }
       }},
      {"hatch",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 6));
         p.setBrush(Qt::NoBrush);
         p.drawRect(QRectF(16, 22, 68, 56));
         // The diagonals run past the frame and are cut here: the first starts at x = -24 and the
         // last ends at 132, while the frame spans 16 to 84.
         p.setClipRect(QRectF(16, 22, 68, 56));
         for (int i = -2; i < 5; ++i) p.drawLine(QPointF(16 + 20 * i, 78), QPointF(52 + 20 * i, 22));
         p.setClipping(false);
       }},
      {"list",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 7));
         for (int i = 0; i < 4; ++i) {
           Dot(p, 22, 24 + 17 * i, 5, c);
           // Dot has switched the pen off, so it is set again for this row's line.
           p.setPen(Stroke(c, 7));
           p.drawLine(QPointF(36, 24 + 17 * i), QPointF(82, 24 + 17 * i));
         }
       }},
      {"exchange",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 7));
         p.drawLine(QPointF(18, 36), QPointF(78, 36));
         p.drawLine(QPointF(64, 22), QPointF(78, 36));
         p.drawLine(QPointF(82, 64), QPointF(22, 64));
         p.drawLine(QPointF(36, 78), QPointF(22, 64));
       }},
      {"frame",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 6));
         p.setBrush(Qt::NoBrush);
         p.drawRect(QRectF(20, 20, 60, 60));
         // Each tick crosses the middle of one side of the square: the top one runs from 6 to 32
         // and passes the edge at 20.
         for (auto [x0, y0, x1, y1] :
              {std::array{50, 6, 50, 32}, {50, 68, 50, 94}, {6, 50, 32, 50}, {68, 50, 94, 50}})
           p.drawLine(QPointF(x0, y0), QPointF(x1, y1));
       }},
      {"arrow-left",
       [](QPainter& p, const QColor& c) {
         p.setPen(Qt::NoPen);
         p.setBrush(c);
         const QPointF t[] = {{22, 50}, {74, 18}, {74, 82}};
         p.drawPolygon(t, 3);
       }},
      {"arrow-right",
       [](QPainter& p, const QColor& c) {
         p.setPen(Qt::NoPen);
         p.setBrush(c);
         // The left arrow mirrored about x = 50: 22 becomes 78 and 74 becomes 26.
         const QPointF t[] = {{78, 50}, {26, 18}, {26, 82}};
         p.drawPolygon(t, 3);
       }},
      {"arrow-up",
       [](QPainter& p, const QColor& c) {
         p.setPen(Qt::NoPen);
         p.setBrush(c);
         const QPointF t[] = {{50, 22}, {18, 74}, {82, 74}};
         p.drawPolygon(t, 3);
       }},
      {"arrow-down",
       [](QPainter& p, const QColor& c) {
         p.setPen(Qt::NoPen);
         p.setBrush(c);
         const QPointF t[] = {{50, 78}, {18, 26}, {82, 26}};
         p.drawPolygon(t, 3);
       }},
      {"arrow-reset",
       [](QPainter& p, const QColor& c) {
         p.setPen(Stroke(c, 9));
         p.setBrush(Qt::NoBrush);
         // Angles are in sixteenths of a degree, counterclockwise from three o'clock. The arc
         // starts at the top and runs through left and bottom to the right, leaving the upper
         // right quarter open; the head below is centred on the start at (50, 20) and points into
         // that gap.
         p.drawArc(QRectF(20, 20, 60, 60), 90 * 16, 270 * 16);
         p.setPen(Qt::NoPen);
         p.setBrush(c);
         const QPointF t[] = {{50, 6}, {66, 20}, {50, 34}};
         p.drawPolygon(t, 3);
       }},
  };
  return glyphs;
}

QImage Canvas(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so without the fill stray values would show around the
  // shapes.
  image.fill(Qt::transparent);
  return image;
}

// A glyph on a rounded plate (the title-bar switches) or bare (tabs, arrows, icons). A tab
// image keeps its lower part free for the caption drawn over it.
QImage GlyphImage(const std::string& glyph, int size, const QColor& ink, const QColor& plate,
                  bool tab = false) {
  QImage image = Canvas(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // From here on coordinates are units of the 100 x 100 box: at size 46 a unit is 0.46 pixels.
  p.scale(size / 100.0, size / 100.0);
  if (tab) {
    // The glyph's box becomes 22 to 78 across and 2 to 58 down, which leaves the lower 42 units
    // for the caption.
    p.translate(22, 2);
    p.scale(0.56, 0.56);
  }
  // Qt::transparent has alpha 0 and so stands for no plate.
  if (plate.alpha() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(plate);
    p.drawRoundedRect(QRectF(4, 4, 92, 92), 18, 18);
    // Shrinks the glyph to 15 to 85, inside the plate's 4 to 96.
    p.translate(15, 15);
    p.scale(0.7, 0.7);
  }
  // An empty name leaves the plate bare; a name that is not in the table makes at() throw.
  if (!glyph.empty()) Glyphs().at(glyph)(p, ink);
  return image;
}

// Seven-segment digit, white, 17 x 25.
QImage Digit(int d) {
  // Bit s of an entry switches on stroke seg[s] below, so the two tables must keep the same order.
  // The index is not checked: d must be 0 to 9.
  static const int segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  QImage image = Canvas(17, 25);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255), 2.6, Qt::SolidLine, Qt::RoundCap));
  // The end points stand in three rows at y 3, 12.5 and 22. The round pen adds 1.3 around them, so
  // the lowest stroke reaches 23.3 and stays inside the height of 25.
  const QPointF a(3.5, 3), b(13.5, 3), c(3.5, 12.5), e(13.5, 12.5), f(3.5, 22), g(13.5, 22);
  const std::pair<QPointF, QPointF> seg[7] = {{a, b}, {b, e}, {e, g}, {f, g}, {c, f}, {a, c}, {c, e}};
  for (int s = 0; s < 7; ++s)
    if (segments[d] & (1 << s)) p.drawLine(seg[s].first, seg[s].second);
  return image;
}

QImage Logo() {
  QImage image = Canvas(250, 35);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bar(0, 0, 250, 0);
  bar.setColorAt(0, QColor(0x2E, 0x8B, 0xC0));
  bar.setColorAt(1, QColor(0x34, 0x37, 0x3C));
  p.setPen(Qt::NoPen);
  p.setBrush(bar);
  // The inset of half a pixel keeps the antialiased edge inside the image.
  p.drawRoundedRect(QRectF(0.5, 0.5, 249, 34), 8, 8);
  p.setBrush(QColor(255, 255, 255));
  // Odd bars start 5 lower and are 5 shorter, so the six share one base line at 27: 8 + 19 and 13
  // + 14.
  for (int i = 0; i < 6; ++i) p.drawRect(QRectF(14 + 9 * i, 8 + (i % 2) * 5, 5, 19 - (i % 2) * 5));
  p.drawRoundedRect(QRectF(80, 15, 150, 5), 2.5, 2.5);
  return image;
}

// A kind other than warning or error gets the info icon, so a misspelt name gives a picture and no
// failure.
QImage StatusIcon(const std::string& kind) {
  QImage image = Canvas(24, 24);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(24 / 100.0, 24 / 100.0);
  p.setPen(Qt::NoPen);
  const QPen mark = QPen(QColor(255, 255, 255), 11, Qt::SolidLine, Qt::RoundCap);
  if (kind == "warning") {
    p.setBrush(QColor(0xF0, 0xB4, 0x1E));
    const QPointF t[] = {{50, 6}, {96, 90}, {4, 90}};
    p.drawPolygon(t, 3);
    p.setPen(mark);
    p.drawLine(QPointF(50, 36), QPointF(50, 60));
    // With a round cap a point becomes a disc as wide as the pen: 11 units, about 2.6 pixels at
    // this scale.
    p.drawPoint(QPointF(50, 77));
  } else if (kind == "error") {
    p.setBrush(QColor(0xD2, 0x3C, 0x3C));
    p.drawEllipse(QPointF(50, 50), 46, 46);
    p.setPen(mark);
    p.drawLine(QPointF(33, 33), QPointF(67, 67));
    p.drawLine(QPointF(67, 33), QPointF(33, 67));
  } else {
    p.setBrush(QColor(0x2E, 0x8B, 0xC0));
    p.drawEllipse(QPointF(50, 50), 46, 46);
    p.setPen(mark);
    p.drawLine(QPointF(50, 46), QPointF(50, 72));
    p.drawPoint(QPointF(50, 28));
  }
  return image;
}

// Image numbers of one switch, for on and off each in the order normal, hover, pressed. The
// numbers need not ascend: the points switch has 434, 436, 435 for on. They become file names, so
// changing one renames an image.
struct SwitchIds {
  const char* glyph;
  int onN, onH, onP, offN, offH, offP;
  // The "on" plates carry no glyph: the maximum-points count is drawn on them.
  bool plainOn = false;
};

}  // namespace

// Collects the images in memory by number, then saves them and writes the resource list last.
// Returns 2 for a wrong argument count and 1 when the folder or a file cannot be written; images
// saved before such a failure stay on disk.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: panel_asset_gen OUTDIR\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  // Creates OUTDIR and missing parents as well, and succeeds when the folder is already there.
  if (!QDir().mkpath(out + "/png")) {
    std::fprintf(stderr, "panel_asset_gen: cannot make %s/png\n", argv[1]);
    return 1;
  }
  std::map<int, QImage> images;
  // A number used twice keeps only the later image, without a message, so numbers must be unique
  // across the tables below.
  auto put = [&](int id, const QImage& image) { images[id] = image; };

  // Digit d gets number 239 + d, so 7 is image 246. The range 239 to 248 must stay free of other
  // images.
  for (int d = 0; d < 10; ++d) put(239 + d, Digit(d));

  const QColor onPlate(0x2E, 0x8B, 0xC0), onHover(0x45, 0xA2, 0xD6), onPressed(0x1F, 0x6A, 0x94);
  const QColor offPlate(0x6E, 0x6E, 0x6E), offHover(0x86, 0x86, 0x86), offPressed(0x55, 0x55, 0x55);
  const QColor white(255, 255, 255), light(0xDC, 0xDC, 0xDC);
  const SwitchIds switches[] = {
      {"points", 434, 436, 435, 431, 433, 432, true}, {"power", 258, 257, 441, 256, 439, 438},
      {"touch", 181, 183, 182, 178, 180, 179},        {"mouse", 237, 269, 238, 233, 236, 235},
      {"network", 262, 264, 263, 259, 261, 260},      {"bolt", 172, 174, 173, 169, 171, 170},
      {"palm", 252, 254, 253, 249, 251, 250},
  };
  for (const SwitchIds& s : switches) {
    // An empty name makes GlyphImage stop after the plate; the off images below keep their glyph
    // in either case.
    const std::string on = s.plainOn ? "" : s.glyph;
    put(s.onN, GlyphImage(on, 46, white, onPlate));
    put(s.onH, GlyphImage(on, 46, white, onHover));
    put(s.onP, GlyphImage(on, 46, white, onPressed));
    put(s.offN, GlyphImage(s.glyph, 46, light, offPlate));
    put(s.offH, GlyphImage(s.glyph, 46, white, offHover));
    put(s.offP, GlyphImage(s.glyph, 46, light, offPressed));
  }

  // The capacity badge locked with its number on it: the off plate without the points glyph,
  // which would stand under the digits.
  put(437, GlyphImage("", 46, light, offPlate));

  // Tabs: normal, hover (also pressed), disabled.
  const struct {
    const char* glyph;
    int normal, hover, disabled;
  } tabs[] = {{"gear", 177, 176, 175},
              {"crosshair", 160, 159, 158},
              {"sliders", 155, 229, 228},
              {"pulse", 165, 164, 163},
              {"info", 227, 226, 225}};
  const QColor tabNormal(0xC8, 0xC8, 0xC8), tabDisabled(0x5A, 0x5A, 0x5A);
  for (const auto& t : tabs) {
    // The transparent plate selects the bare form and the last argument the raised, smaller glyph
    // of a tab.
    put(t.normal, GlyphImage(t.glyph, 48, tabNormal, Qt::transparent, true));
    put(t.hover, GlyphImage(t.glyph, 48, white, Qt::transparent, true));
    put(t.disabled, GlyphImage(t.glyph, 48, tabDisabled, Qt::transparent, true));
  }

  put(448, GlyphImage("chip", 40, white, Qt::transparent));
  put(303, GlyphImage("hatch", 40, white, Qt::transparent));
  put(447, GlyphImage("pulse", 40, white, Qt::transparent));
  put(446, GlyphImage("list", 40, white, Qt::transparent));
  put(293, GlyphImage("exchange", 40, white, Qt::transparent));
  put(294, GlyphImage("frame", 40, white, Qt::transparent));

  // Arrows: normal (also hover), pressed, disabled.
  const struct {
    const char* glyph;
    // The size is part of the row because the reset arrow is 32 pixels and the other four are 16.
    int normal, pressed, disabled, size;
  } arrows[] = {{"arrow-left", 274, 310, 309, 16},
                {"arrow-right", 275, 312, 311, 16},
                {"arrow-up", 276, 314, 313, 16},
                {"arrow-down", 273, 308, 307, 16},
                {"arrow-reset", 278, 316, 315, 32}};
  const QColor arrowPressed(0xC8, 0xD9, 0xF1), arrowDisabled(0x78, 0x78, 0x78);
  for (const auto& a : arrows) {
    put(a.normal, GlyphImage(a.glyph, a.size, white, Qt::transparent));
    put(a.pressed, GlyphImage(a.glyph, a.size, arrowPressed, Qt::transparent));
    put(a.disabled, GlyphImage(a.glyph, a.size, arrowDisabled, Qt::transparent));
  }

  put(230, StatusIcon("info"));
  put(286, StatusIcon("warning"));
  put(166, StatusIcon("error"));
  put(449, Logo());
  put(128, GlyphImage("touch", 32, white, onPlate));

  QString qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
  // The map iterates in ascending number, which keeps the order of the list the same from run to
  // run.
  for (const auto& [id, image] : images) {
    // The same relative name serves below OUTDIR and in the list, since entries are resolved
    // against the folder of the .qrc file. With the prefix / image 128 is reached as
    // :/png/128.png.
    const QString name = QStringLiteral("png/%1.png").arg(id);
    if (!image.save(out + "/" + name, "PNG")) {
      std::fprintf(stderr, "panel_asset_gen: cannot write %s\n", qPrintable(name));
      return 1;
    }
    qrc += QStringLiteral("  <file>%1</file>\n").arg(name);
  }
  qrc += "</qresource>\n</RCC>\n";
  QFile file(out + "/panel_assets.qrc");
  // Truncate drops an earlier list, whose tail could otherwise remain after a shorter new one.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(qrc.toUtf8()) < 0) {
    std::fprintf(stderr, "panel_asset_gen: cannot write panel_assets.qrc\n");
    return 1;
  }
  return 0;
}
