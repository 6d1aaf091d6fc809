// The refinement of core type 9 passes over a clip it can tell is too thin to keep without
// forming it. Whenever it says so, the clip the strip (or the edge that cuts) really makes must
// be no wider or no taller than the least side: chains of random crossings and clips, strips
// narrow and wide, steep and shallow, with polygons that reach a little way into a strip.
#include <gtest/gtest.h>

#include <random>

#include "touchcore/geometry/strip_flat.h"
#include "touchcore/t9/t9_candidate_steps.h"
#include "touchcore/tests/strip_test_support.h"

namespace nuvix {
namespace {

using striptest::RandomStrip;
using striptest::XStrip;
using striptest::YStrip;
using t9::candidate_steps::ClipTooThin;
using t9::candidate_steps::CutBy;

// A strip whose edge A (or B) passes close to a corner of the polygon's box, so that the clip
// is a sliver.
BeamStrip GrazingStrip(std::mt19937& rng, bool xOrdered, const FlatPolygon& p, int span) {
  std::uniform_int_distribution<int> off(-12, 12), width(4, span / 3 + 4), lean(-span / 2, span / 2);
  const int side = xOrdered ? (rng() % 2 ? p.minX : p.maxX) : (rng() % 2 ? p.minY : p.maxY);
  const int a = side + off(rng), l = lean(rng), w = width(rng);
  const bool below = rng() % 2;  // the strip lies beyond the corner on the low side
  const int lo0 = below ? a - w : a, lo1 = lo0 + l;
  return xOrdered ? XStrip(-span, 2 * span, lo0, lo1, lo0 + w, lo1 + w)
                  : YStrip(-span, 2 * span, lo0, lo1, lo0 + w, lo1 + w);
}

FlatResult Clip(CutBy by, const BeamStrip& s, const FlatPolygon& p, FlatPolygon* out) {
  switch (by) {
    case CutBy::kStrip:
      return FlatClipPolygonToStrip(&s, p, out);
    case CutBy::kEdgeA:
      return FlatClipPolygonByEdgeA(&s, p, out);
    case CutBy::kEdgeB:
      return FlatClipPolygonByEdgeB(&s, p, out);
  }
  return FlatResult::kNone;
}

TEST(T9ThinClip, AClipSaidTooThinIsNeverRoomyBothWays) {
  std::mt19937 rng(99);
  const int16_t leasts[] = {3, 8, 20, 60};
  int said = 0, formed = 0;
  for (int round = 0; round < 3000; ++round) {
    const int span = round % 3 == 0 ? 80 : round % 3 == 1 ? 400 : 3000;
    FlatPolygon flat;
    const BeamStrip sx = RandomStrip(rng, true, span), sy = RandomStrip(rng, false, span);
    if (FlatStripCrossing(&sx, &sy, &flat) != FlatResult::kPolygon) continue;
    for (int step = 0; step < 6; ++step) {
      const bool g1 = rng() % 2 == 0;
      const BeamStrip s = rng() % 3 ? GrazingStrip(rng, g1, flat, span) : RandomStrip(rng, g1, span);
      const CutBy by = CutBy(rng() % 3);
      const StripPolygon box = FlatBox(flat);
      FlatPolygon out;
      const FlatResult got = Clip(by, s, flat, &out);
      for (const int16_t least : leasts) {
        if (!ClipTooThin(by, g1, box, s, least)) continue;
        ++said;
        if (got != FlatResult::kPolygon) continue;
        ++formed;
        const bool roomy = int16_t(out.maxX - out.minX) > least && int16_t(out.maxY - out.minY) > least;
        ASSERT_FALSE(roomy) << "round " << round << " step " << step << " least " << least << ": clip "
                            << out.minX << ".." << out.maxX << " x " << out.minY << ".." << out.maxY;
      }
      if (got != FlatResult::kPolygon) break;
      flat = out;
    }
  }
  // The claim is made often, and often of a clip that is there.
  EXPECT_GT(said, 2000);
  EXPECT_GT(formed, 1000);
}

}  // namespace
}  // namespace nuvix
