// The panel's mouse emulation, frame by frame on a fake clock, with the pointer events
// recorded: one row per scenario, each the frames it plays and every pointer event it must
// give, in order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "panel/core/mouse_emulation.h"
#include "platform/input_injector.h"

namespace nuvix {
namespace {

using Event = RecordingInputInjector::Event;

constexpr uint32_t kDevice = 7;
// The scenario with an empty frame from another device sends this id, so a frame without points
// can be told apart from kDevice's own.
constexpr uint32_t kOtherDevice = 8;

// Touch rect 0 on display 1 (off the origin) is calibrated; display 2 has no entry; touch
// rect 1 lies on display 0, the one at the desktop's origin.
struct Pt {
  // Fields are in the order the scenario rows fill them, so {1, D, 2000, 100} is touch 1 going
  // down at (2000, 100) on display 1, touch rect 0.
  uint8_t id, state;
  int32_t x, y;
  uint8_t monitor = 1, rect = 0;
};
// D is 0, the same value a zero-filled TouchPointInfo has in its state, so a point whose state is
// not set counts as a touch going down.
constexpr uint8_t D = 0, MV = 1, UP = 2;
Pt Uncalibrated(uint8_t id, uint8_t state) { return {id, state, 500, 500, 2, 0}; }
Pt AtOrigin(uint8_t id, uint8_t state) { return {id, state, 500, 500, 0, 1}; }

// One frame and the time it arrives. An empty points list is still sent as a frame with no
// touches, which is how the rows play a lost up.
struct Step {
  // Counted from the start of the scenario; the test adds 5000 to it before setting the clock.
  uint32_t at;  // ms
  std::vector<Pt> points;
  uint32_t device = kDevice;
};

// The button and down values of a move are filler. The table compares through Describe, which
// prints a move by its position alone.
Event M(int32_t x, int32_t y) { return {Event::Move, x, y, PointerButton::Left, false}; }
const Event LD{Event::Button, 0, 0, PointerButton::Left, true};
const Event LU{Event::Button, 0, 0, PointerButton::Left, false};
const Event RD{Event::Button, 0, 0, PointerButton::Right, true};
const Event RU{Event::Button, 0, 0, PointerButton::Right, false};

struct Scenario {
  std::string name;
  std::vector<Step> steps;
  std::vector<Event> expected;
  bool mouseOutput = true;
  // Rows that stop before this field expect the emulation to be idle again at the end.
  uint16_t endState = kMouseIdle;
};

// The first node ties touch rect 0 to display 1, whose left edge is at x 1920, so the rows' x of
// 2000 lies 80 px inside it. The second ties touch rect 1 to display 0 at (0, 0).
EmulationDevice Device(bool mouseOutput) {
  EmulationDevice d;
  d.loaded = true;
  d.mouseOutput = mouseOutput;
  d.nodes = {{0, 1, 1920, 0}, {1, 0, 0, 0}};
  return d;
}

// Turns a step into the form the emulation takes. The frame passed to CopyPanelFrame points into
// the local vector, so the copy has to be made here, before that vector is destroyed on return.
PanelFrameCopy Frame(const Step& s) {
  std::vector<TouchPointInfo> points;
  for (const Pt& p : s.points) {
    // The braces zero the fields that the lines below do not set.
    TouchPointInfo i{};
    i.touchId = p.id;
    i.state = p.state;
    i.monitorId = p.monitor;
    i.touchRectId = p.rect;
    i.x = p.x;
    i.y = p.y;
    points.push_back(i);
  }
  TouchPointFrame f{s.device, static_cast<uint8_t>(points.size()), points.data()};
  PanelFrameCopy copy;
  CopyPanelFrame(f, &copy);
  return copy;
}

// Writes the events as one line, for example "M(2000,100) LD LU ", so a failed row shows both
// sequences side by side. Positions of button events and buttons of moves are left out, so they
// take no part in the comparison.
std::string Describe(const std::vector<Event>& events) {
  std::string s;
  for (const Event& e : events) {
    if (e.kind == Event::Move)
      s += "M(" + std::to_string(e.x) + "," + std::to_string(e.y) + ") ";
    else
      s += std::string(e.button == PointerButton::Left ? "L" : "R") + (e.down ? "D " : "U ");
  }
  return s;
}

struct MouseEmulationTest : ::testing::Test {
  void SetUp() override { SetInputInjector(recorder); }
  // The injector is set for the whole process, so it is detached here; otherwise the next test
  // would start with this one's recorder.
  void TearDown() override { SetInputInjector(nullptr); }
  std::shared_ptr<RecordingInputInjector> recorder = std::make_shared<RecordingInputInjector>();
};

TEST_F(MouseEmulationTest, Scenarios) {
  // A touch going down gives one move at once; the click or the drag adds a second move to the
  // down point before the button. In the double tap, the second touch is 10 px and 8 px off the
  // first and comes 200 ms after its lift, so both its moves go to (2000, 100). In the late one it
  // comes 600 ms after the lift and clicks at its own place, (2010, 108).
  const std::vector<Scenario> table = {
      {"tap clicks at the down point",
       {{0, {{1, D, 2000, 100}}}, {100, {{1, UP, 2005, 102}}}},
       {M(2000, 100), M(2000, 100), LD, LU},
       true,
       kMouseTapped},
      {"second tap within 500 ms and 40 px lands on the first",
       {{0, {{1, D, 2000, 100}}},
        {100, {{1, UP, 2000, 100}}},
        {300, {{2, D, 2010, 108}}},
        {350, {{2, UP, 2010, 108}}}},
       {M(2000, 100), M(2000, 100), LD, LU, M(2000, 100), M(2000, 100), LD, LU},
       true,
       kMouseTapped},
      {"second tap 50 px off clicks where it is",
       {{0, {{1, D, 2000, 100}}},
        {100, {{1, UP, 2000, 100}}},
        {300, {{2, D, 2050, 100}}},
        {350, {{2, UP, 2050, 100}}}},
       {M(2000, 100), M(2000, 100), LD, LU, M(2050, 100), M(2050, 100), LD, LU},
       true,
       kMouseTapped},
      {"second tap after 500 ms clicks where it is",
       {{0, {{1, D, 2000, 100}}},
        {100, {{1, UP, 2000, 100}}},
        {700, {{2, D, 2010, 108}}},
        {750, {{2, UP, 2010, 108}}}},
       {M(2000, 100), M(2000, 100), LD, LU, M(2010, 108), M(2010, 108), LD, LU},
       true,
       kMouseTapped},
      {"held still over 1 s right-clicks while down, nothing on the lift",
       {{0, {{1, D, 2000, 100}}},
        {600, {{1, MV, 2003, 100}}},
        {1100, {{1, MV, 2003, 101}}},
        {1300, {{1, UP, 2003, 101}}}},
       {M(2000, 100), M(2000, 100), M(2000, 100), LU, RD, RU, M(2003, 101)}},
      {"moving 20 px before 1 s drags from the down point, released on the lift",
       {{0, {{1, D, 2000, 100}}},
        {100, {{1, MV, 2025, 100}}},
        {200, {{1, MV, 2100, 150}}},
        {300, {{1, UP, 2100, 150}}}},
       {M(2000, 100), M(2000, 100), LD, M(2100, 150), M(2100, 150), LU},
       true,
       kMouseTapped},
      {"moving 20 px and lifting in one frame gives nothing",
       {{0, {{1, D, 2000, 100}}}, {100, {{1, UP, 2020, 100}}}},
       {M(2000, 100)}},
      {"a touch on a display without calibration suspends until it lifts",
       {{0, {Uncalibrated(1, D)}},
        {100, {Uncalibrated(1, MV), {2, D, 2000, 100}}},
        {200, {Uncalibrated(1, MV), {2, UP, 2000, 100}}},
        {300, {Uncalibrated(1, UP)}},
        {400, {{3, D, 2200, 300}}},
        {500, {{3, UP, 2200, 300}}}},
       {M(2200, 300), M(2200, 300), LD, LU},
       true,
       kMouseTapped},
      {"a touch on the display at the origin suspends until it lifts",
       {{0, {AtOrigin(1, D)}}, {100, {AtOrigin(1, MV), {2, D, 2000, 100}}}, {200, {AtOrigin(1, UP)}}},
       {}},
      {"a held drag is released before the suspension",
       {{0, {{2, D, 2000, 100}}},
        {100, {{2, MV, 2030, 100}}},
        {200, {Uncalibrated(1, D), {2, MV, 2040, 100}}}},
       {M(2000, 100), M(2000, 100), LD, M(2030, 100), LU},
       true,
       kMouseIgnoring},
      {"mouse output off: nothing", {{0, {{1, D, 2000, 100}}}, {100, {{1, UP, 2000, 100}}}}, {}, false},
      {"lost up: the drag is released and the next touch taps",
       {{0, {{1, D, 2000, 100}}},
        {100, {{1, MV, 2030, 100}}},
        {200, {}},
        {300, {{2, D, 2300, 300}}},
        {350, {{2, UP, 2300, 300}}}},
       {M(2000, 100), M(2000, 100), LD, LU, M(2300, 300), M(2300, 300), LD, LU},
       true,
       kMouseTapped},
      {"lost up of a suspending touch ends the suspension",
       {{0, {Uncalibrated(1, D)}}, {100, {{2, D, 2300, 300}}}, {150, {{2, UP, 2300, 300}}}},
       {M(2300, 300), M(2300, 300), LD, LU},
       true,
       kMouseTapped},
      {"an empty frame of another device keeps the drag",
       {{0, {{1, D, 2000, 100}}}, {100, {{1, MV, 2030, 100}}}, {200, {}, kOtherDevice}},
       {M(2000, 100), M(2000, 100), LD},
       true,
       kMouseDragging},
  };
  for (const Scenario& sc : table) {
    SCOPED_TRACE(sc.name);
    // A new recorder for the row, so that its events do not follow those of the row before.
    recorder = std::make_shared<RecordingInputInjector>();
    SetInputInjector(recorder);
    uint32_t now = 5000;
    // The clock reads now by reference, so changing now before a frame is what moves time on. A
    // step at 300 is seen as 5300 ms.
    MouseEmulation emulation([&now] { return now; });
    const EmulationDevice device = Device(sc.mouseOutput);
    for (const Step& s : sc.steps) {
      now = 5000 + s.at;
      emulation.EmulateMouseFromFrame(Frame(s), device);
    }
    EXPECT_EQ(Describe(recorder->Events()), Describe(sc.expected));
    EXPECT_EQ(emulation.state().state, sc.endState);
  }
}

TEST_F(MouseEmulationTest, AFrameOf150PointsIsTakenUpToItsFirst100) {
  std::vector<TouchPointInfo> points(150);
  // States are set to UP because zero would mean down. Display 1 with touch rect 0 is calibrated,
  // so the down at index 120 would not be ignored for want of calibration if it were looked at.
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].touchId = static_cast<uint8_t>(i);
    points[i].state = UP;
    points[i].monitorId = 1;
    points[i].x = 2000;
    points[i].y = 100;
  }
  points[120].state = D;  // past the first 100: never looked at
  TouchPointFrame f{kDevice, 150, points.data()};
  PanelFrameCopy copy;
  CopyPanelFrame(f, &copy);
  EXPECT_EQ(copy.pointCount, 100);
  EXPECT_EQ(copy.points[99].touchId, 99);
  MouseEmulation emulation([] { return 0u; });
  emulation.EmulateMouseFromFrame(copy, Device(true));
  EXPECT_TRUE(recorder->Events().empty());
  EXPECT_EQ(emulation.state().state, kMouseIdle);
}

// Drives the touch directly instead of through frames. The move from x 2000 to 2050 passes the 20
// px that start a drag, so the left button is down when the release is asked for.
TEST_F(MouseEmulationTest, ClosingReleasesAHeldButton) {
  uint32_t now = 0;
  MouseEmulation emulation([&now] { return now; });
  emulation.BeginMouseTouch(kDevice, 1, 2000, 100);
  now = 50;
  emulation.FollowMouseTouch(2050, 100, MV);
  // Without a held button the release below would prove nothing, so the test stops here if no drag
  // began.
  ASSERT_EQ(emulation.state().state, kMouseDragging);
  emulation.ReleaseHeldButton();
  // Compares the event itself, not its text, so here the zero position in LU counts too.
  EXPECT_EQ(recorder->Events().back(), LU);
  EXPECT_EQ(emulation.state().state, kMouseIdle);
}

}  // namespace
}  // namespace nuvix
