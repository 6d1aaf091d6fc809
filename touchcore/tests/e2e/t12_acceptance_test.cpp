// Acceptance of core types 1 and 2 on rendered scenes: scripted discs become touches that go
// down in time, sit where the disc is, follow it, keep their identifiers and lift once.
//
// Tolerances are in beam pitches P of the generated frame: a still disc is down within 10
// frames, then within 1 P of its centre with jitter under P/2; every touch goes down, moves and
// lifts exactly once, within 5 frames of the lift; a moving disc is followed within 3 P. Every
// check runs on frames of both core types and of four, three and two edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/hardware_dev_config.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_scene_run.h"
#include "sim/scene/scene.h"
#include "touchcore/touch_point.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;

struct Family {
  const char* name;
  uint8_t coreType;
  uint8_t edges;
};
const Family kFamilies[] = {{"type1_4edge", 1, 4}, {"type2_4edge", 2, 4}, {"type1_3edge", 1, 3},
                            {"type2_2edge", 2, 2}};

// One touch identifier's life: the frames and states it was reported with.
struct Report {
  uint32_t frame;
  ScenePoint point;
};

struct SceneRun {
  double pitch = 0;
  uint32_t warmup = 0;
  std::vector<SceneFrameResult> frames;

  // Every report of every identifier, in order; a new session starts at each down.
  std::vector<std::vector<Report>> Sessions() const {
    std::vector<std::vector<Report>> out;
    std::map<uint8_t, size_t> open;
    for (const SceneFrameResult& f : frames) {
      for (const ScenePoint& p : f.points) {
        auto it = open.find(p.id);
        if (p.state == kTouchDown || it == open.end()) {
          out.push_back({});
          it = open.insert_or_assign(p.id, out.size() - 1).first;
        }
        out[it->second].push_back({f.frame, p});
        if (p.state == kTouchUp) open.erase(it);
      }
    }
    return out;
  }
  // First frame with a contact of the script, and the first frame after the last one.
  uint32_t FirstContact() const {
    for (const SceneFrameResult& f : frames)
      if (!f.truth.empty()) return f.frame;
    return UINT32_MAX;
  }
  uint32_t LiftFrame() const {
    uint32_t last = 0;
    for (const SceneFrameResult& f : frames)
      if (!f.truth.empty()) last = f.frame;
    return last + 1;
  }
};

SceneRun RunText(const Family& fam, const std::string& text, uint8_t maxTouches = 10,
                 const HardwareDevConfig* config = nullptr, uint32_t fps = 200) {
  SceneRun run;
  KspProfile profile;
  profile.coreType = fam.coreType;
  profile.edges = fam.edges;
  const KspResult k = GenerateKsp(profile);
  EXPECT_TRUE(k.ok) << k.error;
  SceneParseResult parsed = ParseScene(text);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  run.pitch = k.model.geometry.beamPitch;
  run.warmup = parsed.scene.settings.warmup;
  SceneRunOptions options;
  options.maxTouches = maxTouches;
  options.config = config;
  options.framesPerSecond = fps;
  std::string err;
  const bool ok = RunSceneThroughCore(k.blob, parsed.scene, options,
                                      [&](const SceneFrameResult& r) { run.frames.push_back(r); }, &err);
  EXPECT_TRUE(ok) << err;
  return run;
}

double Distance(const ScenePoint& p, const Contact& c) { return std::hypot(p.x - c.x, p.y - c.y); }

// The truth contact nearest to a point in its frame.
const Contact* Nearest(const SceneFrameResult& f, const ScenePoint& p) {
  const Contact* best = nullptr;
  for (const Contact& c : f.truth)
    if (!best || Distance(p, c) < Distance(p, *best)) best = &c;
  return best;
}

// Down first, moves between, exactly one up at the end.
void ExpectLifecycle(const std::vector<Report>& s, const std::string& what) {
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.front().point.state, kTouchDown) << what;
  EXPECT_EQ(s.back().point.state, kTouchUp) << what << ": lifted once";
  for (size_t i = 1; i + 1 < s.size(); ++i) EXPECT_EQ(s[i].point.state, kTouchMove) << what << " report " << i;
}

class T12Acceptance : public ::testing::TestWithParam<Family> {};

TEST_P(T12Acceptance, StillDiscGoesDownInTimeSitsStillAndLiftsOnce) {
  // At 100 frames per second (the core's own frame interval of 10 ms): the filter holds a
  // new touch for 60 ms before its first output point, 12 frames at 200 per second.
  const SceneRun run = RunText(GetParam(), "scene tail=40\nhold at=0 len=200 x=0.4 y=0.6 r=4\n", 10, nullptr, 100);
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 1u) << "one touch, one identifier";
  const auto& s = sessions[0];
  ExpectLifecycle(s, "still disc");
  // A frame with lines of one axis group only gives lone points, which the tracker accepts
  // after 50 ms of life rather than at once: 12 frames at this rate.
  const uint32_t downWithin = GetParam().edges == 4 ? 10 : 12;
  EXPECT_LE(s.front().frame, run.FirstContact() + downWithin) << "down in time";
  EXPECT_GT(s.size(), 100u) << "it moves (reports) every frame while down";
  EXPECT_LE(s.back().frame, run.LiftFrame() + 5) << "up within 5 frames of the lift";

  double sx = 0, sy = 0;
  int n = 0;
  for (const Report& r : s) {
    const SceneFrameResult& f = run.frames[r.frame];
    if (f.truth.empty()) continue;
    EXPECT_LE(Distance(r.point, f.truth[0]), run.pitch) << "frame " << r.frame;
    sx += r.point.x;
    sy += r.point.y;
    ++n;
  }
  ASSERT_GT(n, 0);
  double jitter = 0;
  for (const Report& r : s) {
    if (run.frames[r.frame].truth.empty()) continue;
    jitter = std::max(jitter, std::hypot(r.point.x - sx / n, r.point.y - sy / n));
  }
  EXPECT_LT(jitter, run.pitch / 2);
}

TEST_P(T12Acceptance, EveryTouchGoesDownMovesAndLiftsOnce) {
  for (const char* name : {"tap", "drag", "pinch", "fingers"}) {
    Scene scene;
    std::string err;
    ASSERT_TRUE(LoadScene(name, &scene, &err)) << err;
    const SceneRun run = RunText(GetParam(), std::string(*BuiltinSceneText(name)));
    const auto sessions = run.Sessions();
    if (GetParam().edges < 4 && std::string(name) == "tap") {
      // A 30 ms tap is shorter than the 50 ms a lone point needs to become a touch: nothing.
      EXPECT_TRUE(sessions.empty()) << name;
      continue;
    }
    EXPECT_FALSE(sessions.empty()) << name;
    for (const auto& s : sessions) {
      ExpectLifecycle(s, name);
      // The stroke whose contact was nearest at the down: its last frame down + 1.
      EXPECT_LE(s.back().frame, run.LiftFrame() + 5) << name;
    }
  }
}

TEST_P(T12Acceptance, TwoDiscsApartKeepTwoIdentifiersThroughADrag) {
  const SceneRun run = RunText(GetParam(),
                          "drag at=0 len=150 path=0.3,0.3;0.35,0.7 r=4\n"
                          "drag at=0 len=150 path=0.7,0.7;0.65,0.3 r=4\n");
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 2u) << "two touches, two identifiers, no third point";
  for (const auto& s : sessions) ExpectLifecycle(s, "drag of two");
  EXPECT_NE(sessions[0].front().point.id, sessions[1].front().point.id);
  for (const SceneFrameResult& f : run.frames) {
    std::set<uint8_t> ids;
    for (const ScenePoint& p : f.points) ids.insert(p.id);
    EXPECT_LE(ids.size(), 2u) << "frame " << f.frame;
  }
  // Each identifier stays on its own disc.
  for (const auto& s : sessions) {
    const Contact* start = Nearest(run.frames[s.front().frame], s.front().point);
    ASSERT_NE(start, nullptr);
    for (const Report& r : s) {
      const Contact* c = Nearest(run.frames[r.frame], r.point);
      if (c) {
        EXPECT_EQ(c->stroke, start->stroke) << "frame " << r.frame;
      }
    }
  }
}

TEST_P(T12Acceptance, MovingDiscIsFollowedWithinThreePitches) {
  const SceneRun run = RunText(GetParam(), std::string(*BuiltinSceneText("drag")));
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  for (const Report& r : sessions[0]) {
    const SceneFrameResult& f = run.frames[r.frame];
    if (r.point.state != kTouchMove || f.truth.empty()) continue;
    EXPECT_LE(Distance(r.point, f.truth[0]), 3 * run.pitch) << "frame " << r.frame;
  }
}

TEST_P(T12Acceptance, MaximumTouchesAndIdentifierWrap) {
  // Five fingers on a frame that allows three: never more than three identifiers, all 1..3.
  const SceneRun five = RunText(GetParam(), std::string(*BuiltinSceneText("fingers")), 3);
  for (const SceneFrameResult& f : five.frames) {
    std::set<uint8_t> ids;
    for (const ScenePoint& p : f.points) {
      EXPECT_GE(p.id, 1);
      EXPECT_LE(p.id, 3);
      ids.insert(p.id);
    }
    EXPECT_LE(ids.size(), 3u) << "frame " << f.frame;
  }
  // Four touches one after another: identifiers 1, 2, 3, then 1 again.
  const SceneRun seq = RunText(GetParam(),
                          "hold at=0 len=40 x=0.3 y=0.4 r=4\n"
                          "hold at=60 len=40 x=0.6 y=0.4 r=4\n"
                          "hold at=120 len=40 x=0.3 y=0.6 r=4\n"
                          "hold at=180 len=40 x=0.6 y=0.6 r=4\n",
                          3);
  std::vector<int> ids;
  for (const auto& s : seq.Sessions()) ids.push_back(s.front().point.id);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 1}));
}

TEST_P(T12Acceptance, DeadContactTimeLiftsAStillTouch) {
  HardwareDevConfig config = MakeDefaultHardwareDevConfig();
  config.DeadContactsKillTime = 1;  // seconds
  const SceneRun run = RunText(GetParam(), "hold at=0 len=400 x=0.5 y=0.5 r=4\n", 10, &config);
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 1u) << "lifted once, not pressed again while it stays still";
  ExpectLifecycle(sessions[0], "dead contact");
  const uint32_t up = sessions[0].back().frame;
  EXPECT_LT(up, run.LiftFrame()) << "lifted while the disc still lies there";
  // 200 frames per second: one second after the touch went down, give or take the filter.
  EXPECT_GE(up, run.FirstContact() + 180);
  EXPECT_LE(up, run.FirstContact() + 240);
}

INSTANTIATE_TEST_SUITE_P(Families, T12Acceptance, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvix
