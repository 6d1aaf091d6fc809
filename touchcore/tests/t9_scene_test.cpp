// Core type 9 on rendered scenes: kspgen frames played through the touch system by the scene
// player. After the warm-up every beam on a scan line has learnt its baseline and left the
// re-adapt phase; a disc then gives on every scan line exactly one Shadow, and the Shadow's two
// edges lie on either side of the disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/scene.h"
#include "touchcore/t9/t9_core.h"
#include "touchcore/t9/t9_variant_ops.h"
#include "touchcore/tests/scene_area_check.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;

constexpr const char* kProfiles[] = {"t9-2edge", "t9-3edge", "t9-4edge", "t9-large"};

class T9Scene : public ::testing::Test {
 protected:
  void SetUp() override { RegisterVariant(9, &T9VariantOps()); }
  void TearDown() override { ResetRegisteredVariants(); }

  // Loads the profile's frame with the scene and plays the warm-up.
  void Warm(const std::string& profile, const std::string& sceneText) {
    KspProfile p;
    std::string err;
    ASSERT_TRUE(LoadKspProfile(profile, &p, &err)) << err;
    ksp_ = GenerateKsp(p);
    ASSERT_TRUE(ksp_.ok) << ksp_.error;
    const SceneParseResult scene = ParseScene(sceneText);
    ASSERT_TRUE(scene.ok) << scene.error;
    ASSERT_TRUE(driver_.Load(ksp_.blob, scene.scene, {}, &err)) << err;
    core_ = driver_.CoreAs<CTouchCoreT9>();
    ASSERT_NE(core_, nullptr);
    for (uint32_t f = 0; f < driver_.Player().WarmupFrames(); ++f) {
      ASSERT_TRUE(driver_.Feed()) << f;
      EXPECT_EQ(driver_.Step() & 0xFF, 105u);
    }
  }

  KspResult ksp_;
  CoreSceneDriver driver_;
  CTouchCoreT9* core_ = nullptr;
};

TEST_F(T9Scene, AfterTheWarmupEveryListedBeamHasLeftReadapt) {
  for (const char* name : kProfiles) {
    SCOPED_TRACE(name);
    Warm(name, "scene warmup=200 ambient=180 spread=30 seed=7\nhold at=0 len=10 x=0.5 y=0.5");
    if (HasFatalFailure()) return;
    for (uint16_t b = 0; b < core_->beamCount; ++b) {
      const uint32_t w = core_->beamStatus[b];
      ASSERT_EQ(w & t9::beam::kNoLine, 0u) << b;
      EXPECT_EQ(w & t9::beam::kReadapt, 0u) << b;
      EXPECT_LT(w, t9::beam::kBlocked) << b;
      // The baseline is within a few steps of the beam's unblocked level.
      EXPECT_NEAR(double(w & t9::beam::kBaseline), driver_.Player().Ambient()[b], 8.0) << b;
    }
  }
}

// Signed distance of point (x, y) from the line through a and b, positive on the side of the
// larger coordinate along the line's group (x for group 1, y for group 2).
double Beside(double x, double y, double ax, double ay, double bx, double by, bool across) {
  const double dx = bx - ax, dy = by - ay;
  const double cross = (x - ax) * dy - (y - ay) * dx;
  const double d = cross / std::hypot(dx, dy);
  // For a group-1 line running down (dy > 0), cross > 0 means the point lies to the right.
  return across ? (dy > 0 ? d : -d) : (dx > 0 ? -d : d);
}

TEST_F(T9Scene, ADiscGivesOneBracketingShadowOnEveryLine) {
  for (const char* name : kProfiles) {
    SCOPED_TRACE(name);
    Warm(name, "scene warmup=200\nhold at=0 len=10 x=0.42 y=0.57 r=7");
    if (HasFatalFailure()) return;
    const std::vector<Contact> discs = driver_.Player().ContactsAt(driver_.NextFrame());
    ASSERT_EQ(discs.size(), 1u);
    const Contact& disc = discs[0];
    ASSERT_TRUE(driver_.Feed());
    // The stages of the fed frame up to the Shadows; they are read before the rewind.
    core_->UpdateBeamStatus();
    core_->arena->MarkLow();
    core_->ExtractShadows();
    const int H = core_->header.beamPitch + core_->header.beamWidth;
    int lines = 0;
    for (int g = 0; g < 2; ++g) {
      const bool across = g == 0;
      for (const t9::ScanLine* l = across ? core_->group1Lines : core_->group2Lines; l;
           l = l->nextInGroup, ++lines) {
        SCOPED_TRACE("line " + std::to_string(lines) + " class " + std::to_string(l->lineClass));
        ASSERT_EQ(l->shadowCount, 1);
        ASSERT_EQ(l->firstShadow, l->lastShadow);
        const t9::Shadow& s = *l->firstShadow;
        EXPECT_GT(s.beamTotal, 0);
        EXPECT_LT(s.flags, t9::kShadowEdge);
        // The two edges as lines across the frame: group 1 from edge A to edge B, group 2 from
        // side A to side B.
        auto beside = [&](int16_t a, int16_t b) {
          return across
                     ? Beside(disc.x, disc.y, a, core_->header.outerYMin, b, core_->header.outerYMax, true)
                     : Beside(disc.x, disc.y, core_->header.outerXMax, a, core_->header.outerXMin, b, false);
        };
        // The widened Shadow brackets the disc: both edges lie outside it.
        const double low = beside(s.lowA, s.lowB) - disc.rx;
        const double high = -beside(s.highA, s.highB) - disc.rx;
        EXPECT_GT(low, 0) << s.lowA << "," << s.lowB;
        EXPECT_GT(high, 0) << s.highA << "," << s.highB;
        // Before the widening by shadowGrow (the line's only Shadow has no neighbour to stop
        // it) each edge lies near the disc's tangent: the core interpolates linearly in the
        // attenuation, which reaches 128 at three quarters' cover (the floor sits at a quarter
        // of the baseline), so an edge may sit up to about a third of a beam off.
        const double grow = core_->shadowGrow;
        EXPECT_LT(std::fabs(low - grow), 3.0 * H / 8) << s.lowA << "," << s.lowB;
        EXPECT_LT(std::fabs(high - grow), 3.0 * H / 8) << s.highA << "," << s.highB;
      }
    }
    EXPECT_EQ(size_t(lines), ksp_.model.lines.size());
    core_->arena->RewindLowToMark();
  }
}

TEST_F(T9Scene, APairCutIntoTooManyPiecesIsGivenUpAlone) {
  // Two still discs: every pair that reaches the full refinement is cut by the other lines.
  Warm("t9-4edge", "scene warmup=200\nhold at=0 len=400 x=0.3 y=0.4 r=4\nhold at=0 len=400 x=0.7 y=0.6 r=4");
  if (HasFatalFailure()) return;
  auto frame = [&] {
    EXPECT_TRUE(driver_.Feed());
    driver_.Step();
    std::vector<ScenePoint> points;
    driver_.Collect(&points);
    return points.size();
  };
  for (int f = 0; f < 20; ++f) frame();
  EXPECT_EQ(frame(), 2u);
  EXPECT_EQ(core_->pairsGivenUp, 0u);
  // No piece may be kept: each such pair yields nothing and the frame goes on with the others.
  core_->pairPieces = 0;
  for (int f = 0; f < 5; ++f) frame();
  EXPECT_GT(core_->pairsGivenUp, 0u);
  EXPECT_EQ(core_->workCapped, 0u);
  // With the bound back the touches are found again.
  core_->pairPieces = t9::kPairPieces;
  size_t last = 0;
  for (int f = 0; f < 40; ++f) last = frame();
  EXPECT_EQ(last, 2u);
}

// Many fingers on frames of two and three edges: crossings of strips lengthened past the
// edges reach beyond the frame; no point may lie there.
TEST_F(T9Scene, ManyFingersStayWithinAPitchOfTheArea) {
  // The large frame takes seconds for these scenes and its crossings lie within its edges.
  for (const char* name : {"t9-2edge", "t9-3edge", "t9-4edge"}) {
    KspProfile p;
    std::string err;
    ASSERT_TRUE(LoadKspProfile(name, &p, &err)) << err;
    const KspResult k = GenerateKsp(p);
    ASSERT_TRUE(k.ok) << k.error;
    for (const std::string& scene : {coretest::DraggedRowsScene(), coretest::StillGridScene()}) {
      SCOPED_TRACE(std::string(name) + "\n" + scene);
      const coretest::Beyond b = coretest::PointsBeyondArea(k.blob, scene);
      EXPECT_GT(b.points, 500u);
      EXPECT_LE(b.worst, b.pitch);
    }
  }
}

}  // namespace
}  // namespace nuvix
