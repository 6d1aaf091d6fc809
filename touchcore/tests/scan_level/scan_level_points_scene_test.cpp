// Core types 1 and 2 on generated frames and rendered scenes, read at the point list that point
// resolution hands to tracking: every disc on the frame is one point, and no ghost crossing of
// two discs survives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/scene/core_scene_driver.h"
#include "touchcore/shared/scan_level/point_pairs.h"
#include "touchcore/tests/scan_level/scan_level_scene_frame.h"

namespace nuvix {
namespace {

using scan_level::CandidateRegion;
using t12::CTouchCoreT12;

struct Point {
  int x, y;
  uint8_t kind;
};

// How the frame is scanned: every level, or the level the core chose for the next frame.
enum class Scan { Full, Chosen };

struct Case {
  uint8_t coreType;
  Scan scan;
  uint8_t edges;  // 4: both axis groups; 2 and 3: group 1 only, every point a lone region
};

std::string Name(const testing::TestParamInfo<Case>& i) {
  return "Core" + std::to_string(i.param.coreType) + (i.param.scan == Scan::Full ? "Full" : "Chosen") +
         std::to_string(i.param.edges) + "Edges";
}

class T12Points : public ::testing::TestWithParam<Case> {
 public:
  // Loads a fresh frame for the scene.
  void Start(const sim::Scene& scene) {
    std::string err;
    core = t12test::LoadSceneFrame(driver, GetParam().coreType, GetParam().edges, scene, &err);
    ASSERT_NE(core, nullptr) << err;
  }

  // One frame through the core's stages up to point resolution; the points are copied before
  // the frame's records are dropped. Tracking is left out, so every frame stands on its own.
  std::vector<Point> Step() {
    EXPECT_TRUE(driver.Feed());
    CTouchCoreT12* c = core;
    c->beamData = driver.Handle()->currentInput->data;
    c->AgeTracks();
    c->UpdateBeamStatus();
    c->ExtractShadows();
    c->MarkZones();
    scan_level::ScanLine* rest1 = c->BuildCandidates(0);
    scan_level::ScanLine* rest2 = c->BuildCandidates(1);
    c->MergeCandidateGroups();
    c->RefineCandidatesX(rest1);
    c->RefineCandidatesY(rest2);
    c->ResolvePoints();
    std::vector<Point> out;
    for (const CandidateRegion* p = c->pointList; p; p = p->next)
      out.push_back({p->estimate->x, p->estimate->y, p->misses});
    c->pointList = nullptr;
    c->arena->RewindLowToMark();
    c->arena->RewindScratch();
    c->scanModeWord = GetParam().scan == Scan::Full ? 0xFFFFFFFFu : (c->requestedLevel | 0x1FFFFFFEu);
    return out;
  }

  // The warm-up; a core that chooses its scan level starts choosing at once afterwards (the
  // hold after learning the baselines is longer than these scenes).
  void Warm() {
    for (uint32_t i = 0; i < Player().WarmupFrames(); ++i) Step();
    if (GetParam().scan == Scan::Chosen) core->levelHold = 0;
  }

  const sim::ScenePlayer& Player() const { return driver.Player(); }

  sim::CoreSceneDriver driver;
  CTouchCoreT12* core = nullptr;
};

sim::Scene Discs(const std::vector<std::pair<double, double>>& at, double radiusMm = 4) {
  return t12test::StillDiscs(at, radiusMm, 40);
}

// Whether a point stands for a disc. A lone group-1 region is placed by the group-1 lines
// across x and only roughly in y (a lone group-2 region the other way round): its other axis
// may be off by up to two pitches.
bool Near(const Point& p, const sim::Contact& d, double reach, int pitch) {
  const double dx = std::abs(p.x - d.x), dy = std::abs(p.y - d.y);
  if (p.kind & 0x80) return dx <= reach && dy <= 2 * pitch;
  if (p.kind & 0x40) return dy <= reach && dx <= 2 * pitch;
  return std::hypot(dx, dy) <= reach;
}

// Every true disc has exactly one point near it and no other point exists.
void ExpectOnePointPerDisc(const std::vector<Point>& points, const std::vector<sim::Contact>& truth,
                           double reach, int pitch, const std::string& what) {
  EXPECT_EQ(points.size(), truth.size()) << what;
  for (const sim::Contact& d : truth) {
    int near = 0;
    for (const Point& p : points) near += Near(p, d, reach, pitch);
    EXPECT_EQ(near, 1) << what << ": disc at " << d.x << ", " << d.y;
  }
  for (const Point& p : points) {
    bool explained = false;
    for (const sim::Contact& d : truth) explained |= Near(p, d, reach, pitch);
    EXPECT_TRUE(explained) << what << ": ghost point at " << p.x << ", " << p.y << " kind " << int(p.kind);
  }
}

// Runs the scene and checks the frames after the discs settled (the first few frames of a
// touch may still show a part of it).
void CheckScene(T12Points& t, const sim::Scene& scene, double reachInPitches, const std::string& what) {
  t.Start(scene);
  t.Warm();
  for (int i = 0; i < 12; ++i) t.Step();
  const double reach = reachInPitches * t.core->header.beamPitch;
  for (int i = 0; i < 8; ++i) {
    const uint32_t frameIndex = t.driver.NextFrame();
    const std::vector<Point> points = t.Step();
    const std::vector<sim::Contact> truth = t.Player().ContactsAt(frameIndex);
    ASSERT_EQ(truth.size(), scene.strokes.size()) << what;
    if (getenv("T12_POINTS_TRACE"))
      for (const Point& p : points) printf("%s: point %d,%d kind %d\n", what.c_str(), p.x, p.y, p.kind);
    ExpectOnePointPerDisc(points, truth, reach, t.core->header.beamPitch,
                          what + " frame " + std::to_string(frameIndex));
  }
}

TEST_P(T12Points, NothingOnTheFrameGivesNoPoint) {
  Start(Discs({}));
  Warm();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(Step().empty());
}

TEST_P(T12Points, OneDiscGivesOnePointWithinHalfAPitch) {
  const std::pair<double, double> spots[] = {{0.5, 0.5}, {0.3, 0.7}, {0.8, 0.25}, {0.12, 0.15}};
  for (auto spot : spots) {
    CheckScene(*this, Discs({spot}), 0.5,
               "disc " + std::to_string(spot.first) + "," + std::to_string(spot.second));
  }
}

TEST_P(T12Points, TwoDiscsGiveTwoPointsAndNoGhost) {
  const struct {
    const char* what;
    std::vector<std::pair<double, double>> at;
  } cases[] = {
      {"general position", {{0.3, 0.35}, {0.7, 0.7}}},
      {"one row", {{0.3, 0.5}, {0.7, 0.5}}},
      {"one column", {{0.5, 0.25}, {0.5, 0.75}}},
      {"diagonal", {{0.3, 0.3}, {0.6, 0.6}}},
  };
  for (const auto& c : cases) {
    CheckScene(*this, Discs(c.at), 1.0, c.what);
  }
}

TEST_P(T12Points, ThreeAndFiveDiscsGiveThreeAndFivePoints) {
  const std::vector<std::pair<double, double>> three = {{0.2, 0.3}, {0.55, 0.7}, {0.8, 0.4}};
  const std::vector<std::pair<double, double>> five = {
      {0.15, 0.2}, {0.45, 0.35}, {0.8, 0.2}, {0.3, 0.75}, {0.7, 0.8}};
  CheckScene(*this, Discs(three), 1.0, "three discs");
  CheckScene(*this, Discs(five), 1.0, "five discs");
}

// A crowded, noisy frame with moving discs and a palm: whatever the ghosts, every point lies
// in the touch area and the stages stay within their records (run under the sanitizers).
TEST_P(T12Points, CrowdedNoisyFramesKeepPointsInTheArea) {
  sim::Scene s;
  s.settings.warmup = 60;
  s.settings.noise = 12;
  s.settings.spread = 10;
  for (int i = 0; i < 10; ++i) {
    sim::Stroke st;
    st.start = uint32_t(i);
    st.length = 60;
    st.radiusMm = 3 + i % 4;
    st.path = {sim::PathPoint{0.08 + 0.09 * i, 0.1 + 0.08 * (i % 5)},
               sim::PathPoint{0.9 - 0.08 * i, 0.9 - 0.07 * (i % 6)}};
    s.strokes.push_back(st);
  }
  sim::Stroke palm;
  palm.start = 10;
  palm.length = 30;
  palm.kind = sim::ContactKind::Ellipse;
  palm.widthMm = 40;
  palm.heightMm = 25;
  palm.angleDeg = 30;
  palm.path = {sim::PathPoint{0.5, 0.5}};
  s.strokes.push_back(palm);
  Start(s);
  Warm();
  size_t most = 0;
  for (int i = 0; i < 80; ++i) {
    const std::vector<Point> points = Step();
    most = std::max(most, points.size());
    for (const Point& p : points) {
      EXPECT_GE(p.x, core->areaLeft - core->header.beamPitch);
      EXPECT_LE(p.x, core->areaRight + core->header.beamPitch);
      EXPECT_GE(p.y, core->areaTop - core->header.beamPitch);
      EXPECT_LE(p.y, core->areaBottom + core->header.beamPitch);
    }
  }
  EXPECT_GT(most, 0u);
}

INSTANTIATE_TEST_SUITE_P(Frames, T12Points,
                         ::testing::Values(Case{1, Scan::Full, 4}, Case{2, Scan::Full, 4},
                                           Case{1, Scan::Chosen, 4}, Case{2, Scan::Chosen, 4},
                                           Case{1, Scan::Full, 3}, Case{2, Scan::Chosen, 2}),
                         Name);

}  // namespace
}  // namespace nuvix
