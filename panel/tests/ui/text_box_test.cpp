/*
 * Checks a text box through its public results: how many lines fit, which ones are shown, how long
 * paths are shortened, where text is cut and which clicks count. Most tests give the box a
 * RecordingOwner, whose fake measurer makes widths and heights easy to work out and whose log
 * holds the messages the box sent. Shortening happens while drawing, so those tests add a line,
 * call DrawBox and then read the stored lines back.
 */
#include "panel/ui/text_box.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "panel/tests/ui/ui_test_support.h"

namespace nuvix {
namespace {

using test::RecordingOwner;

// The image only gives the painter a target; callers judge the result by the box's stored lines,
// not by pixels.
void DrawBox(CPngTextBox& box, const TextMeasurer& m) {
  QImage image(800, 200, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  PanelGraphics g{&p, &m};
  box.Draw(g);
}

// With the fake measurer, (28 - 10) / (3 + 14) gives 1 line. The second box repeats the check with
// Qt's own text measuring, and its rect shows the one-pixel inset on each side: 398 becomes 399
// and 100 becomes 98.
TEST(TextBox, TwentyEightPixelsHoldOneLine) {
  RecordingOwner fake;
  EXPECT_EQ(CPngTextBox(&fake, 0, 0, 100, 28, 0xFEFFFFFF).maxLines(), 1);
  struct QtOwner final : WidgetOwner {
    intptr_t SendWidgetMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    const TextMeasurer& Measurer() const override { return measurer; }
    QtTextMeasurer measurer;
  } qt;
  CPngTextBox box(&qt, 398, 86, 100, 28, 0xFEFFFFFF);
  EXPECT_EQ(box.maxLines(), 1);
  EXPECT_EQ(box.rect(), (UiRect{399, 87, 98, 26}));
}

TEST(TextBox, ShowsTheNewestLines) {
  RecordingOwner owner;
  CPngTextBox box(&owner, 0, 0, 300, 60, 0xFEFFFFFF);  // (60 - 10) / (3 + 14) = 2 lines
  ASSERT_EQ(box.maxLines(), 2);
  for (const char16_t* line : {u"one", u"two", u"three", u"four"}) box.AddLine(line);
  EXPECT_EQ(box.ShownLines(), (std::vector<std::u16string>{u"three", u"four"}));
  // The owner's log is not cleared after construction, so four added lines account for only four
  // of the five.
  EXPECT_EQ(owner.Count(WM_TEXTBOX_REDRAW), 5);
}

// The longest form comes first and each later one gives up another directory, so a caller can take
// the first that fits. A path with fewer than two slashes has no shorter form.
TEST(TextBox, ShortenedPathForms) {
  EXPECT_EQ(ShortenedPathForms(u"/a/b/c/f.kts"),
            (std::vector<std::u16string>{u"/a/b/.../f.kts", u"/a/.../f.kts", u"/.../f.kts"}));
  EXPECT_EQ(ShortenedPathForms(u"home/f.kts"), std::vector<std::u16string>{});
  EXPECT_EQ(ShortenedPathForms(u"/f.kts"), std::vector<std::u16string>{});
  EXPECT_EQ(ShortenedPathForms(u"f.kts"), std::vector<std::u16string>{});
}

// With the fake measurer a 12 px line is 6 px per character; the box leaves w - 12 px.
TEST(TextBox, LongPathIsShortenedAndStaysShortened) {
  RecordingOwner owner;
  const std::u16string path = u"/home/user/projects/firmware/f.kts";  // 34 characters
  struct Case {
    int width;
    std::u16string shown;
  };
  const Case cases[] = {
      {12 + 34 * 6, path},                              // fits as it is
      {12 + 29 * 6, u"/home/user/projects/.../f.kts"},  // one directory dropped
      {12 + 20 * 6, u"/home/user/.../f.kts"},
      {12 + 10 * 6, u"/.../f.kts"},
      {12 + 9 * 6, path},  // no form fits: unchanged
  };
  for (const Case& c : cases) {
    CPngTextBox box(&owner, 0, 0, c.width, 28, 0xFEFFFFFF);
    box.AddLine(path);
    DrawBox(box, owner.measurer);
    EXPECT_EQ(box.lines().at(0), c.shown) << c.width;
  }
  // Drawing replaces the stored line, so the full path cannot come back even when the box grows
  // well past the 204 px it needs.
  CPngTextBox box(&owner, 0, 0, 12 + 20 * 6, 28, 0xFEFFFFFF);
  box.AddLine(path);
  DrawBox(box, owner.measurer);
  box.SetRect(UiRect{0, 0, 600, 26});
  DrawBox(box, owner.measurer);
  EXPECT_EQ(box.lines().at(0), u"/home/user/.../f.kts");
}

// The 35 characters need 210 px, far more than the box has, but one slash gives no shortened form
// to fall back on.
TEST(TextBox, OneSlashIsDrawnUnchanged) {
  RecordingOwner owner;
  CPngTextBox box(&owner, 0, 0, 40, 28, 0xFEFFFFFF);
  box.AddLine(u"/firmware-file-with-a-long-name.kts");
  DrawBox(box, owner.measurer);
  EXPECT_EQ(box.lines().at(0), u"/firmware-file-with-a-long-name.kts");
}

TEST(TextBox, TextLimits) {
  RecordingOwner owner;
  CPngTextBox box(&owner, 0, 0, 100, 28, 0xFEFFFFFF);
  box.AddLine(std::u16string(300, u'x'));
  EXPECT_EQ(box.lines().back().size(), kTextBoxLineChars);
  // SetText replaces the earlier lines with a single one and keeps at most 127 bytes of it.
  box.SetText(std::string(200, 'a'));
  ASSERT_EQ(box.lines().size(), 1u);
  EXPECT_EQ(box.lines()[0], std::u16string(127, u'a'));
  // 126 ASCII bytes and a two-byte character: the character does not fit whole.
  box.SetText(std::string(126, 'a') + "\xC3\xA9" + "b");
  // The character would need bytes 127 and 128, so the cut falls before it, and the b behind it is
  // not pulled forward into the free byte.
  EXPECT_EQ(box.lines()[0], std::u16string(126, u'a'));
  box.SetText("127.0.0.1");
  EXPECT_EQ(box.lines()[0], u"127.0.0.1");
  box.Clear();
  EXPECT_TRUE(box.lines().empty());
}

// The left edge itself does not count: x = 11 misses and x = 12 hits. A click that hits passes the
// box's address in wParam, which tells the owner which widget it was.
TEST(TextBox, ClicksInsideOnly) {
  RecordingOwner owner;
  CPngTextBox box(&owner, 10, 10, 100, 28, 0xFEFFFFFF);  // rect 11, 11, 98, 26
  EXPECT_FALSE(box.OnClick(11, 20));
  EXPECT_TRUE(box.OnClick(12, 20));
  EXPECT_EQ(owner.Count(WM_WIDGET_CLICK), 1);
  EXPECT_EQ(owner.messages.back().wParam, reinterpret_cast<uintptr_t>(&box));
  box.visible = false;
  EXPECT_FALSE(box.OnClick(50, 20));
  EXPECT_FALSE(box.HitTest(50, 20));
}

}  // namespace
}  // namespace nuvix
