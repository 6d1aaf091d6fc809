// The beam stage follows the frame's light as it changes (steps of every beam, slow falls and
// rises) in lights, places and seeds of their own: nothing on the frame gives no touch, and a
// finger held through the change is one touch at the finger, with no touch where no finger is.
// Rows per layout whose core follows the light (filter with --gtest_filter=*/type5_*).
#include <gtest/gtest.h>

#include <string>

#include "touchcore/tests/e2e/scene_run_support.h"
#include "touchcore/touch_point.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

constexpr FrameFamily kLayouts[] = {
    {"type3_4edge", 3, 4, 0},
    {"type3_large", 3, 4, kLargeFrame},
    {"type5_4edge", 5, 4, 0},
    {"type5_large", 5, 4, kLargeFrame},
};

class LightFollow : public ::testing::TestWithParam<FrameFamily> {};

// Reports away from every contact down in the frame or the five before it (an up may trail a
// lift by that much), farther than three pitches.
int ReportsAway(const SceneRun& run) {
  int away = 0;
  for (const SceneFrameResult& f : run.frames)
    for (const ScenePoint& p : f.points) {
      bool near = false;
      for (uint32_t back = 0; back <= 5 && back <= f.frame && !near; ++back)
        for (const Contact& c : run.frames[f.frame - back].truth)
          near = near || Distance(p, c) <= 3 * run.pitch;
      away += near ? 0 : 1;
    }
  return away;
}

TEST_P(LightFollow, NothingOnTheFrameThroughStepsAndARampGivesNoTouch) {
  const SceneRun run = RunText(GetParam(),
                               "scene warmup=200 tail=100 ambient=90 spread=10 noise=5 seed=3\n"
                               "light at=100 len=1 to=64\n"
                               "light at=400 len=2000 to=100\n"
                               "light at=2500 len=1 to=75\n");
  EXPECT_TRUE(run.Sessions().empty()) << run.Sessions().size() << " downs";
}

struct HeldScene {
  const char* what;
  const char* text;
  bool mustLast;  // the light stays where the finger is seen: its touch lasts to its lift
};

TEST_P(LightFollow, FingerHeldThroughTheLightIsOneTouchAtTheFinger) {
  const HeldScene scenes[] = {
      {"finger at (0.8, 0.25) through steps and a quick fall from 180",
       "scene warmup=200 tail=100 ambient=180 spread=25 noise=6 seed=77\n"
       "hold at=0 len=1600 x=0.8 y=0.25 r=4\n"
       "light at=100 len=1 to=130\n"
       "light at=500 len=1 to=170\n"
       "light at=900 len=200 to=120\n"
       "light at=1300 len=1 to=155\n",
       true},
      {"finger (r=5) at (0.2, 0.25) through a fall from 120 to 45 over 20 s",
       "scene warmup=200 tail=100 ambient=120 spread=12 noise=8 seed=31\n"
       "hold at=0 len=4300 x=0.2 y=0.25 r=5\n"
       "light at=200 len=4000 to=45\n",
       false},
      {"finger at (0.55, 0.45) through a rise from 150 to 230 over 20 s",
       "scene warmup=200 tail=100 ambient=150 spread=20 noise=6 seed=12\n"
       "hold at=0 len=4200 x=0.55 y=0.45 r=4\n"
       "light at=100 len=4000 to=230\n",
       false},
  };
  for (const HeldScene& s : scenes) {
    const SceneRun run = RunText(GetParam(), s.text);
    const auto sessions = run.Sessions();
    ASSERT_EQ(sessions.size(), 1u) << s.what << ": one identifier";
    ExpectLifecycle(sessions[0], s.what);
    EXPECT_EQ(ReportsAway(run), 0) << s.what << ": reports where no finger is";
    if (s.mustLast) {
      EXPECT_GE(sessions[0].back().frame, run.LiftFrame()) << s.what << ": lifts early";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LightFollow, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<FrameFamily>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nuvix
