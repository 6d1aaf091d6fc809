// Core types 1 and 2 behind the touch system on a generated frame and rendered scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/scene/beam_renderer.h"
#include "sim/scene/core_scene_driver.h"
#include "touchcore/t12/t12_core.h"
#include "touchcore/tests/scan_level/scan_level_scene_frame.h"

namespace nuvix {
namespace {

using scan_level::ScanLine;
using scan_level::Shadow;
using scan_level::ShadowAt;
using t12::CTouchCoreT12;
namespace beam = scan_level::beam;

// Runs each scene test once per core type. Start has to come before Run, Player and Lines, because
// core is null until a scene is loaded; a test may call Start repeatedly, and must then fetch the
// lines again.
class T12Scene : public ::testing::TestWithParam<uint8_t> {
 protected:
  // Loads a fresh frame for the scene.
  void Start(const sim::Scene& scene) {
    std::string err;
    core = t12test::LoadSceneFrame(driver, GetParam(), 4, scene, &err);
    ASSERT_NE(core, nullptr) << err;
  }

  // Each frame is fed before it is stepped; a refused feed ends the run at once.
  void Run(uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
      ASSERT_TRUE(driver.Feed());
      driver.Step();
    }
  }

  const sim::ScenePlayer& Player() const { return driver.Player(); }

  // Lists group 0 before group 1, each in link order. The disc test pairs this index with
  // model.lines, so the two orders have to agree.
  std::vector<ScanLine*> Lines() const {
    std::vector<ScanLine*> out;
    for (int g = 0; g < 2; ++g)
      for (ScanLine* l = core->scanLines[g]; l; l = l->next) out.push_back(l);
    return out;
  }

  sim::CoreSceneDriver driver;
  CTouchCoreT12* core = nullptr;
};

// The 30 contact frames follow the warm-up, so a run of warm-up plus 3 frames ends with the disc
// still down.
sim::Scene Disc(double u, double v, double radiusMm) { return t12test::StillDiscs({{u, v}}, radiusMm, 30); }

TEST_P(T12Scene, EveryBeamLeavesLearningDuringTheWarmUp) {
  Start(Disc(0.5, 0.5, 5));
  // Stopping at the end of the warm-up means the disc has not landed yet.
  Run(Player().WarmupFrames());
  int lit = 0;
  for (int i = 0; i < core->beamCount; ++i) {
    if (core->beamStatus[i] & beam::kNoLine) continue;
    ++lit;
    EXPECT_FALSE(core->beamStatus[i] & beam::kLearning) << "beam " << i;
    EXPECT_FALSE(core->beamStatus[i] >= beam::kBlocked) << "beam " << i;
  }
  // Without this check, a frame whose beams were all skipped would pass.
  EXPECT_GT(lit, 0);
  // Nothing on the frame: no line holds a Shadow of blocked beams.
  for (ScanLine* l : Lines())
    for (int i = 0; i < l->shadowCount; ++i) EXPECT_EQ(ShadowAt(*l, i)->beamCount, 0);
}

// The coordinate at which a Shadow edge (first-side and second-side ends) meets the
// line's cross axis at t (0 on the first side, 1 on the second).
double Across(int first, int second, double t) { return first + (second - first) * t; }

TEST_P(T12Scene, ARenderedDiscGivesOneShadowOnEveryLineItCrosses) {
  struct Spot {
    double u, v;
  } spots[] = {{0.5, 0.5}, {0.3, 0.7}, {0.8, 0.25}};
  for (Spot spot : spots) {
    SCOPED_TRACE(testing::Message() << "disc at " << spot.u << ", " << spot.v);
    Start(Disc(spot.u, spot.v, 5));
    Run(Player().WarmupFrames() + 3);
    // The contacts belong to the frame before the next one, so expected cover and extracted
    // Shadows describe the same moment.
    const std::vector<sim::Contact> contacts = Player().ContactsAt(driver.NextFrame() - 1);
    ASSERT_EQ(contacts.size(), 1u);
    const sim::Contact& disc = contacts[0];
    const sim::BeamModel& model = Player().Model();
    const std::vector<ScanLine*> lines = Lines();
    ASSERT_EQ(lines.size(), model.lines.size());
    int crossed = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
      const ScanLine& line = *lines[li];
      double most = 0;
      for (uint16_t b : model.lines[li].beams)
        most = std::max(most, sim::CoveredFraction(model.beams[b].emitter, model.beams[b].receiver,
                                                   model.BandWidth(), contacts));
      // Edge Shadows with no blocked beam are left out, as they say nothing about the disc.
      std::vector<const Shadow*> shadows;
      for (int i = 0; i < line.shadowCount; ++i)
        if (ShadowAt(line, i)->beamCount > 0) shadows.push_back(ShadowAt(line, i));
      if (most == 0) {
        EXPECT_TRUE(shadows.empty()) << "line " << li << " class " << int(line.angleClass);
        continue;
      }
      // Cover between 0 and 0.6 is left unjudged: a grazed line may or may not yield a Shadow.
      if (most < 0.6) continue;
      ++crossed;
      ASSERT_EQ(shadows.size(), 1u) << "line " << li << " class " << int(line.angleClass);
      if (line.angleClass > 6) continue;
      // The Shadow's strip holds the disc's centre.
      const Shadow& s = *shadows[0];
      const bool group1 = line.angleClass <= 3;
      // The second group runs from outerXMax down to outerXMin; numerator and divisor are then
      // both negative, so t still goes from 0 to 1.
      const double g0 = group1 ? core->header.outerYMin : core->header.outerXMax;
      const double g1 = group1 ? core->header.outerYMax : core->header.outerXMin;
      const double t = ((group1 ? disc.y : disc.x) - g0) / (g1 - g0);
      // With startA 100, startB 140 and t 0.25, the start edge lies at 110.
      const double lo = Across(s.startA, s.startB, t), hi = Across(s.endA, s.endB, t);
      const double c = group1 ? disc.x : disc.y;
      EXPECT_LE(std::min(lo, hi), c) << "line " << li;
      EXPECT_GE(std::max(lo, hi), c) << "line " << li;
    }
    EXPECT_GE(crossed, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(CoreTypes, T12Scene, ::testing::Values(uint8_t(1), uint8_t(2)));

}  // namespace
}  // namespace nuvix
