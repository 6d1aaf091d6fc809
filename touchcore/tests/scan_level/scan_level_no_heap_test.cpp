// The frame of core types 1 and 2 never touches the heap: ProcessFrame and CollectPoints on a
// rendered scene of moving fingers, counted by the heap counter (every C allocation function
// and operator new) and by the touch system pool's chunk count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_scene_driver.h"
#include "tools/testsupport/heap_counter.h"

namespace nuvix {
namespace {

// Keeps the compiler from dropping an allocation whose block is never used.
void Keep(void* p) { asm volatile("" : : "r"(p) : "memory"); }

// A frame could reach the heap through any of these; the counter must see each one, or a
// count of 0 below proves nothing.
TEST(T12NoHeap, CounterSeesEveryAllocationFunction) {
  if (!test::heap_counter::Available()) GTEST_SKIP() << "heap counting is not available in this build";
  struct Case {
    const char* name;
    void (*allocate)();
  } cases[] = {
      {"malloc",
       [] {
         void* p = std::malloc(24);
         Keep(p);
         std::free(p);
       }},
      {"calloc",
       [] {
         void* p = std::calloc(3, 8);
         Keep(p);
         std::free(p);
       }},
      {"realloc",
       [] {
         void* p = std::realloc(nullptr, 24);
         Keep(p);
         std::free(p);
       }},
      {"aligned_alloc",
       [] {
         void* p = std::aligned_alloc(64, 128);
         Keep(p);
         std::free(p);
       }},
      {"posix_memalign",
       [] {
         void* p = nullptr;
         if (posix_memalign(&p, 64, 128) == 0) Keep(p);
         std::free(p);
       }},
      {"operator new",
       [] {
         int* p = new int(5);
         Keep(p);
         delete p;
       }},
      {"operator new[]",
       [] {
         int* p = new int[7];
         Keep(p);
         delete[] p;
       }},
  };
  for (const Case& c : cases) {
    test::heap_counter::Start();
    c.allocate();
    EXPECT_EQ(test::heap_counter::Stop(), 1u) << c.name;
  }
}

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

  const bool counted = test::heap_counter::Available();
  uint64_t allocations = 0, collected = 0;
  size_t chunkGrowth = 0;
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    ASSERT_TRUE(driver.Feed());
    const size_t chunks = driver.System().Pool().ChunkCount();
    test::heap_counter::Start();
    driver.Step();
    collected += driver.Collect();
    allocations += test::heap_counter::Stop();
    chunkGrowth += driver.System().Pool().ChunkCount() - chunks;
  }
  EXPECT_GT(collected, 300u) << "the fingers were tracked";
  EXPECT_EQ(chunkGrowth, 0u) << "the pool took chunks from the heap during frames";
  if (counted) {
    EXPECT_EQ(allocations, 0u);
  }
}

}  // namespace
}  // namespace nuvix
