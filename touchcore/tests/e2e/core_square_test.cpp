// Fingers that land together in a square, and in a grid of two rows, on every four-edge frame of
// every core type: each finger is one touch, none is lost because its neighbours stand in line
// with it on the axis lines, and no touch is invented between them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "sim/ksp/ksp_generator.h"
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

// The frame's touch area in millimetres.
struct AreaMm {
  double width, height;
};
AreaMm FrameArea(const FrameFamily& fam) {
  const KspProfile profile = FamilyProfile(fam);
  const KspResult k = GenerateKsp(profile);
  EXPECT_TRUE(k.ok) << k.error;

  SceneRun run;
  TakeFrameSize(run, k);
  const double mmPerUnit = (profile.elementSize + profile.elementGap) / 10.0 / run.pitch;
  return {run.width * mmPerUnit, run.height * mmPerUnit};
}

// Where a group of fingers lands and when, and how long it stays.
struct Holds {
  double cx, cy;  // centre, as a fraction of the touch area
  uint32_t at, len;
};
// One hold per finger, each given in millimetres from the group's centre.
std::string HoldScene(const FrameFamily& fam, const Holds& h,
                      const std::vector<std::pair<double, double>>& mm) {
  const AreaMm area = FrameArea(fam);
  std::string text = "scene tail=100\n";
  for (const auto& [dx, dy] : mm) {
    char line[128];
    std::snprintf(line, sizeof line, "hold at=%u len=%u x=%.5f y=%.5f r=4\n", h.at, h.len,
                  h.cx + dx / area.width, h.cy + dy / area.height);
    text += line;
  }
  return text;
}

// Every finger is one touch, down near it; all are down together once.
void ExpectOneTouchEach(const SceneRun& run, size_t fingers, const std::string& what) {
  const auto sessions = run.Sessions();
  EXPECT_EQ(sessions.size(), fingers) << what << ": one touch per finger";
  std::set<int> found;
  for (const auto& s : sessions) {
    ExpectLifecycle(s, what);
    const Contact* c = Nearest(run.frames[s.front().frame], s.front().point);
    ASSERT_NE(c, nullptr) << what << ": a touch down with no finger on the frame";
    EXPECT_LE(Distance(s.front().point, *c), 3 * run.pitch) << what << ": down at its finger";
    EXPECT_TRUE(found.insert(c->stroke).second) << what << ": a second touch for finger " << c->stroke;
  }
  size_t together = 0;
  std::set<uint8_t> live;
  for (const SceneFrameResult& f : run.frames) {
    for (const ScenePoint& p : f.points) {
      if (p.state == kTouchUp)
        live.erase(p.id);
      else
        live.insert(p.id);
    }
    together = std::max(together, live.size());
  }
  EXPECT_EQ(together, fingers) << what << ": every finger down at once";
  ExpectNoExtraTouches(run, what);
}

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

class SquareScenes : public ::testing::TestWithParam<FrameFamily> {};

// The middle of the frame and places off it, landing at once and a little later, held briefly
// and longer.
constexpr Holds kPlaces[] = {
    {0.5, 0.5, 0, 200},
    {0.32, 0.4, 37, 260},
    {0.66, 0.62, 0, 300},
};

TEST_P(SquareScenes, FourFingersInASquareAreFourTouches) {
  const FrameFamily& fam = GetParam();
  // Core type 6 separates the four of a 30 mm square; the others those of a 40 mm one.
  const double half = fam.coreType == 6 ? 15 : 20;
  const std::vector<std::pair<double, double>> corners = {
      {-half, -half}, {half, -half}, {-half, half}, {half, half}};
  for (const Holds& h : kPlaces) {
    const std::string text = HoldScene(fam, h, corners);
    ExpectOneTouchEach(RunText(fam, text), corners.size(), text);
  }
}

// Three of the four corners: each line still sees two of them as one Shadow.
TEST_P(SquareScenes, ThreeFingersAtCornersOfASquareAreThreeTouches) {
  const FrameFamily& fam = GetParam();
  const double half = fam.coreType == 6 ? 15 : 20;
  const std::vector<std::pair<double, double>> corners[] = {
      {{-half, -half}, {half, -half}, {half, half}},
      {{-half, half}, {-half, -half}, {half, -half}},
  };
  for (const Holds& h : kPlaces)
    for (const auto& l : corners) {
      const std::string text = HoldScene(fam, h, l);
      ExpectOneTouchEach(RunText(fam, text), l.size(), text);
    }
}

// The square needs lines of both axis groups on all four sides of it.
INSTANTIATE_TEST_SUITE_P(Shapes, SquareScenes, ::testing::ValuesIn(kFourEdgeShapes), Name);

// Ten fingers in two rows of five, 30 mm apart both ways, on a frame whose slanted lines see them
// apart. On core type 5's 160 x 90 mm frame each slanted line sees a row or the whole group as
// one Shadow, or is blocked through, and nothing tells the ten from fewer fingers in the same
// rows and columns.
constexpr FrameFamily kGridFrames[] = {
    {"type5_large", 5, 4, kLargeFrame},
};

class GridScenes : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(GridScenes, TenFingersInTwoRowsAreTenTouches) {
  const FrameFamily& fam = GetParam();
  std::vector<std::pair<double, double>> grid;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 2; ++j) grid.push_back({30.0 * (i - 2), 30.0 * (j - 0.5)});
  for (const Holds& h : kPlaces) {
    const std::string text = HoldScene(fam, h, grid);
    ExpectOneTouchEach(RunText(fam, text), grid.size(), text);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, GridScenes, ::testing::ValuesIn(kGridFrames), Name);

// Core type 6 confirms a Track with no member of its own where no line is missing; the grid's
// fingers, seen in pairs by every line, must then stay down, not come as a train of brief
// touches while they are held.
constexpr FrameFamily kSixFrames[] = {
    {"type6_4edge", 6, 4, kFullScanStart},
    {"type6_large", 6, 4, kFullScanStart | kLargeFrame},
};

class HeldGridScenes : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(HeldGridScenes, StillFingersInAGridStayDownWhileHeld) {
  const FrameFamily& fam = GetParam();
  const AreaMm area = FrameArea(fam);
  const struct {
    double cx, cy, dx, dy;  // centre, and the steps between columns and rows, as fractions
  } grids[] = {
      {0.3, 0.5, 0.1, 0.4}, {0.7, 0.5, 0.1, 0.4}, {0.5, 0.5, 0.125, 0.3333}, {0.4, 0.45, 0.09, 0.45}};
  const uint32_t times[][2] = {{0, 200}, {37, 260}, {0, 600}};
  for (const auto& g : grids)
    for (const auto& [at, len] : times) {
      std::vector<std::pair<double, double>> grid;
      for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 2; ++j)
          grid.push_back({g.dx * area.width * (i - 2), g.dy * area.height * (j - 0.5)});
      const std::string text = HoldScene(fam, {g.cx, g.cy, at, len}, grid);
      const SceneRun run = RunText(fam, text);
      const uint32_t lift = run.warmup + at + len;
      const auto sessions = run.Sessions();
      int brief = 0;
      for (const auto& s : sessions)
        if (s.back().frame < lift && s.back().frame - s.front().frame < 10) ++brief;
      EXPECT_EQ(brief, 0) << text << ": touches up within 50 ms while every finger is held";
      EXPECT_LE(sessions.size(), 20u) << text << ": touches down";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HeldGridScenes, ::testing::ValuesIn(kSixFrames), Name);

}  // namespace
}  // namespace nuvix
