// Keys, the close request, Cancel, hiding and showing, dragging, tooltips.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "panel/tests/ui/panel_fixture.h"
#include "panel/ui/panel_window_view.h"

namespace nuvix::test {
namespace {

struct SessionTest : PanelFixture {
  void SetUp() override {
    PanelFixture::SetUp();
    window.SetCloseHandler([this] { ++closes; });
    Build();
  }
  int closes = 0;
};

TEST_F(SessionTest, EscF4AndTheCloseRequestHideExitQuits) {
  for (int key : {kKeyEsc, kKeyF4}) {
    window.ShowPanel();
    ASSERT_FALSE(window.hidden());
    EXPECT_TRUE(window.OnKeyDown(key));
    EXPECT_TRUE(window.hidden());
  }
  EXPECT_FALSE(window.OnKeyDown('A'));
  window.ShowPanel();
  window.OnCloseRequest();
  EXPECT_TRUE(window.hidden());
  EXPECT_EQ(closes, 0);
  window.Cancel();
  EXPECT_EQ(closes, 1);
}

// Once the program ends, a close of the window (Qt closes every window as the application
// quits) goes through instead of hiding to the tray.
TEST_F(SessionTest, WhileEndingACloseIsNotAHide) {
  PanelWindowView view(window);
  view.show();
  EXPECT_FALSE(view.close());  // hidden to the tray instead
  EXPECT_TRUE(window.hidden());
  window.ShowPanel();
  view.show();
  EXPECT_FALSE(window.quitting());
  window.Cancel();
  EXPECT_TRUE(window.quitting());
  EXPECT_TRUE(view.close());
  EXPECT_FALSE(window.hidden());
  EXPECT_EQ(closes, 1);
}

// Without a tray every way of hiding ends the panel, as Exit does (the modal child and a
// recording go with it).
TEST_F(SessionTest, WithoutATrayClosingEndsThePanel) {
  window.SetNoTray(true);
  int expected = 0;
  for (int key : {kKeyEsc, kKeyF4}) {
    window.ShowPanel();
    EXPECT_TRUE(window.OnKeyDown(key));
    EXPECT_EQ(closes, ++expected);
  }
  window.OnCloseRequest();
  EXPECT_EQ(closes, ++expected);
  for (const CPngButton* b : {window.widgets().ok.get(), window.widgets().cancel.get()}) {
    window.ShowPanel();
    Click(*b);
    EXPECT_EQ(closes, ++expected);
  }
  // With a tray the same steps hide.
  window.SetNoTray(false);
  window.ShowPanel();
  window.OnKeyDown(kKeyEsc);
  window.OnCloseRequest();
  EXPECT_TRUE(window.hidden());
  EXPECT_EQ(closes, expected);
}

// The tray menu's "Launch on startup" and "Exit" on the title bar's right-click menu.
TEST_F(SessionTest, WithoutATrayTheTitleBarOffersAutostartAndExit) {
  PanelWindowView view(window);
  EXPECT_EQ(view.TitleMenuAt(QPoint(100, 30)), nullptr);  // none set: the tray has them
  bool autostart = false;
  int toggles = 0, exits = 0;
  view.SetTitleMenu({{}, [&] { return autostart; }, [&] { ++toggles; }, [&] { ++exits; }});
  EXPECT_EQ(view.TitleMenuAt(QPoint(100, 200)), nullptr);  // the page, not the title bar
  for (bool on : {false, true}) {
    autostart = on;
    std::unique_ptr<QMenu> menu = view.TitleMenuAt(QPoint(100, 30));
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text().toStdU16String(), LoadLangText(199));
    EXPECT_EQ(actions[0]->isChecked(), on);
    EXPECT_EQ(actions[1]->text().toStdU16String(), LoadLangText(200));
    actions[0]->trigger();
    actions[1]->trigger();
  }
  EXPECT_EQ(toggles, 2);
  EXPECT_EQ(exits, 2);
}

// Esc then goes to the calibration window (calibration_hooks_test.cpp), not to the tray.
TEST_F(SessionTest, EscWhileCalibratingDoesNotHide) {
  window.calibration().SetCalibrating(true);
  EXPECT_TRUE(window.OnKeyDown(kKeyEsc));
  EXPECT_FALSE(window.hidden());
}

TEST_F(SessionTest, HideAndShowTellTheServiceWhetherToSendFrames) {
  window.HideToTray();
  EXPECT_EQ(client.clientInfo().receiveTouchFrames, 0);
  EXPECT_EQ(client.clientInfo().name[0], u'O');
  window.ShowPanel();
  EXPECT_EQ(client.clientInfo().receiveTouchFrames, 1);
  // While calibrating, a show only brings the window forward.
  window.HideToTray();
  window.calibration().SetCalibrating(true);
  window.ShowPanel();
  EXPECT_TRUE(window.hidden());
  EXPECT_EQ(client.clientInfo().receiveTouchFrames, 0);
}

TEST_F(SessionTest, DragMovesAPressOnAWidgetNever) {
  std::vector<std::pair<int, int>> moves;
  window.SetMoveHandler([&](int dx, int dy) { moves.push_back({dx, dy}); });
  // Below the tab column, on the page background: no widget there.
  const UiRect& tab = window.widgets().tabs[kPageGeneral]->rect;
  const UiRect& ok = window.widgets().ok->rect;
  window.OnLButtonDown(tab.x + tab.w / 2, window.layout().H - 5, {100, 100});
  ASSERT_TRUE(window.dragging());
  window.OnScreenMouseMove(110, 95);
  window.OnLButtonUp(0, 0);
  EXPECT_FALSE(window.dragging());
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{10, -5}}));
  window.OnLButtonDown(ok.x + ok.w / 2, ok.y + ok.h / 2, {100, 100});
  EXPECT_FALSE(window.dragging());
  window.OnScreenMouseMove(150, 150);
  EXPECT_EQ(moves.size(), 1u);
}

TEST_F(SessionTest, TooltipsFollowTheDeviceAreaControls) {
  std::vector<std::u16string> shown;
  window.SetTooltipHandler([&](const std::u16string& text) { shown.push_back(text); });
  auto centre = [&](int control) {
    const UiRect& r = window.widgets().switches[static_cast<size_t>(control)]->rect;
    return QPoint(r.x + r.w / 2, r.y + r.h / 2);
  };
  auto corner = [&](int control) {
    const UiRect& r = window.widgets().switches[static_cast<size_t>(control)]->rect;
    return QPoint(r.x + 1, r.y + 1);
  };
  const UiRect& tab = window.widgets().tabs[kPageGeneral]->rect;
  const QPoint none(tab.x + tab.w / 2, window.layout().H - 5);
  EXPECT_EQ(window.tooltipControl(), -1);
  struct Move {
    QPoint at;
    int control;
    const char16_t* text;
    size_t sets;  // texts handed to the tooltip so far
  };
  const Move moves[] = {
      {none, -1, u"", 0},  // over none from none: nothing to change
      {centre(kSwitchMaxPoints), kSwitchMaxPoints, u"Maximum touch points", 1},
      {corner(kSwitchMaxPoints), kSwitchMaxPoints, u"Maximum touch points", 1},  // same control
      {centre(kSwitchDevice), kSwitchDevice, u"Device on/off", 2},
      {centre(kSwitchHid), kSwitchHid, u"HID protocol", 3},
      {centre(kSwitchMouse), kSwitchMouse, u"Mouse protocol", 4},
      {centre(kSwitchTuio), kSwitchTuio, u"TUIO protocol", 5},
      {centre(kSwitchFlash), kSwitchFlash, u"FLASH protocol", 6},
      {corner(kSwitchFlash), kSwitchFlash, u"FLASH protocol", 6},
      {centre(kSwitchPalm), kSwitchPalm, u"Palm recognition", 7},
      {none, -1, u"", 8},
      {none, -1, u"", 8},
      {centre(kSwitchPalm), kSwitchPalm, u"Palm recognition", 9},  // back after none: set again
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.at.x() * 1000 + m.at.y());
    window.OnMouseMove(m.at.x(), m.at.y());
    EXPECT_EQ(window.tooltipControl(), m.control);
    EXPECT_EQ(window.tooltipText(), m.text);
    ASSERT_EQ(shown.size(), m.sets);
    if (!shown.empty()) {
      EXPECT_EQ(shown.back(), m.text);
    }
  }
}

TEST_F(SessionTest, TooltipTextIsReadInTheLanguageOfTheMoment) {
  window.OnMouseMove(0, 0);
  SetLangId(kLangRussian);
  const UiRect& r = window.widgets().switches[kSwitchPalm]->rect;
  window.OnMouseMove(r.x + 1, r.y + 1);
  SetLangId(kLangEnglish);
  EXPECT_EQ(window.tooltipText(), u"Распознавание ладони");
}

}  // namespace
}  // namespace nuvix::test
