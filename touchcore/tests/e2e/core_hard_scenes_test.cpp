// Every core type on every frame it has (two, three or four edges, and its large profile) in
// the scenes a user meets beyond the plain gestures: touches one after another at different
// places, many fingers at once, the whole frame blocked, light gone mad and back, and a finger
// resting for a long time. No touch is lost, invented or left down, and no point lies off the
// touch area by more than one beam pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/scene_player.h"
#include "touchcore/tests/e2e/scene_run_support.h"
#include "touchcore/touch_point.h"

namespace nuvix::sim {
void PrintTo(const FrameFamily& family, std::ostream* os) { *os << family.name; }
}  // namespace nuvix::sim

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

constexpr uint32_t kFps = 200;

class HardScenes : public ::testing::TestWithParam<FrameFamily> {};

// Identifiers down at the end of a run (down or moved, never lifted).
std::set<uint8_t> LiveAtEnd(const SceneRun& run) {
  std::set<uint8_t> live;
  for (const SceneFrameResult& f : run.frames)
    for (const ScenePoint& p : f.points) {
      if (p.state == kTouchUp)
        live.erase(p.id);
      else
        live.insert(p.id);
    }
  return live;
}

TEST_P(HardScenes, FourHoldsInTurnGiveFourTouchesInTime) {
  const uint32_t starts[] = {0, 140, 280, 420};
  const SceneRun run = RunText(GetParam(),
                               "scene tail=100\n"
                               "hold at=0 len=100 x=0.3 y=0.3 r=4\n"
                               "hold at=140 len=100 x=0.7 y=0.3 r=4\n"
                               "hold at=280 len=100 x=0.7 y=0.7 r=4\n"
                               "hold at=420 len=100 x=0.3 y=0.7 r=4\n");
  const auto sessions = run.Sessions();
  EXPECT_EQ(sessions.size(), 4u) << "one touch per hold, no other";
  // Frames with lines of both axis groups see a touch within 150 ms.
  const bool prompt = GetParam().edges == 4;
  std::set<int> holds;
  for (const auto& s : sessions) {
    ExpectLifecycle(s, "hold");
    const Contact* c = Nearest(run.frames[s.front().frame], s.front().point);
    ASSERT_NE(c, nullptr) << "touch " << int(s.front().point.id) << " down at frame " << s.front().frame
                          << " with no finger on the frame";
    EXPECT_LE(Distance(s.front().point, *c), 3 * run.pitch) << "down at its hold";
    EXPECT_TRUE(holds.insert(c->stroke).second) << "a second touch for hold " << c->stroke;
    if (prompt) {
      EXPECT_LE(s.front().frame, run.warmup + starts[c->stroke] + kFps * 150 / 1000)
          << "hold " << c->stroke << " first reported late";
    }
  }
}

// Every point of a run lies within one beam pitch of the touch area.
void ExpectOnTheArea(const SceneRun& run, const std::string& what) {
  int off = 0;
  double worst = 0;
  for (const SceneFrameResult& f : run.frames)
    for (const ScenePoint& p : f.points) {
      const double out = std::max({-double(p.x), p.x - run.width, -double(p.y), p.y - run.height, 0.0});
      if (out > run.pitch) ++off;
      worst = std::max(worst, out);
    }
  EXPECT_EQ(off, 0) << what << ": points more than one pitch off the area, the farthest " << worst
                    << " device units (pitch " << run.pitch << ")";
}

TEST_P(HardScenes, ManyFingersGiveNoPointOffTheArea) {
  std::string drags = "scene tail=40\n";
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j) {
      char line[96];
      std::snprintf(line, sizeof line, "drag at=0 len=200 path=%.2f,%.1f;%.2f,%.1f r=4\n", 0.05 + 0.12 * i,
                    0.1 + 0.2 * j, 0.25 + 0.12 * i, 0.1 + 0.2 * j);
      drags += line;
    }
  ExpectOnTheArea(RunText(GetParam(), drags), "30 dragged fingers");
  std::string still = "scene tail=40\n";
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 2; ++j) {
      char line[80];
      std::snprintf(line, sizeof line, "hold at=0 len=200 x=%.1f y=%.1f r=4\n", 0.1 + 0.2 * i, 0.3 + 0.4 * j);
      still += line;
    }
  ExpectOnTheArea(RunText(GetParam(), still), "ten still fingers");
}

TEST_P(HardScenes, FingerThenWholeFrameBlockedGivesFewDownsAndEveryTouchUp) {
  const SceneRun run = RunText(GetParam(),
                               "scene tail=100\n"
                               "hold at=0 len=600 x=0.4 y=0.5 r=4\n"
                               "palm at=200 len=200 x=0.5 y=0.5 w=3600 h=3600\n");
  int downs = 0;
  for (const SceneFrameResult& f : run.frames)
    for (const ScenePoint& p : f.points) downs += p.state == kTouchDown;
  EXPECT_LE(downs, 3);
  EXPECT_TRUE(LiveAtEnd(run).empty()) << "a touch left down";
}

TEST_P(HardScenes, RandomLevelsThenSteadyLightLeaveNoTouch) {
  constexpr uint32_t kRandomFrames = 200, kSteadyFrames = 2 * kFps;
  const FrameFamily& fam = GetParam();
  const KspResult k = GenerateKsp(FamilyProfile(fam));
  ASSERT_TRUE(k.ok) << k.error;
  // Steady light at the random levels' mean, before and after them.
  Scene steady =
      FamilyScene(fam, "scene ambient=128 tail=" + std::to_string(kRandomFrames + kSteadyFrames) + "\n");
  Scene random = steady;
  random.settings.noise = 127;
  random.settings.seed = 5;
  std::string err;
  std::optional<ScenePlayer> randomLight = ScenePlayer::FromKsp(k.blob, random, &err);
  ASSERT_TRUE(randomLight) << err;
  CoreSceneDriver driver;
  ASSERT_TRUE(driver.Load(k.blob, steady, {}, &err)) << err;
  const uint32_t from = steady.settings.warmup, to = from + kRandomFrames;
  std::vector<uint8_t> payload(randomLight->PayloadLength());
  SceneRun run;
  TakeFrameSize(run, k);
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    if (f >= from && f < to) {
      uint8_t request[16];
      for (int w = 0; w < 4; ++w) StoreU32(request + 4 * w, driver.ScanRequest()[w]);
      const size_t n = randomLight->RenderFrame(f, 0xFF, request, payload);
      driver.FeedPayload(std::span<uint8_t>(payload.data(), n));
    } else {
      driver.Feed();
    }
    driver.Step();
    SceneFrameResult r;
    r.frame = f;
    driver.Collect(&r.points);
    run.frames.push_back(std::move(r));
  }
  EXPECT_TRUE(LiveAtEnd(run).empty())
      << "a touch left down after " << kSteadyFrames << " frames of steady light";
  // A touch the random levels left in the core's filters comes out while its reference levels
  // settle, within 400 ms (core type 5 on its large frame takes longest); a down after that is
  // a new touch on steady light.
  for (uint32_t f = to + kFps * 400 / 1000; f < run.frames.size(); ++f)
    for (const ScenePoint& p : run.frames[f].points)
      EXPECT_NE(p.state, kTouchDown) << "a touch down in steady light, frame " << f - to
                                     << " after the random levels";
}

TEST_P(HardScenes, FingerHeldStillForTenSecondsStaysOneTouch) {
  const SceneRun run =
      RunText(GetParam(), "hold at=0 len=" + std::to_string(10 * kFps) + " x=0.45 y=0.55 r=4\n");
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 1u) << "one touch, one identifier";
  ExpectLifecycle(sessions[0], "resting finger");
  ExpectNoExtraTouches(run, "resting finger");
}

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Shapes, HardScenes, ::testing::ValuesIn(kEveryShape), Name);

}  // namespace
}  // namespace nuvix
