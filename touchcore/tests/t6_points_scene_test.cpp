// Core type 6 on generated frames and rendered scenes, read at the region list after point
// placement: every disc on the frame is one point, and no ghost crossing of two discs survives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_scene_driver.h"
#include "touchcore/t6/t6_core.h"
#include "touchcore/t6/t6_regions.h"
#include "touchcore/t6/t6_variant_ops.h"
#include "touchcore/tests/scan_level/scan_level_scene_frame.h"
#include "touchcore/tests/t6_support.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

using t6::CandidateRegion;

struct Point {
  int x, y;
};

class T6Points : public ::testing::TestWithParam<int> {
 public:
  void SetUp() override { RegisterVariant(6, &T6VariantOps()); }
  void TearDown() override { ResetRegisteredVariants(); }

  void Start(const sim::Scene& scene) {
    sim::KspProfile profile;
    profile.coreType = 6;
    profile.xNodes = 40;
    profile.yNodes = 24;
    profile.edges = uint8_t(GetParam());
    sim::KspResult ksp = sim::GenerateKsp(profile);
    ASSERT_TRUE(ksp.ok) << ksp.error;
    sim::CoreSceneOptions options;
    options.framesPerSecond = 100;
    options.firstFrameValue = 1000;
    std::string err;
    driver = std::make_unique<sim::CoreSceneDriver>();
    ASSERT_TRUE(driver->Load(ksp.blob, sim::ScenePlayer(ksp.model, scene), options, &err)) << err;
    core = driver->CoreAs<CTouchCoreT6>();
    ASSERT_NE(core, nullptr);
  }

  // One frame up to point placement, full scan; Tracks are left out, so frames stand alone.
  std::vector<Point> Step() {
    EXPECT_TRUE(driver->Feed());
    CTouchCoreT6* c = core;
    c->beamData = driver->Handle()->currentInput->data;
    c->AgeTracks();
    c->UpdateBeamStatus();
    c->FindTouches();
    std::vector<Point> out;
    for (const CandidateRegion* r = c->candidates; r; r = r->next) {
      EXPECT_NE(r->point, nullptr);
      if (r->point) out.push_back({r->point->x, r->point->y});
    }
    c->candidates = nullptr;
    c->FinishFrame();
    c->scanRequestByte = 255;
    return out;
  }

  void Warm() {
    for (uint32_t i = 0; i < driver->Player().WarmupFrames(); ++i) Step();
  }

  std::unique_ptr<sim::CoreSceneDriver> driver;
  CTouchCoreT6* core = nullptr;
};

sim::Scene Discs(const std::vector<std::pair<double, double>>& at) { return t12test::StillDiscs(at, 4, 40); }

// With group 1 only the lines all run across x, so y is found less sharply: up to two pitches.
struct Reach {
  double reach;
  int acrossY;
  bool Near(const Point& p, const sim::Contact& d) const {
    if (acrossY) return std::abs(p.x - d.x) <= reach && std::abs(p.y - d.y) <= acrossY;
    return std::hypot(p.x - d.x, p.y - d.y) <= reach;
  }
};

void ExpectOnePointPerDisc(const std::vector<Point>& points, const std::vector<sim::Contact>& truth,
                           Reach reach, const std::string& what) {
  EXPECT_EQ(points.size(), truth.size()) << what;
  for (const sim::Contact& d : truth) {
    int near = 0;
    for (const Point& p : points) near += reach.Near(p, d);
    EXPECT_EQ(near, 1) << what << ": disc at " << d.x << ", " << d.y;
  }
  for (const Point& p : points) {
    bool explained = false;
    for (const sim::Contact& d : truth) explained |= reach.Near(p, d);
    EXPECT_TRUE(explained) << what << ": ghost point at " << p.x << ", " << p.y;
  }
}

// anyY: only x is checked (a point's y may lie anywhere on the frame).
void CheckScene(T6Points& t, const sim::Scene& scene, double reachInPitches, const std::string& what,
                bool anyY = false) {
  t.Start(scene);
  t.Warm();
  for (int i = 0; i < 12; ++i) t.Step();
  Reach reach{reachInPitches * t.core->header.beamPitch,
              t.GetParam() == 4 ? 0 : 2 * t.core->header.beamPitch};
  if (anyY) reach.acrossY = INT16_MAX;
  for (int i = 0; i < 6; ++i) {
    const uint32_t frameIndex = t.driver->NextFrame();
    const std::vector<Point> points = t.Step();
    const std::vector<sim::Contact> truth = t.driver->Player().ContactsAt(frameIndex);
    ASSERT_EQ(truth.size(), scene.strokes.size()) << what;
    if (getenv("T6_POINTS_TRACE"))
      for (const Point& p : points) printf("%s: point %d,%d\n", what.c_str(), p.x, p.y);
    ExpectOnePointPerDisc(points, truth, reach, what + " frame " + std::to_string(frameIndex));
  }
}

TEST_P(T6Points, NothingOnTheFrameGivesNoPoint) {
  Start(Discs({}));
  Warm();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(Step().empty());
}

TEST_P(T6Points, OneDiscGivesOnePointWithinHalfAPitch) {
  const std::pair<double, double> spots[] = {{0.5, 0.5}, {0.3, 0.7}, {0.8, 0.25}, {0.12, 0.15}};
  for (auto spot : spots)
    CheckScene(*this, Discs({spot}), 0.5,
               "disc " + std::to_string(spot.first) + "," + std::to_string(spot.second));
}

TEST_P(T6Points, TwoDiscsGiveTwoPointsAndNoGhost) {
  const struct {
    const char* what;
    std::vector<std::pair<double, double>> at;
  } cases[] = {
      {"general position", {{0.3, 0.35}, {0.7, 0.7}}},
      {"one row", {{0.3, 0.5}, {0.7, 0.5}}},
      {"one column", {{0.5, 0.25}, {0.5, 0.75}}},
      {"diagonal", {{0.3, 0.3}, {0.6, 0.6}}},
  };
  for (const auto& c : cases) CheckScene(*this, Discs(c.at), 1.0, c.what);
}

TEST_P(T6Points, ThreeAndFiveDiscsGiveThreeAndFivePoints) {
  const auto three = Discs({{0.2, 0.3}, {0.55, 0.7}, {0.8, 0.4}});
  const auto five = Discs({{0.15, 0.2}, {0.45, 0.35}, {0.8, 0.2}, {0.3, 0.75}, {0.7, 0.8}});
  if (GetParam() == 4) {
    CheckScene(*this, three, 1.0, "three discs");
    CheckScene(*this, five, 1.0, "five discs");
    return;
  }
  // With group 1 alone a disc is placed where the segments of its own settled closed Shadows
  // cross; a disc whose slanted Shadows other discs share keeps only its straight one and gets
  // its region's box centre, which on these frames lies up to the frame's edge in y. So every
  // disc still gets one point and no ghost appears, each at its own x, but the y of such a
  // disc is the box's: the rules give nothing sharper there.
  CheckScene(*this, three, 1.0, "three discs", true);
  CheckScene(*this, five, 1.0, "five discs", true);
}

// A crowded, noisy frame with moving discs and a palm: whatever the ghosts, every point lies
// in the touch area and the stages stay within their records (run under the sanitizers).
TEST_P(T6Points, CrowdedNoisyFramesKeepPointsInTheArea) {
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
      EXPECT_GE(p.x, core->header.rowXMin);
      EXPECT_LE(p.x, core->header.rowXMax);
      EXPECT_GE(p.y, core->header.rowYMin);
      EXPECT_LE(p.y, core->header.rowYMax);
    }
  }
  EXPECT_GT(most, 0u);
}

// The frames of a five-disc scene replayed on cores with arenas from the smallest that can be
// created upward: every frame ends, no use count wraps, and every point lies on the frame.
TEST(T6PointsExhaustion, ArenaSweepOnFiveDiscs) {
  RegisterVariant(6, &T6VariantOps());
  sim::KspProfile profile;
  profile.coreType = 6;
  profile.xNodes = 40;
  profile.yNodes = 24;
  sim::KspResult ksp = sim::GenerateKsp(profile);
  ASSERT_TRUE(ksp.ok) << ksp.error;
  sim::CoreSceneOptions options;
  options.framesPerSecond = 100;
  options.firstFrameValue = 1000;
  const sim::Scene scene =
      t12test::StillDiscs({{0.15, 0.2}, {0.45, 0.35}, {0.8, 0.2}, {0.3, 0.75}, {0.7, 0.8}}, 4, 40);
  std::vector<std::vector<uint8_t>> frames;
  {
    sim::CoreSceneDriver driver;
    std::string err;
    ASSERT_TRUE(driver.Load(ksp.blob, sim::ScenePlayer(ksp.model, scene), options, &err)) << err;
    auto* c = driver.CoreAs<CTouchCoreT6>();
    const uint32_t n = driver.Player().WarmupFrames() + 16;
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_TRUE(driver.Feed());
      const uint8_t* d = driver.Handle()->currentInput->data;
      frames.emplace_back(d, d + c->inputCapacity);
    }
  }
  ResetRegisteredVariants();

  auto creates = [&](size_t bytes) {
    t6test::Rig6 rig(ksp.blob, bytes);
    return rig.Create() == 0 && rig.Configure(*t6test::DefaultConfig()) == 0;
  };
  size_t lo = 1024, hi = 1 << 20;
  ASSERT_TRUE(creates(hi));
  while (hi - lo > 8) {
    const size_t mid = (lo + hi) / 2 & ~size_t(7);
    (creates(mid) ? hi : lo) = mid;
  }
  size_t fullPoints = 0, fewest = SIZE_MAX;
  for (size_t bytes = hi; bytes < hi + 24 * 1024; bytes += 256) {
    t6test::Rig6 rig(ksp.blob, bytes);
    ASSERT_EQ(rig.Create(), 0u);
    ASSERT_EQ(rig.Configure(*t6test::DefaultConfig()), 0u);
    CTouchCoreT6* c = rig.Core();
    size_t last = 0;
    for (auto& f : frames) {
      std::copy(f.begin(), f.end(), rig.handle.currentInput->data);
      c->beamData = rig.handle.currentInput->data;
      c->AgeTracks();
      c->UpdateBeamStatus();
      uint8_t* const lowBefore = c->arena->lowNext;
      c->FindTouches();
      // The low end comes back also when the cell array could not be had.
      EXPECT_EQ(c->arena->lowNext, lowBefore) << bytes;
      last = 0;
      for (const CandidateRegion* r = c->candidates; r; r = r->next, ++last) {
        ASSERT_NE(r->point, nullptr);
        EXPECT_GE(r->point->x, c->header.rowXMin) << bytes;
        EXPECT_LE(r->point->x, c->header.rowXMax) << bytes;
        EXPECT_GE(r->point->y, c->header.rowYMin) << bytes;
        EXPECT_LE(r->point->y, c->header.rowYMax) << bytes;
      }
      for (int g = 0; g < 2; ++g)
        for (const t6::ScanLine* l = c->lines[g]; l; l = l->next)
          for (const t6::Shadow* s = l->firstShadow; s && s <= l->lastShadow; ++s)
            EXPECT_LT(s->useCount, 64) << "use count wrapped at " << bytes;
      c->candidates = nullptr;
      c->FinishFrame();
    }
    fullPoints = last;
    fewest = std::min(fewest, last);
  }
  EXPECT_LT(fewest, 5u);      // the small arenas ran out inside the stage
  EXPECT_EQ(fullPoints, 5u);  // with room enough every disc is found
}

INSTANTIATE_TEST_SUITE_P(Frames, T6Points, ::testing::Values(4, 3, 2),
                         [](const testing::TestParamInfo<int>& i) {
                           return std::to_string(i.param) + "Edges";
                         });

}  // namespace
}  // namespace nuvix
