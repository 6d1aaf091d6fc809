// A stylus tip writing a zigzag beside a row of held fingers: every held finger keeps its one
// touch through the stroke, and the stroke is one touch of its own. On the large frame of core
// type 9 the tip's Shadows, which a line or two miss, once made every pair of the frame be
// refined in full, so that the frame's candidate stage ran to its bound while the tip was down.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "sim/scene/core_families.h"
#include "touchcore/tests/e2e/scene_run_support.h"

namespace nuvix::sim {
void PrintTo(const FrameFamily& family, std::ostream* os) { *os << family.name; }
}  // namespace nuvix::sim

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

constexpr uint32_t kHoldFrames = 300, kStrokeAt = 40, kStrokeFrames = 200;

struct Case {
  const char* what;
  int fingers;      // held in a row from x 0.3 to 0.7
  double row;       // their height, a fraction of the area (0.933: 12 mm above the bottom)
  double from, to;  // the zigzag's corners alternate between these heights
  double x0, x1;    // and run from x0 to x1
  double tipMm;
};

std::string SceneText(const Case& c) {
  char line[160];
  std::string text = "scene tail=40\n";
  for (int i = 0; i < c.fingers; ++i) {
    const double x = c.fingers > 1 ? 0.3 + 0.4 * i / (c.fingers - 1) : 0.5;
    std::snprintf(line, sizeof line, "hold at=0 len=%u x=%.4f y=%.4f\n", kHoldFrames, x, c.row);
    text += line;
  }
  std::string path;
  constexpr int kCorners = 7;
  for (int i = 0; i < kCorners; ++i) {
    std::snprintf(line, sizeof line, "%s%.3f,%.3f", i ? ";" : "", c.x0 + (c.x1 - c.x0) * i / (kCorners - 1),
                  i % 2 ? c.to : c.from);
    path += line;
  }
  std::snprintf(line, sizeof line, "drag at=%u len=%u path=%s r=%.1f\n", kStrokeAt, kStrokeFrames,
                path.c_str(), c.tipMm);
  return text + line;
}

class HeldFingersUnderStylus : public ::testing::TestWithParam<FrameFamily> {};

TEST_P(HeldFingersUnderStylus, StrokeIsOneTouchAndTheHeldFingersStay) {
  const Case cases[] = {
      {"five fingers 12 mm above the bottom", 5, 0.933, 0.6, 0.8, 0.2, 0.8, 1.5},
      {"three fingers 12 mm above the bottom", 3, 0.933, 0.6, 0.8, 0.2, 0.8, 1.5},
      {"four fingers 8 mm above the bottom", 4, 0.956, 0.55, 0.85, 0.2, 0.8, 1.5},
      {"five fingers 20 mm below the top, the stroke under them", 5, 0.111, 0.4, 0.2, 0.2, 0.8, 1.5},
      {"five fingers, a thinner tip", 5, 0.933, 0.5, 0.8, 0.25, 0.75, 1.0},
  };
  for (const Case& c : cases) {
    const SceneRun run = RunText(GetParam(), SceneText(c));
    const auto sessions = run.Sessions();
    EXPECT_EQ(sessions.size(), size_t(c.fingers + 1))
        << c.what << ": one touch a finger and one for the stroke";
    const uint32_t start = run.FirstContact(), lift = run.LiftFrame();
    int held = 0, strokes = 0;
    for (const auto& s : sessions) {
      ExpectLifecycle(s, c.what);
      const Contact* first = Nearest(run.frames[s.front().frame], s.front().point);
      ASSERT_NE(first, nullptr) << c.what << ": down with a contact on the frame";
      if (first->stroke < c.fingers) {
        ++held;
        EXPECT_LE(s.front().frame, start + 40) << c.what << ": a held finger reported within 200 ms";
        EXPECT_GE(s.back().frame + 10, lift) << c.what << ": a held finger stays until it lifts";
      } else {
        ++strokes;
      }
    }
    EXPECT_EQ(held, c.fingers) << c.what;
    EXPECT_EQ(strokes, 1) << c.what;
    ExpectNoExtraTouches(run, c.what);
  }
}

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

// Heights and sizes are those of the large frame (about 405 x 180 mm).
const FrameFamily kLayouts[] = {
    {"type9_large", 9, 4, kLargeFrame},
};

INSTANTIATE_TEST_SUITE_P(Shapes, HeldFingersUnderStylus, ::testing::ValuesIn(kLayouts), Name);

}  // namespace
}  // namespace nuvix
