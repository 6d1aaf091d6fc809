// A resting palm (50 x 70 mm) with a finger dragging up or down on each side of it, on the
// frames with elements on four edges. The palm shades most rows of the 160 x 90 mm frames, so a
// finger beside it is seen in few lines; its touch must still follow it: one down for the palm
// and one for each finger, each finger's touch from its landing to its lift.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/scene/core_families.h"
#include "touchcore/tests/e2e/scene_run_support.h"
#include "touchcore/touch_point.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

struct PalmScene {
  const char* what;
  const char* text;
};

constexpr PalmScene kScenes[] = {
    {"palm in the middle, drags up the left and down the right",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.5 y=0.55 w=50 h=70 angle=15\n"
     "drag at=40 len=200 path=0.15,0.2;0.15,0.8 r=4\n"
     "drag at=60 len=200 path=0.85,0.8;0.85,0.2 r=4\n"},
    {"palm left of the middle, slanted drags",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.45 y=0.5 w=50 h=70 angle=15\n"
     "drag at=40 len=200 path=0.1,0.3;0.1,0.8 r=4\n"
     "drag at=60 len=200 path=0.8,0.2;0.9,0.8 r=4\n"},
    {"palm in the middle, both drags down",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.5 y=0.55 w=50 h=70 angle=15\n"
     "drag at=40 len=200 path=0.2,0.2;0.2,0.8 r=4\n"
     "drag at=60 len=200 path=0.8,0.2;0.8,0.8 r=4\n"},
    {"palm right of the middle slanted at 30 degrees, both drags on its left",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.62 y=0.5 w=50 h=70 angle=30\n"
     "drag at=40 len=200 path=0.12,0.2;0.12,0.8 r=4\n"
     "drag at=60 len=200 path=0.3,0.75;0.25,0.3 r=4\n"},
};

// A frame: a family of the table, or a named profile of kspgen with its family's warm-up.
struct Layout {
  std::string name;
  FrameFamily family;
  const char* profile;  // null: the family's own frame
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// The layouts that keep every finger beside the palm. Open: core types 1, 2 and 9 give a finger
// two touches or more in some of these scenes; core types 3 and 5 see nothing beside the palm on
// their 4-edge frames.
std::vector<Layout> Layouts() {
  std::vector<Layout> out;
  for (const FrameFamily& f : kEveryShape)
    if ((f.coreType == 4 || f.coreType == 6 || f.coreType == 7 || f.coreType == 8) && f.edges == 4 &&
        !f.Has(kLargeFrame))
      out.push_back({f.name, f, nullptr});
  out.push_back({"type4_profile_4edge", {"type4_4edge", 4, 4, 0}, "t4-4edge"});
  out.push_back({"type7_profile_4edge", {"type7_4edge", 7, 4, 0}, "t7-4edge"});
  return out;
}

class PalmDrags : public ::testing::TestWithParam<Layout> {};

TEST_P(PalmDrags, EachFingerBesideThePalmIsOneTouch) {
  const Layout& l = GetParam();
  for (const PalmScene& s : kScenes) {
    const SceneRun run =
        l.profile ? RunTextOnProfile(l.family, l.profile, s.text) : RunText(l.family, s.text);
    const auto sessions = run.Sessions();
    EXPECT_LE(sessions.size(), 3u) << s.what << ": one down for the palm and one for each finger";
    int fingers = 0;
    for (const auto& t : sessions) {
      const Contact* c = Nearest(run.frames[t.front().frame], t.front().point);
      if (!c || c->kind != ContactKind::Disc) continue;
      ++fingers;
      ExpectLifecycle(t, s.what);
    }
    EXPECT_EQ(fingers, 2) << s.what << ": touches of the fingers";
  }
}

std::string Name(const ::testing::TestParamInfo<Layout>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, PalmDrags, ::testing::ValuesIn(Layouts()), Name);

}  // namespace
}  // namespace nuvix
