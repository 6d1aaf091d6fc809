// The frame of core type 6 never touches the heap: ProcessFrame and CollectPoints on a rendered
// scene of crowded fingers (Tracks close together that move alike are matched as clusters),
// counted by the heap counter and by the touch system pool's chunk count.
#include <gtest/gtest.h>

#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/core_scene_driver.h"
#include "tools/testsupport/heap_counter.h"

namespace nuvix {
namespace {

TEST(T6NoHeap, FramesOfCrowdedFingersAllocateNothing) {
  sim::KspProfile profile;
  std::string err;
  ASSERT_TRUE(sim::LoadKspProfile("t6-4edge", &profile, &err)) << err;
  const sim::KspResult ksp = sim::GenerateKsp(profile);
  ASSERT_TRUE(ksp.ok) << ksp.error;
  // Five resting fingers side by side, and two pairs that slide along together.
  const sim::SceneParseResult scene = sim::ParseScene(
      "scene tail=40\n"
      "fingers at=0 len=300 n=5 x=0.45 y=0.5 spacing=14 r=5\n"
      "drag at=20 len=250 path=0.15,0.2;0.75,0.25 r=4\n"
      "drag at=20 len=250 path=0.15,0.28;0.75,0.33 r=4\n"
      "drag at=40 len=200 path=0.8,0.85;0.3,0.75 r=4\n"
      "drag at=40 len=200 path=0.85,0.78;0.35,0.68 r=4\n");
  ASSERT_TRUE(scene.ok) << scene.error;
  sim::CoreSceneDriver driver;
  ASSERT_TRUE(driver.Load(ksp.blob, sim::ScenePlayer(ksp.model, scene.scene), {}, &err)) << err;

  const bool counted = test::heap_counter::Available();
  uint64_t allocations = 0, collected = 0;
  size_t chunkGrowth = 0;
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    driver.Feed();
    const size_t chunks = driver.System().Pool().ChunkCount();
    test::heap_counter::Start();
    driver.Step();
    collected += driver.Collect();
    allocations += test::heap_counter::Stop();
    chunkGrowth += driver.System().Pool().ChunkCount() - chunks;
  }
  EXPECT_GT(collected, 500u) << "the fingers were tracked";
  EXPECT_EQ(chunkGrowth, 0u) << "the pool took chunks from the heap during frames";
  if (counted) {
    EXPECT_EQ(allocations, 0u);
  }
}

}  // namespace
}  // namespace nuvix
