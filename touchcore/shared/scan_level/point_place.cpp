// The place of a pair point. A pair's intersection is a box of the two groups' regions; its
// centre is the point, except where the straight lines of one group saw two or three fingers
// in a row as one wide Shadow: the box then spans that whole band, and its centre lies between
// the fingers. The lines of the other group see the finger apart, and the crossing of their
// narrow straight and slanted Shadows tells where along the band it lies.
#include <cstdlib>

#include "touchcore/shared/scan_level/point_pairs.h"

namespace nuvix::scan_level {

namespace {

// Angle classes of the lines that run between opposite bars: 0-3 top to bottom (group 1),
// 4-6 side to side (group 2). Higher classes run between adjacent bars.
constexpr uint8_t kAngleClassMask = 0x0F;
constexpr uint8_t kLastOppositeClass = 6;

bool Usable(const Shadow* s) {
  return IsEvidence(s) && !(s->flags & (shadow_flag::kEdgeA | shadow_flag::kEdgeB)) &&
         (s->flags & kAngleClassMask) <= kLastOppositeClass;
}

bool Straight(const Shadow* s) { return s->startA == s->startB && s->endA == s->endB; }
int ShadowWidth(const Shadow* s) { return s->endA - s->startA; }

// The region's narrowest straight Shadow that saw something; null when it has none.
const Shadow* NarrowestStraight(const CandidateRegion* r) {
  const Shadow* best = nullptr;
  for (const ShadowRef* f = r->refs; f; f = f->next) {
    const Shadow* s = f->shadow;
    if (Usable(s) && Straight(s) && (!best || ShadowWidth(s) < ShadowWidth(best))) best = s;
  }
  return best;
}

// Where the region's straight Shadow `straight` crosses its narrowest slanted Shadow, along the
// straight lines (y for group 1, x for group 2), when that crossing lies in [low, high]. The
// bars `nearBar` and `farBar` are where the lines' starts and their other ends lie.
bool CrossingAlong(const CandidateRegion* r, const Shadow* straight, int nearBar, int farBar, int low,
                   int high, int* at) {
  const int across2 = straight->startA + straight->endA;  // twice the straight line's centre
  const int most = ShadowWidth(straight) + ShadowWidth(straight) / 4;
  const Shadow* best = nullptr;
  int bestAt = 0;
  for (const ShadowRef* f = r->refs; f; f = f->next) {
    const Shadow* s = f->shadow;
    // Both the straight and the slanted Shadow as narrow as one finger's: neither merged.
    if (!Usable(s) || Straight(s) || ShadowWidth(s) > most || 4 * ShadowWidth(straight) > 5 * ShadowWidth(s))
      continue;
    if (best && ShadowWidth(s) >= ShadowWidth(best)) continue;
    const int nearCentre2 = s->startA + s->endA, farCentre2 = s->startB + s->endB;
    const int run2 = farCentre2 - nearCentre2;
    if (run2 == 0) continue;
    const int crossing = nearBar + (across2 - nearCentre2) * (farBar - nearBar) / run2;
    if (crossing < low || crossing > high) continue;
    best = s;
    bestAt = crossing;
  }
  if (!best) return false;
  *at = bestAt;
  return true;
}

// A straight band counts as merged when it is half again as wide as the other group's and the
// pair's box runs along it for more than two finger widths. Shorter boxes keep their centre,
// which the crossing of coarse slanted beams would place no better.
bool MergedBand(const Shadow* band, const Shadow* other, int along, int across) {
  return 2 * ShadowWidth(band) > 3 * ShadowWidth(other) && along > 2 * across;
}

void PlacePair(CandidatePair* p, const ScanLevelBase& c) {
  const StripPolygon* box = p->intersection;
  p->x = int16_t(CentreX(box));
  p->y = int16_t(CentreY(box));
  const Shadow* straightA = NarrowestStraight(p->a);
  const Shadow* straightB = NarrowestStraight(p->b);
  if (!straightA || !straightB) return;
  const GeometryHeader& g = c.header;
  int at = 0;
  if (MergedBand(straightB, straightA, Height(box), Width(box))) {
    if (CrossingAlong(p->a, straightA, g.outerYMin, g.outerYMax, box->minY, box->maxY, &at))
      p->y = int16_t(at);
  } else if (MergedBand(straightA, straightB, Width(box), Height(box))) {
    if (CrossingAlong(p->b, straightB, g.outerXMax, g.outerXMin, box->minX, box->maxX, &at))
      p->x = int16_t(at);
  }
}

}  // namespace

void PlacePairPoints(ScanLevelBase& c) {
  for (CandidateRegion* a = c.candidates[0]; a; a = a->next)
    for (CandidatePair* p = PairList(a); p; p = p->aNext)
      if (Live(p)) PlacePair(p, c);
}

}  // namespace nuvix::scan_level
