// A still thin tip (1 mm radius, a stylus or a fingernail): on the frames of core types 1 and 2
// that switch scan levels, the straight lines of the lowest level may see it where the slanted
// lines of the levels above do not. It is one touch or none while it is held, never a train of
// taps that come down in the frames of the lowest level and go up in the frames above.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/scene/core_families.h"
#include "touchcore/tests/e2e/scene_run_support.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

std::vector<SceneLayout> Layouts() {
  constexpr uint32_t kTwelve = kYieldsPoints | kScanLevels | kZoneRequests;
  const FrameFamily t1{"type1", 1, 4, kTwelve}, t2{"type2", 2, 4, kTwelve};
  std::vector<SceneLayout> out;
  out.push_back({"type1_4edge", t1, FamilyProfile(t1)});
  out.push_back({"type2_4edge", t2, FamilyProfile(t2)});
  out.push_back({"type1_4edge_profile", t1, NamedProfile("t1-4edge")});
  out.push_back({"type2_4edge_profile", t2, NamedProfile("t2-4edge")});
  out.push_back({"type1_3edge_profile", {"type1_3edge", 1, 3, kTwelve}, NamedProfile("t1-3edge")});
  out.push_back({"type2_3edge_profile", {"type2_3edge", 2, 3, kTwelve}, NamedProfile("t2-3edge")});
  return out;
}

class ThinTip : public ::testing::TestWithParam<SceneLayout> {};

// Held 0.6 s at places the straight lines see and the slanted ones miss, and at others, in
// steady and noisy light, after the frame has settled into its zone requests.
TEST_P(ThinTip, StillTipIsOneTouchOrNone) {
  struct Case {
    double x, y;
    int noise, seed;
  };
  const Case cases[] = {{0.1531, 0.6887, 0, 1}, {0.1531, 0.6887, 4, 9}, {0.85, 0.8, 4, 3},
                        {0.61, 0.27, 2, 5},     {0.33, 0.45, 6, 7},     {0.2, 0.25, 3, 11}};
  const SceneLayout& l = GetParam();
  for (const Case& k : cases) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "scene warmup=600 tail=60 noise=%d seed=%d\nhold at=0 len=120 x=%g y=%g r=1.0\n", k.noise,
                  k.seed, k.x, k.y);
    const SceneRun run = RunTextOnProfile(l.family, l.profile, text);
    EXPECT_LE(run.Sessions().size(), 1u) << text;
  }
}

std::string Name(const ::testing::TestParamInfo<SceneLayout>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, ThinTip, ::testing::ValuesIn(Layouts()), Name);

}  // namespace
}  // namespace nuvix
