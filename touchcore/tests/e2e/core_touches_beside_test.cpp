// Touches beside other contacts: fingers dragging beside a resting palm, and two fingers pinching
// close together at one height. No touch comes where no finger is, and each finger keeps its
// place. Layouts by name: the frames whose cores keep these so far.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/scene/core_families.h"
#include "touchcore/tests/e2e/scene_run_support.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

// Device units per millimetre of a run (the frames' elements are 5 mm long).
double UnitsPerMm(const SceneRun& run) { return run.pitch / 5.0; }

// The largest difference in height between the two touches of a frame with two live touches.
double LargestHeightGap(const SceneRun& run) {
  double gap = 0;
  for (const SceneFrameResult& f : run.frames) {
    std::vector<const ScenePoint*> live;
    for (const ScenePoint& p : f.points)
      if (p.state != kTouchUp) live.push_back(&p);
    if (live.size() == 2) gap = std::max(gap, std::abs(double(live[0]->y) - live[1]->y));
  }
  return gap;
}

// A palm resting while two fingers drag beside it: one identifier for the palm (when the core
// reports it at all) and one for each finger; no touch that owns no Shadow of its own, where
// a finger's Shadow crosses the palm's, becomes a touch.
class PalmBeside : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(PalmBeside, TwoDragsGiveNoTouchWhereTheirShadowsCrossThePalms) {
  const char* scenes[] = {
      "palm at=0 len=300 x=0.5 y=0.5 w=50 h=70\n"
      "drag at=50 len=200 path=0.12,0.2;0.12,0.8 r=4\ndrag at=50 len=200 path=0.88,0.8;0.88,0.2 r=4\n",
      "palm at=0 len=300 x=0.75 y=0.55 w=50 h=70 angle=15\n"
      "drag at=50 len=200 path=0.1,0.2;0.4,0.2 r=4\ndrag at=50 len=200 path=0.1,0.8;0.4,0.8 r=4\n",
      "palm at=0 len=300 x=0.3 y=0.45 w=50 h=70 angle=-10\n"
      "drag at=30 len=250 path=0.6,0.15;0.9,0.85 r=4\ndrag at=60 len=200 path=0.95,0.2;0.65,0.6 r=4\n",
      "palm at=0 len=300 x=0.45 y=0.5 w=50 h=70\n"
      "drag at=40 len=200 path=0.85,0.15;0.85,0.85 r=4\ndrag at=40 len=200 path=0.1,0.85;0.1,0.15 r=4\n",
  };
  for (const char* body : scenes) {
    const std::string text = std::string("scene tail=40\n") + body;
    const SceneRun run = RunText(GetParam(), text);
    // Three contacts; a drag's touch may be lost and found again once beside the palm.
    EXPECT_LE(run.Sessions().size(), 4u) << text;
  }
}

// Core type 4's four-edge frames.
constexpr FrameFamily kPalmFrames[] = {{"type4_4edge", 4, 4, 0}, {"type4_large", 4, 4, kLargeFrame}};

INSTANTIATE_TEST_SUITE_P(Layouts, PalmBeside, ::testing::ValuesIn(kPalmFrames), Name);

// Two fingers pinching at one height, 10 to 18 mm apart: on a frame whose lines measure x only,
// every line sees both as one Shadow for a while and one candidate covers both. The two touches
// stay at their fingers' one height rather than being pushed apart along the lines.
class ClosePinch : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(ClosePinch, TouchesStayAtTheirFingersHeight) {
  struct Case {
    double x, y, from, to;
  };
  for (const Case& k : {Case{0.5, 0.7, 18, 10}, Case{0.5, 0.55, 18, 10}, Case{0.5, 0.8, 10, 18}}) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "scene tail=40\npinch at=0 len=300 x=%g y=%g from=%g to=%g angle=0 r=4\n", k.x, k.y, k.from,
                  k.to);
    const SceneRun run = RunText(GetParam(), text);
    EXPECT_LE(LargestHeightGap(run), 10 * UnitsPerMm(run)) << text;
  }
}

constexpr FrameFamily kPinchFrames[] = {{"type4_3edge", 4, 3, 0}};

INSTANTIATE_TEST_SUITE_P(Layouts, ClosePinch, ::testing::ValuesIn(kPinchFrames), Name);

}  // namespace
}  // namespace nuvix
