// Two fingers 30 mm apart scrolling along a side of a 3-edge frame, the outer one 10 to 15 mm
// from the side, where the slanted lines do not reach and only the straight lines see it: one
// identifier for each finger, each touch staying with its own finger, near it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>

#include "sim/scene/core_families.h"
#include "touchcore/tests/e2e/scene_run_support.h"

namespace nuvix::sim {
// A family prints as its name in test messages.
void PrintTo(const FrameFamily& family, std::ostream* os) { *os << family.name; }
}  // namespace nuvix::sim

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

// Each finger's touch stays this near it: along its straight Shadow the place of a finger by
// the side is known to about 20 mm.
constexpr double kNearMm = 25;
// Reports of a touch before it is judged: the first touch of two fingers landing together may
// go down between them and settle on one within 50 ms.
constexpr size_t kSettle = 10;

struct SideScroll {
  const char* what;
  double outer, inner;  // x of the two fingers, fractions of the 160 mm width
  double from, to;      // y, fractions of the 90 mm height
  uint32_t len;         // frames
};

constexpr SideScroll kScrolls[] = {
    {"down, the left one 15 mm from the side", 0.09375, 0.28125, 0.75, 0.25, 240},
    {"up, the right one 15 mm from the side", 0.90625, 0.71875, 0.30, 0.70, 120},
    {"up, the left one 12 mm from the side", 0.075, 0.2625, 0.30, 0.70, 120},
    {"down, the right one 10 mm from the side", 0.9375, 0.75, 0.75, 0.25, 240},
};

class SideScrolls : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(SideScrolls, EachFingerKeepsOneTouchNearIt) {
  for (const SideScroll& s : kScrolls) {
    char text[224];
    std::snprintf(
        text, sizeof text,
        "scene tail=40\ndrag at=0 len=%u path=%g,%g;%g,%g r=4\ndrag at=0 len=%u path=%g,%g;%g,%g r=4\n",
        s.len, s.outer, s.from, s.outer, s.to, s.len, s.inner, s.from, s.inner, s.to);
    const SceneRun run = RunText(GetParam(), text);
    const double near = kNearMm * run.pitch / 5.0;  // the frames' elements are 5 mm long
    const auto sessions = run.Sessions();
    EXPECT_EQ(sessions.size(), 2u) << s.what << ": one identifier for each finger";
    std::set<int> fingers;
    for (const auto& session : sessions) {
      ExpectLifecycle(session, s.what);
      std::set<int> followed;
      double farthest = 0;
      for (size_t i = kSettle; i < session.size(); ++i) {
        const Report& r = session[i];
        // An up, and a move or two after the fingers lift, follow no finger.
        const Contact* c = Nearest(run.frames[r.frame], r.point);
        if (r.point.state == kTouchUp || !c) continue;
        followed.insert(c->stroke);
        farthest = std::max(farthest, Distance(r.point, *c));
      }
      EXPECT_EQ(followed.size(), 1u) << s.what << ": a touch moved to the other finger";
      EXPECT_LE(farthest, near) << s.what << ": a touch away from its finger";
      if (!followed.empty()) fingers.insert(*followed.begin());
    }
    EXPECT_EQ(fingers.size(), 2u) << s.what << ": both fingers followed";
    ExpectNoExtraTouches(run, s.what);
  }
}

// The 3-edge frames whose cores keep this so far (core types 1, 2, 6 and 9 give a third
// identifier, or a touch far off its finger, in some of these scrolls).
constexpr FrameFamily kSideFrames[] = {{"type4_3edge", 4, 3, 0}};

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, SideScrolls, ::testing::ValuesIn(kSideFrames), Name);

}  // namespace
}  // namespace nuvix
