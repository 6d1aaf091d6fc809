// Core types 1 and 2 behind the touch system on a generated frame and rendered scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/beam_renderer.h"
#include "sim/scene/scene_player.h"
#include "touchcore/t12/t12_core.h"
#include "touchcore/touch_system.h"

namespace nuvix {
namespace {

using t12::CTouchCoreT12;
using t12::ScanLine;
using t12::Shadow;
using t12::ShadowAt;
namespace beam = t12::beam;

// Fixture that feeds rendered scenes through the whole touch system and then reads the core's own
// state. Start must come before Run and Lines, because it builds the player, loads the system and
// sets the core pointer they use. The frame and its counter persist between Run calls, so a second
// Run carries on where the first stopped.
class T12Scene : public ::testing::TestWithParam<uint8_t> {
 protected:
  void Start(const sim::Scene& scene) {
    sim::KspProfile profile;
    profile.coreType = GetParam();
    profile.xNodes = 40;
    profile.yNodes = 24;
    sim::KspResult ksp = sim::GenerateKsp(profile);
    ASSERT_TRUE(ksp.ok) << ksp.error;
    blob = ksp.blob;
    player.emplace(ksp.model, scene);
    CoreSettings settings;
    settings.maxTouches = 10;
    ASSERT_TRUE(system.Load(blob.data(), blob.size(), &settings));
    system.ApplySettings(nullptr);
    // The cast has no runtime check; it relies on the profile's core type being 1 or 2, the values
    // the suite is instantiated with.
    core = static_cast<CTouchCoreT12*>(system.Handle()->variant);
    ASSERT_NE(core, nullptr);
    payload.resize(player->PayloadLength());
  }

  void Run(uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i, ++next) {
      uint8_t words[16];
      // The four request words are laid out little-endian in 16 bytes, word k at offset 4k.
      for (int k = 0; k < 4; ++k) StoreU32(words + 4 * k, frame.scanRequest[k]);
      // The frame scans what the core asked for and answers with the request it received.
      player->RenderFrame(next, words, payload);
      frame.payload = payload.data();
      frame.receiveCapacity = uint16_t(payload.size());
      frame.payloadLength = uint16_t(payload.size());
      // Rises by 10 per frame: 1000, 1010, 1020 and so on.
      frame.frameValue = 1000 + 10 * next;
      ASSERT_TRUE(system.FeedFrame(frame));
      system.ProcessFrame();
    }
  }

  std::vector<ScanLine*> Lines() const {
    std::vector<ScanLine*> out;
    // Group 0 comes before group 1; the disc test pairs this order by index with the model's
    // lines.
    for (int g = 0; g < 2; ++g)
      for (ScanLine* l = core->scanLines[g]; l; l = l->next) out.push_back(l);
    return out;
  }

  std::vector<uint8_t> blob;
  std::optional<sim::ScenePlayer> player;
  CTouchSystem system;
  CTouchCoreT12* core = nullptr;
  std::vector<uint8_t> payload;
  ScanFrame frame;
  uint32_t next = 0;
};

sim::Scene Disc(double u, double v, double radiusMm) {
  sim::Scene s;
  s.settings.warmup = 60;
  sim::Stroke st;
  st.start = 0;
  st.length = 30;
  st.radiusMm = radiusMm;
  // A single path point keeps the disc still for the whole stroke.
  st.path = {sim::PathPoint{u, v}};
  s.strokes.push_back(st);
  return s;
}

TEST_P(T12Scene, EveryBeamLeavesLearningDuringTheWarmUp) {
  Start(Disc(0.5, 0.5, 5));
  Run(player->WarmupFrames());
  int lit = 0;
  for (int i = 0; i < core->beamCount; ++i) {
    if (core->beamStatus[i] & beam::kNoLine) continue;
    ++lit;
    EXPECT_FALSE(core->beamStatus[i] & beam::kLearning) << "beam " << i;
    EXPECT_FALSE(core->beamStatus[i] >= beam::kBlocked) << "beam " << i;
  }
  // Guards against passing with every beam skipped.
  EXPECT_GT(lit, 0);
  // Nothing on the frame: no line holds a Shadow of blocked beams.
  for (ScanLine* l : Lines())
    for (int i = 0; i < l->shadowCount; ++i) EXPECT_EQ(ShadowAt(*l, i)->beamCount, 0);
}

// The coordinate at which a Shadow edge (first-side and second-side ends) meets the
// line's cross axis at t (0 on the first side, 1 on the second).
double Across(int first, int second, double t) { return first + (second - first) * t; }

TEST_P(T12Scene, ARenderedDiscGivesOneShadowOnEveryLineItCrosses) {
  struct Spot { double u, v; } spots[] = {{0.5, 0.5}, {0.3, 0.7}, {0.8, 0.25}};
  for (Spot spot : spots) {
    SCOPED_TRACE(testing::Message() << "disc at " << spot.u << ", " << spot.v);
    system.Clear();
    next = 0;
    frame = ScanFrame{};
    Start(Disc(spot.u, spot.v, 5));
    Run(player->WarmupFrames() + 3);
    // Run leaves the counter one past the last frame rendered, so the contacts wanted are those of
    // the frame before it.
    const std::vector<sim::Contact> contacts = player->ContactsAt(next - 1);
    ASSERT_EQ(contacts.size(), 1u);
    const sim::Contact& disc = contacts[0];
    const sim::BeamModel& model = player->Model();
    const std::vector<ScanLine*> lines = Lines();
    ASSERT_EQ(lines.size(), model.lines.size());
    int crossed = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
      const ScanLine& line = *lines[li];
      // The largest share of any one beam on this line that the disc covers decides what is
      // expected: at 0 no Shadow with beams, from 0.6 up exactly one, and in between nothing is
      // checked, since a partly covered beam may go either way.
      double most = 0;
      for (uint16_t b : model.lines[li].beams)
        most = std::max(most, sim::CoveredFraction(model.beams[b].emitter, model.beams[b].receiver,
                                                   model.BandWidth(), contacts));
      std::vector<const Shadow*> shadows;
      for (int i = 0; i < line.shadowCount; ++i)
        if (ShadowAt(line, i)->beamCount > 0) shadows.push_back(ShadowAt(line, i));
      if (most == 0) {
        EXPECT_TRUE(shadows.empty()) << "line " << li << " class " << int(line.angleClass);
        continue;
      }
      if (most < 0.6) continue;
      ++crossed;
      ASSERT_EQ(shadows.size(), 1u) << "line " << li << " class " << int(line.angleClass);
      if (line.angleClass > 6) continue;
      // The Shadow's strip holds the disc's centre.
      const Shadow& s = *shadows[0];
      // Classes up to 3 interpolate along y and compare x; classes 4 to 6 interpolate along x and
      // compare y.
      const bool group1 = line.angleClass <= 3;
      const double g0 = group1 ? core->geo[0] : core->geo[3];
      const double g1 = group1 ? core->geo[1] : core->geo[2];
      // Fraction of the way from the first side to the second. With sides at 0 and 1000 and the
      // disc at 250, t is 0.25, and an edge running from 100 to 200 is met at 125.
      const double t = ((group1 ? disc.y : disc.x) - g0) / (g1 - g0);
      const double lo = Across(s.startA, s.startB, t), hi = Across(s.endA, s.endB, t);
      const double c = group1 ? disc.x : disc.y;
      // Taking the minimum and maximum lets the start and end edges lie in either order.
      EXPECT_LE(std::min(lo, hi), c) << "line " << li;
      EXPECT_GE(std::max(lo, hi), c) << "line " << li;
    }
    // Fails if too few lines were covered well enough to be checked.
    EXPECT_GE(crossed, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(CoreTypes, T12Scene, ::testing::Values(uint8_t(1), uint8_t(2)));

}  // namespace
}  // namespace nuvix
