// The desktop dialogs' seams: the file filters, the scripted answers and the dialog
// screenshot mode's command line.
#include <gtest/gtest.h>

#include "panel/app/render_dialog_args.h"
#include "panel/core/panel_dialogs.h"
#include "panel/ui/qt_dialogs.h"

namespace nuvix::test {
namespace {

// Checks three small pieces on their own, without a panel window: the translation of file filters
// into Qt's form, the scripted dialogs that other tests answer from, and the parser for the dialog
// screenshot arguments. The scripted dialogs take answers from the front of two queues and record
// what was asked, so a test fills the queues first and reads the records afterwards.
TEST(PanelDialogs, FileFilters) {
  EXPECT_EQ(QtFileFilter(u"KCF file(*.kcf)|*.kcf||"), QStringLiteral("KCF file(*.kcf) (*.kcf)"));
  // Labels and patterns alternate between bars. Each pair becomes one Qt entry, with semicolons
  // turned into spaces and pairs joined by ";;".
  EXPECT_EQ(QtFileFilter(u"A(*.a;*.b)|*.a;*.b|C(*.c)|*.c||"),
            QStringLiteral("A(*.a;*.b) (*.a *.b);;C(*.c) (*.c)"));
  EXPECT_EQ(QtFileFilter(u""), QString());
}

TEST(PanelDialogs, ScriptedAnswersInOrder) {
  ScriptedDialogs d;
  d.boxAnswers = {kBoxYes, kBoxNo};
  d.fileAnswers = {std::string("/tmp/a.kcf"), std::nullopt};
  EXPECT_EQ(d.MessageBox(u"q", u"t", BoxIcon::kWarning, BoxButtons::kYesNo), kBoxYes);
  EXPECT_EQ(d.MessageBox(u"q", u"t", BoxIcon::kWarning, BoxButtons::kYesNo), kBoxNo);
  // Past the script: OK boxes are acknowledged, questions cancelled.
  EXPECT_EQ(d.MessageBox(u"i", u"t", BoxIcon::kInformation, BoxButtons::kOk), kBoxOk);
  EXPECT_EQ(d.MessageBox(u"q", u"t", BoxIcon::kQuestion, BoxButtons::kYesNo), kBoxCancel);
  EXPECT_EQ(d.OpenFile({}), std::optional<std::string>("/tmp/a.kcf"));
  // The queued nullopt is a cancel by script; the call after it finds the queue empty and gives
  // the same result.
  EXPECT_EQ(d.SaveFile({}), std::nullopt);
  EXPECT_EQ(d.OpenFile({}), std::nullopt);
  ASSERT_EQ(d.boxes.size(), 4u);
  // Open and save asks share one list, told apart by the save flag.
  ASSERT_EQ(d.fileAsks.size(), 3u);
  EXPECT_TRUE(d.fileAsks[1].save);
  EXPECT_TRUE(d.SetClipboardText(u"x"));
  d.clipboardWorks = false;
  EXPECT_FALSE(d.SetClipboardText(u"y"));
  // The failed copy of "y" leaves the earlier "x" in place.
  EXPECT_EQ(d.clipboard, std::optional<std::u16string>(u"x"));
}

TEST(PanelDialogs, RenderDialogArguments) {
  struct Case {
    std::vector<std::string> args;
    // Whether the arguments ask for this mode at all. Wrong arguments still count as asking: they
    // give a result together with an error text.
    bool starts;
    std::string error, name;
  };
  const Case cases[] = {
      {{"--render-page", "0", "--out", "a.png"}, false, "", ""},
      {{"--render-dialog", "protocol", "--out", "a.png"}, true, "", "protocol"},
      {{"--render-dialog", "protocol", "--lang", "2052", "--out", "a.png"}, true, "", "protocol"},
      {{"--render-dialog", "protocol"}, true, "--out FILE.png is required", "protocol"},
      {{"--render-dialog"}, true, "--render-dialog needs a value", ""},
      {{"--render-dialog", "p", "--lang", "x", "--out", "a"},
       true,
       "--lang takes 1033 (English), 1049 (Russian) or 2052 (Chinese)",
       "p"},
      {{"--render-dialog", "p", "--demo", "--out", "a"}, true, "unknown argument --demo", "p"},
      {{"--render-dialog", "p", "--lang", "1031", "--out", "a"},
       true,
       "--lang takes 1033 (English), 1049 (Russian) or 2052 (Chinese)",
       "p"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto r = ParseRenderDialogArgs(c.args, &error);
    ASSERT_EQ(r.has_value(), c.starts) << c.args[0];
    // Without a result there is no name to compare.
    if (!r) continue;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(r->name, c.name);
  }
}

}  // namespace
}  // namespace nuvix::test
