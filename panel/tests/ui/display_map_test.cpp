// The display list and the Calibration page's map.
#include <gtest/gtest.h>

#include "panel/tests/ui/panel_fixture.h"
#include "panel/ui/screen_mark.h"

namespace nuvix {
namespace {

// Follows monitors from the fake source into the display list, onto the map as scaled tiles, and
// on to the clicks that choose one. Tests add their monitors before Show, which builds the window
// and opens the Calibration page. Most then click on tile positions read back from the list, while
// a few call the list and layout functions directly for unreadable, tiny or empty input.
MonitorInfo Monitor(int x, int y, int w, int h, int orientation = 0) {
  MonitorInfo m;
  m.rect = {x, y, w, h};
  m.orientation = orientation;
  m.positionX = x;
  m.positionY = y;
  m.resolutionW = w;
  m.resolutionH = h;
  // The name comes from x, so monitors at different x positions get different names.
  m.interfaceName = QStringLiteral("DP-%1").arg(x);
  return m;
}

struct DisplayMapTest : test::PanelFixture {
  void Show() {
    Build();
    window.ShowPage(kPageCalibration);
  }
  const DisplayEntry& Entry(int i) {
    return *window.calibration().displays()->entries[static_cast<size_t>(i)];
  }
  // A choice needs both the press and the release, at the same point.
  void ClickAt(int x, int y) {
    window.OnLButtonDown(x, y);
    window.OnLButtonUp(x, y);
  }
  void ClickTile(int i) {
    const UiRect t = Entry(i).tile;
    ClickAt(t.x + t.w / 2, t.y + t.h / 2);
  }
};

TEST_F(DisplayMapTest, TwoSideBySideFillTheWidthCentredVertically) {
  displays->Add(Monitor(0, 0, 1920, 1080));
  displays->Add(Monitor(1920, 0, 1920, 1080));
  Show();
  const DisplayList& list = *window.calibration().displays();
  EXPECT_EQ((UiRect{list.virtualX, list.virtualY, list.virtualW, list.virtualH}), (UiRect{0, 0, 3840, 1080}));
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(Entry(1).number, 2);
  EXPECT_EQ(Entry(0).wallCount, 1);
  EXPECT_EQ(std::u16string(Entry(1).interfaceName.data()), u"DP-1920");
  // The desktop of 3840 x 1080 is wider in shape than this area, so the width sets the scale: the
  // map is 550 wide and 550 * 1080 / 3840 = 154 high, and starts at 138 + (176 - 154) / 2 = 149.
  // Each display gets 1920 * 550 / 3840 = 275 of the width.
  const UiRect area{108, 138, 550, 176};
  const UiRect map = window.calibration().displayMap();
  EXPECT_EQ(map.x, area.x);
  EXPECT_EQ(map.w, area.w);
  EXPECT_EQ(map.h, 550 * 1080 / 3840);
  EXPECT_EQ(map.y, area.y + (area.h - map.h) / 2);
  EXPECT_EQ(Entry(0).tile, (UiRect{map.x, map.y, 275, map.h}));
  EXPECT_EQ(Entry(1).tile.x, map.x + 275);
  // Unchosen tiles have the grey outer frame.
  EXPECT_TRUE(test::Near(Pixel(Entry(0).tile.x, Entry(0).tile.y + 20), 0xFE8C8C8C, 2));
}

TEST_F(DisplayMapTest, RotationFollowsTheOrientation) {
  displays->Add(Monitor(0, 0, 1920, 1080));
  displays->Add(Monitor(1920, 0, 1080, 1920, 1));
  displays->Add(Monitor(3000, 0, 1920, 1080, 2));
  displays->Add(Monitor(4920, 0, 1080, 1920, 3));
  Show();
  // Each orientation step is a quarter turn: 0, 1, 2 and 3 give 0, 90, 180 and 270 degrees.
  EXPECT_EQ(Entry(0).rotation, 0);
  EXPECT_EQ(Entry(1).rotation, 90);
  EXPECT_EQ(Entry(2).rotation, 180);
  EXPECT_EQ(Entry(3).rotation, 270);
  EXPECT_GT(Entry(1).tile.h, Entry(1).tile.w);  // the tile follows the monitor rectangle
}

TEST_F(DisplayMapTest, UnreadableMonitorsAreSkippedAndNumbersSizeByDigits) {
  MonitorInfo broken = Monitor(0, 0, 100, 100);
  broken.readable = false;
  DisplayList list;
  AddDisplayEntry(broken, list);
  AddDisplayEntry(Monitor(0, 0, 100, 100), list);
  EXPECT_EQ(list.count, 1);
  // The skipped monitor uses up no number, so the first readable one is 1.
  EXPECT_EQ(list.entries[0]->number, 1);
  const UiRect tile{0, 0, 200, 121};
  // For the same tile, a number with two digits gets half the font size of one with a single
  // digit.
  EXPECT_EQ(DisplayNumberFontSize(tile, 12) * 2, DisplayNumberFontSize(tile, 7));
  // A tile this small gets size 0.
  EXPECT_EQ(DisplayNumberFontSize(UiRect{0, 0, 18, 18}, 1), 0);
}

TEST_F(DisplayMapTest, ClicksChooseATileAndKeepTheChoice) {
  // Half as high as its neighbour, which leaves bare map under its tile for the click further
  // down.
  displays->Add(Monitor(0, 0, 1920, 540));
  displays->Add(Monitor(1920, 0, 1920, 1080));
  Show();
  EXPECT_FALSE(window.calibration().widgets().identify->enabled);
  ClickTile(1);
  EXPECT_EQ(window.calibration().chosenDisplay(), &Entry(1));
  EXPECT_TRUE(Entry(1).selected);
  EXPECT_TRUE(window.calibration().widgets().identify->enabled);
  EXPECT_TRUE(test::Near(Pixel(Entry(1).tile.x, Entry(1).tile.y + 20), 0xFE1272B2, 2));
  // The chosen tile again: nothing is painted.
  const int presents = window.presentCount();
  ClickTile(1);
  // An unchanged count shows that the window was not presented again.
  EXPECT_EQ(window.presentCount(), presents);
  // Another tile takes the choice.
  ClickTile(0);
  EXPECT_EQ(window.calibration().chosenDisplay(), &Entry(0));
  EXPECT_FALSE(Entry(1).selected);
  // On the map outside every tile: marks cleared, the choice and its details stay.
  const UiRect map = window.calibration().displayMap();
  ClickAt(map.x + 10, map.Bottom() - 3);  // under the lower first display
  EXPECT_FALSE(Entry(0).selected);
  // The mark on the tile and the chosen display are separate: this click clears the first and
  // keeps the second.
  EXPECT_EQ(window.calibration().chosenDisplay(), &Entry(0));
  // Outside the map nothing happens.
  ClickTile(1);
  // Five pixels above the map, so the mark just set on the second tile must stay.
  ClickAt(map.x + 10, map.y - 5);
  EXPECT_TRUE(Entry(1).selected);
  // Refresh forgets the choice: the list is new.
  Click(*window.calibration().widgets().refresh);
  EXPECT_EQ(window.calibration().chosenDisplay(), nullptr);
  EXPECT_FALSE(window.calibration().widgets().identify->enabled);
}

TEST_F(DisplayMapTest, IdentifyShowsTheNumberForTwoSeconds) {
  displays->Add(Monitor(0, 0, 1920, 1080));
  displays->Add(Monitor(1920, 0, 1280, 1024));
  Show();
  // With nothing chosen there is only a status text, and no mark is created.
  window.calibration().IdentifyDisplay();
  EXPECT_EQ(window.statusTextId(), 257u);
  EXPECT_EQ(window.calibration().screenMark(), nullptr);
  ClickTile(1);
  window.calibration().IdentifyDisplay();
  ASSERT_NE(window.calibration().screenMark(), nullptr);
  // The mark is as large as the chosen monitor itself, not as its tile.
  EXPECT_EQ(window.calibration().screenMark()->image().size(), QSize(1280, 1024));
  EXPECT_TRUE(window.calibration().screenMark()->isVisible());
  timers->Advance(2000);
  // The mark is hidden and not destroyed, so the pointer can still be asked.
  EXPECT_FALSE(window.calibration().screenMark()->isVisible());
  EXPECT_FALSE(timers->IsRunning(kTimerIdentify));
}

TEST_F(DisplayMapTest, NoDisplayGivesNoMapAndNoTiles) {
  Show();
  EXPECT_EQ(window.calibration().displays()->count, 0);
  EXPECT_EQ(window.calibration().displayMap().w, 0);
  EXPECT_EQ(window.calibration().displayMap().h, 0);
  // A click where the map would be must cope with the empty list.
  ClickAt(300, 200);
  EXPECT_EQ(window.calibration().chosenDisplay(), nullptr);
  DisplayList zero;
  // Scaling divides by the desktop's size, so a width of 0 has to give an empty map and an empty
  // tile instead of a division by zero.
  zero.virtualW = 0;
  zero.virtualH = 1080;
  EXPECT_EQ(FitDisplayMap(UiRect{0, 0, 100, 100}, zero).w, 0);
  DisplayEntry e;
  e.monitor = {0, 0, 10, 10};
  EXPECT_EQ(DisplayTile(e, zero, UiRect{0, 0, 100, 100}), UiRect{});
}

}  // namespace
}  // namespace nuvix
