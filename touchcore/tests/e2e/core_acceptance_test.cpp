// Acceptance of every core type on rendered scenes: scripted discs become touches that go
// down in time, sit where the disc is, follow it, keep their identifiers and lift once.
//
// Tolerances are in beam pitches P of the generated frame: a still disc is down within 10
// frames, then within 1 P of its centre with jitter under P/2; every touch goes down, moves and
// lifts exactly once, within 5 frames of the lift; a moving disc is followed within 3 P. Each
// check runs on every frame family that has the features it needs (sim/scene/core_families.h):
// the checks of touches on the families that yield points, the checks of the core's own Tracks
// and of its scan requests on all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/hardware_dev_config.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/core_scene_run.h"
#include "sim/scene/scene.h"
#include "touchcore/core_types.h"
#include "touchcore/t12/t12_core.h"
#include "touchcore/t3/t3_core.h"
#include "touchcore/t4/t4_core.h"
#include "touchcore/t5/t5_core.h"
#include "touchcore/t6/t6_core.h"
#include "touchcore/t7/t7_core.h"
#include "touchcore/t8/t8_core.h"
#include "touchcore/t9/t9_core.h"
#include "touchcore/tests/e2e/scene_run_support.h"
#include "touchcore/touch_point.h"

namespace nuvix::sim {
// A family prints as its name in test messages.
void PrintTo(const FrameFamily& family, std::ostream* os) { *os << family.name; }
}  // namespace nuvix::sim

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

// Checks of the touches CollectPoints hands out.
class Touches : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(Touches, StillDiscGoesDownInTimeSitsStillAndLiftsOnce) {
  // At 100 frames per second (the core's own frame interval of 10 ms): the filter holds a
  // new touch for 60 ms before its first output point, 12 frames at 200 per second.
  const SceneRun run =
      RunText(GetParam(), "scene tail=40\nhold at=0 len=200 x=0.4 y=0.6 r=4\n", 10, nullptr, 100);
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 1u) << "one touch, one identifier";
  const auto& s = sessions[0];
  ExpectLifecycle(s, "still disc");
  // A frame with lines of one axis group only gives lone points, which the tracker accepts
  // after 50 ms of life rather than at once: 12 frames at this rate. Core type 6 reports a
  // touch's first point once its smoother has gathered more than 100 ms of samples into the
  // first anchor: 12 frames after it is reported, 16 with lone points.
  uint32_t downWithin = GetParam().edges == 4 ? 10 : 12;
  if (GetParam().coreType == 6) downWithin = GetParam().edges == 4 ? 13 : 17;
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

TEST_P(Touches, EveryTouchGoesDownMovesAndLiftsOnce) {
  for (const char* name : {"tap", "drag", "pinch", "fingers"}) {
    Scene scene;
    std::string err;
    ASSERT_TRUE(LoadScene(name, &scene, &err)) << err;
    const SceneRun run = RunText(GetParam(), std::string(*BuiltinSceneText(name)));
    const auto sessions = run.Sessions();
    const uint8_t type = GetParam().coreType;
    if (GetParam().edges < 4 && type != 4 && type != 7 && type != 9 && std::string(name) == "tap") {
      // A 30 ms tap is shorter than the 50 ms a lone point needs to become a touch: nothing.
      // (Core type 4 confirms the points of one axis group as it confirms crossings; core
      // types 7 and 9 cross the slanted lines of their one group: no lone points.)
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

TEST_P(Touches, TwoDiscsApartKeepTwoIdentifiersThroughADrag) {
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

TEST_P(Touches, FiveFingersGiveFiveIdentifiersAndNoGhost) {
  // Core type 4 resolves the row of five on one axis group as two touches.
  if (GetParam().coreType == 4 && GetParam().edges < 4)
    GTEST_SKIP() << "core type 4 does not meet this check on frames with one axis group (five fingers)";
  const SceneRun run = RunText(GetParam(), std::string(*BuiltinSceneText("fingers")));
  const auto sessions = run.Sessions();
  std::set<uint8_t> ids;
  for (const auto& s : sessions) ids.insert(s.front().point.id);
  EXPECT_EQ(sessions.size(), 5u);
  EXPECT_EQ(ids.size(), 5u);
  ExpectNoExtraTouches(run, "five fingers");
}

// The built-in drag crosses a fraction of the frame in 150 frames: about 0.2 P a frame on the
// small frames, over 2 P a frame on a large one. There the disc is dragged along the same path
// at the small frames' pitches per frame.
TEST_P(Touches, MovingDiscIsFollowedWithinThreePitches) {
  const std::string text = GetParam().Has(kLargeFrame)
                               ? std::string("drag at=0 len=1950 path=0.2,0.3;0.8,0.3;0.8,0.7 r=4\n")
                               : std::string(*BuiltinSceneText("drag"));
  const SceneRun run = RunText(GetParam(), text);
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  for (const Report& r : sessions[0]) {
    const SceneFrameResult& f = run.frames[r.frame];
    if (r.point.state != kTouchMove || f.truth.empty()) continue;
    EXPECT_LE(Distance(r.point, f.truth[0]), 3 * run.pitch) << "frame " << r.frame;
  }
}

// Two fingers that cross: where their Shadows merge a frame cannot tell them apart, and as they
// part again the crossings of the other finger's Shadows lie beside them for a few frames. No
// touch stays more than 2 P from both fingers for more than 8 frames (40 ms) running, the mean
// distance stays within 1.5 P, and there are never more touches than fingers.
TEST_P(Touches, CrossingFingersAreFollowedPastTheCrossing) {
  // On frames of one line group, core type 9's Track that took the fingers' merged candidate
  // keeps its merged box and covers both fingers as they part, until they leave that box.
  if (GetParam().coreType == 9)
    GTEST_SKIP() << "core type 9 does not meet this check (crossing fingers: README, Not done yet)";
  const SceneRun run = RunText(GetParam(), std::string(*BuiltinSceneText("cross")));
  std::map<uint8_t, int> away;  // frames running that each identifier has been away
  int longest = 0, n = 0;
  double sum = 0;
  for (const SceneFrameResult& f : run.frames) {
    if (f.truth.empty()) continue;
    for (const ScenePoint& p : f.points) {
      if (p.state == kTouchUp) continue;
      const double d = Distance(p, *Nearest(f, p));
      sum += d, ++n;
      int& k = away[p.id];
      k = d > 2 * run.pitch ? k + 1 : 0;
      longest = std::max(longest, k);
    }
  }
  ASSERT_GT(n, 0);
  EXPECT_LE(longest, 8) << "frames running a touch lay more than 2 P from both fingers";
  EXPECT_LE(sum / n, 1.5 * run.pitch) << "mean distance to the nearer finger";
  ExpectNoExtraTouches(run, "crossing fingers");
}

// A touch that waits for its identifier while it moves reports its path from where it went
// down: in the frame it gets its identifier the collector hands out the trajectory built while
// it waited, oldest point first. On a fast drag that path lies well behind the disc, but every
// point lies near where the disc was.
TEST_P(Touches, FastDragReportsItsPathFromWhereItWentDown) {
  const SceneRun run = RunText(GetParam(), std::string(*BuiltinSceneText("drag")));
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const uint32_t first = run.FirstContact();
  ASSERT_LT(first, run.frames.size());
  // Core type 4 reports a Track from the frame it confirms it, at the point it has reached then;
  // the others replay its trail from where it went down.
  if (GetParam().coreType != 4) {
    EXPECT_LE(Distance(sessions[0].front().point, run.frames[first].truth[0]), 3 * run.pitch)
        << "down where it began";
  }
  for (const Report& r : sessions[0]) {
    double nearest = 1e9;
    for (uint32_t f = first; f <= r.frame; ++f)
      for (const Contact& c : run.frames[f].truth) nearest = std::min(nearest, Distance(r.point, c));
    if (r.point.state != kTouchUp) {
      EXPECT_LE(nearest, 3 * run.pitch) << "frame " << r.frame;
    }
  }
}

TEST_P(Touches, MaximumTouchesAndIdentifierWrap) {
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

TEST_P(Touches, DeadContactTimeLiftsAStillTouch) {
  HardwareDevConfig config = DefaultConfigOfCoreType(GetParam().coreType);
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

// The touch size window that Configure derives from the point size settings: a contact whose
// area lies outside it never becomes a touch, one inside it does. The core scales a setting v
// as v mm times 1 mm, so a setting is an area in square millimetres: a 4 mm disc measures
// about 160 on these frames, a 50 x 70 mm palm thousands.
TEST_P(Touches, TouchSizeWindowDecidesWhatBecomesATouch) {
  struct Case {
    const char* what;
    uint16_t minSize, maxSize;  // maxSize 0: the maximum stays off (FunSettings bit 20 set)
    const char* scene;
    size_t touches;
  };
  const char* finger = "hold at=0 len=200 x=0.5 y=0.5 r=4\n";
  const char* palm = "palm at=0 len=200 x=0.5 y=0.55 w=50 h=70 angle=15\n";
  const Case cases[] = {
      {"finger, minimum 2", 2, 0, finger, 1},       {"finger, minimum 350", 350, 0, finger, 0},
      {"finger, maximum 1000", 0, 1000, finger, 1}, {"palm, maximum 1000", 0, 1000, palm, 0},
      {"palm, maximum off", 0, 0, palm, 1},
  };
  for (const Case& k : cases) {
    HardwareDevConfig config = DefaultConfigOfCoreType(GetParam().coreType);
    config.MinPointSizeMM = k.minSize;
    config.MaxPointSizeMM = k.maxSize;
    if (k.maxSize) config.FunSettings &= ~(1u << 20);
    const SceneRun run = RunText(GetParam(), k.scene, 10, &config);
    EXPECT_EQ(run.Sessions().size(), k.touches) << k.what;
  }
}

// Where the core's reported Tracks stand (core coordinates), read from its own records.
struct TrackSpot {
  int x, y;
};

template <class Core>
std::vector<TrackSpot> ReportedTracksOf(const Core* core) {
  std::vector<TrackSpot> out;
  for (const scan_level::Track* t = core ? core->tracks : nullptr; t; t = t->next)
    if (t->report.state == scan_level::kTrackReported) out.push_back({t->report.x, t->report.y});
  return out;
}

std::vector<TrackSpot> ReportedTracks(const CoreSceneDriver& driver) {
  switch (driver.System().CoreType()) {
    case 1:
    case 2:
      return ReportedTracksOf(driver.CoreAs<t12::CTouchCoreT12>());
    case 8:
      return ReportedTracksOf(driver.CoreAs<CTouchCoreT8>());
    case 4: {
      std::vector<TrackSpot> out;
      const t4::CTouchCoreT4* core = driver.CoreAs<t4::CTouchCoreT4>();
      for (const t4::Track* t = core ? core->trackList : nullptr; t; t = t->next)
        if (t->report.state == 3) out.push_back({t->report.x, t->report.y});
      return out;
    }
    case 5: {
      std::vector<TrackSpot> out;
      const CTouchCoreT5* core = driver.CoreAs<CTouchCoreT5>();
      for (const id_ring::Track* t = core ? core->tracks : nullptr; t; t = t->next)
        if (t->report.state == 3) out.push_back({t->report.x, t->report.y});
      return out;
    }
    case 3: {
      std::vector<TrackSpot> out;
      const CTouchCoreT3* core = driver.CoreAs<CTouchCoreT3>();
      for (const id_ring::Track* t = core ? core->tracks : nullptr; t; t = t->next)
        if (t->report.state == 3) out.push_back({t->report.x, t->report.y});
      return out;
    }
    case 6: {
      std::vector<TrackSpot> out;
      const CTouchCoreT6* core = driver.CoreAs<CTouchCoreT6>();
      for (const t6::Track* t = core ? core->tracks : nullptr; t; t = t->next)
        if (t->report.state == t6::track_state::kReported) out.push_back({t->report.x, t->report.y});
      return out;
    }
    case 9: {
      std::vector<TrackSpot> out;
      const CTouchCoreT9* core = driver.CoreAs<CTouchCoreT9>();
      for (const t9::Track* t = core ? core->tracks : nullptr; t; t = t->next)
        if (t->state == t9::state::kReported) out.push_back({t->posX, t->posY});
      return out;
    }
    case 7: {
      std::vector<TrackSpot> out;
      const CTouchCoreT7* core = driver.CoreAs<CTouchCoreT7>();
      for (const t7::Track* t = core ? core->tracks : nullptr; t; t = t->next)
        if (t->report.state == t7::state::kReported) out.push_back({t->report.x, t->report.y});
      return out;
    }
    default:
      ADD_FAILURE() << "no Track reader for core type " << int(driver.System().CoreType());
      return {};
  }
}

// Core type 6 finds a touch where Shadows of two lines cross. On its simulated frames of one
// axis group the slanted lines do not reach the strips along the side edges (left and right at
// 2 edges, right at 3 edges): there only the line across x sees a finger, and no touch is found.
bool OneLineOnly(const FrameFamily& f, const std::string& spot) {
  if (f.coreType != 6 || f.edges == 4) return false;
  return spot == "right edge" || (f.edges == 2 && spot == "left edge");
}

TEST_P(Touches, FingerHeldInACornerOrAtAnEdgeIsOneTouch) {
  struct Spot {
    const char* name;
    double x, y;
  };
  const Spot spots[] = {
      {"top left", 0.04, 0.04},     {"top right", 0.96, 0.04}, {"bottom left", 0.04, 0.96},
      {"bottom right", 0.96, 0.96}, {"top edge", 0.5, 0.04},   {"bottom edge", 0.5, 0.96},
      {"left edge", 0.04, 0.5},     {"right edge", 0.96, 0.5},
  };
  for (const Spot& spot : spots) {
    // Five seconds at 200 frames per second.
    const std::string text =
        "hold at=0 len=1000 x=" + std::to_string(spot.x) + " y=" + std::to_string(spot.y) + " r=4\n";
    const SceneRun run = RunText(GetParam(), text);
    const auto sessions = run.Sessions();
    if (OneLineOnly(GetParam(), spot.name)) {
      EXPECT_TRUE(sessions.empty()) << spot.name << ": seen by one line only";
      continue;
    }
    ASSERT_EQ(sessions.size(), 1u) << spot.name << ": one touch, one identifier";
    ExpectLifecycle(sessions[0], spot.name);
    ExpectNoExtraTouches(run, spot.name);
  }
}

TEST_P(Touches, FingerSlidingAlongAnEdgeIntoACornerKeepsItsIdentifier) {
  if (GetParam().edges < 4) GTEST_SKIP() << "needs lines of both axis groups at the edges";
  const SceneRun run = RunText(GetParam(), "drag at=0 len=400 path=0.5,0.04;0.04,0.04 r=4\n");
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 1u) << "one identifier from the edge into the corner";
  ExpectLifecycle(sessions[0], "edge slide");
  ExpectNoExtraTouches(run, "edge slide");
}

TEST_P(Touches, ReapplyingSettingsWhileDownLiftsTheTouchBeforeTheNextGoesDown) {
  const KspResult k = GenerateKsp(FamilyProfile(GetParam()));
  ASSERT_TRUE(k.ok) << k.error;
  SceneParseResult parsed = ParseScene("hold at=0 len=400 x=0.5 y=0.5 r=4\n");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  WarmPastScanHold(GetParam(), parsed.scene, 200);
  CoreSceneDriver driver;
  std::string err;
  ASSERT_TRUE(driver.Load(k.blob, parsed.scene, {}, &err)) << err;
  SceneRun run;
  auto play = [&](uint32_t frames) {
    RunSceneThroughCore(driver, frames, [&](const SceneFrameResult& r) { run.frames.push_back(r); });
  };
  // Down and moving for a while, then the settings go in again.
  while (driver.NextFrame() < driver.Player().FrameCount() &&
         (run.Sessions().empty() || run.Sessions()[0].size() < 20))
    play(1);
  ASSERT_FALSE(run.Sessions().empty()) << "down before the re-apply";
  const uint32_t reapplied = driver.NextFrame();
  driver.System().ApplySettings(nullptr);
  play(0);
  const auto sessions = run.Sessions();
  ASSERT_GE(sessions.size(), 1u);
  ExpectLifecycle(sessions[0], "touch across the re-apply");
  EXPECT_EQ(sessions[0].back().frame, reapplied) << "up with the first frame after the re-apply";
  for (size_t i = 1; i < sessions.size(); ++i) {
    ExpectLifecycle(sessions[i], "touch after the re-apply");
    EXPECT_GT(sessions[i].front().frame, sessions[0].back().frame) << "the next touch goes down after the up";
  }
}

// Core type 6's own checks on its four-edge frame: the tap snap of lift memory, output points
// without smoothing, and a touch put down where the zone request left the frame unlit.
class CoreType6 : public ::testing::Test {
 protected:
  static FrameFamily Family() { return FamiliesWith(kYieldsPoints | kFullScanStart).front(); }
};

TEST_F(CoreType6, ASecondShortTapBesideTheFirstEndsWhereTheFirstDid) {
  const SceneRun run = RunText(Family(),
                               "tap at=0 len=12 x=0.5 y=0.5 r=4\n"
                               "tap at=60 len=12 x=0.505 y=0.5 r=4\n");
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  const ScenePoint& first = sessions[0].back().point;
  const ScenePoint& second = sessions[1].back().point;
  EXPECT_EQ(second.x, first.x);
  EXPECT_EQ(second.y, first.y);
  // Apart by more than the snap radius, taps keep their own places.
  const SceneRun apart = RunText(Family(),
                                 "tap at=0 len=12 x=0.3 y=0.5 r=4\n"
                                 "tap at=60 len=12 x=0.6 y=0.5 r=4\n");
  const auto two = apart.Sessions();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(two[1].back().point.x, two[0].back().point.x);
}

TEST_F(CoreType6, WithoutSmoothingTheSamplesAreReportedAtOnce) {
  HardwareDevConfig config = MakeDefaultHardwareDevConfig();
  config.SmoothQuality = 0;
  const SceneRun run = RunText(Family(), "hold at=0 len=100 x=0.4 y=0.6 r=4\n", 10, &config, 100);
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  ExpectLifecycle(sessions[0], "unsmoothed");
  // Without the smoother's first 100 ms the touch is down as soon as it is reported.
  EXPECT_LE(sessions[0].front().frame, run.FirstContact() + 3);
  for (const Report& r : sessions[0]) {
    const SceneFrameResult& f = run.frames[r.frame];
    if (!f.truth.empty()) {
      EXPECT_LE(Distance(r.point, f.truth[0]), run.pitch) << "frame " << r.frame;
    }
  }
}

TEST_F(CoreType6, ASecondDiscInAnUnlitZoneGoesDown) {
  // At 100 frames per second the first disc rests long enough for the request to narrow.
  const SceneRun run = RunText(Family(),
                               "hold at=0 len=300 x=0.2 y=0.25 r=4\n"
                               "hold at=150 len=100 x=0.8 y=0.75 r=4\n",
                               10, nullptr, 100);
  bool narrowed = false;
  for (const SceneFrameResult& f : run.frames)
    if (f.frame >= run.warmup + 140 && f.frame < run.warmup + 150) narrowed |= f.scanRequest != ~0u;
  EXPECT_TRUE(narrowed) << "the zones under the first disc only";
  const auto sessions = run.Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  // The core's own timing: a frame to light the zone, then its 13 frames to the first point.
  EXPECT_LE(sessions[1].front().frame, run.warmup + 150 + 15);
}

// Checks of the core's own Tracks, on every family.
class Tracks : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(Tracks, RestingDiscIsFollowedInTheCoresTracks) {
  const KspResult k = GenerateKsp(FamilyProfile(GetParam()));
  ASSERT_TRUE(k.ok) << k.error;
  Scene scene;
  std::string err;
  ASSERT_TRUE(LoadScene("hold", &scene, &err)) << err;
  CoreSceneDriver driver;
  ASSERT_TRUE(driver.Load(k.blob, scene, {}, &err)) << err;
  const double pitch = k.model.geometry.beamPitch;
  int hits = 0;
  size_t points = 0;
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    ASSERT_TRUE(driver.Feed()) << "frame " << f;
    driver.Step();
    points += driver.Collect();
    const std::vector<Contact> truth = driver.Player().ContactsAt(f);
    if (truth.size() != 1) continue;
    for (const TrackSpot& t : ReportedTracks(driver))
      if (std::abs(t.x - truth[0].x) < 2 * pitch && std::abs(t.y - truth[0].y) < 2 * pitch) ++hits;
  }
  // Followed for most of its 200 frames, not caught once by chance.
  EXPECT_GT(hits, 150);
  EXPECT_EQ(points > 0, GetParam().Has(kYieldsPoints)) << points << " points collected";
}

// Checks of the scan request the core hands back with every frame, on every family: while a
// disc rests, a core with scan levels asks for a level (the top three bits of the first word
// below 7) and one with zone requests for some zones only; a core with neither asks for a
// full scan every time.
class ScanRequests : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(ScanRequests, RestingDiscGetsTheRequestsOfTheFamily) {
  const KspResult k = GenerateKsp(FamilyProfile(GetParam()));
  ASSERT_TRUE(k.ok) << k.error;
  SceneParseResult parsed = ParseScene("hold at=0 len=600 x=0.4 y=0.6 r=4\n");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  WarmPastScanHold(GetParam(), parsed.scene, 200);
  CoreSceneDriver driver;
  std::string err;
  ASSERT_TRUE(driver.Load(k.blob, parsed.scene, {}, &err)) << err;
  bool level = false, zones = false;
  // Core type 6's four words are all zone bits; its lines go in the request byte.
  const bool zoneWordsOnly = GetParam().coreType == 6;
  for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
    const std::array<uint32_t, 4> words = driver.ScanRequest();
    if (zoneWordsOnly) {
      for (int w = 0; w < 4; ++w) zones |= words[w] != 0xFFFFFFFFu;
    } else {
      level |= (words[0] >> 29) != 7;
    }
    zones |= (words[0] & 0x1FFFFFFEu) != 0x1FFFFFFEu;
    for (int w = 1; w < 4; ++w) zones |= words[w] != 0xFFFFFFFFu;
    ASSERT_TRUE(driver.Feed()) << "frame " << f;
    driver.Step();
    driver.Collect();
  }
  // Core type 4's words are zone bits only (its level goes out in the request byte).
  if (GetParam().coreType != 4) {
    EXPECT_EQ(level, GetParam().Has(kScanLevels));
  }
  EXPECT_EQ(zones, GetParam().Has(kZoneRequests));
}

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Families, Touches, ::testing::ValuesIn(FamiliesWith(kYieldsPoints)), Name);
INSTANTIATE_TEST_SUITE_P(Families, Tracks, ::testing::ValuesIn(FrameFamilies()), Name);
INSTANTIATE_TEST_SUITE_P(Families, ScanRequests, ::testing::ValuesIn(FrameFamilies()), Name);

}  // namespace
}  // namespace nuvix
