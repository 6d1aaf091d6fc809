// Groups of fingers landing one after another and held: every touch stays on its own finger.
// A touch whose candidate is lost for a frame while another finger lands must not be handed
// that finger's point (a jump of a column or a row while both fingers stay), on every shape of
// core types 1, 2 and 8 and their large frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sim/scene/core_families.h"
#include "touchcore/tests/e2e/scene_run_support.h"
#include "touchcore/touch_point.h"

namespace nuvix::sim {
void PrintTo(const FrameFamily& family, std::ostream* os) { *os << family.name; }
}  // namespace nuvix::sim

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

// The touch area of a family's frame in millimetres.
struct AreaMm {
  double width = 0, height = 0;
};

AreaMm FrameArea(const FrameFamily& f) {
  const KspResult k = GenerateKsp(FamilyProfile(f));
  EXPECT_TRUE(k.ok) << k.error;
  const RectD a = k.model.TouchArea();
  const double perMm = k.model.UnitsPerMm();
  return {(a.right - a.left) / perMm, (a.bottom - a.top) / perMm};
}

struct Finger {
  double xMm, yMm;  // from the area's centre
  uint32_t at;      // landing frame
};

// Fingers held from their landing until frame `until`, r = 4 mm, placed around (u, v).
std::string HeldFingers(const AreaMm& area, double u, double v, const std::vector<Finger>& fingers,
                        uint32_t until) {
  std::string text = "scene tail=30\n";
  for (const Finger& f : fingers) {
    char line[128];
    std::snprintf(line, sizeof line, "hold at=%u len=%u x=%.4f y=%.4f r=4\n", f.at, until - f.at,
                  u + f.xMm / area.width, v + f.yMm / area.height);
    text += line;
  }
  return text;
}

// Two rows of five, 30 mm columns and rows 40 mm apart, landing 50 ms apart: the first row left
// to right and then the second, or column by column.
std::vector<Finger> TwoRows(bool byColumn) {
  std::vector<Finger> out;
  for (int i = 0; i < 10; ++i) {
    const int row = byColumn ? i % 2 : i / 5, column = byColumn ? i / 2 : i % 5;
    out.push_back({30.0 * (column - 2), 40.0 * (row - 0.5), uint32_t(10 * i)});
  }
  return out;
}

// Each touch, from its down to its last report with fingers down, lies nearest one finger.
void ExpectEachTouchOnItsOwnFinger(const SceneRun& run, const std::string& what) {
  for (const auto& s : run.Sessions()) {
    int finger = -1;
    for (const Report& r : s) {
      const SceneFrameResult& f = run.frames[r.frame];
      if (f.truth.empty() || r.point.state == kTouchUp) continue;
      const Contact* c = Nearest(f, r.point);
      if (finger < 0) finger = c->stroke;
      if (c->stroke != finger) {
        ADD_FAILURE() << what << ": the touch of finger " << finger << " moves onto finger " << c->stroke
                      << " at frame " << r.frame;
        break;
      }
    }
  }
  ExpectNoExtraTouches(run, what);
}

class FingerGroups : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(FingerGroups, TwoRowsOfFiveLandingInTurnStayOnTheirFingers) {
  const AreaMm area = FrameArea(GetParam());
  if (area.width < 150 || area.height < 70) GTEST_SKIP() << "two rows of five do not fit";
  struct Case {
    double u, v;
    bool byColumn;
  };
  for (const Case& c : {Case{0.5, 0.5, false}, Case{0.5, 0.5, true}, Case{0.55, 0.45, false}}) {
    const std::string scene = HeldFingers(area, c.u, c.v, TwoRows(c.byColumn), 260);
    ExpectEachTouchOnItsOwnFinger(RunText(GetParam(), scene, 10), scene);
  }
}

TEST_P(FingerGroups, FiveFingersLandingLateStayOnTheirFingers) {
  const AreaMm area = FrameArea(GetParam());
  // Five fingers 0.3 s apart, at fractions of the area, at least 25 mm apart on the 3-edge frame.
  struct Place {
    double u, v;
  };
  const std::vector<std::vector<Place>> sets = {
      {{0.2, 0.3}, {0.5, 0.3}, {0.8, 0.3}, {0.35, 0.7}, {0.65, 0.7}},
      {{0.2816, 0.5332}, {0.6048, 0.1741}, {0.0943, 0.7531}, {0.9130, 0.4777}, {0.6124, 0.7760}},
      {{0.2800, 0.2024}, {0.8483, 0.7253}, {0.7210, 0.2914}, {0.2620, 0.8206}, {0.5882, 0.6288}},
      {{0.5595, 0.4467}, {0.7611, 0.7427}, {0.2917, 0.8396}, {0.9138, 0.1584}, {0.0867, 0.2255}},
  };
  for (const auto& places : sets) {
    std::vector<Finger> fingers;
    for (size_t i = 0; i < places.size(); ++i)
      fingers.push_back(
          {(places[i].u - 0.5) * area.width, (places[i].v - 0.5) * area.height, uint32_t(60 * i)});
    const std::string scene = HeldFingers(area, 0.5, 0.5, fingers, 330);
    ExpectEachTouchOnItsOwnFinger(RunText(GetParam(), scene, 10), scene);
  }
}

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Shapes, FingerGroups, ::testing::ValuesIn(ShapesOfCoreTypes({1, 2, 8})), Name);

}  // namespace
}  // namespace nuvix
