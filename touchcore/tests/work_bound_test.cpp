// Every core type bounds its detection stages by a count of work: on the large frame of its
// type, random levels on every beam (thousands of Shadows crossing everywhere) reach the bound,
// the frame is counted, and the stage hands on no candidates at all rather than the part of the
// list it had built.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_driver.h"
#include "touchcore/t12/t12_core.h"
#include "touchcore/t3/t3_core.h"
#include "touchcore/t4/t4_core.h"
#include "touchcore/t5/t5_core.h"
#include "touchcore/t6/t6_core.h"
#include "touchcore/t7/t7_core.h"
#include "touchcore/t8/t8_core.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix {
namespace {

// What the test reads of one core after a frame: the frames its bound stopped, and whether
// the stage's list is empty (or, where the frame clears that list itself, whether the frame
// started no Track).
struct Probe {
  std::function<uint32_t()> capped;
  std::function<bool()> stageEmpty;
};

template <typename Track>
size_t Count(const Track* t) {
  size_t n = 0;
  for (; t; t = t->next) ++n;
  return n;
}

Probe ProbeOf(uint8_t coreType, CoreHandle* h) {
  void* v = h->variant;
  switch (coreType) {
    case 1:
    case 2:
    case 8: {
      auto* c = static_cast<scan_level::ScanLevelBase*>(static_cast<CTouchCoreT12*>(v));
      if (coreType == 8) c = static_cast<scan_level::ScanLevelBase*>(static_cast<CTouchCoreT8*>(v));
      return {[c] { return c->regionWork.capped; }, [c] { return c->pointList == nullptr; }};
    }
    case 3:
    case 5: {
      auto* c = coreType == 3 ? static_cast<id_ring::IdRingBase*>(static_cast<CTouchCoreT3*>(v))
                              : static_cast<id_ring::IdRingBase*>(static_cast<CTouchCoreT5*>(v));
      return {[c] { return c->regionWork.capped; }, [c] { return c->candidates == nullptr; }};
    }
    case 4: {
      auto* c = static_cast<t4::CTouchCoreT4*>(v);
      return {[c] { return c->regionWork.capped; }, [c] { return c->candidateList == nullptr; }};
    }
    case 6: {
      auto* c = static_cast<CTouchCoreT6*>(v);
      auto before = std::make_shared<size_t>(Count(c->tracks));
      return {[c] { return c->regionWork.capped; },
              [c, before] {
                const size_t now = Count(c->tracks);
                const bool none = now <= *before;
                *before = now;
                return none;
              }};
    }
    case 7: {
      // The association empties the candidate list in every frame; the largest cluster of the
      // frame's candidates, kept for the scan request, tells whether the stage handed any on.
      auto* c = static_cast<CTouchCoreT7*>(v);
      return {[c] { return c->candidateWork.capped; }, [c] { return c->clusterSize == 0; }};
    }
    case 9: {
      auto* c = static_cast<CTouchCoreT9*>(v);
      return {[c] { return c->listWork.capped + c->workCapped; }, [c] { return c->candidates == nullptr; }};
    }
    default:
      return {};
  }
}

class GarbageLight : public testing::TestWithParam<int> {};

TEST_P(GarbageLight, FramesReachTheWorkBoundAndHandOnNoCandidates) {
  const uint8_t coreType = uint8_t(GetParam());
  const sim::KspResult ksp = sim::GenerateKsp(sim::LargeFrameProfile(coreType));
  ASSERT_TRUE(ksp.ok) << ksp.error;
  sim::Scene scene;
  scene.settings.warmup = 0;
  scene.settings.tail = 200;
  scene.settings.ambient = 128;
  scene.settings.noise = 127;
  scene.settings.seed = 5;
  sim::CoreSceneOptions options;
  options.maxTouches = 20;
  options.framesPerSecond = 200;
  sim::CoreSceneDriver driver;
  std::string err;
  ASSERT_TRUE(driver.Load(ksp.blob, sim::ScenePlayer(ksp.model, scene), options, &err)) << err;
  const Probe probe = ProbeOf(coreType, driver.Handle());
  ASSERT_TRUE(probe.capped);
  ASSERT_EQ(probe.capped(), 0u);
  uint32_t cappedFrames = 0;
  for (uint32_t f = 0; f < scene.FrameCount(); ++f) {
    ASSERT_TRUE(driver.Feed());
    const uint32_t before = probe.capped();
    driver.Step();
    const bool empty = probe.stageEmpty();
    driver.Collect();
    if (probe.capped() == before) continue;
    EXPECT_EQ(probe.capped(), before + 1) << "frame " << f;
    EXPECT_TRUE(empty) << "frame " << f << ": a stage past its bound handed on candidates";
    if (++cappedFrames == 3) break;
  }
  EXPECT_GT(cappedFrames, 0u);
}

// Core type 5 follows the flicker of the light and makes no Shadows of random light; its
// candidate stage and bound are core type 3's, which this still reaches.
INSTANTIATE_TEST_SUITE_P(EveryCoreType, GarbageLight, testing::Values(1, 2, 3, 4, 6, 7, 8, 9),
                         [](const testing::TestParamInfo<int>& i) {
                           return "core" + std::to_string(i.param);
                         });

}  // namespace
}  // namespace nuvix
