// The frame stages of core type 4 never touch the heap: every stage and the tail on a moving
// disc (Tracks, smoothing, the scan request), counted by the heap counter.
#include <gtest/gtest.h>

#include <vector>

#include "common/le_bytes.h"
#include "tools/testsupport/heap_counter.h"
#include "touchcore/tests/t4_support.h"

namespace nuvix {
namespace {

TEST(T4NoHeap, FramesAllocateNothing) {
  if (!test::heap_counter::Available()) GTEST_SKIP() << "heap counting is not available in this build";
  t4test::Spec4 s;
  s.boardItems = {52};
  s.lines = {t4test::StraightLine(1, 1, 20, 40, 0, 0), t4test::StraightLine(1, 2, 20, 40, 0, 20),
             t4test::StraightLine(2, 4, 12, 40, 0, 40)};
  for (auto& b : s.lines[1].beams) {
    b.startB = int16_t(b.startB + 80);
    b.endB = int16_t(b.endB + 80);
  }
  t4test::Rig4 rig(t4test::BuildBlob4(s).bytes);
  ASSERT_EQ(rig.Create(), 0u);
  t4::CTouchCoreT4* c = rig.Core();
  std::vector<uint8_t> levels(52, 200);
  c->beamLevels = levels.data();
  for (uint32_t& w : c->scannedZoneMask) w = 0xFFFFFFFFu;  // every zone lit
  uint64_t allocations = 0;
  bool tracked = false;
  for (int f = 0; f < 200; ++f) {
    std::fill(levels.begin(), levels.end(), uint8_t(200));
    if (f >= 150) {
      const int k = 5 + (f - 150) / 10;
      levels[size_t(k)] = levels[size_t(k + 1)] = 10;
      levels[size_t(20 + k - 1)] = 10;
      levels[size_t(40 + 5)] = 10;
    }
    test::heap_counter::Start();
    t4::CTouchCoreT4::AgeTracksEntry(&rig.handle);
    t4::CTouchCoreT4::UpdateBeamStatusEntry(&rig.handle);
    t4::CTouchCoreT4::ExtractShadowsEntry(&rig.handle);
    t4::CTouchCoreT4::BuildCandidatesEntry(&rig.handle);
    t4::CTouchCoreT4::TailEntry(&rig.handle);
    allocations += test::heap_counter::Stop();
    tracked = tracked || c->trackList != nullptr;
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_TRUE(tracked) << "the disc is tracked";
}

}  // namespace
}  // namespace nuvix
