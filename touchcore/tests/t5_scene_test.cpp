// Core type 5 on rendered scenes through the touch system: a resting disc becomes one touch
// where the disc is; the core holds the beams under it and lets them go after the lift.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_run.h"
#include "sim/scene/scene.h"
#include "touchcore/tests/t5_support.h"
#include "touchcore/touch_point.h"

namespace nuvix {
namespace {

using namespace sim;

struct Played {
  std::vector<SceneFrameResult> frames;
  double pitch = 0;
};

Played Play(const std::string& text, const KspProfile& profile = t5test::Profile5(32, 18),
            uint32_t fps = 200) {
  t5test::InstallT5 install;
  Played out;
  const KspResult k = GenerateKsp(profile);
  EXPECT_TRUE(k.ok) << k.error;
  out.pitch = k.model.geometry.beamPitch;
  SceneParseResult parsed = ParseScene(text);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  SceneRunOptions o;
  o.framesPerSecond = fps;
  std::string err;
  EXPECT_TRUE(RunSceneThroughCore(
      k.blob, parsed.scene, o, [&](const SceneFrameResult& r) { out.frames.push_back(r); }, &err))
      << err;
  return out;
}

TEST(T5Scene, RestingDiscIsOneTouchWhereTheDiscIs) {
  const Played run = Play("hold at=0 len=200 x=0.4 y=0.6 r=4\n");
  int downs = 0, ups = 0, near = 0, far = 0;
  for (const SceneFrameResult& f : run.frames) {
    EXPECT_FALSE(f.refused) << f.frame;
    for (const ScenePoint& p : f.points) {
      downs += p.state == kTouchDown;
      ups += p.state == kTouchUp;
      if (f.truth.empty() || p.state != kTouchMove) continue;
      (std::hypot(p.x - f.truth[0].x, p.y - f.truth[0].y) <= run.pitch ? near : far) += 1;
    }
  }
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  EXPECT_GT(near, 150);
  EXPECT_EQ(far, 0);
}

}  // namespace
}  // namespace nuvix
