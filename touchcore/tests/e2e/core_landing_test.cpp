// Fingers landing one after another while others are held: each is first reported within
// 150 ms (30 frames at 200 a second) of landing, wherever and whenever it lands, on every frame
// family and on the large frames of core types 1 and 2. The cores that ask for the zones of
// their touches leave the rest of the frame dark; a finger landing there must still be found.
// And the first report of a touch of the cores that share one trail collection (types 1, 2
// and 8) is one down, alone in its frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_run.h"
#include "touchcore/tests/e2e/scene_run_support.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

using Layout = SceneLayout;

std::vector<Layout> Layouts() { return FamiliesAndScanLevelFrames(); }

SceneRun RunOn(const Layout& l, const std::string& text) {
  return RunTextOnProfile(l.family, l.profile, text);
}

// Every stroke of the scene is first reported within 30 frames of its first frame, by a touch
// whose first point lies nearer to it than to any other finger down (a lone point of a frame
// with one axis group lies anywhere along its finger's strip).
void ExpectEachFingerSoonReported(const SceneRun& run, const std::string& what) {
  std::map<int, uint32_t> landed, reported;
  for (const SceneFrameResult& f : run.frames)
    for (const Contact& c : f.truth) landed.emplace(c.stroke, f.frame);
  for (const auto& s : run.Sessions()) {
    const Report& first = s.front();
    const Contact* c = Nearest(run.frames[first.frame], first.point);
    if (c) reported.emplace(c->stroke, first.frame);
  }
  ASSERT_FALSE(landed.empty()) << what;
  for (const auto& [stroke, at] : landed) {
    const auto it = reported.find(stroke);
    if (it == reported.end()) {
      ADD_FAILURE() << what << ": finger " << stroke << " landing at frame " << at << " is never reported";
      continue;
    }
    EXPECT_LE(it->second, at + 30) << what << ": finger " << stroke << " landing at frame " << at
                                   << " is first reported " << (it->second - at) * 5 << " ms later";
  }
}

class Landing : public ::testing::TestWithParam<Layout> {};

TEST_P(Landing, SecondFingerWhileOneIsHeld) {
  // A finger held 6 s, a second in another zone row and column 1.5 s after it.
  const std::string scene =
      "scene tail=100\nhold at=0 len=1200 x=0.25 y=0.3 r=4\nhold at=300 len=600 x=0.75 y=0.75 r=4\n";
  ExpectEachFingerSoonReported(RunOn(GetParam(), scene), "second finger");
}

TEST_P(Landing, FingersOneAfterAnotherAtEveryPhase) {
  // One finger held throughout; five more land one after another, each where nothing else is,
  // at frames of every phase of a 25 ms and a 40 ms request cycle, one at an edge and the last
  // in a corner.
  const std::string scene =
      "scene tail=100\n"
      "hold at=0 len=1300 x=0.7 y=0.3 r=4\n"
      "hold at=300 len=140 x=0.2 y=0.75 r=4\n"
      "hold at=461 len=140 x=0.45 y=0.85 r=4\n"
      "hold at=622 len=140 x=0.15 y=0.5 r=4\n"
      "hold at=783 len=140 x=0.5 y=0.06 r=4\n"
      "hold at=944 len=140 x=0.08 y=0.9 r=4\n";
  ExpectEachFingerSoonReported(RunOn(GetParam(), scene), "fingers in turn");
}

TEST_P(Landing, ThirdFingerLongAfterTwoOthers) {
  // Two fingers held; a third lands 2.5 s after the second, away from both.
  const std::string scene =
      "scene tail=100\n"
      "hold at=0 len=1300 x=0.8 y=0.2 r=4\n"
      "hold at=100 len=1200 x=0.2 y=0.8 r=4\n"
      "hold at=602 len=400 x=0.55 y=0.55 r=4\n";
  ExpectEachFingerSoonReported(RunOn(GetParam(), scene), "third finger");
}

TEST_P(Landing, ThirdFingerInAZoneNoneOfTheOthersHolds) {
  // Two fingers side by side near the middle; a third lands 4.4 s later up and to the left,
  // in a zone row and column neither of them holds.
  const std::string scene =
      "scene tail=100\n"
      "hold at=0 len=1300 x=0.41 y=0.47 r=4\n"
      "hold at=40 len=1260 x=0.71 y=0.41 r=4\n"
      "hold at=872 len=400 x=0.18 y=0.18 r=4\n";
  ExpectEachFingerSoonReported(RunOn(GetParam(), scene), "third finger");
}

TEST_P(Landing, FingerLandingLongAfterAnother) {
  // One finger held; a second lands up to 3 s later, away from it, at places the first's zones
  // do not cover, in corners and near edges.
  struct Case {
    double x0, y0;
    int at;
    double x1, y1;
  };
  for (const Case& k :
       {Case{0.7, 0.3, 150, 0.15, 0.2}, Case{0.7, 0.3, 300, 0.15, 0.2}, Case{0.7, 0.3, 600, 0.15, 0.2},
        Case{0.25, 0.3, 300, 0.93, 0.88}, Case{0.25, 0.3, 450, 0.9, 0.85}, Case{0.6, 0.7, 400, 0.1, 0.12},
        Case{0.3, 0.6, 250, 0.88, 0.1}, Case{0.5, 0.5, 350, 0.07, 0.9}}) {
    char scene[160];
    std::snprintf(scene, sizeof scene,
                  "scene tail=100\nhold at=0 len=%d x=%g y=%g r=4\nhold at=%d len=200 x=%g y=%g r=4\n",
                  k.at + 300, k.x0, k.y0, k.at, k.x1, k.y1);
    ExpectEachFingerSoonReported(RunOn(GetParam(), scene), scene);
  }
}

TEST_P(Landing, ThreeFingersOneAfterAnother) {
  // Three fingers landing in turn, 0.5 to 2.5 s apart, at places of different zone rows and
  // columns; the last in a corner. On a frame with elements on 3 edges a corner is crossed by
  // the straight lines and one slant only: the fingers held lie off that slant through it, where
  // the corner finger's slanted shadow is its own.
  struct Case {
    double x[3], y[3];
    int at[3];
  };
  for (const Case& k : {Case{{0.25, 0.75, 0.5}, {0.3, 0.3, 0.75}, {0, 100, 300}},
                        Case{{0.25, 0.6, 0.9}, {0.3, 0.7, 0.85}, {0, 200, 500}},
                        Case{{0.5, 0.75, 0.1}, {0.4, 0.6, 0.88}, {0, 150, 400}},
                        Case{{0.4, 0.15, 0.75}, {0.2, 0.6, 0.75}, {0, 300, 350}}}) {
    char scene[240];
    std::snprintf(scene, sizeof scene,
                  "scene tail=100\nhold at=%d len=%d x=%g y=%g r=4\nhold at=%d len=%d x=%g y=%g r=4\n"
                  "hold at=%d len=%d x=%g y=%g r=4\n",
                  k.at[0], 700 - k.at[0], k.x[0], k.y[0], k.at[1], 700 - k.at[1], k.x[1], k.y[1], k.at[2],
                  700 - k.at[2], k.x[2], k.y[2]);
    ExpectEachFingerSoonReported(RunOn(GetParam(), scene), scene);
  }
}

std::string Name(const ::testing::TestParamInfo<Layout>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, Landing, ::testing::ValuesIn(Layouts()), Name);

// The cores that share one trail collection: a touch's first report is one down. A still
// finger's down is alone in its frame; a finger sliding in from beyond the edge may be reported
// along the points its trail gathered before its down, but no report repeats the place of the
// one before it.
class FirstReport : public ::testing::TestWithParam<Layout> {};

TEST_P(FirstReport, IsOneDown) {
  struct Case {
    const char* scene;
    bool alone;  // the down is the touch's only report in its frame
  };
  for (const Case& k : {Case{"scene tail=40\nhold at=0 len=200 x=0.4 y=0.6 r=4\n", true},
                        Case{"scene tail=40\ndrag at=0 len=120 path=-0.15,0.5;0.6,0.5 r=4\n", false}}) {
    SCOPED_TRACE(k.scene);
    const SceneRun run = RunOn(GetParam(), k.scene);
    const auto sessions = run.Sessions();
    ASSERT_FALSE(sessions.empty()) << "the finger is reported";
    for (const auto& s : sessions) {
      const int id = s.front().point.id;
      EXPECT_EQ(s.front().point.state, kTouchDown) << id;
      ASSERT_GE(s.size(), 2u) << id;
      if (k.alone) {
        EXPECT_GT(s[1].frame, s.front().frame) << id << ": a second report in the frame of its down";
      }
      for (size_t i = 1; i < s.size() && s[i].frame == s.front().frame; ++i) {
        EXPECT_FALSE(s[i].point.x == s[i - 1].point.x && s[i].point.y == s[i - 1].point.y)
            << id << ": report " << i << " repeats the place of the one before, in the frame of the down";
      }
    }
  }
}

std::vector<Layout> SharedCollectionLayouts() {
  std::vector<Layout> out;
  for (const Layout& l : Layouts())
    if (l.family.coreType == 1 || l.family.coreType == 2 || l.family.coreType == 8) out.push_back(l);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, FirstReport, ::testing::ValuesIn(SharedCollectionLayouts()), Name);

}  // namespace
}  // namespace nuvix
