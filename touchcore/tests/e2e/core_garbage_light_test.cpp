// Beams that read at random in every frame (a failing emitter board, garbage on the link) on
// the core types whose beam stage follows the swing of flickering light (1, 2 and 8): the swing
// of such beams is no flicker to follow, and they give no more than a few short touches at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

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

struct LightCount {
  int downs = 0;
  size_t mostAtOnce = 0;
};

LightCount Count(const SceneRun& run) {
  LightCount n;
  std::set<uint8_t> live;
  for (const SceneFrameResult& f : run.frames) {
    for (const ScenePoint& p : f.points) {
      n.downs += p.state == kTouchDown;
      if (p.state == kTouchUp)
        live.erase(p.id);
      else
        live.insert(p.id);
    }
    n.mostAtOnce = std::max(n.mostAtOnce, live.size());
  }
  return n;
}

std::string LightLine(int ambient, int noise, unsigned seed) {
  char line[96];
  std::snprintf(line, sizeof line, "scene warmup=200 tail=100 ambient=%d noise=%d seed=%u\n", ambient, noise,
                seed);
  return line;
}

class GarbageLight : public ::testing::TestWithParam<FrameFamily> {};

// Levels spread over the whole range in every frame (the frame bench's garbage light and others
// like it): a few short touches at most.
TEST_P(GarbageLight, RandomBeamsGiveFewTouches) {
  struct Case {
    int ambient, noise;
    unsigned seed;
  };
  for (const Case& c : {Case{128, 127, 5}, Case{128, 127, 11}, Case{100, 100, 3}}) {
    const std::string light = LightLine(c.ambient, c.noise, c.seed);
    const LightCount n = Count(RunText(GetParam(), light, 20));
    EXPECT_LE(n.downs, 200) << light;
    EXPECT_LE(n.mostAtOnce, 10u) << light;
  }
}

std::string Name(const ::testing::TestParamInfo<FrameFamily>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Shapes, GarbageLight, ::testing::ValuesIn(ShapesOfCoreTypes({1, 2, 8})), Name);

}  // namespace
}  // namespace nuvix
