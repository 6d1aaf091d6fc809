// Keys, the close request, Cancel, hiding and showing, dragging.
#include <gtest/gtest.h>

#include "panel/tests/ui/panel_fixture.h"

namespace nuvix::test {
namespace {

struct SessionTest : PanelFixture {
  void SetUp() override {
    PanelFixture::SetUp();
    window.SetCloseHandler([this] { ++closes; });
    window.hooks().calibrationKey = [this](int key) { calibrationKeys.push_back(key); };
    window.hooks().finishRecord = [this](uint32_t id) { finished.push_back(id); };
    Build();
  }
  int closes = 0;
  std::vector<int> calibrationKeys;
  std::vector<uint32_t> finished;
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
  window.SetRecordDevice(9);
  window.Cancel();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(finished, std::vector<uint32_t>{9});
}

TEST_F(SessionTest, EscWhileCalibratingReachesTheCalibration) {
  window.SetCalibrating(true);
  EXPECT_TRUE(window.OnKeyDown(kKeyEsc));
  EXPECT_EQ(calibrationKeys, std::vector<int>{kKeyEsc});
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
  window.SetCalibrating(true);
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

}  // namespace
}  // namespace nuvix::test
