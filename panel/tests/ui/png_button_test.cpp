/*
 * Drives the image button, its on/off variant and the free drawing helpers by direct calls. A
 * button gets a pointer to its owner and reports to it by messages, which the tests count or read
 * in order, so the owner is created first and outlives the button. Badge drawing is checked by
 * painting the same digits by hand on a second image and comparing the two. The font and rectangle
 * helpers are run on fixed inputs, with a fake measurer whose text sizes can be worked out by
 * hand.
 */
#include "panel/ui/png_button.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "panel/tests/ui/ui_test_support.h"

namespace nuvix {
namespace {

using test::RecordingOwner;

// Covers x from 100 to 180 and y from 50 to 76. The edges themselves count as outside, so the
// points that hit run from 101 to 179 and from 51 to 75.
constexpr UiRect kRect{100, 50, 80, 26};

// One mouse sequence and what it must leave.
struct MouseCase {
  const char* name;
  // The point given with 'l' is not used, as OnMouseLeave takes none.
  std::vector<std::pair<char, std::pair<int, int>>> events;  // 'd' down, 'u' up, 'm' move, 'l' leave
  bool disabled;
  int clicks;
  int32_t finalState;
  // What the last event returned; the results of earlier ones are overwritten.
  bool lastTaken;
};

// A click comes from the release alone: pressing outside and releasing inside still clicks, while
// pressing inside and releasing outside does not. A disabled button reports events inside it as
// taken but sends no click.
TEST(PngButton, MouseSequences) {
  const std::pair<int, int> in{140, 60}, out{300, 300};
  const std::vector<MouseCase> cases = {
      {"down in, out, up out", {{'d', in}, {'m', out}, {'u', out}}, false, 0, kButtonNormal, false},
      {"down out, up in", {{'d', out}, {'u', in}}, false, 1, kButtonHover, true},
      {"down in, up in", {{'d', in}, {'u', in}}, false, 1, kButtonHover, true},
      {"hover then leave", {{'m', in}, {'l', {0, 0}}}, false, 0, kButtonNormal, true},
      {"left edge is outside", {{'d', {100, 60}}, {'u', {100, 60}}}, false, 0, kButtonNormal, false},
      {"right edge is outside", {{'d', {180, 60}}, {'u', {180, 60}}}, false, 0, kButtonNormal, false},
      {"top edge is outside", {{'d', {140, 50}}, {'u', {140, 50}}}, false, 0, kButtonNormal, false},
      {"bottom edge is outside", {{'d', {140, 76}}, {'u', {140, 76}}}, false, 0, kButtonNormal, false},
      {"just inside the corner", {{'d', {101, 51}}, {'u', {179, 75}}}, false, 1, kButtonHover, true},
      {"disabled swallows inside", {{'m', in}, {'d', in}, {'u', in}}, true, 0, kButtonDisabled, true},
      {"disabled ignores outside", {{'d', out}, {'u', out}}, true, 0, kButtonDisabled, false},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new owner and button for each case, so that neither counts nor state carry over.
    RecordingOwner owner;
    CPngButton b(&owner, kRect, 140, 16);
    if (c.disabled) b.Disable();
    bool taken = false;
    for (const auto& [kind, p] : c.events) {
      if (kind == 'd') taken = b.OnLButtonDown(p.first, p.second);
      if (kind == 'u') taken = b.OnLButtonUp(p.first, p.second);
      if (kind == 'm') taken = b.OnMouseMove(p.first, p.second);
      if (kind == 'l') taken = b.OnMouseLeave();
    }
    EXPECT_EQ(owner.Count(WM_WIDGET_CLICK), c.clicks);
    EXPECT_EQ(b.state, c.finalState);
    EXPECT_EQ(taken, c.lastTaken);
  }
}

TEST(PngButton, HiddenTakesNoInputAndClickNamesTheButton) {
  RecordingOwner owner;
  CPngButton b(&owner, kRect, 140, 16);
  b.visible = false;
  EXPECT_FALSE(b.OnLButtonDown(140, 60));
  EXPECT_FALSE(b.OnLButtonUp(140, 60));
  EXPECT_FALSE(b.OnMouseMove(140, 60));
  // The ignored move must not have left the button in the hover state.
  EXPECT_EQ(b.state, kButtonNormal);
  b.visible = true;
  // Drops what construction sent, so that the two messages below come from the release.
  owner.messages.clear();
  EXPECT_TRUE(b.OnLButtonUp(140, 60));
  ASSERT_EQ(owner.messages.size(), 2u);
  // The redraw goes out before the click. The click carries the button's address, by which an
  // owner can tell its buttons apart.
  EXPECT_EQ(owner.messages[0].message, WM_WIDGET_REDRAW);
  EXPECT_EQ(owner.messages[1].message, WM_WIDGET_CLICK);
  EXPECT_EQ(owner.messages[1].wParam, reinterpret_cast<uintptr_t>(&b));
}

TEST(PngButton, ConstructionRedrawsBeforeItIsVisible) {
  // The flag has to be read inside the message call: once the constructor has returned it is
  // already true.
  struct Owner final : WidgetOwner {
    intptr_t SendWidgetMessage(uint32_t message, uintptr_t wParam, intptr_t) override {
      if (message == WM_WIDGET_REDRAW)
        visibleAtRedraw.push_back(reinterpret_cast<CPngButton*>(wParam)->visible);
      return 0;
    }
    const TextMeasurer& Measurer() const override { return measurer; }
    test::FakeMeasurer measurer;
    std::vector<bool> visibleAtRedraw;
  } owner;
  CPngButton b(&owner, kRect, 140, 16);
  ASSERT_EQ(owner.visibleAtRedraw.size(), 1u);
  EXPECT_FALSE(owner.visibleAtRedraw[0]);
  EXPECT_TRUE(b.visible);
  // The frame is one pixel smaller than the button in both directions: 80 x 26 becomes 79 x 25.
  EXPECT_EQ(b.frameRect, (UiRect{100, 50, 79, 25}));
  EXPECT_EQ(b.layout, kTextCentred);
  EXPECT_TRUE(b.drawBorder);
}

TEST(PngButton, SetStateTakesImageAndBorderButNotColours) {
  RecordingOwner owner;
  CPngButton b(&owner, kRect, 274, 274, 310, 309);
  EXPECT_EQ(b.imageRect, (UiRect{102, 52, 21, 21}));
  b.SetState(kButtonPressed);
  EXPECT_EQ(b.currentImage, b.imagePressed);
  EXPECT_EQ(b.borderColour, b.borderPressed);
  b.SetState(kButtonDisabled);
  EXPECT_EQ(b.currentImage, b.imageDisabled);
  EXPECT_EQ(b.textColour, b.textColourEnabled);  // only Disable changes colours
  // A state number without an image of its own is stored all the same, and the image of the state
  // before it stays.
  b.SetState(7);
  EXPECT_EQ(b.state, 7);
  EXPECT_EQ(b.currentImage, b.imageDisabled);
  b.Disable();
  EXPECT_EQ(b.textColour, 0xFE969696u);
  EXPECT_EQ(b.fillColour, 0xFE323232u);
  EXPECT_FALSE(b.enabled);
  // Enabling goes back to the normal state and brings its image and border colour with it.
  b.Enable();
  EXPECT_EQ(b.state, kButtonNormal);
  EXPECT_EQ(b.currentImage, b.imageNormal);
  EXPECT_EQ(b.borderColour, 0xFE969696u);
}

// The badge digits land where they are meant to: 7 at x + 17, 12 as "1" at x + 10 and "2"
// at x + 25, each 16 x 25 from y + 7.
TEST(PngButton, BadgeDigitPositions) {
  RecordingOwner owner;
  const UiRect r{20, 10, 50, 50};
  for (int n : {7, 12}) {
    SCOPED_TRACE(n);
    CPngButton b(&owner, r);
    SetButtonBadge(b, n);
    // The two images share their pixels until the first fill separates them. The fills are needed
    // because a new QImage is not initialised.
    QImage drawn(100, 80, QImage::Format_ARGB32_Premultiplied), expected = drawn;
    drawn.fill(Qt::transparent);
    expected.fill(Qt::transparent);
    {
      // Both painters live in this block so that they have finished before the images are
      // compared.
      QPainter p(&drawn);
      PanelGraphics g{&p, &owner.measurer};
      b.Draw(g);
      QPainter e(&expected);
      if (n == 7) {
        // A single digit leaves the tens unset, which is how one-digit and two-digit badges
        // differ.
        EXPECT_EQ(b.tensDigit, nullptr);
        // The button stands at 20, 10, so the digit goes to 20 + 17 = 37 and 10 + 7 = 17.
        e.drawImage(QRectF(37, 17, 16, 25), b.digitImages[7]);
      } else {
        EXPECT_EQ(b.tensDigit, &b.digitImages[1]);
        // The tens go to 20 + 10 = 30 and the units to 20 + 25 = 45.
        e.drawImage(QRectF(30, 17, 16, 25), b.digitImages[1]);
        e.drawImage(QRectF(45, 17, 16, 25), b.digitImages[2]);
      }
    }
    // Without loaded digits both pictures could be blank and still be equal.
    EXPECT_FALSE(b.digitImages[2].isNull());
    // Equality also shows that a button built without images draws nothing here besides its badge.
    EXPECT_EQ(drawn, expected);
  }
}

TEST(PngSwitchButton, StartsOffAndSwitchOnShowsOnAtOnce) {
  RecordingOwner owner;
  CPngSwitchButton s(&owner, UiRect{290, 10, 50, 50}, 434, 431, 436, 433, 435, 432, 431);
  EXPECT_EQ(s.imageRect, (UiRect{292, 12, 46, 46}));
  // The images must be loaded and differ, or the comparisons below could not tell on from off.
  ASSERT_FALSE(s.offNormal.isNull());
  ASSERT_NE(s.onNormal, s.offNormal);
  EXPECT_EQ(s.currentImage, s.offNormal);
  owner.messages.clear();
  s.SwitchOn();
  EXPECT_EQ(s.currentImage, s.onNormal);
  // Switching replaces the hover image along with the shown one, so a later hover does not bring
  // back the off picture.
  EXPECT_EQ(s.imageHover, s.onHover);
  EXPECT_GE(owner.Count(WM_WIDGET_REDRAW), 1);
  s.Disable();
  EXPECT_EQ(s.currentImage, s.imageDisabled);
  s.SwitchOff();  // enables again
  EXPECT_EQ(s.state, kButtonNormal);
  EXPECT_EQ(s.currentImage, s.offNormal);
}

TEST(PanelGraphics, FitFontToRect) {
  test::FakeMeasurer m;
  struct Case {
    std::u16string_view text;
    UiRect rect;
    int size;
  };
  // The search starts at 16. The fake measurer makes n characters at size s n * s / 2 wide and s +
  // 2 high: four characters at 28 are 56 x 30 and reach the height of 30, while at 20 they are 40
  // wide and reach the width of 40.
  const Case cases[] = {
      {u"abcd", {0, 0, 100, 30}, 28},     // grows until the height reaches 30
      {u"abcd", {0, 0, 40, 100}, 20},     // grows until the width is no longer below 40
      {u"abcd", {0, 0, 10, 100}, 5},      // shrinks to fit the width
      {u"abcd", {0, 0, 100, 10}, 8},      // shrinks to fit the height
      {u"abcd", {0, 0, 1, 1}, 1},         // stops at 1
      {u"", {0, 0, 100, 30}, 16},         // nothing to measure
      {u"abcd", {0, 0, 0, 30}, 16},       // no rectangle
      {u"abcdefgh", {0, 0, 64, 18}, 16},  // fits exactly: neither lower nor narrower
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitFontToRect(m, c.text, c.rect), c.size) << c.rect.w << "x" << c.rect.h;
}

// A caption wider than its box wraps onto the lines the box has room for before it is made
// smaller, and is never made smaller than 9 px.
TEST(PanelGraphics, FitCaptionWrapsBeforeItShrinks) {
  test::FakeMeasurer m;  // n characters at size s: n * s / 2 wide, s + 2 high
  struct Case {
    std::u16string_view text;
    UiRect box;
    int maxSize;
    CaptionFit fit;
  };
  // The nine characters of the first text are 63 px wide at 14, too much for 60, but its two words
  // take two lines of 16 px, which fit in 40 and not in 20. At 13 the whole text fits on one line.
  // The three words need three lines, 48 px of the 60.
  const Case cases[] = {
      {u"aaaa bbbb", {0, 0, 60, 40}, 14, {14, true}},   // two lines of 16 px at the cap
      {u"aaaa bbbb", {0, 0, 60, 40}, 13, {13, false}},  // one line at the cap
      {u"aaaa bbbb", {0, 0, 60, 20}, 14, {13, false}},  // room for one line only: smaller
      {u"aaaa bbbb cccc", {0, 0, 60, 60}, 14, {14, true}},
      {u"aaaaaaaaaaaaaaaaaaaa", {0, 0, 60, 40}, 14, {9, false}},  // one word: 9 px at the least
      {u"aaaaaaaaaaaaaaaaaaaa", {0, 0, 60, 40}, 7, {7, false}},   // a cap below that is kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box.w << "x" << c.box.h << " max " << c.maxSize);
    // The first box is the one for a single line, the second the room for wrapping; here they are
    // the same.
    const CaptionFit fit = FitCaption(m, c.text, c.box, c.box, c.maxSize);
    EXPECT_EQ(fit.size, c.fit.size);
    EXPECT_EQ(fit.wrapped, c.fit.wrapped);
  }
  // Without room to wrap in (a tab's caption) only the floor applies.
  EXPECT_EQ(FitCaption(m, u"aaaa bbbb", {0, 0, 60, 40}, {}, 14).size, 13);
  // Nineteen characters are still too wide at 9, but the size goes no lower.
  EXPECT_EQ(FitCaption(m, u"aaaa bbbb cccc dddd", {0, 0, 60, 40}, {}, 14).size, 9);
}

TEST(PanelGraphics, FitFontToWidthUsesTheStringTable) {
  test::FakeMeasurer m;  // "OK" (text 140) is as wide as its size
  // The height of 5 plays no part: only the width is fitted.
  EXPECT_EQ(FitFontToWidth(m, 140, UiRect{0, 0, 30, 5}), 30);
  EXPECT_EQ(FitFontToWidth(m, 140, UiRect{0, 0, 5, 5}), 5);
  // Even with no width at all the size stays at 1 or more.
  EXPECT_EQ(FitFontToWidth(m, 140, UiRect{0, 0, 0, 5}), 1);
  EXPECT_EQ(FitFontToWidth(m, 140, UiRect{0, 0, 16, 5}), 16);
}

TEST(PanelGraphics, RectHelpers) {
  // A point on the left edge is outside, just like one on the bottom edge below.
  EXPECT_FALSE(PointInRect(UiRect{0, 0, 10, 10}, 0, 5));
  EXPECT_TRUE(PointInRect(UiRect{0, 0, 10, 10}, 1, 9));
  EXPECT_FALSE(PointInRect(UiRect{0, 0, 10, 10}, 5, 10));
  UiRect r;
  EXPECT_TRUE(IntersectRect(&r, UiRect{0, 0, 10, 10}, UiRect{5, 5, 10, 10}));
  EXPECT_EQ(r, (UiRect{5, 5, 5, 5}));
  // Rectangles that merely share an edge do not intersect.
  EXPECT_FALSE(IntersectRect(&r, UiRect{0, 0, 10, 10}, UiRect{10, 0, 10, 10}));
  EXPECT_TRUE(UnionRect(&r, UiRect{0, 0, 10, 10}, UiRect{20, 5, 10, 10}));
  // The lower edge comes from the second rectangle: 5 + 10 = 15 is below the first one's 10.
  EXPECT_EQ(r, (UiRect{0, 0, 30, 15}));
  EXPECT_EQ(CopyPathNoTrailingSlash("/tmp/a/"), "/tmp/a");
  EXPECT_EQ(CopyPathNoTrailingSlash("/tmp/a"), "/tmp/a");
  // The root keeps its slash, since removing it would leave an empty path.
  EXPECT_EQ(CopyPathNoTrailingSlash("/"), "/");
  EXPECT_EQ(CopyPathNoTrailingSlash(""), "");
}

TEST(PanelGraphics, PngResources) {
  QImage image;
  EXPECT_EQ(LoadPngResource(239, &image), 1);
  EXPECT_EQ(image.size(), QSize(17, 25));
  EXPECT_EQ(LoadPngResource(449, &image), 1);
  EXPECT_EQ(image.size(), QSize(250, 35));
  // A failed load also clears the image, which still held the previous picture.
  EXPECT_EQ(LoadPngResource(1, &image), 0);
  EXPECT_TRUE(image.isNull());
}

}  // namespace
}  // namespace nuvix
