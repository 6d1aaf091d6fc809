// Groups of fingers landing together: seeded random sets of 2 to 5 fingers (r=4, at least
// 25 mm apart, 10 mm inside the edges) land in the same frame and are held 0.4 s. A set is
// whole when, late in its hold, every finger has a touch of its own beside it. Nearly every
// set must be whole on every four-edge frame and large frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_run.h"
#include "touchcore/tests/e2e/scene_run_support.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;
using namespace nuvix::e2e;

constexpr int kSets = 30;
constexpr uint32_t kHold = 80;        // 0.4 s
constexpr uint32_t kGap = 60;         // frames between one set's lift and the next landing
constexpr uint32_t kLateFrames = 20;  // the last 100 ms of a hold, where a set is judged
constexpr double kApartMm = 25, kInsideMm = 10, kNearMm = 8;

struct Finger {
  double u, v;
};

// A frame of a family, with the sets that must be whole out of 30 for 2-3 and 4-5 fingers.
struct Layout {
  FrameFamily family;
  int fewWhole, manyWhole;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.family.name; }

std::vector<Layout> Layouts() {
  std::vector<Layout> out;
  for (const FrameFamily& f : kFourEdgeShapes) {
    // Core type 8 hands out no touches.
    if (f.coreType == 8) continue;
    const bool large = f.Has(kLargeFrame);
    out.push_back({f, 29, large ? 29 : 27});
  }
  return out;
}

// Sets of n fingers at seeded random places of an area of w x h mm.
std::vector<std::vector<Finger>> RandomSets(int n, double w, double h, uint32_t seed) {
  std::mt19937 gen(seed);
  const auto unit = [&] { return double(gen()) / 4294967296.0; };
  std::vector<std::vector<Finger>> sets;
  while (int(sets.size()) < kSets) {
    std::vector<Finger> set;
    for (int tries = 0; int(set.size()) < n && tries < 1000; ++tries) {
      const double x = kInsideMm + unit() * (w - 2 * kInsideMm);
      const double y = kInsideMm + unit() * (h - 2 * kInsideMm);
      bool apart = true;
      for (const Finger& f : set) apart = apart && std::hypot(f.u * w - x, f.v * h - y) >= kApartMm;
      if (apart) set.push_back({x / w, y / h});
    }
    if (int(set.size()) == n) sets.push_back(set);
  }
  return sets;
}

// The set and its images mirrored left to right, top to bottom and both.
std::vector<std::vector<Finger>> MirrorImages(std::span<const Finger> set) {
  std::vector<std::vector<Finger>> sets;
  for (int mirror = 0; mirror < 4; ++mirror) {
    sets.emplace_back();
    for (const Finger& f : set)
      sets.back().push_back({mirror & 1 ? 1 - f.u : f.u, mirror & 2 ? 1 - f.v : f.v});
  }
  return sets;
}

// One finger per point: every finger matched to a distinct live point within kNearMm.
bool EveryFingerHasItsOwnTouch(const SceneFrameResult& f, double unitsPerMm) {
  if (f.truth.empty()) return false;
  std::set<uint8_t> taken;
  for (const Contact& c : f.truth) {
    const ScenePoint* best = nullptr;
    for (const ScenePoint& p : f.points)
      if (p.state != kTouchUp && !taken.count(p.id) && (!best || Distance(p, c) < Distance(*best, c)))
        best = &p;
    if (!best || Distance(*best, c) > kNearMm * unitsPerMm) return false;
    taken.insert(best->id);
  }
  return true;
}

class GroupLanding : public ::testing::TestWithParam<Layout> {
 protected:
  // Plays the 30 sets of n fingers one after another and counts the whole ones; names the
  // others.
  void ExpectSetsWhole(int n, int wanted, uint32_t seed) {
    ExpectWhole(n, wanted, [&](double w, double h) { return RandomSets(n, w, h, seed); });
  }

  // Plays the sets that setsOn(w, h) gives for a touch area of w x h mm one after another and
  // expects at least `wanted` of them whole; names the others. With downsOnFingers every touch
  // also goes down within kNearMm of a finger.
  template <class SetsOn>
  void ExpectWhole(int n, int wanted, SetsOn setsOn, bool downsOnFingers = false) {
    const Layout& l = GetParam();
    const KspResult k = GenerateKsp(FamilyProfile(l.family));
    ASSERT_TRUE(k.ok) << k.error;
    const double unitsPerMm = k.model.geometry.beamPitch * 10.0 / k.model.geometry.pitchTenthsMm;
    const RectD area = k.model.TouchArea();
    const double w = (area.right - area.left) / unitsPerMm, h = (area.bottom - area.top) / unitsPerMm;
    const std::vector<std::vector<Finger>> sets = setsOn(w, h);
    const uint32_t count = uint32_t(sets.size());
    std::string text = "scene tail=20\n";
    char line[96];
    for (uint32_t s = 0; s < count; ++s)
      for (const Finger& f : sets[s]) {
        std::snprintf(line, sizeof line, "hold at=%u len=%u x=%.4f y=%.4f r=4\n", s * (kHold + kGap), kHold,
                      f.u, f.v);
        text += line;
      }
    const Scene scene = FamilyScene(l.family, text);
    std::vector<SceneFrameResult> frames;
    std::string err;
    ASSERT_TRUE(RunSceneThroughCore(
        k.blob, scene, {}, [&](const SceneFrameResult& r) { frames.push_back(r); }, &err))
        << err;
    for (const SceneFrameResult& f : frames)
      for (const ScenePoint& p : f.points) {
        if (!downsOnFingers || p.state != kTouchDown) continue;
        double nearest = 1e9;
        for (const Contact& c : f.truth) nearest = std::min(nearest, Distance(p, c));
        EXPECT_LE(nearest, kNearMm * unitsPerMm)
            << "touch " << int(p.id) << " down where no finger is, frame " << f.frame << " at " << p.x << ", "
            << p.y;
      }
    int whole = 0;
    std::string broken;
    for (uint32_t s = 0; s < count; ++s) {
      const uint32_t end = scene.settings.warmup + s * (kHold + kGap) + kHold;
      bool ok = false;
      for (uint32_t at = end - kLateFrames; at < end && at < frames.size() && !ok; ++at)
        ok = EveryFingerHasItsOwnTouch(frames[at], unitsPerMm);
      if (ok) {
        ++whole;
        continue;
      }
      broken += "\n ";
      for (const Finger& f : sets[s]) {
        std::snprintf(line, sizeof line, " (%.3f, %.3f)", f.u, f.v);
        broken += line;
      }
    }
    EXPECT_GE(whole, wanted) << n << " fingers: " << whole << " of " << count
                             << " sets whole; not whole:" << broken;
  }
};

TEST_P(GroupLanding, TwoFingers) { ExpectSetsWhole(2, GetParam().fewWhole, 21); }
TEST_P(GroupLanding, ThreeFingers) { ExpectSetsWhole(3, GetParam().fewWhole, 31); }
TEST_P(GroupLanding, FourFingers) { ExpectSetsWhole(4, GetParam().manyWhole, 41); }
TEST_P(GroupLanding, FiveFingers) { ExpectSetsWhole(5, GetParam().manyWhole, 51); }

// Three fingers, one 12 mm in from a side and the top, where few slanted beams cross it, and its
// straight Shadows crossing another finger's make a ghost that fits the straight lines as well:
// every mirror image of the set is whole.
TEST_P(GroupLanding, ThreeFingersOneBySideInEveryMirrorImage) {
  const Finger set[] = {{0.7215, 0.2529}, {0.9289, 0.1430}, {0.5703, 0.8489}};
  ExpectWhole(3, 4, [&](double, double) { return MirrorImages(set); });
}

// Two sets of three fingers one after the other, in every mirror image: in the first two
// fingers 10-11 mm in from a side, in the second three within 40 mm of it. A line joining two
// edges at a corner cuts the regions by its Shadows read against the bars it runs between;
// the regions of the second set must not hang on what the first set's frames left in the
// line's records.
TEST_P(GroupLanding, ThreeFingersBySideAfterAnotherSetInEveryMirrorImage) {
  const FrameFamily& f = GetParam().family;
  if (f.coreType == 9 && f.Has(kLargeFrame)) GTEST_SKIP() << "costly on " << f.name;
  const Finger first[] = {{0.0709, 0.1327}, {0.0658, 0.6180}, {0.8230, 0.3746}};
  const Finger second[] = {{0.1335, 0.2805}, {0.1518, 0.8793}, {0.2368, 0.4980}};
  ExpectWhole(3, 8, [&](double, double) {
    std::vector<std::vector<Finger>> sets;
    const std::vector<std::vector<Finger>> a = MirrorImages(first), b = MirrorImages(second);
    for (size_t m = 0; m < a.size(); ++m) {
      sets.push_back(a[m]);
      sets.push_back(b[m]);
    }
    return sets;
  });
}

// Five fingers, one of them with larger crossings beside it on three sides, where the lines of
// one group see the others run together and their crossings grow tall: their boxes reach into
// its Shadows, though their fingers lie off them. Every mirror image of the set is whole. The
// small frame of core type 5 does not yet keep it whole.
TEST_P(GroupLanding, FiveFingersOneAmongTallerCrossingsInEveryMirrorImage) {
  const FrameFamily& f = GetParam().family;
  if (f.coreType == 5 && !f.Has(kLargeFrame)) GTEST_SKIP() << "not yet kept whole on " << f.name;
  if (f.coreType == 9 && f.Has(kLargeFrame)) GTEST_SKIP() << "costly on " << f.name;
  const Finger set[] = {
      {0.7682, 0.7979}, {0.5291, 0.8858}, {0.2059, 0.6234}, {0.3746, 0.3526}, {0.5765, 0.5677}};
  ExpectWhole(5, 4, [&](double, double) { return MirrorImages(set); });
}

// Five fingers, three of them 6-13 mm apart across the side-to-side lines, which see the three
// as one band; the top-to-bottom lines see each apart. Every finger is placed where it is (not in
// the middle of the band) in every mirror image of the set. Core types 1 and 2 only: the frames
// of the other core types do not yet keep this set whole.
TEST_P(GroupLanding, FiveFingersThreeInOneBandInEveryMirrorImage) {
  if (GetParam().family.coreType > 2) GTEST_SKIP() << "not yet kept whole on " << GetParam().family.name;
  const Finger set[] = {{0.235, 0.434}, {0.809, 0.719}, {0.152, 0.856}, {0.348, 0.645}, {0.571, 0.169}};
  ExpectWhole(5, 4, [&](double, double) { return MirrorImages(set); });
}

// Five fingers, one of which owns no Shadow and whose crossing is the only one of both its
// regions, while a larger ghost on its column and a finger 58 mm to one side hem it in: every
// mirror image of the set is whole. A set for the frames of core types 1 and 2.
TEST_P(GroupLanding, FiveFingersOneHemmedInEveryMirrorImage) {
  if (GetParam().family.coreType > 2) GTEST_SKIP() << "a set for core types 1 and 2";
  const Finger set[] = {{0.700, 0.135}, {0.622, 0.658}, {0.823, 0.475}, {0.369, 0.423}, {0.332, 0.773}};
  ExpectWhole(5, 4, [&](double, double) { return MirrorImages(set); });
}

// Five fingers, some of them at nearly one height or one width, whose Shadows on one line run
// together: in the first set a finger two beams beside such a run stays apart from it; in the
// second the end finger of a row has a long wedge of a crossing and is placed on the finger,
// not in the wedge's middle. Every mirror image of each set is whole.
TEST_P(GroupLanding, FiveFingersBesideARowInEveryMirrorImage) {
  const FrameFamily& f = GetParam().family;
  if (!f.Has(kLargeFrame) && (f.coreType == 6 || f.coreType == 7 || f.coreType == 9))
    GTEST_SKIP() << "not yet kept whole on " << f.name;
  const Finger sets[][5] = {
      {{0.600, 0.606}, {0.558, 0.278}, {0.297, 0.491}, {0.288, 0.186}, {0.919, 0.708}},
      {{0.506, 0.310}, {0.131, 0.417}, {0.239, 0.179}, {0.491, 0.876}, {0.888, 0.653}},
  };
  for (const auto& set : sets) ExpectWhole(5, 4, [&](double, double) { return MirrorImages(set); });
}

// Five fingers, one of them without a Shadow of its own: 5 mm beside another across the
// side-to-side lines and among three within 15 mm across the top-to-bottom lines, where its
// crossing loses to its neighbours' though only it blocks the beams at one side of their
// merged shadows. Every mirror image of the set is whole. Core type 5 only: the frames of the
// other core types are not yet held to it.
TEST_P(GroupLanding, FiveFingersOneWithoutAShadowOfItsOwnInEveryMirrorImage) {
  if (GetParam().family.coreType != 5) GTEST_SKIP() << "not yet kept whole on " << GetParam().family.name;
  const Finger set[] = {{0.803, 0.639}, {0.554, 0.769}, {0.461, 0.138}, {0.371, 0.713}, {0.531, 0.463}};
  ExpectWhole(5, 4, [&](double, double) { return MirrorImages(set); });
}

// Five fingers on the small frame of core type 7, in every mirror image of two sets. In the
// first, two fingers 10 mm apart across the top-to-bottom lines are one band there, and one of
// them owns no Shadow alone: the others' Shadows cover each of its own. In the second, two
// fingers 15 mm in from the sides reach the slanted lines only in the wide Shadows that run out
// at a line's end, while a ghost on the column of each lies in other fingers' Shadows.
TEST_P(GroupLanding, FiveFingersHiddenByTheOthersInEveryMirrorImage) {
  const FrameFamily& f = GetParam().family;
  if (f.coreType != 7 || f.Has(kLargeFrame)) GTEST_SKIP() << "a set for the small frame of core type 7";
  const Finger inABand[] = {{0.300, 0.308}, {0.869, 0.639}, {0.631, 0.298}, {0.426, 0.778}, {0.234, 0.631}};
  const Finger bySides[] = {{0.906, 0.754}, {0.506, 0.327}, {0.191, 0.361}, {0.095, 0.695}, {0.530, 0.697}};
  ExpectWhole(5, 8, [&](double, double) {
    std::vector<std::vector<Finger>> sets = MirrorImages(inABand);
    for (std::vector<Finger>& s : MirrorImages(bySides)) sets.push_back(std::move(s));
    return sets;
  });
}

// Fingers on the small frame of core type 7 near a side, where the slanted lines' Shadows run
// out at the lines' ends. First four fingers, one 12 mm in from a side: every Shadow of it is
// shared, its column with a ghost in another finger's row that scores alike, and which of the
// two went first hung on the order the candidates were scored in. Then five fingers, two of
// them 12 mm in from one side on one column: every Shadow of the one nearer an edge is shared
// with fingers whose polygons run long along the lines near the side, though the points of
// those fingers leave a pitch of its Shadows' beams to it alone. Every mirror image of each
// set is whole.
TEST_P(GroupLanding, FingersBySideWithSharedShadowsInEveryMirrorImage) {
  const FrameFamily& f = GetParam().family;
  if (f.coreType != 7 || f.Has(kLargeFrame)) GTEST_SKIP() << "sets for the small frame of core type 7";
  const Finger four[] = {{0.7082, 0.7066}, {0.0770, 0.4063}, {0.8869, 0.7202}, {0.7751, 0.4010}};
  const Finger five[] = {
      {0.2051, 0.6802}, {0.9191, 0.1867}, {0.9264, 0.6981}, {0.4732, 0.1531}, {0.5882, 0.3660}};
  ExpectWhole(4, 4, [&](double, double) { return MirrorImages(four); });
  ExpectWhole(5, 4, [&](double, double) { return MirrorImages(five); });
}

// Fingers 3 to 10 mm in from the edges: four at the corners, three at corners (in every mirror
// image) and four at the middles of the edges. A slanted line reaches a finger at a corner only
// with the first or last beams of its run, and that Shadow is open over the row's other corner
// too: only its blocked beams tell which corners hold a finger. Every set is whole.
TEST_P(GroupLanding, FingersNearTheEdgesAtEveryInset) {
  const FrameFamily& f = GetParam().family;
  if (f.coreType == 6 || f.coreType == 7) GTEST_SKIP() << "not yet kept whole on " << f.name;
  // The large frame of core type 9 keeps these sets too, at many times the cost of the others.
  if (f.coreType == 9 && f.Has(kLargeFrame)) GTEST_SKIP() << "costly on " << f.name;
  for (double mm : {3.0, 5.0, 7.0, 10.0}) {
    SCOPED_TRACE(testing::Message() << mm << " mm in");
    ExpectWhole(4, 6, [&](double w, double h) {
      const double u = mm / w, v = mm / h;
      std::vector<std::vector<Finger>> sets = {{{u, v}, {1 - u, v}, {u, 1 - v}, {1 - u, 1 - v}},
                                               {{0.5, v}, {0.5, 1 - v}, {u, 0.5}, {1 - u, 0.5}}};
      const Finger three[] = {{u, v}, {1 - u, v}, {u, 1 - v}};
      for (std::vector<Finger>& s : MirrorImages(three)) sets.push_back(std::move(s));
      return sets;
    });
  }
}

// Four fingers 5 and 7 mm in from the middles of the edges. The first frame of their landing
// lights few lines, and the column of the finger by a side crossed with the row of the finger by
// the top or bottom edge left a sliver at a corner: a Track began there and the finger's touch
// went down at the corner, far from every finger. Every touch goes down on its finger. Core types
// 3 and 9 and the small frame of core type 6 do not yet keep it; the large frame of core type 9
// is costly.
TEST_P(GroupLanding, FingersAtTheEdgeMiddlesTouchDownOnTheFingers) {
  const FrameFamily& f = GetParam().family;
  if (f.coreType == 3 || f.coreType == 9 || (f.coreType == 6 && !f.Has(kLargeFrame)))
    GTEST_SKIP() << "not yet kept on " << f.name;
  for (double mm : {5.0, 7.0}) {
    SCOPED_TRACE(testing::Message() << mm << " mm in");
    ExpectWhole(
        4, 1,
        [&](double w, double h) {
          const double u = mm / w, v = mm / h;
          return std::vector<std::vector<Finger>>{{{0.5, v}, {0.5, 1 - v}, {u, 0.5}, {1 - u, 0.5}}};
        },
        true);
  }
}

std::string Name(const ::testing::TestParamInfo<Layout>& info) { return info.param.family.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, GroupLanding, ::testing::ValuesIn(Layouts()), Name);

}  // namespace
}  // namespace nuvix
