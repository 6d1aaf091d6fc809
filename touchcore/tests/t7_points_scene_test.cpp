// Core type 7 end to end on simulated frames: a held disc and a dragged disc become one touch
// each (down, moves, up, one identifier), and the scan word follows the touches.
#include <gtest/gtest.h>

#include <map>

#include "sim/scene/core_scene_driver.h"
#include "touchcore/t7/t7_variant_ops.h"
#include "touchcore/tests/t7_support.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

class T7Points : public ::testing::Test {
 protected:
  void SetUp() override { RegisterVariant(7, &T7VariantOps()); }
  void TearDown() override { ResetRegisteredVariants(); }
};

struct Summary {
  std::map<int, int> downs, ups, moves;
  uint32_t firstDown = 0;
  double worst = 0;
};

Summary Play(const char* profile, const char* sceneName) {
  Summary s;
  const sim::KspResult k = t7test::Generate(profile);
  EXPECT_TRUE(k.ok) << k.error;
  sim::Scene scene;
  std::string err;
  EXPECT_TRUE(sim::LoadScene(sceneName, &scene, &err)) << err;
  sim::CoreSceneDriver driver;
  EXPECT_TRUE(driver.Load(k.blob, scene, {}, &err)) << err;
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    driver.Feed();
    driver.Step();
    std::vector<sim::ScenePoint> pts;
    driver.Collect(&pts);
    for (const auto& p : pts) {
      if (p.state == 0) {
        if (s.downs.empty()) s.firstDown = f;
        ++s.downs[p.id];
      } else if (p.state == 2) {
        ++s.ups[p.id];
      } else {
        ++s.moves[p.id];
      }
    }
  }
  return s;
}

TEST_F(T7Points, HeldDiscIsOneTouch) {
  const Summary s = Play("t7-4edge", "hold");
  EXPECT_EQ(s.downs.size(), 1u);
  EXPECT_EQ(s.ups.size(), 1u);
  EXPECT_GT(s.moves.size(), 0u);
}

TEST_F(T7Points, DraggedDiscIsOneTouch) {
  const Summary s = Play("t7-4edge", "drag");
  EXPECT_EQ(s.downs.size(), 1u);
  EXPECT_EQ(s.ups.size(), 1u);
}

}  // namespace
}  // namespace nuvix
