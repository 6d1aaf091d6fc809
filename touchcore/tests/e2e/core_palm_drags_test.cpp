// A resting palm (22 x 30 up to 50 x 70 mm) with a finger dragging on each side of it, or one
// finger writing beside it, on the frames with elements on four edges and on every frame of core
// type 9. The palm shades most rows of the 160 x 90 mm frames, so a finger beside it is seen in
// few lines; its touch must still follow it: one down for the palm and one for each finger, each
// finger's touch from its landing to its lift.
#include <gtest/gtest.h>

#include <cstring>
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

// One scene and what it must give. The text goes to the scene runner as it stands, `what` labels
// the failures, and the other two fields set the expected count of finger touches and the core
// types that skip the scene. Both have defaults, so a row that ends after its text means two
// fingers and no core type skipped.
struct PalmScene {
  const char* what;
  // Places are fractions of the touch area, while the palm's w and h are in millimetres, so the
  // gap between finger and palm depends on the frame's size.
  const char* text;
  // Fingers only: the palm is not counted here, and the test allows one touch more for it. Keep it
  // equal to the number of drag lines in the text.
  int fingers = 2;
  // Read one character at a time, so "128" means core types 1, 2 and 8, not a number. An empty
  // string skips none.
  const char* openOn = "";  // the core types (digits) that do not yet keep this scene
};

// In each scene the palm rests from frame 0 to 300, and the drags run from 40 to 240 and, where
// there is a second, from 60 to 260, so each finger lands and lifts while the palm is still down.
// A gap worked out on a 160 mm wide frame: an upright 48 mm palm at x=0.45 is centred at 72 mm and
// ends at 96 mm, and a finger at x=0.76 is at 121.6 mm, about 25 mm beside it.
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
    {"a finger writing a zigzag 25 mm beside a 48 x 70 mm palm",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.45 y=0.5 w=48 h=70 angle=0\n"
     "drag at=40 len=200 path=0.76,0.25;0.8,0.4;0.76,0.55;0.8,0.7;0.76,0.8 r=4\n",
     1},
    {"palm at the left, both drags right of it",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.3 y=0.5 w=48 h=70 angle=5\n"
     "drag at=40 len=200 path=0.6,0.2;0.6,0.8 r=4\n"
     "drag at=60 len=200 path=0.85,0.8;0.85,0.2 r=4\n"},
    {"a smaller palm (40 x 55 mm), drags on both sides",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.5 y=0.5 w=40 h=55 angle=10\n"
     "drag at=40 len=200 path=0.2,0.25;0.2,0.75 r=4\n"
     "drag at=60 len=200 path=0.8,0.75;0.8,0.25 r=4\n"},
    {"a finger writing a zigzag 25 mm right of a 48 x 70 mm palm",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.45 y=0.55 w=48 h=70 angle=10\n"
     "drag at=40 len=200 path=0.78,0.25;0.84,0.35;0.78,0.45;0.84,0.55;0.78,0.65;0.84,0.75 r=4\n",
     1},
    {"a finger writing a zigzag left of a palm slanted the other way",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.6 y=0.5 w=48 h=70 angle=-20\n"
     "drag at=40 len=200 path=0.22,0.25;0.28,0.35;0.22,0.45;0.28,0.55;0.22,0.65;0.28,0.75 r=4\n",
     1},
    {"a 40 x 55 mm palm, drags down the left and up the right",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.5 y=0.5 w=40 h=55 angle=0\n"
     "drag at=40 len=200 path=0.2,0.2;0.2,0.8 r=4\n"
     "drag at=60 len=200 path=0.8,0.8;0.8,0.2 r=4\n"},
    {"a 25 x 35 mm palm, both drags down",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.5 y=0.5 w=25 h=35 angle=20\n"
     "drag at=40 len=200 path=0.25,0.2;0.25,0.8 r=4\n"
     "drag at=60 len=200 path=0.75,0.2;0.75,0.8 r=4\n"},
    {"a 25 x 35 mm palm, both drags up",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.5 y=0.5 w=25 h=35 angle=20\n"
     "drag at=40 len=200 path=0.25,0.8;0.25,0.2 r=4\n"
     "drag at=60 len=200 path=0.75,0.8;0.75,0.2 r=4\n"},
    {"a 30 x 40 mm palm, both drags down",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.5 y=0.5 w=30 h=40 angle=20\n"
     "drag at=40 len=200 path=0.25,0.2;0.25,0.8 r=4\n"
     "drag at=60 len=200 path=0.75,0.2;0.75,0.8 r=4\n"},
    {"a 32 x 45 mm palm slanted 30 degrees, slanted drags",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.55 y=0.5 w=32 h=45 angle=30\n"
     "drag at=40 len=200 path=0.15,0.75;0.3,0.2 r=4\n"
     "drag at=60 len=200 path=0.9,0.3;0.82,0.85 r=4\n",
     2},
    {"a 22 x 30 mm palm left of the middle, both drags down",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.45 y=0.5 w=22 h=30 angle=0\n"
     "drag at=40 len=200 path=0.25,0.2;0.25,0.8 r=4\n"
     "drag at=60 len=200 path=0.75,0.2;0.75,0.8 r=4\n"},
    {"a 25 x 35 mm palm slanted 35 degrees, both drags down",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.5 y=0.5 w=25 h=35 angle=35\n"
     "drag at=40 len=200 path=0.25,0.2;0.25,0.8 r=4\n"
     "drag at=60 len=200 path=0.75,0.2;0.75,0.8 r=4\n"},
    {"a 22 x 30 mm palm slanted 60 degrees, both drags down",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.5 y=0.5 w=22 h=30 angle=60\n"
     "drag at=40 len=200 path=0.25,0.2;0.25,0.8 r=4\n"
     "drag at=60 len=200 path=0.75,0.2;0.75,0.8 r=4\n",
     2, "6"},
    {"a 25 x 35 mm palm slanted -25 degrees, drags down the left and up the right",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.5 y=0.5 w=25 h=35 angle=-25\n"
     "drag at=40 len=200 path=0.25,0.2;0.25,0.8 r=4\n"
     "drag at=60 len=200 path=0.75,0.8;0.75,0.2 r=4\n",
     2, "5"},
    {"an upright 25 x 35 mm palm, both drags down",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.5 y=0.5 w=25 h=35 angle=0\n"
     "drag at=40 len=200 path=0.25,0.2;0.25,0.8 r=4\n"
     "drag at=60 len=200 path=0.75,0.2;0.75,0.8 r=4\n"},
    {"a 45 x 60 mm palm at the right, both drags left of it",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.68 y=0.5 w=45 h=60 angle=-10\n"
     "drag at=40 len=200 path=0.12,0.25;0.12,0.75 r=4\n"
     "drag at=60 len=200 path=0.35,0.75;0.35,0.25 r=4\n"},
    // Beside a slanted palm a finger in its rows is seen only by the slanted lines; as it
    // leaves them, its own crossing must win over the palm's rows crossed with its column.
    {"a 36 x 50 mm palm slanted -25 degrees left of the middle, both drags up",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.42 y=0.5 w=36 h=50 angle=-25\n"
     "drag at=40 len=200 path=0.127,0.8;0.127,0.2 r=4\n"
     "drag at=60 len=200 path=0.713,0.8;0.713,0.2 r=4\n",
     2, "12"},
    {"a 36 x 50 mm palm slanted 35 degrees right of the middle, both drags down",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.58 y=0.5 w=36 h=50 angle=35\n"
     "drag at=40 len=200 path=0.273,0.2;0.273,0.8 r=4\n"
     "drag at=60 len=200 path=0.887,0.2;0.887,0.8 r=4\n",
     2, "8"},
    {"a 36 x 50 mm palm slanted -25 degrees right of the middle, drags down and up",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.58 y=0.5 w=36 h=50 angle=-25\n"
     "drag at=40 len=200 path=0.287,0.2;0.287,0.8 r=4\n"
     "drag at=60 len=200 path=0.873,0.8;0.873,0.2 r=4\n",
     2, "128"},
    {"a 36 x 50 mm palm slanted 35 degrees left of the middle, both drags down",
     "scene tail=40\n"
     "palm at=0 len=300 x=0.42 y=0.5 w=36 h=50 angle=35\n"
     "drag at=40 len=200 path=0.113,0.2;0.113,0.8 r=4\n"
     "drag at=60 len=200 path=0.727,0.2;0.727,0.8 r=4\n",
     2, "568"},
};

// A frame: a family of the table, or a named profile of kspgen with its family's warm-up.
struct Layout {
  // Becomes the last part of the test's name, so it must be unique among the layouts and hold only
  // letters, digits and underscores. The profile rows carry "_profile_" to stay apart from the
  // table's rows of the same family.
  std::string name;
  // Its core type decides which scenes are skipped, for profile rows as well.
  FrameFamily family;
  const char* profile;  // null: the family's own frame
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Layout.
// Without it a failing parameter would print as raw bytes.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// The layouts that keep every finger beside the palm (but for the scenes open on their core
// type).
std::vector<Layout> Layouts() {
  std::vector<Layout> out;
  for (const FrameFamily& f : kEveryShape) {
    const bool fourEdges = f.edges == 4 && !f.Has(kLargeFrame);
    // Core type 9 comes in with any shape the table has for it, whatever its edges or size;
    // another core type only with its four-edge frame that is not large.
    if (fourEdges || f.coreType == 9) out.push_back({f.name, f, nullptr});
  }
  // The profile rows are written by hand, so a change to the family table does not reach them: the
  // core type, edge count and flags here must be kept in step with the profile named at the end of
  // the row.
  out.push_back({"type1_profile_4edge", {"type1_4edge", 1, 4, 0}, "t1-4edge"});
  out.push_back({"type2_profile_4edge", {"type2_4edge", 2, 4, 0}, "t2-4edge"});
  // The one profile row whose family carries a flag; the others pass 0.
  out.push_back({"type3_profile_4edge", {"type3_4edge", 3, 4, kYieldsPoints}, "t3-4edge"});
  out.push_back({"type4_profile_4edge", {"type4_4edge", 4, 4, 0}, "t4-4edge"});
  out.push_back({"type5_profile_4edge", {"type5_4edge", 5, 4, 0}, "t5-4edge"});
  out.push_back({"type7_profile_4edge", {"type7_4edge", 7, 4, 0}, "t7-4edge"});
  out.push_back({"type9_profile_4edge", {"type9_4edge", 9, 4, 0}, "t9-4edge"});
  out.push_back({"type9_profile_3edge", {"type9_3edge", 9, 3, 0}, "t9-3edge"});
  out.push_back({"type9_profile_2edge", {"type9_2edge", 9, 2, 0}, "t9-2edge"});
  return out;
}

class PalmDrags : public ::testing::TestWithParam<Layout> {};

// Runs all the scenes of a layout in one test. The checks in this body are EXPECTs, so a failing
// scene does not hide the result of those after it, and `what` tells which one failed. Touches are
// sorted into palm and finger by the contact nearest to where each goes down.
TEST_P(PalmDrags, EachFingerBesideThePalmIsOneTouch) {
  const Layout& l = GetParam();
  for (const PalmScene& s : kScenes) {
    // Turns the core type into its digit, 8 into '8', which is found in "568" and skips the scene.
    // This works for core types of one digit only.
    if (std::strchr(s.openOn, char('0' + l.family.coreType))) continue;
    const SceneRun run =
        l.profile ? RunTextOnProfile(l.family, l.profile, s.text) : RunText(l.family, s.text);
    const auto sessions = run.Sessions();
    // An upper limit only: with two fingers, three touches pass and four fail. A palm that gives
    // no touch passes too, and lost fingers are caught by the exact count below. The cast keeps
    // the comparison between unsigned values.
    EXPECT_LE(sessions.size(), size_t(s.fingers + 1))
        << s.what << ": one down for the palm and one for each finger";
    int fingers = 0;
    for (const auto& t : sessions) {
      // Looks at the contacts of the frame in which the touch went down, not of a later one, since
      // the finger moves on during its drag.
      const Contact* c = Nearest(run.frames[t.front().frame], t.front().point);
      // The null test must come first, as there may be no contact in that frame. A touch that
      // starts nearest the palm is passed over here: it counts towards the limit above, but its
      // lifecycle is not checked.
      if (!c || c->kind != ContactKind::Disc) continue;
      ++fingers;
      ExpectLifecycle(t, s.what);
    }
    // Exact, unlike the limit above. If one of two fingers loses its touch and gets a new one
    // while the palm gives none, the three touches stay within the limit, but all three count as
    // fingers and 3 is not 2.
    EXPECT_EQ(fingers, s.fingers) << s.what << ": touches of the fingers";
  }
}

std::string Name(const ::testing::TestParamInfo<Layout>& info) { return info.param.name; }

// ValuesIn copies the layouts out of the temporary vector. The profile pointers in the copies stay
// valid because they point to string literals; a name built at run time would need an owner that
// outlives the tests.
INSTANTIATE_TEST_SUITE_P(Layouts, PalmDrags, ::testing::ValuesIn(Layouts()), Name);

}  // namespace
}  // namespace nuvix
