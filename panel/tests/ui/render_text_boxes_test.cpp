// Every page, sub-page and dialog of the screenshot modes in the three languages: no text
// leaves its box or is drawn below 9 px, and the maximum-touches badge reads on a plain
// plate.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <string>
#include <vector>

#include "panel/app/render_dialogs.h"
#include "panel/ui/main_layout.h"
#include "panel/ui/main_window.h"
#include "panel/ui/panel_graphics.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

const QString kProgram = QStringLiteral(NUVIX_BINARY_DIR "/panel/OrvaneDozerI7");
const char* const kLangs[] = {"1033", "1049", "2052"};

struct Drawn {
  int dx, dy, dw, dh, bx, by, bw, bh, size;
  std::string text;
};

// Runs a screenshot mode with the text report on; the texts it drew.
std::vector<Drawn> Render(const QStringList& args, bool* ok) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.insert("NUVIX_PANEL_TEXT_REPORT", "1");
  process.setProcessEnvironment(env);
  process.start(kProgram, args);
  *ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0;
  std::vector<Drawn> drawn;
  static const QRegularExpression line(
      QStringLiteral("^OrvaneDozerI7: text (-?\\d+) (-?\\d+) (\\d+) (\\d+) in (-?\\d+) (-?\\d+) (-?\\d+) "
                     "(-?\\d+) size (-?\\d+): "
                     "(.*)$"));
  for (const QString& l : QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'))) {
    const QRegularExpressionMatch m = line.match(l);
    if (!m.hasMatch()) continue;
    Drawn d{};
    int* f[] = {&d.dx, &d.dy, &d.dw, &d.dh, &d.bx, &d.by, &d.bw, &d.bh, &d.size};
    for (int i = 0; i < 9; ++i) *f[i] = m.captured(i + 1).toInt();
    d.text = m.captured(10).toStdString();
    drawn.push_back(d);
  }
  return drawn;
}

// The texts whose lines reach past their box on any side.
std::string Overruns(const std::vector<Drawn>& drawn) {
  std::string out;
  for (const Drawn& d : drawn) {
    if (d.bw <= 0 || d.bh <= 0) continue;  // a box that only places its text
    if (d.dx >= d.bx && d.dy >= d.by && d.dx + d.dw <= d.bx + d.bw && d.dy + d.dh <= d.by + d.bh) continue;
    out += "  \"" + d.text + "\" drawn " + std::to_string(d.dx) + "," + std::to_string(d.dy) + " " +
           std::to_string(d.dw) + "x" + std::to_string(d.dh) + " in " + std::to_string(d.bx) + "," +
           std::to_string(d.by) + " " + std::to_string(d.bw) + "x" + std::to_string(d.bh) + "\n";
  }
  return out;
}

// The texts drawn smaller than 9 px: where a text does not fit its box on one line it wraps
// onto the lines the box has room for before it is made smaller.
std::string TooSmall(const std::vector<Drawn>& drawn) {
  std::string out;
  for (const Drawn& d : drawn)
    if (d.size < kMinTextPx) out += "  \"" + d.text + "\" at " + std::to_string(d.size) + " px\n";
  return out;
}

// The maximum-touches badge of the demo device (20) on the title bar's first switch: every
// pixel of the digits' area that no digit stroke covers (give or take a pixel) is the
// plate's colour, so nothing is drawn under the digits. "" when so.
std::string BadgeUnderlay(const QImage& page) {
  const UiRect sw = LayoutMainWindow(kPanelClientWidth, kPanelClientHeight).switches[kSwitchMaxPoints];
  QImage digits[2];
  if (!LoadPngResource(241, &digits[0]) || !LoadPngResource(239, &digits[1])) return "no digit images";
  // The digits as the button draws them: 16 x 25 at x + 10 and x + 25, y + 7.
  QImage mask(sw.w, sw.h, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    QPainter p(&mask);
    p.drawImage(QRectF(10, 7, 16, 25), digits[0]);
    p.drawImage(QRectF(25, 7, 16, 25), digits[1]);
  }
  const QRgb plate = page.pixel(sw.x + 25, sw.y + 40);
  int under = 0;
  for (int y = 7; y < 32; ++y)
    for (int x = 10; x < 41; ++x) {
      bool stroke = false;
      for (int dy = -1; dy <= 1 && !stroke; ++dy)
        for (int dx = -1; dx <= 1 && !stroke; ++dx) stroke = qAlpha(mask.pixel(x + dx, y + dy)) > 0;
      if (!stroke && page.pixel(sw.x + x, sw.y + y) != plate) ++under;
    }
  return under ? std::to_string(under) + " pixels under the digits are not the plate" : "";
}

struct RenderTextBoxesTest : ::testing::Test {
  QString Out(const std::string& name) const { return QString::fromStdString(temp.Path() + "/" + name); }
  test::TempFolder temp;
};

TEST_F(RenderTextBoxesTest, EveryPageAndSubPageKeepsItsTextsInTheirBoxes) {
  for (const char* lang : kLangs) {
    for (bool demo : {false, true}) {
      for (int run = 0; run < 8; ++run) {
        const int page = run < 4 ? (run < 3 ? run : 4) : 3;
        const int sub = run < 4 ? 2 : run - 4;
        const std::string name = std::string(lang) + (demo ? "-demo-" : "-") + std::to_string(page) + "-" +
                                 std::to_string(sub) + ".png";
        SCOPED_TRACE(name);
        QStringList args{"--render-page", QString::number(page),
                         "--sub-page",    QString::number(sub),
                         "--lang",        lang,
                         "--out",         Out(name)};
        if (demo) args << "--demo";
        bool ok = false;
        const std::vector<Drawn> drawn = Render(args, &ok);
        ASSERT_TRUE(ok);
        EXPECT_GE(drawn.size(), 3u);  // the tabs at least
        EXPECT_EQ(Overruns(drawn), "");
        EXPECT_EQ(TooSmall(drawn), "");
        if (demo) {
          EXPECT_EQ(BadgeUnderlay(QImage(Out(name))), "");
        }
        // The demo frame carries the project's own serial number.
        if (demo && page == 3 && sub == 3) {
          bool serial = false;
          for (const Drawn& d : drawn) serial = serial || d.text.ends_with(": NX0700000000001");
          EXPECT_TRUE(serial);
        }
      }
    }
  }
}

TEST_F(RenderTextBoxesTest, EveryDialogKeepsItsTextsInTheirBoxes) {
  for (const char* lang : kLangs) {
    for (const DialogRenderer& r : DialogRenderers()) {
      const std::string name = std::string(lang) + "-" + std::string(r.name) + ".png";
      SCOPED_TRACE(name);
      bool ok = false;
      const std::vector<Drawn> drawn =
          Render({"--render-dialog", QString::fromUtf8(r.name.data(), static_cast<qsizetype>(r.name.size())),
                  "--lang", lang, "--out", Out(name)},
                 &ok);
      ASSERT_TRUE(ok);
      EXPECT_FALSE(drawn.empty());
      EXPECT_EQ(Overruns(drawn), "");
      EXPECT_EQ(TooSmall(drawn), "");
    }
  }
}

}  // namespace
}  // namespace nuvix
