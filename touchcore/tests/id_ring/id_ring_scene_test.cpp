// Core type 5 on rendered scenes through the touch system: a resting disc becomes one touch
// where the disc is; the core holds the beams under it and lets them go after the lift.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "common/hardware_dev_config.h"
#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/core_scene_run.h"
#include "sim/scene/scene.h"
#include "touchcore/tests/id_ring/id_ring_support.h"
#include "touchcore/touch_point.h"

namespace nuvix {
namespace {

using namespace sim;

struct Played {
  std::vector<SceneFrameResult> frames;
  double pitch = 0;
};

Played Play(const std::string& text, const HardwareDevConfig* config = nullptr,
            const KspProfile& profile = t5test::Profile5(32, 18), uint32_t fps = 200) {
  t5test::InstallT5 install;
  Played out;
  const KspResult k = GenerateKsp(profile);
  EXPECT_TRUE(k.ok) << k.error;
  out.pitch = k.model.geometry.beamPitch;
  SceneParseResult parsed = ParseScene(text);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  SceneRunOptions o;
  o.framesPerSecond = fps;
  o.config = config;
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

// Reports per identifier session, in order.
std::vector<std::vector<ScenePoint>> Sessions(const Played& run) {
  std::vector<std::vector<ScenePoint>> out;
  std::map<uint8_t, size_t> open;
  for (const SceneFrameResult& f : run.frames) {
    for (const ScenePoint& p : f.points) {
      auto it = open.find(p.id);
      if (p.state == kTouchDown || it == open.end()) {
        out.push_back({});
        it = open.insert_or_assign(p.id, out.size() - 1).first;
      }
      out[it->second].push_back(p);
      if (p.state == kTouchUp) open.erase(it);
    }
  }
  return out;
}

TEST(T5Scene, WithoutSmoothingAMovingDiscIsFollowedWithinAPitch) {
  HardwareDevConfig config = MakeDefaultHardwareDevConfig();
  config.SmoothQuality = 0;
  const Played run = Play("drag at=0 len=150 path=0.2,0.3;0.8,0.3;0.8,0.7 r=4\n", &config);
  int moves = 0;
  for (const SceneFrameResult& f : run.frames) {
    for (const ScenePoint& p : f.points) {
      if (p.state != kTouchMove || f.truth.empty()) continue;
      // The first reports come while the disc has just entered the slanted beams.
      if (++moves <= 3) continue;
      EXPECT_LE(std::hypot(p.x - f.truth[0].x, p.y - f.truth[0].y), run.pitch) << "frame " << f.frame;
    }
  }
  EXPECT_GT(moves, 100);
}

TEST(T5Scene, QuickSecondTapEndsOnTheFirstTapsLastPoint) {
  // Two 60 ms taps a pitch apart (a pitch is about 1/32 of the width), 200 ms between them.
  const Played run = Play("tap at=0 len=12 x=0.5 y=0.5 r=4\ntap at=52 len=12 x=0.53 y=0.5 r=4\n");
  const auto sessions = Sessions(run);
  ASSERT_EQ(sessions.size(), 2u);
  const ScenePoint& first = sessions[0].back();
  const ScenePoint& second = sessions[1].back();
  EXPECT_EQ(second.state, kTouchUp);
  EXPECT_EQ(second.x, first.x);
  EXPECT_EQ(second.y, first.y);
}

// Frames of random levels leave beams blocked whose references the steady light that follows
// never rises above; the touches they make must not stay down. A finger that rests keeps its
// beams held all the same.
TEST(T5Scene, TouchesOfRandomLevelsLiftUnderSteadyLight) {
  t5test::InstallT5 install;
  const KspResult k = GenerateKsp(t5test::Profile5(32, 18));
  ASSERT_TRUE(k.ok) << k.error;
  SceneParseResult random = ParseScene("scene warmup=200 tail=0 ambient=128 noise=127 seed=5\n");
  SceneParseResult steady = ParseScene("scene warmup=0 tail=400 ambient=128\n");
  ASSERT_TRUE(random.ok && steady.ok);
  CoreSceneDriver d;
  std::string err;
  ASSERT_TRUE(d.Load(k.blob, ScenePlayer(k.model, random.scene), {}, &err)) << err;
  const ScenePlayer light(k.model, steady.scene);
  std::vector<uint8_t> payload(light.PayloadLength());
  const std::vector<uint8_t> everything(16, 0xFF);
  std::map<uint8_t, uint32_t> down;  // identifier -> frame of its down
  uint32_t lastDown = 0;
  constexpr uint32_t kRandomFrames = 200, kSteadyFrames = 400;  // 2 s at 200 frames a second
  for (uint32_t f = 0; f < kRandomFrames + kSteadyFrames; ++f) {
    if (f < kRandomFrames) {
      d.Feed();
    } else {
      ASSERT_EQ(light.RenderFrame(f - kRandomFrames, everything, payload), payload.size());
      d.FeedPayload(payload);
    }
    d.Step();
    std::vector<ScenePoint> points;
    d.Collect(&points);
    for (const ScenePoint& p : points) {
      if (p.state == kTouchDown) down[p.id] = lastDown = f;
      if (p.state == kTouchUp) down.erase(p.id);
    }
  }
  for (const auto& [id, at] : down) ADD_FAILURE() << "touch " << int(id) << " down since frame " << at;
  EXPECT_LT(lastDown, kRandomFrames + kSteadyFrames / 2) << "a touch came down in the last second";
}

TEST(T5Scene, FingerRestingTenSecondsStaysOneTouch) {
  const Played run = Play("scene tail=50\nhold at=0 len=2000 x=0.4 y=0.6 r=4\n");
  const auto sessions = Sessions(run);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_GT(sessions[0].size(), 1900u);
  EXPECT_EQ(sessions[0].back().state, kTouchUp);
}

}  // namespace
}  // namespace nuvix
