// Scenes played through CTouchSystem on a frame of core type 7 (installed for the test): the
// beams learn their baselines in the warm-up, a held disc casts Shadows over it, and a zone
// request lights the beams that cross the zone.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/scene/core_scene_driver.h"
#include "touchcore/t7/t7_variant_ops.h"
#include "touchcore/tests/t7_support.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

class T7Scene : public ::testing::Test {
 protected:
  void SetUp() override { RegisterVariant(7, &T7VariantOps()); }
  void TearDown() override { ResetRegisteredVariants(); }
};

TEST_F(T7Scene, HeldDiscCastsShadowsOverItOnTheStraightLines) {
  const sim::KspResult k = t7test::Generate("t7-4edge");
  ASSERT_TRUE(k.ok) << k.error;
  sim::Scene scene;
  std::string err;
  ASSERT_TRUE(sim::LoadScene("hold", &scene, &err)) << err;
  sim::CoreSceneDriver driver;
  ASSERT_TRUE(driver.Load(k.blob, scene, {}, &err)) << err;
  ASSERT_EQ(driver.System().CoreType(), 7);
  auto* c = driver.CoreAs<CTouchCoreT7>();
  ASSERT_NE(c, nullptr);

  const uint32_t warmup = driver.Player().WarmupFrames();
  int bracketed = 0, held = 0;
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    ASSERT_TRUE(driver.Feed()) << f;
    driver.Step();
    driver.Collect();
    if (f + 1 == warmup) {
      // Every beam has learned its baseline, but those the boundary Shadows at the ends of the
      // corner lines keep marked as touched (their corner crossings are candidates until the
      // ghosts go, after the beams are marked).
      for (uint16_t i = 0; i < c->beamCount; ++i) {
        if (!(c->beamStatus[i] & t7::beam::kTouched)) {
          ASSERT_EQ(c->beamStatus[i] & t7::beam::kReadapt, 0u) << i;
        }
      }
    }
    const std::vector<sim::Contact> truth = driver.Player().ContactsAt(f);
    if (truth.size() != 1 || f < warmup + 5) continue;
    ++held;
    // The straight lines: the near coordinate is x (kind 1) or y (kind 4).
    bool both = true;
    for (auto [line, centre] :
         {std::pair{c->group1Lines, truth[0].x}, std::pair{c->group2Lines, truth[0].y}}) {
      ASSERT_TRUE(line->kind == 1 || line->kind == 4);
      bool over = false;
      for (int s = 0; s < line->shadowCount; ++s) {
        const t7::Shadow& sh = line->firstShadow[s];
        over = over || (std::min(sh.start, sh.end) <= centre && centre <= std::max(sh.start, sh.end));
      }
      both = both && over;
    }
    if (both) ++bracketed;
  }
  ASSERT_GT(held, 100);
  EXPECT_EQ(bracketed, held);
}

TEST_F(T7Scene, RequestedZoneLightsTheBeamsCrossingIt) {
  const sim::KspResult k = t7test::Generate("t7-4edge");
  ASSERT_TRUE(k.ok);
  t7test::Rig7 rig(k.blob);
  ASSERT_EQ(rig.Create(), 0u);
  const CTouchCoreT7& c = *rig.Core();
  sim::Scene scene;
  std::string err;
  ASSERT_TRUE(sim::LoadScene("hold", &scene, &err));
  auto player = sim::ScenePlayer::FromKsp(k.blob, scene, &err);
  ASSERT_TRUE(player) << err;
  std::vector<uint8_t> payload(player->PayloadLength());
  for (int z = 0; z < c.ZoneCount(); ++z) {
    // The zone's descriptor mask, shifted as the core requests it.
    const uint32_t bit = LoadU32(c.zones[z].descriptor) << 1;
    const uint32_t word = 0xE0000000u | bit;
    uint8_t request[16];
    StoreU32(request, word);
    for (int i = 1; i < 4; ++i) StoreU32(request + 4 * i, 0xFFFFFFFFu);
    ASSERT_EQ(player->RenderFrame(0, request, payload), payload.size());
    for (const sim::ModelBeam& b : player->Model().beams)
      EXPECT_EQ(payload[b.index] != 0, (b.zoneMask & bit) != 0) << "zone " << z << " beam " << b.index;
  }
}

}  // namespace
}  // namespace nuvix
