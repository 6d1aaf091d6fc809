// Display changes on the fake display source and the video-wall dialog.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "panel/tests/ui/panel_fixture.h"
#include "panel/ui/dlg_monitor_matrix.h"

namespace nuvix::test {
namespace {

// Changes the fake desktop under an open Calibration page and checks what survives: the video wall
// set on a display, the chosen display and the warning flag. The fixture starts with two displays
// and replaces the wall dialog with a callback, so a double click on a tile runs the page's real
// path with a prepared answer. The last test works on the wall dialog itself, without a window.
MonitorInfo Monitor(const UiRect& r, const char* name) {
  MonitorInfo m;
  m.rect = r;
  m.resolutionW = r.w;
  m.resolutionH = r.h;
  m.interfaceName = QString::fromLatin1(name);
  return m;
}

struct DisplayChangeTest : PanelFixture {
  void SetUp() override {
    PanelFixture::SetUp();
    window.SetDialogs(&dialogs);
    // The page passes the current wall in through the pointers and takes the new one from them.
    // Returning false is a cancel and leaves both numbers alone.
    window.calibration().SetVideoWallDialog([this](int* rows, int* cols) {
      ++wallDialogs;
      asked = {*rows, *cols};
      if (!answer) return false;
      *rows = answer->first;
      *cols = answer->second;
      return true;
    });
    // Both displays must be there before Build, so that the page lists them when it is first
    // shown.
    displays->Add(Monitor({0, 0, 1920, 1080}, "DP-1"));
    displays->Add(Monitor({1920, 0, 1280, 720}, "DP-2"));
    Build();
    window.ShowPage(kPageCalibration);
  }
  // Counts from 0, while ChooseDisplay takes the display's number from 1: ChooseDisplay(2) chooses
  // Entry(1).
  const DisplayEntry& Entry(int i) const {
    return *window.calibration().displays()->entries[static_cast<size_t>(i)];
  }
  // Double-clicks the middle of a display's tile on the map.
  void DoubleClickDisplay(int i) {
    const UiRect& t = Entry(i).tile;
    window.OnLButtonDblClk(t.x + t.w / 2, t.y + t.h / 2);
  }
  // The desktop changes to these monitors.
  void Change(const std::vector<MonitorInfo>& monitors) {
    // The list is replaced silently and announced once, so the page sees a single change and not
    // one per display.
    displays->monitors.clear();
    for (const MonitorInfo& m : monitors) displays->Add(m);
    displays->Changed();
  }

  ScriptedDialogs dialogs;
  int wallDialogs = 0;
  std::pair<int, int> asked;
  // Empty means that the user cancels the dialog.
  std::optional<std::pair<int, int>> answer;
};

TEST_F(DisplayChangeTest, DoubleClickSetsTheWallOnlyOnATile) {
  // Beside a display 1080 high, the one 720 high leaves a strip of bare map at the lower right
  // corner.
  const UiRect map = window.calibration().displayMap();
  // On the map below the smaller display, outside every tile.
  window.OnLButtonDblClk(map.x + map.w - 3, map.y + map.h - 3);
  window.OnLButtonDblClk(5, 5);  // off the map
  EXPECT_EQ(wallDialogs, 0);
  answer = {2, 3};
  DoubleClickDisplay(1);
  EXPECT_EQ(wallDialogs, 1);
  EXPECT_EQ(asked, (std::pair<int, int>{1, 1}));
  EXPECT_EQ(Entry(1).wallRows, 2);
  EXPECT_EQ(Entry(1).wallCols, 3);
  // 2 rows by 3 columns make 6 tiles; the other display keeps its single one.
  EXPECT_EQ(Entry(1).wallCount, 6);
  EXPECT_EQ(Entry(0).wallCount, 1);
  // Cancelled: nothing changes.
  answer.reset();
  DoubleClickDisplay(1);
  // The dialog opens with the wall set before, not with 1 by 1 again.
  EXPECT_EQ(asked, (std::pair<int, int>{2, 3}));
  EXPECT_EQ(Entry(1).wallCount, 6);
  // Only on the Calibration page.
  window.ShowPage(kPageGeneral);
  DoubleClickDisplay(0);
  // Still two, so the double click on the General page opened nothing.
  EXPECT_EQ(wallDialogs, 2);
}

TEST_F(DisplayChangeTest, AResolutionChangeKeepsTheWallAndTheChoiceAndWarnsNothing) {
  answer = {2, 2};
  DoubleClickDisplay(1);
  ASSERT_TRUE(window.calibration().ChooseDisplay(2));
  // The same two displays, the second larger and its name in other case.
  Change({Monitor({0, 0, 1920, 1080}, "DP-1"), Monitor({1920, 0, 2560, 1440}, "dp-2")});
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_FALSE(window.calibration().displayConfigChanged());
  ASSERT_EQ(window.calibration().displays()->count, 2);
  // The entry has the new size, yet keeps the wall and the choice made on the old one.
  EXPECT_EQ(Entry(1).monitor, (UiRect{1920, 0, 2560, 1440}));
  EXPECT_EQ(Entry(1).wallRows, 2);
  EXPECT_EQ(Entry(1).wallCols, 2);
  EXPECT_EQ(Entry(1).wallCount, 4);
  EXPECT_TRUE(Entry(1).selected);
  EXPECT_EQ(window.calibration().chosenDisplay(), &Entry(1));  // a display of the new list
  EXPECT_TRUE(window.calibration().widgets().identify->enabled);
  EXPECT_EQ(window.currentPage(), kPageCalibration);
}

TEST_F(DisplayChangeTest, RemovingADisplayWarnsAndTheNextCalibrateAsksAgain) {
  ASSERT_TRUE(window.calibration().ChooseDisplay(2));
  Change({Monitor({0, 0, 1920, 1080}, "DP-1")});
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, LoadLangText(342));
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::kWarning);
  // The flag outlasts the warning box and is used up by the next Calibrate.
  EXPECT_TRUE(window.calibration().displayConfigChanged());
  EXPECT_EQ(window.calibration().chosenDisplay(), nullptr);  // its display is gone
  EXPECT_FALSE(window.calibration().widgets().identify->enabled);
  // This click only shows the second message and clears the flag; calibration does not start.
  Click(*window.calibration().widgets().calibrate);
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[1].text, LoadLangText(343));
  EXPECT_FALSE(window.calibration().calibrating());
  EXPECT_FALSE(window.calibration().displayConfigChanged());
}

TEST(MonitorMatrix, TheProductOfRowsAndColumnsIsAtMost32) {
  // The title compared below is the English one.
  SetLangId(kLangEnglish);
  struct Case {
    const char* rows;
    const char* cols;
    bool accepted;
    uint32_t message;  // 0: none
  };
  // The limit itself is allowed: 4 x 8 = 32 passes and 5 x 7 = 35 is refused. A product of 0 is
  // below the limit and passes too.
  const std::vector<Case> cases = {
      {"4", "8", true, 0},
      {"5", "7", false, 137},
      {"0", "9", true, 0},  // no tile, but allowed
      {"", "3", false, 1},  // not a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rows) + "x" + c.cols);
    ScriptedDialogs dialogs;
    CMonitorMatrix dialog(dialogs);
    dialog.rows = 1;
    dialog.cols = 1;
    dialog.Load();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Video Wall Configuration"));
    EXPECT_EQ(dialog.rowsEdit()->text(), QStringLiteral("1"));
    // Two characters at most, so no entry can exceed 99.
    EXPECT_EQ(dialog.rowsEdit()->maxLength(), 2);
    dialog.rowsEdit()->setText(QString::fromLatin1(c.rows));
    dialog.colsEdit()->setText(QString::fromLatin1(c.cols));
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    // Must hold before boxes[0] is read. For the empty field only the number of boxes is checked,
    // not the text.
    ASSERT_EQ(dialogs.boxes.size(), c.message ? 1u : 0u);
    if (c.message == 137) {
      EXPECT_EQ(dialogs.boxes[0].text, LoadLangText(137));
      EXPECT_EQ(dialogs.boxes[0].caption, LoadLangText(289));
    }
    // The numbers reach rows and cols on acceptance, so a refused entry is not compared.
    if (c.accepted) {
      EXPECT_EQ(dialog.rows, QString::fromLatin1(c.rows).toInt());
      EXPECT_EQ(dialog.cols, QString::fromLatin1(c.cols).toInt());
    }
  }
}

}  // namespace
}  // namespace nuvix::test
