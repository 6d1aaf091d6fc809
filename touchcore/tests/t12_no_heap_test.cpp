// The frame of core types 1 and 2 never touches the heap: ProcessFrame and CollectPoints on a
// rendered scene of moving fingers, counted by a replaced operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "tools/testsupport/heap_counter.h"
#include "sim/scene/scene_player.h"
#include "touchcore/touch_system.h"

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
  sim::ScenePlayer player(ksp.model, scene);

  CTouchSystem system;
  CoreSettings settings;
  settings.maxTouches = 10;
  ASSERT_TRUE(system.Load(ksp.blob.data(), ksp.blob.size(), &settings));
  FramePointBuffer* points = system.NewPointFrame();
  ASSERT_NE(points, nullptr);
  std::vector<uint8_t> buffer(player.PayloadLength() + 64);
  ScanFrame frame;
  frame.buffer = frame.payload = buffer.data();
  frame.receiveCapacity = uint16_t(buffer.size());

  uint64_t allocations = 0, collected = 0;
  for (uint32_t f = 0; f < player.FrameCount(); ++f) {
    uint8_t request[16];
    for (int w = 0; w < 4; ++w) StoreU32(request + 4 * w, frame.scanRequest[w]);
    frame.payloadLength = uint16_t(player.RenderFrame(f, request, std::span<uint8_t>(buffer.data(), player.PayloadLength())));
    frame.frameValue = f * 5;
    ASSERT_TRUE(system.FeedFrame(frame));
    sim::heap_counter::Start();
    system.ProcessFrame();
    while (system.CollectPoints(*points)) collected += points->pointCount;
    allocations += sim::heap_counter::Stop();
  }
  EXPECT_GT(collected, 300u) << "the fingers were tracked";
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace nuvix
