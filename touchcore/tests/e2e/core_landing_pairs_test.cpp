// Two fingers landing together, at seeded random places at least 25 mm apart and 10 mm inside
// the edges, one pair after another at frames of every phase of a core's scan cycle. Where only
// the straight lines of both axis groups are scanned, the two fingers cross them in four places,
// and the two ghosts look just like the fingers: no touch may go down there, not even for one
// frame. Each finger is one touch: one down per finger, every touch reported for more than two
// frames, the first point of each nearer to its own finger than to the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/core_families.h"
#include "touchcore/tests/e2e/scene_run_support.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

constexpr int kPairs = 10;
constexpr uint32_t kHold = 80;  // 0.4 s
constexpr uint32_t kGap = 41;   // one more than a multiple of 2, 3 and 4 frames: every phase

struct Pair {
  double u[2], v[2];  // touch-area fractions
};

// Seeded pairs on a touch area of w x h mm.
std::vector<Pair> RandomPairs(uint32_t seed, double w, double h) {
  std::mt19937 rng(seed);
  auto unit = [&] { return double(rng()) / 4294967296.0; };
  std::vector<Pair> out;
  while (out.size() < size_t(kPairs)) {
    const double x0 = 10 + unit() * (w - 20), y0 = 10 + unit() * (h - 20);
    const double x1 = 10 + unit() * (w - 20), y1 = 10 + unit() * (h - 20);
    if (std::hypot(x1 - x0, y1 - y0) < 25) continue;
    out.push_back({{x0 / w, x1 / w}, {y0 / h, y1 / h}});
  }
  return out;
}

std::string PairScene(const std::vector<Pair>& pairs) {
  std::string text = "scene tail=40\n";
  char line[120];
  for (size_t k = 0; k < pairs.size(); ++k)
    for (int f = 0; f < 2; ++f) {
      std::snprintf(line, sizeof line, "hold at=%u len=%u x=%.4f y=%.4f r=4\n", unsigned(k * (kHold + kGap)),
                    unsigned(kHold), pairs[k].u[f], pairs[k].v[f]);
      text += line;
    }
  return text;
}

// A frame to land on: a family of the table, or a named frame profile beside it, and whether
// every pair is expected whole there.
struct Layout {
  std::string name;
  FrameFamily family;
  KspProfile profile;
  bool whole;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

std::vector<Layout> Layouts() {
  std::vector<Layout> out;
  // On the frames with elements on two or three edges two fingers may still be one touch.
  // Core type 4 still loses a finger of some pairs on its 4-edge frame.
  for (const FrameFamily& f : kEveryShape)
    out.push_back({f.name, f, FamilyProfile(f), f.edges == 4 && std::string(f.name) != "type4_4edge"});
  for (const char* name : {"t1-4edge", "t2-4edge", "t3-4edge", "t6-4edge", "t7-4edge", "t9-4edge"}) {
    KspProfile p;
    std::string err;
    EXPECT_TRUE(LoadKspProfile(name, &p, &err)) << err;
    const FrameFamily* fam = nullptr;
    for (const FrameFamily& f : kEveryShape)
      if (f.coreType == p.coreType && f.edges == 4 && !f.Has(kLargeFrame)) fam = &f;
    std::string row = std::string("type") + char('0' + p.coreType) + "_profile_4edge";
    if (fam) out.push_back({row, *fam, p, true});
  }
  return out;
}

class PairLanding : public ::testing::TestWithParam<Layout> {};

TEST_P(PairLanding, EachFingerOneTouchAndNoGhostTap) {
  const Layout& l = GetParam();
  const KspResult k = GenerateKsp(l.profile);
  ASSERT_TRUE(k.ok) << k.error;
  const RectD area = k.model.TouchArea();
  const double upm = k.model.UnitsPerMm();
  // The large frames cost more a frame: one seed there.
  const std::vector<uint32_t> seeds =
      l.family.Has(kLargeFrame) ? std::vector<uint32_t>{11} : std::vector<uint32_t>{11, 29};
  for (uint32_t seed : seeds) {
    const std::vector<Pair> pairs =
        RandomPairs(seed, (area.right - area.left) / upm, (area.bottom - area.top) / upm);
    SceneRun run;
    const Scene scene = FamilyScene(l.family, PairScene(pairs));
    TakeFrameSize(run, k);
    run.warmup = scene.settings.warmup;
    std::string err;
    ASSERT_TRUE(RunSceneThroughCore(
        k.blob, scene, {}, [&](const SceneFrameResult& r) { run.frames.push_back(r); }, &err))
        << err;
    const auto sessions = run.Sessions();
    for (size_t p = 0; p < pairs.size(); ++p) {
      const uint32_t from = run.warmup + uint32_t(p) * (kHold + kGap), to = from + kHold + kGap;
      char what[160];
      std::snprintf(what, sizeof what, "seed %u, fingers at (%.3f, %.3f) and (%.3f, %.3f)", seed,
                    pairs[p].u[0], pairs[p].v[0], pairs[p].u[1], pairs[p].v[1]);
      int downs = 0;
      std::set<int> fingers;
      for (const auto& s : sessions) {
        if (s.front().frame < from || s.front().frame >= to) continue;
        ++downs;
        std::set<uint32_t> frames;
        for (const Report& r : s) frames.insert(r.frame);
        EXPECT_GT(frames.size(), 2u) << what << ": touch " << int(s.front().point.id) << " down at ("
                                     << s.front().point.x << ", " << s.front().point.y << ") for "
                                     << frames.size() << " frames";
        if (const Contact* c = Nearest(run.frames[s.front().frame], s.front().point))
          fingers.insert(c->stroke);
      }
      EXPECT_LE(downs, 2) << what;
      if (l.whole) {
        EXPECT_EQ(downs, 2) << what;
        EXPECT_EQ(fingers.size(), 2u) << what << ": fingers reported";
      }
    }
  }
}

std::string Name(const ::testing::TestParamInfo<Layout>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, PairLanding, ::testing::ValuesIn(Layouts()), Name);

}  // namespace
}  // namespace nuvix
