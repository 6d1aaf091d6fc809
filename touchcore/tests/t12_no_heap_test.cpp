// The frame of core types 1 and 2 never touches the heap: ProcessFrame and CollectPoints on a
// rendered scene of moving fingers, counted by a replaced operator new.
#include <gtest/gtest.h>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_scene_driver.h"
#include "tools/testsupport/heap_counter.h"

namespace nuvix {
namespace {

TEST(T12NoHeap, FramesOfMovingFingersAllocateNothing) {
  sim::KspProfile profile;
  const sim::KspResult ksp = sim::GenerateKsp(profile);
  ASSERT_TRUE(ksp.ok) << ksp.error;
  std::string err;
  sim::Scene scene;
  ASSERT_TRUE(sim::LoadScene("fingers", &scene, &err)) << err;
  const sim::Stroke extra = {0, 100, sim::ContactKind::Disc, 4, 0, 0, 0, {{0.2, 0.3}, {0.8, 0.7}}, 0};
  scene.strokes.push_back(extra);
  sim::CoreSceneDriver driver;
  ASSERT_TRUE(driver.Load(ksp.blob, sim::ScenePlayer(ksp.model, scene), {}, &err)) << err;

  uint64_t allocations = 0, collected = 0;
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    ASSERT_TRUE(driver.Feed());
    test::heap_counter::Start();
    driver.Step();
    collected += driver.Collect();
    allocations += test::heap_counter::Stop();
  }
  EXPECT_GT(collected, 300u) << "the fingers were tracked";
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace nuvix
