// Light that changes while the frame runs: daylight that comes and goes, a lamp switched on or
// off, the frame's own warm-up, an emitter board's gain step. Every beam's level follows the
// scene's light in proportion to its own level (the scene's "light" lines). With nothing on the
// frame no touch goes down through steps of up to 30 % either way and through slow falls and
// rises to 35 % of the level and back; a finger held through them is one touch, at the finger,
// while the core sees it, and no touch appears where no finger is. The rows run on every frame
// family, the other shapes and large frames of core types 1 and 2, the large frames of core
// types 7 to 9 and the named profiles of core types 6 and 7 whose lines differ from their
// families'; each row is named for its layout (filter with --gtest_filter=*/type7_* or
// ctest -R /type7_).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_run.h"
#include "touchcore/tests/e2e/scene_run_support.h"
#include "touchcore/touch_point.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

using Layout = SceneLayout;

std::vector<Layout> Layouts() {
  std::vector<Layout> out = FamiliesAndScanLevelFrames();
  for (const FrameFamily& f : {FrameFamily{"type7_4edge_large", 7, 4, kYieldsPoints | kLargeFrame},
                               FrameFamily{"type8_4edge_large", 8, 4, kYieldsPoints | kLargeFrame},
                               FrameFamily{"type9_4edge_large", 9, 4, kYieldsPoints | kLargeFrame}})
    out.push_back({f.name, f, LargeFrameProfile(f.coreType)});
  // The named profiles whose lines or sizes differ from the family's frame.
  out.push_back({"type6_2edge_profile",
                 {"type6_2edge", 6, 2, kYieldsPoints | kFullScanStart},
                 NamedProfile("t6-2edge")});
  out.push_back(
      {"type7_2edge_profile", {"type7_2edge", 7, 2, kYieldsPoints | kScanLevels}, NamedProfile("t7-2edge")});
  constexpr uint32_t kTwelve = kYieldsPoints | kScanLevels | kZoneRequests;
  out.push_back({"type7_4edge_profile", {"type7_4edge", 7, 4, kTwelve}, NamedProfile("t7-4edge")});
  return out;
}

SceneRun RunOn(const Layout& l, const std::string& text) {
  return RunTextOnProfile(l.family, l.profile, text);
}

// Script frame (after the warm-up) of a run's frame, for the messages.
int ScriptFrame(const SceneRun& run, uint32_t frame) { return int(frame) - int(run.warmup); }

// Large frames (their rows match the sanitizer run's skip pattern) play fewer long scenes.
bool IsLarge(const Layout& l) {
  return l.name.find("large") != std::string::npos || l.name.find("120x68") != std::string::npos;
}

// A scene of a table: what it shows, for the messages, and its text.
struct Script {
  const char* what;
  const char* text;
};

// Nothing on the frame: no touch at all.
void ExpectNoTouch(const SceneRun& run, const std::string& what) {
  const auto sessions = run.Sessions();
  if (sessions.empty()) return;
  std::set<uint8_t> live;
  size_t most = 0;
  for (const SceneFrameResult& f : run.frames) {
    for (const ScenePoint& p : f.points) {
      if (p.state == kTouchUp)
        live.erase(p.id);
      else
        live.insert(p.id);
    }
    most = std::max(most, live.size());
  }
  ADD_FAILURE() << what << ": " << sessions.size()
                << " downs with nothing on the frame, the first at script frame "
                << ScriptFrame(run, sessions.front().front().frame) << ", up to " << most << " at once, "
                << live.size() << " down at the end";
}

// One finger held: a touch is reported only at the finger (within three pitches of it, in a
// frame it is down or in the five after its lift, which an up may trail by), and the finger is
// one identifier from its first report on. mustLast: the light stays where every core sees a
// finger, so that touch is also reported within 30 frames of the landing and lasts until the
// finger lifts; else it may lift early where the light falls too low, but never comes back as
// another touch.
void ExpectOneTouchAtTheFinger(const SceneRun& run, bool mustLast, const std::string& what) {
  const auto sessions = run.Sessions();
  int away = 0, firstAway = -1;
  double farthest = 0;
  for (const auto& s : sessions)
    for (const Report& r : s) {
      double nearest = -1;
      for (uint32_t back = 0; back <= 5 && back <= r.frame; ++back)
        for (const Contact& c : run.frames[r.frame - back].truth) {
          const double d = Distance(r.point, c);
          if (nearest < 0 || d < nearest) nearest = d;
        }
      if (nearest >= 0 && nearest <= 3 * run.pitch) continue;
      if (away++ == 0) firstAway = ScriptFrame(run, r.frame);
      if (nearest >= 0) farthest = std::max(farthest, nearest / run.pitch);
    }
  if (away > 0)
    ADD_FAILURE() << what << ": " << away
                  << " reports away from the finger (phantoms), the first at script frame " << firstAway
                  << ", the farthest " << farthest << " pitches from it";
  if (sessions.size() != 1) {
    std::string downs;
    for (const auto& s : sessions) downs += " " + std::to_string(ScriptFrame(run, s.front().frame));
    ADD_FAILURE() << what << ": " << sessions.size()
                  << " identifiers for one finger, first reported at script frames" << downs;
  }
  if (sessions.empty()) return;
  const std::vector<Report>& s = sessions.front();
  if (s.back().point.state != kTouchUp) ADD_FAILURE() << what << ": the finger's touch never goes up";
  if (!mustLast) return;
  if (s.front().frame > run.FirstContact() + 30)
    ADD_FAILURE() << what << ": the finger is first reported " << (s.front().frame - run.FirstContact()) * 5
                  << " ms after it lands";
  if (s.back().frame < run.LiftFrame())
    ADD_FAILURE() << what << ": the finger's touch lifts at script frame " << ScriptFrame(run, s.back().frame)
                  << ", the finger stays until " << ScriptFrame(run, run.LiftFrame());
}

class LightChange : public ::testing::TestWithParam<Layout> {};
class LightSteps : public LightChange {};
class LightStepsHeld : public LightChange {};
class LightFallHeld : public LightChange {};

// Steps of every beam by 1.25 % to 30 %, down and up in turn, 1.5 s apart, in three lights;
// the last one of the second also a quick rise over 0.2 s.
TEST_P(LightSteps, StepsWithNothingOnTheFrameGiveNoTouch) {
  const Script scenes[] = {
      {"steps from 160 (spread 20, noise 6, seed 9)",
       "scene warmup=200 tail=200 ambient=160 spread=20 noise=6 seed=9\n"
       "light at=100 len=1 to=158\n"
       "light at=300 len=1 to=120\n"
       "light at=600 len=1 to=156\n"
       "light at=900 len=1 to=110\n"
       "light at=1200 len=1 to=143\n"},
      {"steps from 200 (spread 30, noise 4, seed 4)",
       "scene warmup=200 tail=200 ambient=200 spread=30 noise=4 seed=4\n"
       "light at=50 len=1 to=150\n"
       "light at=350 len=1 to=195\n"
       "light at=650 len=1 to=140\n"
       "light at=950 len=40 to=180\n"},
      {"steps from 120 (spread 10, noise 8, seed 21)",
       "scene warmup=200 tail=200 ambient=120 spread=10 noise=8 seed=21\n"
       "light at=150 len=1 to=90\n"
       "light at=450 len=1 to=117\n"
       "light at=700 len=1 to=84\n"
       "light at=1000 len=1 to=109\n"},
  };
  for (const Script& s : scenes) ExpectNoTouch(RunOn(GetParam(), s.text), s.what);
}

// A fall to 35 % of the level over 20 s and the rise back over 20 s.
TEST_P(LightChange, SlowFallAndRiseWithNothingOnTheFrameGiveNoTouch) {
  ExpectNoTouch(RunOn(GetParam(),
                      "scene warmup=200 tail=100 ambient=160 spread=20 noise=6 seed=9\n"
                      "light at=50 len=4000 to=56\n"
                      "light at=4100 len=4000 to=160\n"),
                "fall from 160 to 56 over 20 s and back");
}

// A finger held through steps of up to 30 % either way, at two places in two lights.
TEST_P(LightStepsHeld, FingerHeldThroughStepsIsOneTouch) {
  const Script scenes[] = {
      {"finger at (0.3, 0.4) through steps from 160",
       "scene warmup=200 tail=100 ambient=160 spread=20 noise=6 seed=9\n"
       "hold at=0 len=1400 x=0.3 y=0.4 r=4\n"
       "light at=200 len=1 to=120\n"
       "light at=500 len=1 to=156\n"
       "light at=800 len=1 to=110\n"
       "light at=1100 len=1 to=143\n"},
      {"finger at (0.65, 0.7) through steps from 200",
       "scene warmup=200 tail=100 ambient=200 spread=30 noise=4 seed=4\n"
       "hold at=0 len=1300 x=0.65 y=0.7 r=4\n"
       "light at=150 len=1 to=150\n"
       "light at=450 len=1 to=195\n"
       "light at=750 len=1 to=140\n"
       "light at=1050 len=100 to=180\n"},
  };
  for (const Script& s : scenes) ExpectOneTouchAtTheFinger(RunOn(GetParam(), s.text), true, s.what);
}

// A finger held 22 s while the light falls to 35-40 % of its level over 20 s, at two places in
// two lights (one on the large frames): where the core no longer sees the finger its touch may
// lift, but no other touch appears and the finger gets no second identifier.
TEST_P(LightFallHeld, FingerHeldThroughASlowFallIsOneTouch) {
  const Script scenes[] = {
      {"finger at (0.4, 0.6) through a fall from 160 to 60 over 20 s",
       "scene warmup=200 tail=100 ambient=160 spread=20 noise=6 seed=9\n"
       "hold at=0 len=4400 x=0.4 y=0.6 r=4\n"
       "light at=200 len=4000 to=60\n"},
      {"finger at (0.7, 0.35) through a fall from 200 to 70 over 20 s",
       "scene warmup=200 tail=100 ambient=200 spread=30 noise=4 seed=5\n"
       "hold at=0 len=4300 x=0.7 y=0.35 r=4\n"
       "light at=100 len=4000 to=70\n"},
  };
  for (const Script& s : scenes) {
    ExpectOneTouchAtTheFinger(RunOn(GetParam(), s.text), false, s.what);
    if (IsLarge(GetParam())) break;
  }
}

std::string Name(const ::testing::TestParamInfo<Layout>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, LightChange, ::testing::ValuesIn(Layouts()), Name);
INSTANTIATE_TEST_SUITE_P(Layouts, LightSteps, ::testing::ValuesIn(Layouts()), Name);
INSTANTIATE_TEST_SUITE_P(Layouts, LightStepsHeld, ::testing::ValuesIn(Layouts()), Name);
INSTANTIATE_TEST_SUITE_P(Layouts, LightFallHeld, ::testing::ValuesIn(Layouts()), Name);

}  // namespace
}  // namespace nuvix
