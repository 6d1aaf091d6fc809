// The calibration run without windows: tiles, touch intake, targets, the finish, the
// pointer, as tables over a hand-driven clock.
#include "panel/core/calibration_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvix {
namespace {

constexpr uint32_t kDeviceA = 7, kDeviceB = 9;
// Equal to the full scale of a calibration entry, so raw device units and entry units are the same
// and can be compared directly.
constexpr uint16_t kRange = 0x7FFF;

// Records what the run asks of its windows; closing hands the run's end back.
struct RecordingView final : CalibrationView {
  // Holds a reference to the run, so the fixture must declare the run before the view.
  explicit RecordingView(CalibrationRun& r) : run(r) {}
  void StartTileWindow(const CalScreenRect& rect) override { starts.push_back(rect); }
  // A move carries no size, so the recorded width and height are 0.
  void MoveTargetWindow(int32_t x, int32_t y) override { moves.push_back({x, y, 0, 0}); }
  void RedrawDirty() override { ++redraws; }
  void StatusChanged() override { ++statusPaints; }
  // The run asks for its windows to be closed, and the view answers with Close, whose result is
  // the finish code the tests check.
  void CloseWindows() override { finish = run.Close(); }
  void SetCursorShape(CalCursor shape) override { cursor = shape; }
  CalibrationRun& run;
  std::vector<CalScreenRect> starts, moves;
  // A finish of -1 means the windows have not been closed; tests that loop over cases set it back
  // before each one.
  int redraws = 0, statusPaints = 0, finish = -1;
  CalCursor cursor = CalCursor::kArrow;
};

struct CalibrationRunTest : ::testing::Test {
  // The assertion leaves just this helper, not the calling test; the run is then not begun and the
  // test's later checks fail.
  void Begin(const std::vector<CalDisplay>& displays) {
    ASSERT_TRUE(run.BuildTiles(displays));
    run.Begin();
  }
  // The clock moves first and the run gets the new time. Tests that need a long wait add to now
  // directly and then tick once.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) run.Tick(now += kCalTickMs);
  }
  // Sends one frame with a single finger down. The frame points at the fixture's member, so the
  // point stays valid after this call returns.
  void Down(uint32_t device, int16_t x, int16_t y, uint8_t touchId = 1) {
    point = TouchPointInfo{};
    point.touchId = touchId;
    point.state = 1;
    point.xRange = point.yRange = kRange;
    point.rawX = x;
    point.rawY = y;
    run.OnTouchFrame(TouchPointFrame{device, 1, &point});
  }
  // A frame with no points means that the device has no finger down.
  void Lift(uint32_t device) { run.OnTouchFrame(TouchPointFrame{device, 0, nullptr}); }
  // Holds a finger at (x, y) of that device until the current target is taken, then lifts.
  // The ticks it took.
  int Press(uint32_t device, int16_t x, int16_t y) {
    // Both numbers are watched because the fourth target leads to the next tile, where the target
    // index starts again. The limit of 200 ticks turns a target that is never taken into a failed
    // check, not an endless loop.
    const int tile = run.currentTile(), target = run.targetIndex();
    int ticks = 0;
    while (run.currentTile() == tile && run.targetIndex() == target && ticks < 200) {
      Down(device, x, y);
      Tick();
      ++ticks;
    }
    Lift(device);
    return ticks;
  }
  // The four targets of the current tile by one device, at device points of a frame that
  // maps the virtual desktop 1:4 (x * 4, y * 4 relative to the tile's display).
  void CalibrateTile(uint32_t device) {
    // A copy, since taking the fourth target moves the run on to another tile. In an 800 x 600
    // window at the origin the last target is at (600, 450), so the device point is (2400, 1800).
    const CalScreenRect w = run.windowRect();
    for (int k = 0; k < 4; ++k) {
      const CalTarget& t = run.targets()[static_cast<size_t>(k)];
      Press(device, static_cast<int16_t>((w.x + t.x) * 4), static_cast<int16_t>((w.y + t.y) * 4));
    }
  }

  CalibrationRun run;
  RecordingView view{run};
  uint32_t now = 1000;
  TouchPointInfo point{};
  // The run reports to its view from the start, so the view is attached before any test body.
  void SetUp() override { run.SetView(&view); }
};

TEST_F(CalibrationRunTest, TilesFollowDisplaysAndWalls) {
  // The wall has 2 rows and 3 columns: 1920 / 3 = 640 wide and 1080 / 2 = 540 high. A left-out
  // display still keeps its place in the numbering, so the one after it has display index 1.
  struct Case {
    const char* name;
    std::vector<CalDisplay> displays;
    std::vector<CalTile> tiles;  // display index, index within, rotation, rect, monitor
  };
  const CalScreenRect wall{0, 0, 1920, 1080}, left{-1280, 0, 1280, 1024};
  const std::vector<Case> cases = {
      {"2 x 3 wall, row by row",
       {{wall, 0, 2, 3}},
       {{0, 0, 0, {0, 0, 640, 540}, wall},
        {0, 1, 0, {640, 0, 640, 540}, wall},
        {0, 2, 0, {1280, 0, 640, 540}, wall},
        {0, 3, 0, {0, 540, 640, 540}, wall},
        {0, 4, 0, {640, 540, 640, 540}, wall},
        {0, 5, 0, {1280, 540, 640, 540}, wall}}},
      {"two displays", {{wall, 0, 1, 1}, {left, 90, 1, 1}}, {{0, 0, 0, wall, wall}, {1, 0, 90, left, left}}},
      {"a display of no rows is left out", {{wall, 0, 0, 3}, {left, 0, 1, 1}}, {{1, 0, 0, left, left}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same run is used for each case, so building also has to replace the tiles of the case
    // before.
    ASSERT_TRUE(run.BuildTiles(c.displays));
    ASSERT_EQ(run.tiles().size(), c.tiles.size());
    for (size_t i = 0; i < c.tiles.size(); ++i) {
      const CalTile& got = run.tiles()[i];
      EXPECT_EQ(got.displayIndex, c.tiles[i].displayIndex) << i;
      EXPECT_EQ(got.indexInDisplay, c.tiles[i].indexInDisplay) << i;
      EXPECT_EQ(got.rotation, c.tiles[i].rotation) << i;
      EXPECT_EQ(got.rect, c.tiles[i].rect) << i;
      EXPECT_EQ(got.monitor, c.tiles[i].monitor) << i;
      // Status is looked up through the tile's own index. Building alone, without Begin, already
      // marks the first tile as the current one.
      EXPECT_EQ(run.statuses()[got.status].state, i == 0 ? kTileInCalibration : kTileToBeCalibrated);
    }
  }
  // With no displays, or with none that has both rows and columns, there is no tile to calibrate
  // and building fails.
  EXPECT_FALSE(run.BuildTiles({}));
  EXPECT_FALSE(run.BuildTiles({{wall, 0, 2, 0}}));
}

TEST_F(CalibrationRunTest, EntriesCarryTileIdentityAndDisplayRectangle) {
  struct Case {
    const char* name;
    std::vector<CalDisplay> displays;
    // TouchRectId counts tiles within a display and starts at 0 again on the next one, while
    // MonitorId counts displays. The wall therefore varies the first number and two displays vary
    // the second.
    std::vector<std::pair<int, int>> ids;  // TouchRectId, MonitorId per entry in order
  };
  const CalScreenRect a{0, 0, 1920, 1080}, b{1920, 0, 1280, 1024};
  const std::vector<Case> cases = {
      {"2 x 3 wall", {{a, 0, 2, 3}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
      {"two displays", {{a, 0, 1, 1}, {b, 180, 1, 1}}, {{0, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.finish = -1;
    Begin(c.displays);
    // A copy, so that the expected rectangles are those from before calibration.
    const std::vector<CalTile> tiles = run.tiles();
    for (size_t i = 0; i < tiles.size(); ++i) CalibrateTile(kDeviceA);
    EXPECT_EQ(run.finishState(), kCalDone);
    // The last target sets the finish state, but the windows stay open. This tick brings up the
    // closing message, the clock then jumps past its display time, and the next tick closes the
    // windows.
    Tick();
    now += kCalFinishShowMs + 1;
    Tick();
    ASSERT_EQ(view.finish, kCalDone);
    // One device calibrated every tile, so there is a single result holding all the entries.
    ASSERT_EQ(run.results().size(), 1u);
    const DeviceCalibrationConfig& config = run.results().front().config;
    EXPECT_EQ(config.deviceId, kDeviceA);
    ASSERT_EQ(config.count, c.ids.size());
    for (size_t i = 0; i < c.ids.size(); ++i) {
      const CalibrationEntry& e = config.entries[i];
      const CalTile& tile = tiles[i];
      EXPECT_EQ(e.touchRectId, c.ids[i].first) << i;
      EXPECT_EQ(e.monitorId, c.ids[i].second) << i;
      // Rotation is stored in quarter turns: 180 degrees becomes 2.
      EXPECT_EQ(e.monitorRotate, tile.rotation / 90) << i;
      EXPECT_EQ((CalScreenRect{e.monitorVirtualX, e.monitorVirtualY, e.monitorVirtualWidth,
                               e.monitorVirtualHeight}),
                tile.monitor)
          << i;
      EXPECT_EQ((CalScreenRect{e.virtualCoordinateX, e.virtualCoordinateY, e.virtualCoordinateWidth,
                               e.virtualCoordinateHeight}),
                tile.rect)
          << i;
      // The frame maps 1:4, so the tile's centre sits at four times its screen centre.
      EXPECT_NEAR(e.touchCoordinateX, (tile.rect.x + tile.rect.w / 2) * 4, 8) << i;
      // For the second display the centre is (1920 + 640, 512) on the desktop, so about (10240,
      // 2048) on the frame. The margin of 8 covers rounding in the points and the mapping.
      EXPECT_NEAR(e.touchCoordinateY, (tile.rect.y + tile.rect.h / 2) * 4, 8) << i;
      EXPECT_EQ(run.statuses()[tile.status].state, kTileCalibrated);
    }
  }
}

TEST_F(CalibrationRunTest, HeldPressIsAcceptedAfter31TicksAndALiftGrowsItBack) {
  Begin({{{0, 0, 800, 600}, 0, 1, 1}});
  // A reference, so the later checks read the target's state as it changes.
  const CalTarget& t = run.targets()[0];
  // Lifted after ten ticks: nothing recorded, the target grows back 3 px a tick.
  for (int i = 0; i < 10; ++i) {
    // The frame is repeated before each tick, as a device with a held finger would send it.
    Down(kDeviceA, 1000, 1000);
    Tick();
  }
  const int shrunk = t.radius;
  EXPECT_EQ(t.state, kTargetPressed);
  // Ten ticks shrink the target nine times, since the first tick animates before it sees the
  // press: 180 - 36 = 144.
  EXPECT_EQ(shrunk, 180 - 4 * 9);
  Lift(kDeviceA);
  Tick();  // still shrinks once: the animation runs before the lift is seen
  EXPECT_EQ(t.state, kTargetWaiting);
  EXPECT_EQ(t.radius, shrunk - 4);
  Tick(2);
  // The lift tick leaves 140, and two ticks of growth make 146.
  EXPECT_EQ(t.radius, shrunk - 4 + 2 * 3);
  EXPECT_TRUE(run.results().empty());
  EXPECT_EQ(run.targetIndex(), 0);
  // Thirty ticks could add 90 and reach 236, so this also shows that growth stops at the full
  // radius of 180.
  Tick(30);
  EXPECT_EQ(t.radius, 180);
  // From full size a held press is taken on the 31st tick.
  EXPECT_EQ(Press(kDeviceA, 1000, 1000), 31);
  EXPECT_EQ(run.targetIndex(), 1);
  ASSERT_EQ(run.results().size(), 1u);
  // The touched point goes into the slot of the target it was taken for, here the first.
  EXPECT_EQ(run.results().front().work.rawX[0], 1000);
}

TEST_F(CalibrationRunTest, AFingerKeptDownDoesNotMoveTheNextTarget) {
  Begin({{{0, 0, 800, 600}, 0, 1, 1}});
  // Written out instead of using Press, which would lift the finger at the end and remove the case
  // being tested.
  for (int i = 0; i < 31; ++i) {
    Down(kDeviceA, 1000, 1000);
    Tick();
  }
  ASSERT_EQ(run.targetIndex(), 1);
  // A hundred ticks are more than three times what a fresh press needs, so the second target is
  // refused because the finger never lifted, not for lack of time.
  for (int i = 0; i < 100; ++i) {
    Down(kDeviceA, 3000, 1000);
    Tick();
  }
  EXPECT_EQ(run.targetIndex(), 1);
  EXPECT_EQ(run.targets()[1].state, kTargetWaiting);
  // A new touch takes it.
  Lift(kDeviceA);
  EXPECT_EQ(Press(kDeviceA, 3000, 1000), 31);
  EXPECT_EQ(run.targetIndex(), 2);
}

TEST_F(CalibrationRunTest, TheFirstAcceptFixesTheDevice) {
  Begin({{{0, 0, 800, 600}, 0, 1, 1}});
  // Before any accept the first touch of any device counts, and a second device's frame
  // is ignored while it is followed.
  Down(kDeviceB, 500, 500);
  // Arrives while device B is followed, so both the device id and the raw position must still be
  // B's.
  Down(kDeviceA, 9000, 9000);
  EXPECT_EQ(run.deviceId(), kDeviceB);
  EXPECT_EQ(run.rawX(), 500);
  // B lifts before anything was accepted, which leaves the run free to follow A.
  Lift(kDeviceB);
  EXPECT_EQ(Press(kDeviceA, 1000, 1000), 31);
  EXPECT_TRUE(run.deviceFixed());
  // Device B is ignored for the rest of the tile.
  for (int i = 0; i < 60; ++i) {
    // Sixty ticks would be nearly twice enough for a press, had B been listened to.
    Down(kDeviceB, 3000, 1000);
    Tick();
  }
  EXPECT_EQ(run.targetIndex(), 1);
  EXPECT_EQ(run.targets()[1].state, kTargetWaiting);
  Lift(kDeviceB);
  Press(kDeviceA, 3000, 1000);
  EXPECT_EQ(run.targetIndex(), 2);
  // B's touches must leave no result of their own behind.
  EXPECT_EQ(run.results().size(), 1u);
  EXPECT_EQ(run.results().front().config.deviceId, kDeviceA);
}

TEST_F(CalibrationRunTest, RunEnds) {
  struct Case {
    const char* name;
    bool escDuringMessage;
    int finish;
    size_t results;
  };
  const std::vector<Case> cases = {
      {"skipping the last tile ends done and keeps the entries", false, kCalDone, 1},
      {"Esc during the closing message cancels and drops everything", true, kCalCancelled, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The run and the view are shared by both cases, so the earlier finish code has to go.
    view.finish = -1;
    // Two tiles, so that one can be calibrated and the last one skipped.
    Begin({{{0, 0, 800, 600}, 0, 1, 1}, {{800, 0, 800, 600}, 0, 1, 1}});
    CalibrateTile(kDeviceA);
    ASSERT_EQ(run.currentTile(), 1);
    run.OnKeyDown(13);  // Enter skips the tile
    EXPECT_EQ(run.statuses()[1].state, kTileTouchDisabled);
    // Skipping still counts as done: the finish state is set at once, and the message follows on
    // the next tick.
    EXPECT_EQ(run.finishState(), kCalDone);
    Tick();
    EXPECT_EQ(run.messageLine().textId, kCalTextComplete);
    if (c.escDuringMessage) {
      // Key 27 is Esc. The cancel is checked after one more tick, and it must win over the finish
      // state already set to done.
      run.OnKeyDown(27);
      Tick();
    } else {
      // The tick adds its own step to this time, so the total is just short of the limit; the
      // further 100 ms below go past it.
      now += kCalFinishShowMs - 100;
      Tick();
      EXPECT_EQ(view.finish, -1);  // the message stays for more than 2.5 s
      now += 100;
      Tick();
    }
    EXPECT_EQ(view.finish, c.finish);
    // A cancel empties the results, even those of the tile that was fully calibrated.
    EXPECT_EQ(run.results().size(), c.results);
    if (c.results) {
      // The skipped tile adds no entry, so just the first tile's remains.
      EXPECT_EQ(run.results().front().config.count, 1);
    }
    EXPECT_FALSE(run.running());
  }
}

TEST_F(CalibrationRunTest, MovedWindowRecordsTheMovedRectangle) {
  const CalScreenRect display{0, 0, 800, 600};
  Begin({{display, 0, 1, 1}});
  // Gives the run some progress and a fixed device, so the restart after the drag can be seen.
  Press(kDeviceA, 1000, 1000);
  ASSERT_EQ(run.targetIndex(), 1);
  const int32_t x0 = run.targets()[1].x;
  // A drag from the middle moves the window and restarts the targets where they are.
  run.OnMouseDown(400, 200);
  // The first pair is the cursor in the window, the second on the screen. Grabbed at (400, 200)
  // and now at (450, 230), the window's origin moves to (50, 30).
  run.OnMouseMove(400, 200, 450, 230);
  EXPECT_EQ(run.windowRect(), (CalScreenRect{50, 30, 800, 600}));
  ASSERT_EQ(view.moves.size(), 1u);
  EXPECT_EQ(view.moves[0].x, 50);
  EXPECT_EQ(view.starts.size(), 1u);  // not laid out again
  EXPECT_EQ(run.targetIndex(), 0);
  // The restart also lets go of the device, so another one could be used for the moved window.
  EXPECT_FALSE(run.deviceFixed());
  EXPECT_TRUE(run.targets()[0].active);
  EXPECT_FALSE(run.targets()[1].active);
  EXPECT_EQ(run.targets()[1].x, x0);
  run.OnMouseUp(400, 200);
  CalibrateTile(kDeviceA);
  // The sample taken before the drag must not leave a second result or entry.
  ASSERT_EQ(run.results().size(), 1u);
  const CalibrationEntry& e = run.results().front().config.entries[0];
  EXPECT_EQ((CalScreenRect{e.virtualCoordinateX, e.virtualCoordinateY, e.virtualCoordinateWidth,
                           e.virtualCoordinateHeight}),
            (CalScreenRect{50, 30, 800, 600}));
  // The monitor rectangle stays that of the display, although the window now reaches past it.
  EXPECT_EQ(
      (CalScreenRect{e.monitorVirtualX, e.monitorVirtualY, e.monitorVirtualWidth, e.monitorVirtualHeight}),
      display);
}

TEST_F(CalibrationRunTest, ResizesUnder100PixelsAreIgnoredOthersLayOutAgain) {
  Begin({{{100, 100, 800, 600}, 0, 1, 1}});
  struct Step {
    const char* name;
    int32_t downX, downY;      // client
    int32_t screenX, screenY;  // where the cursor goes
    CalScreenRect expect;
  };
  // Steps build on each other. The right edge is at 900, so a left edge at 801 leaves 99 and one
  // at 400 leaves 500. Dragging the bottom to 199 leaves 199 - 100 = 99. The corner at (1000, 500)
  // then gives 600 x 400.
  const std::vector<Step> steps = {
      {"left edge to 99 wide: ignored", 2, 300, 801, 400, {100, 100, 800, 600}},
      {"left edge to 500 wide", 2, 300, 400, 400, {400, 100, 500, 600}},
      {"bottom edge to 99 high: ignored", 250, 597, 650, 199, {400, 100, 500, 600}},
      {"bottom-right corner", 497, 597, 1000, 500, {400, 100, 600, 400}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const size_t starts = view.starts.size();
    run.OnMouseDown(s.downX, s.downY);
    run.OnMouseMove(s.downX, s.downY, s.screenX, s.screenY);
    run.OnMouseUp(s.downX, s.downY);
    EXPECT_EQ(run.windowRect(), s.expect);
    const bool changed = view.starts.size() > starts;
    // A new layout is expected exactly when the rectangle differs from the last one laid out. The
    // index is valid because Begin has already recorded a start.
    EXPECT_EQ(changed, !(s.expect == view.starts[starts - 1]));
    if (changed) {
      EXPECT_EQ(view.starts.back(), s.expect);
      // The last target sits at three quarters of the new size: 375 across for a width of 500, 450
      // for 600.
      EXPECT_EQ(run.targets()[3].x, static_cast<int32_t>(static_cast<float>(s.expect.w) * 0.75f));
      EXPECT_EQ(run.targets()[3].y, static_cast<int32_t>(static_cast<float>(s.expect.h) * 0.75f));
    }
  }
}

TEST_F(CalibrationRunTest, EdgesAndCursors) {
  Begin({{{0, 0, 800, 600}, 0, 1, 1}});
  struct Case {
    int32_t x, y;
    int edge;
    CalCursor cursor;
  };
  // The codes are 1 for the inside, 2 left, 4 right, 8 top and 16 bottom, and corners add two of
  // them: 0, 0 gives 2 + 8 = 10. The border is 7 pixels wide, so x = 6 is on the left edge and 7
  // is inside; on the right it starts at 793 of 800.
  const std::vector<Case> cases = {
      {7, 7, 1, CalCursor::kArrow},       {792, 592, 1, CalCursor::kArrow},
      {6, 300, 2, CalCursor::kSizeWe},    {793, 300, 4, CalCursor::kSizeWe},
      {300, 0, 8, CalCursor::kSizeNs},    {300, 593, 16, CalCursor::kSizeNs},
      {0, 0, 10, CalCursor::kSizeNwSe},   {799, 599, 20, CalCursor::kSizeNwSe},
      {799, 0, 12, CalCursor::kSizeNeSw}, {0, 599, 18, CalCursor::kSizeNeSw},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run.HitTestEdge(c.x, c.y), c.edge) << c.x << "," << c.y;
    // No button is held, so this move changes the cursor shape without dragging the window.
    run.OnMouseMove(c.x, c.y, c.x, c.y);
    EXPECT_EQ(view.cursor, c.cursor) << c.x << "," << c.y;
  }
}

TEST_F(CalibrationRunTest, AButtonFiresOnceAndShowsHover) {
  Begin({{{0, 0, 800, 600}, 0, 1, 1}, {{800, 0, 800, 600}, 0, 1, 1}});
  // A copy of the button's place, used for all the clicks below; its state is read again from the
  // run each time.
  const CalWindowButton start = run.buttons()[0];
  const int32_t cx = start.x + start.width / 2, cy = start.y + start.height / 2;
  run.OnMouseMove(cx, cy, cx, cy);
  EXPECT_EQ(run.buttons()[0].state, kCalButtonHover);
  // Off the button and also clear of the 7-pixel border.
  run.OnMouseMove(10, 300, 10, 300);
  EXPECT_EQ(run.buttons()[0].state, kCalButtonNormal);
  // Pressed inside, released outside: nothing.
  run.OnMouseDown(cx, cy);
  EXPECT_EQ(run.buttons()[0].state, kCalButtonPressed);
  run.OnMouseUp(cx, cy + 100);
  EXPECT_EQ(run.buttons()[0].state, kCalButtonNormal);
  // Still just the start made by Begin, so the release outside did not fire the button.
  EXPECT_EQ(view.starts.size(), 1u);
  // Released inside: "Start Over" lays the tile out once more.
  Press(kDeviceA, 1000, 1000);
  // The run must have moved on from the first target, or starting over would change nothing the
  // checks can see.
  ASSERT_EQ(run.targetIndex(), 1);
  run.OnMouseDown(cx, cy);
  run.OnMouseUp(cx, cy);
  EXPECT_EQ(view.starts.size(), 2u);
  EXPECT_EQ(run.targetIndex(), 0);
  EXPECT_EQ(run.currentTile(), 0);
  // The second button skips the tile.
  const CalWindowButton skip = run.buttons()[1];
  run.OnMouseDown(skip.x + 5, skip.y + 5);
  run.OnMouseUp(skip.x + 5, skip.y + 5);
  // The second tile gives the skip somewhere to go; with a single tile the run would finish
  // instead.
  EXPECT_EQ(run.currentTile(), 1);
  EXPECT_EQ(run.statuses()[0].state, kTileTouchDisabled);
}

TEST_F(CalibrationRunTest, MessageFadesInAndTargetsFadeAndSpin) {
  Begin({{{0, 0, 800, 600}, 0, 1, 1}});
  EXPECT_EQ(run.messageLine().fade, 255);  // the first line shows at once
  Tick(25);
  EXPECT_EQ(run.targets()[0].opacity, 255);
  // The target whose turn has not come reads 5 while the current one is fully opaque.
  EXPECT_EQ(run.targets()[1].opacity, 5);
  EXPECT_NE(run.targets()[0].arcAngle, 0.0f);
  run.OnKeyDown(13);  // the only tile skipped: the closing text
  Tick();
  EXPECT_EQ(run.messageLine().textId, kCalTextComplete);
  EXPECT_EQ(run.messageLine().fade, 5);
  int ticks = 0;
  // The new text is at 5 after its first tick; 25 more ticks to reach 255 mean 10 a tick. The
  // limit of 100 ends the loop if the fade stalls.
  while (run.messageLine().fade < 255 && ticks < 100) {
    Tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 25);
}

}  // namespace
}  // namespace nuvix
