// A scene played through the touch core in-process: every frame reaches the core for the
// request it handed back, and the truth beside the points is in the points' frame.
#include <gtest/gtest.h>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_scene_run.h"
#include "touchcore/t12/t12_variant_ops.h"
#include "touchcore/variant_table.h"

namespace nuvix::sim {
namespace {

class CoreSceneRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint8_t t : {1, 2})
      if (!FindVariant(t)) RegisterVariant(t, &T12VariantOps());
  }
  void TearDown() override { ResetRegisteredVariants(); }
};

TEST_F(CoreSceneRun, EveryFrameReachesTheCoreWithItsTruth) {
  const KspResult k = GenerateKsp(KspProfile{});
  ASSERT_TRUE(k.ok) << k.error;
  Scene scene;
  std::string err;
  ASSERT_TRUE(LoadScene("tap", &scene, &err)) << err;
  scene.settings.warmup = 20;

  std::vector<SceneFrameResult> frames;
  ASSERT_TRUE(RunSceneThroughCore(
      k.blob, scene, SceneRunOptions{}, [&](const SceneFrameResult& r) { frames.push_back(r); }, &err))
      << err;
  ASSERT_EQ(frames.size(), scene.FrameCount());
  EXPECT_EQ(frames[0].scanRequest, 0xFFFFFFFFu);  // nothing asked yet: everything is scanned
  for (const SceneFrameResult& r : frames) {
    EXPECT_FALSE(r.refused) << r.frame;
    EXPECT_EQ(r.frameValue, r.frame * 5) << r.frame;  // 200 frames per second
    const bool tapping = r.frame >= 20 && r.frame < 26;
    ASSERT_EQ(r.truth.size(), tapping ? 1u : 0u) << r.frame;
    if (tapping) {
      // The middle of the 2048 x 1152 touch area, relative to its origin like raw points.
      EXPECT_DOUBLE_EQ(r.truth[0].x, 1024);
      EXPECT_DOUBLE_EQ(r.truth[0].y, 576);
    }
  }
}

TEST_F(CoreSceneRun, BlobTheCoreRefusesIsReported) {
  KspResult k = GenerateKsp(KspProfile{});
  ASSERT_TRUE(k.ok) << k.error;
  k.blob[1] = 2;  // version byte: the loader passes it, the core variant refuses it
  Scene scene;
  std::string err;
  ASSERT_TRUE(LoadScene("tap", &scene, &err));
  int calls = 0;
  EXPECT_FALSE(RunSceneThroughCore(
      k.blob, scene, {}, [&](const SceneFrameResult&) { ++calls; }, &err));
  EXPECT_EQ(err, "core load failed");
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace nuvix::sim
