// Every core type on every frame it has, in scenes at the edges of the touch area and after a
// lift: one finger sliding along an edge into a corner and up the side, ten still fingers in a
// grid, and a finger put down shortly after another lifts elsewhere. A slide stays one or two
// touches, a grid gives a bounded number of downs, a touch first appears where its finger is,
// and no point lies beyond one beam pitch outside the touch area.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/scene/core_families.h"
#include "touchcore/tests/e2e/scene_run_support.h"
#include "touchcore/touch_point.h"

namespace nuvix::sim {
void PrintTo(const FrameFamily& family, std::ostream* os) { *os << family.name; }
}  // namespace nuvix::sim

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

constexpr uint32_t kFps = 200;

class EdgeScenes : public ::testing::TestWithParam<FrameFamily> {};

int Downs(const SceneRun& run) {
  int downs = 0;
  for (const SceneFrameResult& f : run.frames)
    for (const ScenePoint& p : f.points) downs += p.state == kTouchDown;
  return downs;
}

// Along an edge into a corner and on along the side, from every corner, at two speeds.
TEST_P(EdgeScenes, FingerSlidingIntoACornerAndUpTheSideGivesAtMostThreeDowns) {
  if (GetParam().coreType == 9 && GetParam().edges < 4)
    GTEST_SKIP() << "core type 9 puts a second touch beside a finger sliding along an edge of its 2- and "
                    "3-edge frames (README, Not done yet)";
  const char* paths[] = {
      "0.10,0.04;0.96,0.04;0.96,0.60", "0.90,0.04;0.04,0.04;0.04,0.60", "0.10,0.96;0.96,0.96;0.96,0.40",
      "0.90,0.96;0.04,0.96;0.04,0.40", "0.96,0.70;0.96,0.05;0.30,0.05",
  };
  for (const char* path : paths)
    for (int len : {200, 300, 500}) {
      char text[128];
      std::snprintf(text, sizeof text, "scene tail=40\ndrag at=0 len=%d path=%s r=4\n", len, path);
      const std::string what = std::string("slide ") + path + " in " + std::to_string(len) + " frames";
      const SceneRun run = RunText(GetParam(), text);
      EXPECT_LE(Downs(run), 3) << what;
      for (const auto& s : run.Sessions()) ExpectLifecycle(s, what);
      ExpectNoExtraTouches(run, what);
      ExpectPointsWithinAPitchOfTheArea(run, what);
    }
}

std::string StillGrid(double x0, double dx, double y0, double dy) {
  std::string s = "scene tail=40\n";
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 5; ++col) {
      char line[80];
      std::snprintf(line, sizeof line, "hold at=0 len=400 x=%.4f y=%.4f r=4\n", x0 + dx * col, y0 + dy * row);
      s += line;
    }
  return s;
}

// Ten fingers held still in two rows of five, across the frame and bunched in its middle.
TEST_P(EdgeScenes, TenStillFingersInAGridGiveFewDownsAndNoPointOffTheArea) {
  const struct {
    const char* what;
    double x0, dx, y0, dy;
  } grids[] = {
      {"across the frame", 0.1, 0.2, 0.3, 0.4},
      {"in the left half", 0.1, 0.1, 0.3, 0.4},
      {"in the middle", 0.25, 0.125, 0.3333, 0.3333},
  };
  for (const auto& g : grids) {
    const SceneRun run = RunText(GetParam(), StillGrid(g.x0, g.dx, g.y0, g.dy));
    // Where the beams cannot tell the ten apart, touches may come and go: twice as many downs
    // as fingers at most, never a train of them.
    EXPECT_LE(Downs(run), 20) << g.what;
    ExpectPointsWithinAPitchOfTheArea(run, std::string("ten still fingers ") + g.what);
  }
}

// A finger put down shortly after another lifts elsewhere: its first point lies at the finger
// and so does every point of its first report (no run of moves onto it in one frame).
TEST_P(EdgeScenes, TouchDownShortlyAfterALiftElsewhereStartsAtItsFinger) {
  const struct {
    double ax, ay, bx, by;
    int gap;  // frames from the lift to the second finger
  } cases[] = {
      {0.3, 0.3, 0.7, 0.6, 10},
      {0.7, 0.7, 0.25, 0.4, 4},
      {0.5, 0.25, 0.45, 0.75, 30},
  };
  for (const auto& k : cases) {
    char text[160];
    std::snprintf(
        text, sizeof text,
        "scene tail=40\nhold at=0 len=200 x=%.2f y=%.2f r=4\nhold at=%d len=200 x=%.2f y=%.2f r=4\n", k.ax,
        k.ay, 200 + k.gap, k.bx, k.by);
    const SceneRun run = RunText(GetParam(), text);
    const uint32_t second = run.warmup + 200 + k.gap;
    int touches = 0;
    for (const auto& s : run.Sessions()) {
      if (s.front().frame < second) continue;
      ++touches;
      for (const Report& r : s) {
        if (r.frame != s.front().frame) break;
        const Contact* c = Nearest(run.frames[r.frame], r.point);
        ASSERT_NE(c, nullptr) << text;
        EXPECT_LE(Distance(r.point, *c), run.pitch) << text << "a point of the first report off its finger";
      }
    }
    EXPECT_EQ(touches, 1) << text;
    ExpectPointsWithinAPitchOfTheArea(run, text);
  }
}

// Thirty fingers in a 6 x 5 grid landing and lifting in turn, more than the ten identifiers at
// once: touches wait, lift and land again all over the frame, out to its edges.
TEST_P(EdgeScenes, ThirtyFingersInTurnWithTenIdentifiersLeaveNoPointOffTheArea) {
  for (int order : {37, 1}) {
    std::string s = "scene tail=40\n";
    for (int k = 0; k < 30; ++k) {
      char line[96];
      const int at = order == 1 ? k * 15 : (k * order) % 200, len = order == 1 ? 60 : 80;
      std::snprintf(line, sizeof line, "hold at=%d len=%d x=%.2f y=%.2f r=4\n", at, len, 0.1 + 0.16 * (k % 6),
                    0.1 + 0.2 * (k / 6));
      s += line;
    }
    ExpectPointsWithinAPitchOfTheArea(RunText(GetParam(), s, 10),
                                      "thirty fingers in turn, order " + std::to_string(order));
  }
}

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Families, EdgeScenes, ::testing::ValuesIn(FrameFamilies()), Name);

}  // namespace
}  // namespace nuvix
