// Two fingers pinched together along a diagonal until they nearly touch: the frame may see them
// as one candidate for a while, but each finger keeps its one touch to the end.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/scene/core_families.h"
#include "touchcore/tests/e2e/scene_run_support.h"

namespace nuvix::sim {
void PrintTo(const FrameFamily& family, std::ostream* os) { *os << family.name; }
}  // namespace nuvix::sim

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

class ClosePinch : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(ClosePinch, EachFingerKeepsItsTouchWhileTheyNearlyTouch) {
  const char* const pinches[] = {
      "pinch at=0 len=200 x=0.5 y=0.5 from=60 to=10 angle=45 r=4",
      "pinch at=0 len=200 x=0.35 y=0.6 from=50 to=10 angle=-45 r=4",
      "pinch at=0 len=150 x=0.4 y=0.45 from=60 to=10 angle=50 r=4",
      "pinch at=0 len=200 x=0.55 y=0.5 from=50 to=8 angle=135 r=4",
  };
  for (const char* pinch : pinches) {
    const SceneRun run = RunText(GetParam(), std::string("scene tail=40\n") + pinch + "\n");
    const auto sessions = run.Sessions();
    EXPECT_EQ(sessions.size(), 2u) << pinch;
    for (const auto& s : sessions) {
      ExpectLifecycle(s, pinch);
      EXPECT_GE(s.back().frame + 10, run.LiftFrame()) << pinch << ": a finger's touch lasts until it lifts";
    }
  }
}

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

// Core type 9 on each of its shapes.
const FrameFamily kLayouts[] = {
    {"type9_4edge", 9, 4, 0},
    {"type9_3edge", 9, 3, 0},
    {"type9_2edge", 9, 2, 0},
};

INSTANTIATE_TEST_SUITE_P(Shapes, ClosePinch, ::testing::ValuesIn(kLayouts), Name);

}  // namespace
}  // namespace nuvix
