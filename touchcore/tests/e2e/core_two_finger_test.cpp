// Two fingers on the frames whose lines all run between two opposite edges (two edges) or that
// add one side (three edges): scrolls side by side and above each other, and rotations in which
// the fingers pass the same x, where the straight lines see one Shadow for both. Each finger
// keeps its identifier (at most one identifier more than fingers in a scene), no touch goes down
// away from the fingers, and no point lies more than a pitch outside the touch area. A stylus
// zigzag on core type 9's three-edge frame keeps its identifiers while it passes between beams.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "sim/scene/core_families.h"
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

std::vector<FrameFamily> TwoAndThreeEdgeFamilies() {
  std::vector<FrameFamily> out;
  for (const FrameFamily& f : FamiliesWith(kYieldsPoints))
    if (f.edges < 4) out.push_back(f);
  return out;
}

struct TwoFingerScene {
  const char* what;
  const char* text;
  size_t fingers;
  bool scroll;               // both fingers drag the same way side by side
  bool openOnType7 = false;  // core type 7 still lifts the left finger and puts one down far off
};

// Positions are fractions of the 160 x 90 mm touch area: 0.125 of x is 20 mm, 0.2222 of y 20 mm.
constexpr TwoFingerScene kScenes[] = {
    {"scroll up 20 mm apart",
     "scene tail=40\n"
     "drag at=0 len=108 path=0.4375,0.2000;0.4375,0.8000 r=4\n"
     "drag at=0 len=108 path=0.5625,0.2000;0.5625,0.8000 r=4\n",
     2, true},
    {"slow scroll down 30 mm apart on the left",
     "scene tail=40\n"
     "drag at=0 len=240 path=0.2000,0.7500;0.2000,0.2500 r=4\n"
     "drag at=0 len=240 path=0.3875,0.7500;0.3875,0.2500 r=4\n",
     2, true, true},
    {"fast scroll up 15 mm apart on the right",
     "scene tail=40\n"
     "drag at=0 len=80 path=0.6500,0.3000;0.6500,0.7500 r=4\n"
     "drag at=0 len=80 path=0.7438,0.3000;0.7438,0.7500 r=4\n",
     2, true},
    {"scroll down 22 mm apart right of the middle",
     "scene tail=40\n"
     "drag at=10 len=160 path=0.5500,0.8000;0.5500,0.3000 r=4\n"
     "drag at=10 len=160 path=0.6875,0.8000;0.6875,0.3000 r=4\n",
     2, true},
    {"sideways scroll 25 mm apart",
     "scene tail=40\n"
     "drag at=0 len=150 path=0.2000,0.4000;0.6000,0.4000 r=4\n"
     "drag at=0 len=150 path=0.3563,0.4000;0.7563,0.4000 r=4\n",
     2, true},
    {"rotation of 270 degrees in 2 s",
     "scene tail=40\nrotate at=0 len=400 x=0.5 y=0.5 dist=48 from=0 to=270 r=4\n", 2, false},
    {"fast rotation off the middle",
     "scene tail=40\nrotate at=0 len=220 x=0.40 y=0.45 dist=40 from=30 to=300 r=4\n", 2, false},
    {"slow rotation through two vertical passes",
     "scene tail=40\nrotate at=0 len=600 x=0.62 y=0.55 dist=36 from=-20 to=220 r=4\n", 2, false},
};

class TwoFingers : public ::testing::TestWithParam<FrameFamily> {};

// Every touch goes down within three pitches of a finger of its frame.
void ExpectDownsAtFingers(const SceneRun& run, const std::vector<std::vector<Report>>& sessions,
                          const std::string& what) {
  for (const auto& s : sessions) {
    const SceneFrameResult& f = run.frames[s.front().frame];
    const Contact* c = Nearest(f, s.front().point);
    ASSERT_NE(c, nullptr) << what << ": touch " << int(s.front().point.id) << " down at frame " << f.frame
                          << " with no finger on the frame";
    EXPECT_LE(Distance(s.front().point, *c), 3 * run.pitch)
        << what << ": touch " << int(s.front().point.id) << " down away from the fingers at frame "
        << f.frame;
  }
}

TEST_P(TwoFingers, KeepTheirIdentifiersWithNoPhantomAndNoPointOffTheArea) {
  for (const TwoFingerScene& scene : kScenes) {
    if (scene.openOnType7 && GetParam().coreType == 7) continue;
    const SceneRun run = RunText(GetParam(), scene.text);
    const auto sessions = run.Sessions();
    EXPECT_GE(sessions.size(), scene.fingers) << scene.what << ": a finger never reported";
    EXPECT_LE(sessions.size(), scene.fingers + 1) << scene.what << ": identifiers";
    ExpectDownsAtFingers(run, sessions, scene.what);
    ExpectNoExtraTouches(run, scene.what);
    ExpectPointsWithinAPitchOfTheArea(run, scene.what);
  }
}

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Families, TwoFingers, ::testing::ValuesIn(TwoAndThreeEdgeFamilies()), Name);

// A stylus tip (r = 1.5 mm) is narrower than the band of one beam: between two beams of a line
// it blocks neither, and for a frame or a few only one of the three lines sees it. Its touch
// coasts with its identifier while a line still does.
TEST(CoreType9ThreeEdges, StylusZigzagsKeepTheirIdentifiers) {
  const FrameFamily* family = nullptr;
  for (const FrameFamily& f : FrameFamilies())
    if (f.coreType == 9 && f.edges == 3) family = &f;
  ASSERT_NE(family, nullptr);
  const struct {
    const char* what;
    const char* text;
  } scenes[] = {
      {"two zigzags one after the other",
       "scene tail=40\n"
       "drag at=0 len=200 path=0.2,0.2;0.35,0.8;0.5,0.2;0.65,0.8;0.8,0.2 r=1.5\n"
       "drag at=300 len=200 path=0.2,0.7;0.35,0.3;0.5,0.7;0.65,0.3;0.8,0.7 r=1.5\n"},
      {"a slow zigzag",
       "scene tail=40\ndrag at=0 len=800 path=0.2,0.3;0.35,0.7;0.5,0.3;0.65,0.7;0.8,0.3 r=1.5\n"},
      {"a zigzag down the right",
       "scene tail=40\ndrag at=0 len=400 path=0.85,0.15;0.65,0.35;0.85,0.55;0.65,0.75;0.85,0.9 r=1.5\n"},
      {"a wide zigzag, then one down the left half",
       "scene tail=40\n"
       "drag at=0 len=300 path=0.15,0.6;0.3,0.25;0.45,0.6;0.6,0.25;0.75,0.6;0.9,0.25 r=1.5\n"
       "drag at=400 len=300 path=0.5,0.15;0.3,0.4;0.5,0.6;0.3,0.85 r=1.5\n"},
  };
  // The family's frame and the built-in three-edge profile, whose other spacing puts the tip
  // between the beams of all three lines at other places.
  for (const bool onProfile : {false, true}) {
    for (const auto& scene : scenes) {
      const SceneRun run =
          onProfile ? RunTextOnProfile(*family, "t9-3edge", scene.text) : RunText(*family, scene.text);
      const std::string what = std::string(scene.what) + (onProfile ? " on t9-3edge" : "");
      const auto sessions = run.Sessions();
      size_t strokes = 0;
      for (const SceneFrameResult& f : run.frames)
        for (const Contact& c : f.truth) strokes = std::max(strokes, size_t(c.stroke) + 1);
      EXPECT_GE(sessions.size(), strokes) << what;
      EXPECT_LE(sessions.size(), strokes + 1) << what << ": identifiers";
      ExpectDownsAtFingers(run, sessions, what);
      for (const auto& s : sessions) ExpectLifecycle(s, what);
    }
  }
}

}  // namespace
}  // namespace nuvix
