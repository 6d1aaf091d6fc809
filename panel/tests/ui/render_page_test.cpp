// OrvaneDozerI7 --render-page: every page as a 690 x 470 PNG, without a display.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include "panel/app/render_page_args.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

// The tests start the built program as a separate process. NUVIX_BINARY_DIR must be a string
// literal, because it is joined to the path at compile time.
const QString kProgram = QStringLiteral(NUVIX_BINARY_DIR "/panel/OrvaneDozerI7");

// Returns the program's exit code, or -1 when it crashed, never started or ran past two minutes.
// Keeping -1 apart lets a test expect 1 or 2 without mistaking a crash for a refusal.
int RunPanel(const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");  // the screenshot mode must not need one
  // A platform set in the caller's shell would be inherited and could hide a program that fails to
  // choose one for itself.
  env.remove("QT_QPA_PLATFORM");
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(kProgram, args);
  if (!process.waitForFinished(120000)) return -1;
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

struct RenderPageTest : ::testing::Test {
  QString Out(const std::string& name) const { return QString::fromStdString(temp.Path() + "/" + name); }
  test::TempFolder temp;
};

TEST_F(RenderPageTest, EveryPageAndSubPage) {
  // The order fixes the indexes compared at the end: 0 to 4 are pages 0 to 4 without a sub-page, 5
  // to 8 are page 3 with sub-pages 0 to 3.
  std::vector<std::pair<QStringList, std::string>> runs;
  for (int page = 0; page < 5; ++page)
    runs.push_back({{"--render-page", QString::number(page)}, "page" + std::to_string(page) + ".png"});
  for (int sub = 0; sub < 4; ++sub)
    runs.push_back(
        {{"--render-page", "3", "--sub-page", QString::number(sub)}, "diag" + std::to_string(sub) + ".png"});
  std::vector<QImage> images;
  for (auto& [args, name] : runs) {
    SCOPED_TRACE(name);
    // A failed ASSERT leaves the test, so the fixed indexes below are not read from a list that
    // came out short.
    ASSERT_EQ(RunPanel(args + QStringList{"--out", Out(name)}), 0);
    QImage image(Out(name));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(690, 470));
    EXPECT_EQ(image.pixel(300, 450), 0xFEDEDEDEu);
    images.push_back(image);
  }
  EXPECT_NE(images[0], images[1]);
  EXPECT_NE(images[5], images[8]);
  EXPECT_EQ(images[3], images[7]);  // the Diagnosis page opens on sub-page 2
  EXPECT_NE(images[3], images[6]);
}

TEST_F(RenderPageTest, DemoStateOnEveryPageAndSubPage) {
  std::vector<QImage> images;
  for (int run = 0; run < 8; ++run) {
    // Runs 0 to 2 are pages 0 to 2 and run 3 is page 4, all with sub-page 2. Runs 4 to 7 are page
    // 3 with sub-pages 0 to 3: run 6 gives sub-page 6 - 4 = 2.
    const int page = run < 4 ? (run < 3 ? run : 4) : 3;
    const int sub = run < 4 ? 2 : run - 4;
    const std::string name = "demo" + std::to_string(page) + "-" + std::to_string(sub) + ".png";
    SCOPED_TRACE(name);
    ASSERT_EQ(RunPanel({"--render-page", QString::number(page), "--sub-page", QString::number(sub), "--demo",
                        "--out", Out(name)}),
              0);
    QImage image(Out(name));
    ASSERT_EQ(image.size(), QSize(690, 470));
    EXPECT_EQ(image.pixel(300, 450), 0xFEFFFFFFu);  // connected: the light bottom bar
    images.push_back(image);
  }
  // General: the running device's black frame and blue field with a touch dot.
  const QImage& general = images[0];
  bool dot = false;
  for (int y = 80; y < 400 && !dot; ++y)
    for (int x = 100; x < 670 && !dot; ++x) dot = general.pixel(x, y) == 0xFFC8C8C8u;
  EXPECT_TRUE(dot);
  // Calibration: the chosen display's frame is blue, the details are shown.
  EXPECT_NE(images[1], images[2]);
  // Entries 4 to 7 are the four Diagnosis sub-pages; their six pairs are compared, so two
  // sub-pages drawn alike are caught.
  for (size_t i = 4; i < images.size(); ++i)
    for (size_t j = i + 1; j < images.size(); ++j) EXPECT_NE(images[i], images[j]) << i << " " << j;
}

TEST_F(RenderPageTest, LanguageChangesTheTabLabels) {
  // The tab column has to differ from English, while the title area has to stay the same pixel for
  // pixel.
  const QRect tabs(0, 60, 80, 350), title(290, 0, 400, 60);
  QImage english, other;
  ASSERT_EQ(RunPanel({"--render-page", "0", "--out", Out("en.png")}), 0);
  ASSERT_TRUE(english.load(Out("en.png")));
  for (const char* lang : {"1049", "2052"}) {
    SCOPED_TRACE(lang);
    const QString out = Out(std::string(lang) + ".png");
    ASSERT_EQ(RunPanel({"--render-page", "0", "--lang", lang, "--out", out}), 0);
    ASSERT_TRUE(other.load(out));
    EXPECT_NE(other.copy(tabs), english.copy(tabs));
    EXPECT_EQ(other.copy(title), english.copy(title));
  }
}

TEST_F(RenderPageTest, BadArgumentsWriteNothing) {
  EXPECT_EQ(RunPanel({"--render-page", "5", "--out", Out("x.png")}), 2);
  EXPECT_EQ(RunPanel({"--render-page", "0"}), 2);
  EXPECT_EQ(RunPanel({"--render-page", "0", "--sub-page", "4", "--out", Out("x.png")}), 2);
  // A file that does not exist loads as a null image of width 0, which shows that the refused runs
  // left nothing behind.
  EXPECT_FALSE(QImage(Out("x.png")).width() > 0);
  // These arguments are valid and only the saving fails, hence 1 and not the 2 of a refused
  // command line.
  EXPECT_EQ(RunPanel({"--render-page", "0", "--out", Out("missing-folder/x.png")}), 1);
}

// No value means the screenshot mode was not asked for; a value together with a non-empty error
// means it was asked for wrongly. Callers must therefore look at the error before using the
// fields.
TEST(RenderPageArgs, Grammar) {
  std::string error;
  EXPECT_FALSE(ParseRenderPageArgs({"-h"}, &error).has_value());
  EXPECT_FALSE(ParseRenderPageArgs({}, &error).has_value());
  auto r = ParseRenderPageArgs({"--lang", "2052", "--render-page", "3", "--sub-page", "1", "--out", "a.png"},
                               &error);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(error, "");
  EXPECT_EQ(r->page, 3);
  EXPECT_EQ(r->subPage, 1);
  EXPECT_EQ(r->lang, 2052);
  EXPECT_EQ(r->out, "a.png");
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--render-page", "x", "--out", "a"},
                                             {"--render-page", "-1", "--out", "a"},
                                             {"--render-page", "1", "--out"},
                                             {"--render-page", "1", "--lang", "70000", "--out", "a"},
                                             {"--render-page", "1", "--lang", "1031", "--out", "a"},
                                             {"--render-page", "1", "--out", "a", "extra"}}) {
    ASSERT_TRUE(ParseRenderPageArgs(bad, &error).has_value());
    EXPECT_NE(error, "");
  }
}

}  // namespace
}  // namespace nuvix
