/*
 * Checks where the main window puts its widgets, which of them are enabled and visible, and what
 * it paints. The layout tests call LayoutMainWindow directly with a client size. The window tests
 * build a PanelMainWindow without a device and read its widgets and the pixels of
 * surfaces().compose. In the fixture the tab slide moves only when a test advances the timers,
 * which keeps it repeatable. Tests that compare images copy compose first, act, and then look at
 * the box around the changed pixels.
 */
#include "panel/ui/main_window.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "panel/core/lang_strings.h"
#include "panel/tests/ui/ui_test_support.h"
#include "panel/ui/tray_icon.h"

namespace nuvix {
namespace {

using test::DiffBox;
using test::Near;

TEST(MainLayout, At690x470) {
  const MainLayout l = LayoutMainWindow(690, 470);
  EXPECT_EQ(l.ok.x, 420);
  EXPECT_EQ(l.cancel.x, 510);
  EXPECT_EQ(l.apply.x, 600);
  EXPECT_EQ(l.switches[kSwitchPalm].Right(), 670);
  for (int i = 0; i < kPageCount; ++i)
    EXPECT_EQ(l.tabs[static_cast<size_t>(i)], (UiRect{9, 64 + 70 * i, 70, 60}));
  // The arrows are centred on the reset button, whose middle is (525, 315): the left one has 305 +
  // 10 = 315, the bottom one 515 + 10 = 525.
  EXPECT_EQ(l.arrows[kArrowReset], (UiRect{505, 295, 40, 40}));
  EXPECT_EQ(l.arrows[kArrowLeftOut], (UiRect{379, 305, 20, 20}));
  EXPECT_EQ(l.arrows[kArrowBottomIn], (UiRect{515, 379, 20, 20}));
  EXPECT_EQ(l.copyToClipboard, (UiRect{318, 388, 113, 24}));
  EXPECT_EQ(l.factoryReset, (UiRect{554, 388, 113, 24}));
  EXPECT_EQ(l.exclusionStart.x, 403);
}

// Each rectangle at 900 x 600 is the one at 690 x 470 moved and grown by multiples of the
// extra 210 x 130 pixels: (x, y, w, h) factors.
TEST(MainLayout, FollowsTheClientSize) {
  const MainLayout a = LayoutMainWindow(690, 470), b = LayoutMainWindow(900, 600);
  struct Case {
    const char* name;
    // A pointer to member lets one loop read the same rectangle from both layouts. With the
    // factors (1, 1, 0, 0) the x of apply goes from 600 to 810 and its size stays.
    UiRect MainLayout::*field;
    int fx, fy, fw, fh;
  };
  const Case cases[] = {
      {"titleBar", &MainLayout::titleBar, 0, 0, 1, 0},
      {"bottomBar", &MainLayout::bottomBar, 0, 1, 1, 0},
      {"tabColumn", &MainLayout::tabColumn, 0, 0, 0, 1},
      {"pageArea", &MainLayout::pageArea, 0, 0, 1, 1},
      {"pageInnerArea", &MainLayout::pageInnerArea, 0, 0, 1, 1},
      {"statusIcon", &MainLayout::statusIcon, 0, 1, 0, 0},
      {"statusText", &MainLayout::statusText, 0, 1, 1, 0},
      {"diagHeaderFrame", &MainLayout::diagHeaderFrame, 0, 0, 1, 0},
      {"diagBodyFrame", &MainLayout::diagBodyFrame, 0, 0, 1, 1},
      {"ok", &MainLayout::ok, 1, 1, 0, 0},
      {"cancel", &MainLayout::cancel, 1, 1, 0, 0},
      {"apply", &MainLayout::apply, 1, 1, 0, 0},
      {"identify", &MainLayout::identify, 1, 1, 0, 0},
      {"shortcutIcons", &MainLayout::shortcutIcons, 1, 1, 0, 0},
      {"tuioAddress", &MainLayout::tuioAddress, 0, 0, 0, 0},
      {"modifyProtocols", &MainLayout::modifyProtocols, 0, 0, 0, 0},
      {"chooseTouchRect", &MainLayout::chooseTouchRect, 0, 0, 0, 0},
      {"ktsPath", &MainLayout::ktsPath, 0, 0, 1, 0},
      {"ktsBrowse", &MainLayout::ktsBrowse, 1, 0, 0, 0},
      {"configClear", &MainLayout::configClear, 1, 0, 0, 0},
      {"firmwareUpdate", &MainLayout::firmwareUpdate, 1, 0, 0, 0},
      {"configExport", &MainLayout::configExport, 1, 0, 0, 0},
      {"openServices", &MainLayout::openServices, 0, 0, 0, 0},
      {"recordSaveAs", &MainLayout::recordSaveAs, 1, 0, 0, 0},
      {"statusBox", &MainLayout::statusBox, 0, 0, 1, 1},
      {"exclusionCanvas", &MainLayout::exclusionCanvas, 0, 0, 1, 1},
      {"aboutText", &MainLayout::aboutText, 0, 0, 1, 1},
      {"logo", &MainLayout::logo, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const UiRect& r = a.*c.field;
    EXPECT_EQ(b.*c.field, (UiRect{r.x + 210 * c.fx, r.y + 130 * c.fy, r.w + 210 * c.fw, r.h + 130 * c.fh}))
        << c.name;
  }
  // Moves by half the extra width, 210 / 2 = 105, which the whole factors of the table cannot
  // express.
  EXPECT_EQ(b.exclusionStart, (UiRect{a.exclusionStart.x + 105, a.exclusionStart.y + 130, 80, 24}));
  // Three columns start at x 318 with 5 pixels between them. At width 900 each is 550 / 3 = 183
  // wide after integer division, which puts the second at 318 + 183 + 5 = 506. At 690 they are 113
  // wide.
  EXPECT_EQ(b.restartDevice, (UiRect{318 + 188, 518, 183, 24}));  // b = (W - 350) / 3
  EXPECT_EQ(a.switches, b.switches);
  EXPECT_EQ(a.tabs, b.tabs);
  EXPECT_EQ(a.subTabs, b.subTabs);
  EXPECT_EQ(a.arrows, b.arrows);
}

// Builds the English window at 690 x 470. The window owns the timers, and the pointer kept here is
// only borrowed, so it is valid just as long as the window keeps them.
struct MainWindowTest : ::testing::Test {
  void SetUp() override {
    SetLangId(kLangEnglish);
    auto manual = std::make_unique<ManualPanelTimers>();
    // Has to come before the move, which leaves manual empty.
    timers = manual.get();
    window.SetTimers(std::move(manual));
    window.BuildUi(690, 470);
  }
  // Colours as ARGB, not premultiplied.
  QRgb Pixel(int x, int y) const { return window.surfaces().compose.pixelColor(x, y).rgba(); }
  PanelMainWindow window;
  ManualPanelTimers* timers = nullptr;
};

// Enabled and visible are separate states: calibrate is enabled from the start but hidden, because
// its page is not the current one.
TEST_F(MainWindowTest, FirstStates) {
  WindowWidgets& w = window.widgets();
  CalibrationWidgets& cw = window.calibration().widgets();
  DiagnosisWidgets& dw = window.diagnosis().widgets();
  EXPECT_TRUE(w.tabs[kPageGeneral]->enabled);
  EXPECT_FALSE(w.tabs[kPageCalibration]->enabled);
  EXPECT_FALSE(w.tabs[kPageAdvanced]->enabled);
  EXPECT_TRUE(w.tabs[kPageDiagnosis]->enabled);
  EXPECT_TRUE(w.tabs[kPageAbout]->enabled);
  for (auto& s : w.switches) {
    EXPECT_EQ(s->state, kButtonDisabled);
    EXPECT_EQ(s->imageNormal, s->offNormal);
  }
  EXPECT_TRUE(w.ok->enabled);
  EXPECT_FALSE(w.apply->enabled);
  EXPECT_EQ(w.ok->textColour, 0xFE000000u);
  EXPECT_EQ(w.ok->borderColour, 0xFEFFFFFFu);
  EXPECT_EQ(w.ok->rect, window.layout().ok);
  // Sub-page 2 is the only one that can be chosen without a device, and it is also the current
  // one.
  for (size_t k = 0; k < kDiagnosisSubPages; ++k) EXPECT_EQ(dw.subTabs[k]->enabled, k == 2) << k;
  EXPECT_EQ(dw.subTabs[0]->fillColour, 0x32000000u);
  EXPECT_EQ(dw.subTabs[2]->fillColour, 0x00000000u);
  EXPECT_EQ(window.currentSubPage(), 2);
  EXPECT_FALSE(cw.identify->enabled);
  EXPECT_TRUE(cw.calibrate->enabled);
  EXPECT_TRUE(dw.ktsBrowse->enabled);
  EXPECT_FALSE(dw.firmwareUpdate->enabled);
  EXPECT_FALSE(dw.recordStart->enabled);
  EXPECT_FALSE(dw.exclusionStart->enabled);
  EXPECT_FALSE(dw.statusBox->visible);
  EXPECT_FALSE(cw.calibrate->visible);
  EXPECT_FALSE(dw.subTabs[0]->visible);
  EXPECT_TRUE(w.tabs[0]->visible);
  EXPECT_EQ(window.currentPage(), kPageGeneral);
  EXPECT_FALSE(window.statusIcon(2).isNull());
}

// The window gets a FakeMeasurer, so the sizes do not depend on the fonts installed on the
// machine. A group shares the size its tightest text needs, so one long caption shrinks its
// neighbours too.
TEST(MainWindowFonts, GroupsShareOneSize) {
  PanelMainWindow window(std::make_unique<test::FakeMeasurer>());
  window.BuildUi(690, 470);
  WindowWidgets& w = window.widgets();
  CalibrationWidgets& cw = window.calibration().widgets();
  DiagnosisWidgets& dw = window.diagnosis().widgets();
  // "Calibration" fits its tab's text rectangle at 11 px, the smallest of the five.
  for (auto& tab : w.tabs) EXPECT_EQ(tab->fontSize, 11);
  // The bottom bar fits 16 px, its maximum, so it is left as built.
  for (CPngButton* b : {w.ok.get(), w.cancel.get(), w.apply.get()}) EXPECT_EQ(b->fontSize, 16);
  for (CPngButton* b : {cw.identify.get(), cw.refresh.get(), cw.calibrate.get(), cw.shortcutIcons.get()})
    EXPECT_EQ(b->fontSize, cw.identify->fontSize);
  EXPECT_LE(cw.identify->fontSize, 14);
  EXPECT_LE(window.advanced().widgets().chooseTouchRect->fontSize, 12);
  const int subTabSize = dw.subTabs[0]->fontSize;
  for (auto& t : dw.subTabs) EXPECT_EQ(t->fontSize, subTabSize);
  EXPECT_LE(subTabSize, 14);
  for (CPngButton* b :
       {dw.openDeviceManager.get(), dw.openServices.get(), dw.recordSaveAs.get(), dw.factoryReset.get()})
    EXPECT_LE(b->fontSize, subTabSize);
}

TEST_F(MainWindowTest, BackgroundPixels) {
  const int H = 470;
  EXPECT_EQ(Pixel(300, H - 20), 0xFEDEDEDEu);  // offline bottom bar
  EXPECT_EQ(Pixel(3, 200), 0xFE34373Cu);       // tab column
  EXPECT_EQ(Pixel(400, 250), 0xFE575757u);     // page area
  // The frame of the General tab starts at 62 + 70 * 0, which is 2 pixels above the tab itself.
  // The line at that height runs on over the page, hence the same colour at x 685.
  EXPECT_EQ(Pixel(300, 62), 0xFFC8D9F1u);      // indicator outline
  EXPECT_EQ(Pixel(685, 62), 0xFFC8D9F1u);
  // Title gradient: 0xD7 at the top down to 0xC0 at the bottom of the bar.
  EXPECT_TRUE(Near(Pixel(280, 1), 0xFED7D7D7, 1)) << std::hex << Pixel(280, 1);
  EXPECT_TRUE(Near(Pixel(280, 59), 0xFEC0C0C0, 1)) << std::hex << Pixel(280, 59);
  // Both ends of the gradient are grey, so the red channel alone can stand for brightness. No row
  // may be brighter than the one above it.
  for (int y = 2; y < 60; ++y) EXPECT_LE(qRed(Pixel(280, y)), qRed(Pixel(280, y - 1)));
  // Switching the base surface updates compose by itself; no PaintPage call is needed.
  window.SelectBaseSurface(true);
  EXPECT_EQ(Pixel(300, H - 20), 0xFEFFFFFFu);
  window.SelectBaseSurface(false);
  EXPECT_EQ(Pixel(300, H - 20), 0xFEDEDEDEu);
}

TEST_F(MainWindowTest, IndicatorFollowsTheTab) {
  window.ShowPage(kPageAbout);
  // The frame is as high as the tab pitch, so its bottom line lies at y0 + 70. At x 80, where the
  // tab column meets the page, the line is missing beside the current tab but present further up,
  // at y 100.
  const int y0 = 62 + 70 * kPageAbout;
  EXPECT_EQ(Pixel(40, y0), 0xFFC8D9F1u);
  EXPECT_EQ(Pixel(40, y0 + 70), 0xFFC8D9F1u);
  EXPECT_EQ(Pixel(7, y0 + 30), 0xFFC8D9F1u);
  EXPECT_NE(Pixel(80, y0 + 30), 0xFFC8D9F1u);  // open towards the page
  EXPECT_EQ(Pixel(80, 100), 0xFFC8D9F1u);
  EXPECT_NE(Pixel(40, 62 + 70), 0xFFC8D9F1u);  // the General tab is no longer framed
}

TEST_F(MainWindowTest, DropListOpenAndCloseLeavesThePage) {
  window.ShowPage(kPageDiagnosis);
  CPngDropList& list = *window.widgets().deviceList;
  std::array<uint8_t, kDropListNameBytes> name{'F', 'R', 'A', 'M', 'E'};
  for (uint32_t i = 0; i < 9; ++i) list.AddItem(i + 1, name, i == 0);
  // Copied after the entries are in, so that only opening and closing the list lies between the
  // two images.
  const QImage before = window.surfaces().compose.copy();
  list.Open();
  EXPECT_NE(window.surfaces().compose, before);
  list.Close();
  // An empty box means no pixel differs: closing puts back the part of the page that the open list
  // had covered.
  EXPECT_EQ(DiffBox(window.surfaces().compose, before), UiRect{});
}

TEST_F(MainWindowTest, ButtonRepaintStaysInsideItsRectangle) {
  const QImage before = window.surfaces().compose.copy();
  CPngButton& ok = *window.widgets().ok;
  ok.SetState(kButtonHover);
  const UiRect diff = DiffBox(window.surfaces().compose, before);
  // With no changed pixel the containment check below would pass without proving anything. That
  // check works because the intersection equals the difference only if the changed box lies wholly
  // within the button.
  ASSERT_GT(diff.w, 0);
  UiRect inside;
  IntersectRect(&inside, diff, ok.rect);
  EXPECT_EQ(inside, diff);
}

TEST_F(MainWindowTest, HiddenButtonKeepsItsImageUntilThePageIsRepainted) {
  window.ShowPage(kPageCalibration);
  CPngButton& refresh = *window.calibration().widgets().refresh;
  ASSERT_TRUE(refresh.visible);
  const QImage background = window.surfaces().baseInUse->copy();
  const QImage shown = window.surfaces().compose.copy();
  ASSERT_NE(DiffBox(shown, background).w, 0);
  refresh.visible = false;
  // Repainting a hidden button neither draws nor erases it. Code that hides a widget must repaint
  // the page as well, or the old picture stays in compose.
  window.RepaintButton(refresh);
  EXPECT_EQ(window.surfaces().compose, shown);
  window.PaintPage(kPageCalibration);
  const QImage after = window.surfaces().compose;
  EXPECT_EQ(after.copy(refresh.rect.x, refresh.rect.y, refresh.rect.w, refresh.rect.h),
            background.copy(refresh.rect.x, refresh.rect.y, refresh.rect.w, refresh.rect.h));
}

TEST_F(MainWindowTest, ClickingATabShowsItsPage) {
  const UiRect tab = window.layout().tabs[kPageDiagnosis];
  window.OnLButtonDown(tab.x + 30, tab.y + 30);
  window.OnLButtonUp(tab.x + 30, tab.y + 30);
  // The page changes only when the indicator has arrived; without this step the window would still
  // show General.
  timers->Advance(1000);  // the tab indicator slides there first
  EXPECT_EQ(window.currentPage(), kPageDiagnosis);
  EXPECT_TRUE(window.diagnosis().widgets().subTabs[0]->visible);
  EXPECT_TRUE(window.diagnosis().widgets().openDeviceManager->visible);
  // Sub-page 2 is current, so a button of sub-page 0 such as ktsBrowse remains hidden although the
  // Diagnosis page is open.
  EXPECT_FALSE(window.diagnosis().widgets().ktsBrowse->visible);
  // A disabled tab takes the click and changes nothing.
  const UiRect advanced = window.layout().tabs[kPageAdvanced];
  window.OnLButtonDown(advanced.x + 30, advanced.y + 30);
  window.OnLButtonUp(advanced.x + 30, advanced.y + 30);
  EXPECT_EQ(window.currentPage(), kPageDiagnosis);
}

TEST_F(MainWindowTest, WiderWindowMovesTheWidgets) {
  // Builds the fixture's window a second time, at another size. The palm switch stays put, while
  // the status box grows by the full 210 x 130, from 348 x 244 to 558 x 374.
  window.BuildUi(900, 600);
  WindowWidgets& w = window.widgets();
  EXPECT_EQ(w.apply->rect, (UiRect{810, 567, 80, 26}));
  EXPECT_EQ(w.switches[kSwitchPalm]->rect, (UiRect{620, 10, 50, 50}));
  EXPECT_EQ(window.diagnosis().widgets().statusBox->rect(), (UiRect{319, 138, 558, 374}));
  EXPECT_EQ(window.surfaces().compose.size(), QSize(900, 600));
  EXPECT_EQ(window.surfaces().compose.pixelColor(300, 580).rgba(), 0xFEDEDEDEu);
}

TEST(TrayIcon, IconAndTip) {
  SetLangId(kLangEnglish);
  // Keeps the icon and tip it is given, so both can be read back.
  NullTrayIcon tray;
  EXPECT_TRUE(AddTrayIcon(tray));
  EXPECT_EQ(tray.icon.size(), QSize(16, 16));
  EXPECT_EQ(tray.tip, u"Open Control Panel");
}

}  // namespace
}  // namespace nuvix
