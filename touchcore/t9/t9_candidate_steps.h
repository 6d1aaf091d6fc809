#pragma once
// What the candidate stages of core type 9 share (crossings, pair pruning, refinement,
// insertion): the Shadow tests, a line's strip from a Shadow, the candidate's Shadow ring, the
// insertion order, a line's reach over a box, the cut a Shadow makes, and the records of the
// pair filter, the flat refinement and the near set.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>

#include "touchcore/geometry/strip_flat.h"
#include "touchcore/shared/polygon_track/candidate_routines.h"
#include "touchcore/t9/t9_core.h"
#include "touchcore/t9/t9_line_edges.h"
#include "touchcore/t9/t9_pair_cover.h"

namespace nuvix::t9 {

namespace candidate_steps {

inline bool Normal(const Shadow& s) { return !(s.flags & kShadowStrong) && s.flags < kShadowEdge; }
inline bool EdgeFlagged(const Shadow& s) { return s.flags >= kShadowEdge; }

// The variable words of a line's strip from one of its Shadows: x values for lines between
// the edges, y values for lines between the sides.
inline void FillStrip(BeamStrip& s, const ScanLine& line, const Shadow& q) {
  const int o = line.group == 0 ? 0 : 1;
  s[BeamStrip::kA0x + o] = q.lowB;
  s[BeamStrip::kA1x + o] = q.lowA;
  s[BeamStrip::kB0x + o] = q.highA;
  s[BeamStrip::kB1x + o] = q.highB;
  s[BeamStrip::kExtentLow] = std::min(q.lowA, q.lowB);
  s[BeamStrip::kExtentHigh] = std::max(q.highA, q.highB);
  s[BeamStrip::kDxA + o] = int16_t(q.lowB - q.lowA);
  s[BeamStrip::kDxB + o] = int16_t(q.highB - q.highA);
}

inline bool RingHolds(const Candidate& c, const Shadow* s) {
  if (!c.ring) return false;
  const ShadowRef* n = c.ring;
  do {
    if (n->shadow == s) return true;
    n = n->next;
  } while (n != c.ring);
  return false;
}

// Inserts a node for s behind the ring's named node, which then names it.
inline bool AddToRing(Candidate& c, Shadow* s, CoreArena& arena) {
  if (!polygon_track::InsertRingNode(c.ring, s, arena)) return false;
  ++s->ringCount;
  return true;
}

// Gives the ring's nodes back; use counts are left alone.
inline void GiveBackRing(Candidate& c, CoreArena& arena) {
  ShadowRef* first = c.ring;
  if (!first) return;
  ShadowRef* n = first->next;
  for (;;) {
    ShadowRef* next = n->next;
    if (n->shadow->ringCount) --n->shadow->ringCount;
    arena.GiveBack(ArenaKind::Node, n);
    if (n == first) break;
    n = next;
  }
  c.ring = nullptr;
}

// The insertion order: more misses first, then fewer normal Shadows, then smaller areas.
inline bool Before(const Candidate& a, const Candidate& b) {
  if (a.evidence != b.evidence) return a.evidence > b.evidence;
  if (a.weakCount != b.weakCount) return a.weakCount < b.weakCount;
  return a.area < b.area;
}

// Grown onto the box of a pair's polygon before its strips are tested: the polygons cut from
// it lie inside that box, give or take the rounding of their crossing points.
inline constexpr int32_t kClearMargin = 4;

// Where the strip edges of one line lie at the two outer rows of a box grown by kClearMargin
// (outer columns for a line between the sides): an edge's position there is its corner word
// plus its slope word times a factor that all strips of the line share.
struct LineReach {
  double a0 = 0, a1 = 0, b0 = 0, b1 = 0;  // the factors of edge A and edge B at the two rows
  double lo = 0, hi = 0;                  // the grown box along the line's variable coordinate

  LineReach() = default;

  using Fixed = LineEdges;

  LineReach(const ScanLine& a, const Fixed& f, const StripPolygon& b) {
    const bool g1 = a.group == 0;
    lo = (g1 ? b.minX : b.minY) - kClearMargin;
    hi = (g1 ? b.maxX : b.maxY) + kClearMargin;
    const int32_t r0 = (g1 ? b.minY : b.minX) - kClearMargin, r1 = (g1 ? b.maxY : b.maxX) + kClearMargin;
    a0 = double(r0 - f.baseA) * f.inverseA;
    a1 = double(r1 - f.baseA) * f.inverseA;
    b0 = double(r0 - f.baseB) * f.inverseB;
    b1 = double(r1 - f.baseB) * f.inverseB;
  }

  // True when the strip of sh lies wholly beyond the grown box on one side at every row. The
  // box test of RefineCandidate then finds no overlap for any polygon inside the box, so sh
  // never cuts one. The edges are straight: their positions at the outer rows bound them.
  // Beyond kRange the box test's 16-bit positions wrap.
  static constexpr double kRange = 30000;
  bool Clear(const Shadow& sh) const {
    const double dA = int16_t(sh.lowB - sh.lowA), dB = int16_t(sh.highB - sh.highA);
    const double xa0 = sh.lowA + dA * a0, xa1 = sh.lowA + dA * a1;
    const double xb0 = sh.highA + dB * b0, xb1 = sh.highA + dB * b1;
    if (std::fabs(xa0) > kRange || std::fabs(xa1) > kRange || std::fabs(xb0) > kRange ||
        std::fabs(xb1) > kRange)
      return false;
    const bool aAbove = xa0 > hi && xa1 > hi, bAbove = xb0 > hi && xb1 > hi;
    const bool aBelow = xa0 < lo && xa1 < lo, bBelow = xb0 < lo && xb1 < lo;
    if (sh.flags < kShadowEdge) return (aAbove && bAbove) || (aBelow && bBelow);
    if (sh.flags >= kEndsInside) return aAbove;  // an end Shadow: only its low edge
    return bBelow;                               // a start Shadow: only its high edge
  }
};

// Passes over the Shadows of a line from i on that lineNear leaves out (i is one of them): their
// box tests are counted for every polygon. The next Shadow to test, or the line's count when none
// is left; the line's strip is then left holding its last Shadow, as the tests would leave it.
inline int PassOver(const ScanLine& a, uint64_t lineNear, int i, uint64_t polygons, uint64_t* work) {
  const int next = (lineNear >> i) ? i + std::countr_zero(lineNear >> i) : a.shadowCount;
  if (work) *work += polygons * uint64_t(next - i);
  if (next == a.shadowCount) FillStrip(*a.strip, a, a.firstShadow[next - 1]);
  return next;
}

// How a Shadow's strip cuts a polygon: whole (a normal or strongly flagged Shadow), by its low
// edge only (an end Shadow) or by its high edge only (a start Shadow).
enum class CutBy : uint8_t { kStrip, kEdgeA, kEdgeB };

inline CutBy CutOf(const Shadow& p) {
  return p.flags < kShadowEdge ? CutBy::kStrip : p.flags >= kEndsInside ? CutBy::kEdgeA : CutBy::kEdgeB;
}

// The box test of a polygon against what of a line's strip cuts: above 0 when the polygon lies
// clear of it, else (the polygon is to be clipped) how far it reaches into it past an edge, as a
// negative number, or 0; depth as the test writes it.
inline int16_t BoxCutOverlap(CutBy cut, bool g1, const StripPolygon* box, const BeamStrip* s,
                             int16_t* depth) {
  switch (cut) {
    case CutBy::kStrip:
      return g1 ? BoxStripOverlapX(box, s, depth) : BoxStripOverlapY(box, s, depth);
    case CutBy::kEdgeA:
      return g1 ? BoxStripOverlapXEdgeA(box, s, depth) : BoxStripOverlapYEdgeA(box, s, depth);
    case CutBy::kEdgeB:
      return g1 ? BoxStripOverlapXEdgeB(box, s, depth) : BoxStripOverlapYEdgeB(box, s, depth);
  }
  return 1;
}

// True when the polygon is to be clipped.
inline bool BoxMeetsCut(CutBy cut, bool g1, const StripPolygon* box, const BeamStrip* s, int16_t* depth) {
  return BoxCutOverlap(cut, g1, box, s, depth) <= 0;
}

// True when every clip the strip (or the one edge of it that cuts) can make of a polygon of this
// box is no wider than least across the strip (x for a line between the edges) or no taller
// than least along it. Each vertex of such a clip is a vertex of the polygon inside the edges or
// a crossing of an edge line with one of its sides rounded to whole units: within two units of
// the box, and within the on-line band, a unit and a row's slope of each edge's inside.
inline bool ClipTooThin(CutBy cut, bool g1, const StripPolygon& box, const BeamStrip& s, int16_t least) {
  const int32_t rowLow = (g1 ? box.minY : box.minX) - 2, rowHigh = (g1 ? box.maxY : box.maxX) + 2;
  if (rowHigh - rowLow <= least) return true;
  double low = (g1 ? box.minX : box.minY) - 2, high = (g1 ? box.maxX : box.maxY) + 2;
  const int first = cut == CutBy::kEdgeB ? 1 : 0, last = cut == CutBy::kEdgeA ? 0 : 1;
  for (int e = first; e <= last; ++e) {
    const int16_t* w = s.w + 4 * e;  // the edge from point (w[0], w[1]) to (w[2], w[3])
    const int32_t run = g1 ? w[3] - w[1] : w[2] - w[0], rise = g1 ? w[2] - w[0] : w[3] - w[1];
    if (run > -16 && run < 16) return false;
    const double slope = double(rise) / double(run);
    const double slack = 3 + 2 * (slope < 0 ? -slope : slope);
    const double start = g1 ? w[0] : w[1], from = g1 ? w[1] : w[0];
    // The inside of an edge is the side its side value grows towards.
    if (g1 ? run < 0 : run > 0)
      low = std::max(low, start + ((slope > 0 ? rowLow : rowHigh) - from) * slope - slack);
    else
      high = std::min(high, start + ((slope > 0 ? rowHigh : rowLow) - from) * slope + slack);
  }
  return high - low <= least;
}

inline bool Counted(const Shadow& s) { return !(s.flags & kShadowStrong); }

// Held by no candidate yet: a new candidate holding it counts it as its own.
inline bool Unheld(const Shadow& s) { return s.useCount == 0 && Counted(s); }

}  // namespace candidate_steps

using namespace candidate_steps;

// The candidates of one settled pair as flat polygons: each piece with the area its candidate
// would have. More pieces than the arrays hold: not known.
struct CTouchCoreT9::FlatPieces {
  static constexpr int kPieces = 24;
  // A piece's area is measured when a cut first asks for it.
  struct Piece {
    FlatPolygon polygon;
    uint32_t area;
    bool measured;
    uint32_t Area() {
      if (!measured) {
        area = FlatPolygonArea(polygon);
        measured = true;
      }
      return area;
    }
  };
  int count = 0, nextCount = 0;
  // The pieces of the line being cut (now) and those it cuts off (next); the slot behind the
  // last of next takes the clip under test.
  int side = 0;
  Piece pieces[2][kPieces + 1];
  Piece* Now() { return pieces[side]; }
  Piece* Next() { return pieces[side ^ 1]; }
  // The polygon of a strip that the crossings of lines of one group clip, kept while the
  // strip is the one it was built from (a Shadow of one line crosses each of the other's).
  BeamStrip stripOf{};
  bool stripKept = false;
  FlatResult stripMade = FlatResult::kNone;
  FlatPolygon stripPolygon;

  // FlatClipStripByStrip(s, t).
  FlatResult ClipStripByStrip(const BeamStrip* s, const BeamStrip* t, FlatPolygon* out) {
    if (!stripKept || !std::equal(std::begin(t->w), std::end(t->w), stripOf.w)) {
      stripOf = *t;
      stripKept = true;
      stripMade = FlatStripPolygon(t, &stripPolygon);
    }
    if (stripMade != FlatResult::kPolygon) return stripMade;
    return FlatClipStripPolygon(s, stripPolygon, out);
  }
};

// Most pairs of a frame cross where no touch is: every candidate their refinement gives has
// misses and fewer than three Shadows of its own, so InsertCandidates removes it again at
// once. Such a pair is recognised before it is refined and left out, with the same outcome:
//  - some other active line has no Shadow that can cut the pair's polygon, so every candidate
//    of the pair has a miss;
//  - of the Shadows that can be in their rings (the pair's and those that can cut it, at most
//    one per line), fewer than three are held by no candidate yet, so none has three of its own;
//  - the list's last candidate has no misses, so the new ones are inserted before it and none
//    is the last;
//  - no candidate already there is swept for the Shadows of its own they take: the new ones can
//    take only the guarded Shadows (the ones of its own of a candidate with misses) of the pair
//    and of those that can cut it; a candidate with fewer misses than every new one lies behind
//    them and is recounted once the sweep has removed them, and one that keeps three of its own
//    with all those taken stays.
// The sweep of such an insertion removes the new candidates and no other, and recounts the
// candidates with misses to what they hold: that recount is made once before the first pair left
// out after a change of the list.
struct CTouchCoreT9::PairFilter {
  bool marksStale = true;  // the list changed since the guard marks were set
  bool recounted = false;  // the list's candidates with misses were recounted since it changed
  bool lastWithoutMisses = false;
  bool noneTelling = false;  // no Shadow is guarded and every one is held by some candidate
  // For each candidate with misses, by the mark its guarded Shadows carry (from 1;
  // kUnknownOwner: none kept): how many of its own Shadows new candidates may take while it
  // keeps the three the sweep asks for, and its misses.
  static constexpr uint8_t kUnknownOwner = 255;
  int16_t spareOwn[kUnknownOwner];
  uint8_t ownerMisses[kUnknownOwner];
  // The frame's cover: the memo's, kept from frame to frame, when there is one.
  PairCover ownCover;
  PairCover& cover;
  uint64_t work = 0;  // box tests of the frame's refinements and strips tested here
  // The fixed strip words of the first active lines, in list order.
  static constexpr int kLines = 128;
  int lineCount = 0;
  LineReach::Fixed lines[kLines];
  // The Shadows near a polygon are read from the cover (when it is usable), one bit each by
  // their index in the frame, lines in list order from lineFirst.
  static constexpr int kWords = PairCover::kShadowWords;
  bool gridUsable = false;
  int words = 0;
  const uint16_t* lineFirst = nullptr;
  // The Shadows that can make a pair count: guarded ones and those no candidate holds yet.
  uint64_t telling[kWords];
  int shadowTotal = 0;
  // The Shadows and lines near the polygon of the pair being tested (nearValid: gathered).
  bool nearValid = false;
  uint64_t near[kWords];
  uint64_t nearLines = 0;
  // For each Shadow, the Shadows some candidate holds together with it (PairAllowed asks about
  // those), one bit each by their place among the frame's Shadow records; gathered again after
  // the list changed.
  static constexpr int kHeldWords = 8;
  const Shadow* shadowBase = nullptr;  // the frame's first Shadow record
  int shadowSpan = 0;                  // 0: too many for the bits, the list is asked
  int heldWords = 0;
  bool heldValid = false;
  uint64_t held[kHeldWords * 64][kHeldWords];  // for each Shadow, those held together with it
  // The candidates of the insertion under way (fresh: how many; more than kFresh: not kept).
  // While the insertion removes none of the older ones, the held bits take the rings of the
  // new ones that stay instead of being gathered again.
  static constexpr int kFresh = 64;
  int fresh = 0;
  Candidate* freshOnes[kFresh];
  FlatPieces flat;  // the settled pairs' flat refinement

  explicit PairFilter(PairCover* kept) : cover(kept ? *kept : ownCover) {}

  void Changed() {
    marksStale = true;
    recounted = false;
  }

  // Gathers the held bits of every candidate of a list; false (and the list asked from here on)
  // when a ring names a Shadow outside the frame's records.
  bool HoldAll(const Candidate* list);

  // Adds c's ring to the held bits of each Shadow it holds; false (nothing added) when the ring
  // names a Shadow outside the frame's records.
  bool Hold(const Candidate& c) {
    const ShadowRef* first = c.ring;
    if (!first) return true;
    uint64_t ring[kHeldWords] = {};
    const ShadowRef* r = first;
    do {
      const ptrdiff_t k = r->shadow - shadowBase;
      if (k < 0 || k >= shadowSpan) return false;
      ring[k >> 6] |= uint64_t(1) << (k & 63);
      r = r->next;
    } while (r != first);
    r = first;
    do {
      uint64_t* to = held[r->shadow - shadowBase];
      for (int w = 0; w < heldWords; ++w) to[w] |= ring[w];
      r = r->next;
    } while (r != first);
    return true;
  }
};

// The Shadows of a line that can matter, one bit each from the line's first: those of a bit set
// over the frame's Shadows, or those the cover finds near the full cells a pair shares (the
// cells gathered at the first line asked about, the words of each line's bits as it is asked).
struct CTouchCoreT9::NearSet {
  const uint16_t* lineFirst = nullptr;
  const uint64_t* bits = nullptr;
  const PairCover* cover = nullptr;
  int q = 0, p = 0;
  mutable bool pairGathered = false;
  mutable int sharedCount = 0;
  mutable uint8_t shared[PairCover::kFullWords * 64];

  uint64_t Of(int index, int count) const {
    if (count > 64) return ~uint64_t(0);
    const int first = lineFirst[index];
    if (bits) return BitsAt(bits, first, count);
    if (!pairGathered) {
      sharedCount = cover->SharedCells(q, p, shared);
      pairGathered = true;
    }
    // BitsAt on the words of the pair's set.
    const int w = first >> 6, o = first & 63;
    uint64_t got = cover->NearPairWord(shared, sharedCount, w) >> o;
    if (o && count > 64 - o && w + 1 < PairCover::kShadowWords)
      got |= cover->NearPairWord(shared, sharedCount, w + 1) << (64 - o);
    return count >= 64 ? got : got & ((uint64_t(1) << count) - 1);
  }
};

}  // namespace nuvix::t9
