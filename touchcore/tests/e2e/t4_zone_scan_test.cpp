// Core type 4 on a rendered frame after its scan hold: every frame is rendered for the zones
// the core asked for with the frame before, and a disc put down where nothing is lit is found.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/scene.h"
#include "touchcore/t4/t4_core.h"
#include "touchcore/t4/t4_variant_ops.h"
#include "touchcore/touch_point.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;
using t4::CTouchCoreT4;

class T4ZoneScan : public ::testing::Test {
 protected:
  void SetUp() override { RegisterVariant(4, &T4VariantOps()); }
  void TearDown() override { ResetRegisteredVariants(); }
};

// The zone cell holding a point of the touch area, or -1.
int ZoneAt(const CTouchCoreT4& c, double x, double y) {
  for (const t4::ZoneCell* z = c.zoneCells; z && z != c.zoneCellsEnd; ++z)
    if (x >= z->MinX() && x <= z->MaxX() && y >= z->MinY() && y <= z->MaxY()) return int(z - c.zoneCells);
  return -1;
}

bool Lit(const CTouchCoreT4& c, int zone, const std::array<uint32_t, 4>& mask) {
  for (int w = 0; w < 4; ++w)
    if (c.zoneCells[zone].Mask(w) & mask[size_t(w)]) return true;
  return false;
}

TEST_F(T4ZoneScan, FramesFollowTheRequestAndAnUnlitDiscIsFound) {
  const FrameFamily family{"type4_4edge", 4, 4, kYieldsPoints | kZoneRequests};
  const KspResult k = GenerateKsp(FamilyProfile(family));
  ASSERT_TRUE(k.ok) << k.error;
  // Past the 5 s scan hold at 200 frames a second; the second disc in another row and column.
  SceneParseResult parsed = ParseScene(
      "scene warmup=1100 tail=40\nhold at=0 len=300 x=0.25 y=0.3 r=4\nhold at=120 len=150 x=0.75 y=0.75 "
      "r=4\n");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  CoreSceneDriver driver;
  std::string err;
  ASSERT_TRUE(driver.Load(k.blob, parsed.scene, {}, &err)) << err;
  const CTouchCoreT4* c = driver.CoreAs<CTouchCoreT4>();
  ASSERT_NE(c, nullptr);
  ASSERT_GT(c->zoneCount, 1);

  const uint32_t secondAt = 1100 + 120;
  std::set<uint8_t> ids;
  uint32_t secondDown = UINT32_MAX;
  bool secondZoneWasDark = false;
  std::array<uint32_t, 4> returned = driver.ScanRequest();
  bool narrowed = false;
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    const std::array<uint32_t, 4> asked = driver.ScanRequest();
    EXPECT_EQ(asked, returned) << "frame " << f;
    ASSERT_TRUE(driver.Feed()) << "frame " << f;
    // The frame was rendered for the request of the frame before, and says so.
    for (int w = 0; w < 4; ++w) ASSERT_EQ(c->scannedZoneMask[w], asked[size_t(w)]) << "frame " << f;
    returned = driver.ScanRequest();
    if (f >= 1100) narrowed = narrowed || asked != std::array<uint32_t, 4>{~0u, ~0u, ~0u, ~0u};
    if (f == secondAt) {
      const std::vector<Contact> truth = driver.TruthAt(f);
      ASSERT_EQ(truth.size(), 2u);
      // The core's coordinates are centred on the touch area.
      const int zone = ZoneAt(*c, truth[1].x + c->header.originX, truth[1].y + c->header.originY);
      ASSERT_GE(zone, 0);
      secondZoneWasDark = !Lit(*c, zone, asked);
    }
    driver.Step();
    std::vector<ScenePoint> points;
    driver.Collect(&points);
    for (const ScenePoint& p : points) {
      if (p.state != kTouchDown) continue;
      if (f >= secondAt && secondDown == UINT32_MAX && !ids.empty()) secondDown = f;
      ids.insert(p.id);
    }
  }
  EXPECT_TRUE(narrowed) << "only the requested zones are lit after the hold";
  EXPECT_TRUE(secondZoneWasDark) << "the second disc goes down where nothing is lit";
  ASSERT_NE(secondDown, UINT32_MAX) << "the second disc goes down";
  EXPECT_LE(secondDown, secondAt + 12);
  EXPECT_EQ(ids.size(), 2u);
}

}  // namespace
}  // namespace nuvix
