// Candidate regions of core type 9: every pair of Shadows of two active lines whose strips
// cross gives a polygon where a touch may be; the Shadows of every other active line cut it,
// and a line with no Shadow on it counts as a miss. Weakly supported candidates are pruned as
// they are inserted.
#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <new>

#include "touchcore/geometry/strip_flat.h"
#include "touchcore/shared/candidate_routines.h"
#include "touchcore/t9/t9_core.h"
#include "touchcore/t9/t9_flat_memo.h"
#include "touchcore/t9/t9_line_edges.h"
#include "touchcore/t9/t9_pair_cover.h"

namespace nuvix::t9 {

namespace {

bool Normal(const Shadow& s) { return !(s.flags & kShadowStrong) && s.flags < kShadowEdge; }
bool EdgeFlagged(const Shadow& s) { return s.flags >= kShadowEdge; }

// The variable words of a line's strip from one of its Shadows: x values for lines between
// the edges, y values for lines between the sides.
void FillStrip(BeamStrip& s, const ScanLine& line, const Shadow& q) {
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

bool RingHolds(const Candidate& c, const Shadow* s) {
  if (!c.ring) return false;
  const ShadowRef* n = c.ring;
  do {
    if (n->shadow == s) return true;
    n = n->next;
  } while (n != c.ring);
  return false;
}

// Inserts a node for s behind the ring's named node, which then names it.
bool AddToRing(Candidate& c, Shadow* s, CoreArena& arena) {
  void* mem = arena.TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
  if (!mem) return false;
  auto* n = new (mem) ShadowRef{s, nullptr};
  ++s->ringCount;
  if (!c.ring) {
    n->next = n;
  } else {
    n->next = c.ring->next;
    c.ring->next = n;
  }
  c.ring = n;
  return true;
}

// Gives the ring's nodes back; use counts are left alone.
void GiveBackRing(Candidate& c, CoreArena& arena) {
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
bool Before(const Candidate& a, const Candidate& b) {
  if (a.evidence != b.evidence) return a.evidence > b.evidence;
  if (a.weakCount != b.weakCount) return a.weakCount < b.weakCount;
  return a.area < b.area;
}

// Grown onto the box of a pair's polygon before its strips are tested: the polygons cut from
// it lie inside that box, give or take the rounding of their crossing points.
constexpr int32_t kClearMargin = 4;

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
int PassOver(const ScanLine& a, uint64_t lineNear, int i, uint64_t polygons, uint64_t* work) {
  const int next = (lineNear >> i) ? i + std::countr_zero(lineNear >> i) : a.shadowCount;
  if (work) *work += polygons * uint64_t(next - i);
  if (next == a.shadowCount) FillStrip(*a.strip, a, a.firstShadow[next - 1]);
  return next;
}

// How a Shadow's strip cuts a polygon: whole (a normal or strongly flagged Shadow), by its low
// edge only (an end Shadow) or by its high edge only (a start Shadow).
enum class CutBy : uint8_t { kStrip, kEdgeA, kEdgeB };

CutBy CutOf(const Shadow& p) {
  return p.flags < kShadowEdge ? CutBy::kStrip : p.flags >= kEndsInside ? CutBy::kEdgeA : CutBy::kEdgeB;
}

// The box test of a polygon against what of a line's strip cuts: true when the polygon is to be
// clipped; depth as the test writes it.
bool BoxMeetsCut(CutBy cut, bool g1, const StripPolygon* box, const BeamStrip* s, int16_t* depth) {
  switch (cut) {
    case CutBy::kStrip:
      return (g1 ? BoxStripOverlapX(box, s, depth) : BoxStripOverlapY(box, s, depth)) <= 0;
    case CutBy::kEdgeA:
      return (g1 ? BoxStripOverlapXEdgeA(box, s, depth) : BoxStripOverlapYEdgeA(box, s, depth)) <= 0;
    case CutBy::kEdgeB:
      return (g1 ? BoxStripOverlapXEdgeB(box, s, depth) : BoxStripOverlapYEdgeB(box, s, depth)) <= 0;
  }
  return false;
}

bool Counted(const Shadow& s) { return !(s.flags & kShadowStrong); }

// Held by no candidate yet: a new candidate holding it counts it as its own.
bool Unheld(const Shadow& s) { return s.useCount == 0 && Counted(s); }

}  // namespace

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
//  - none of those Shadows is guarded (the one Shadow of its own of a candidate with misses),
//    so no candidate already there counts fewer Shadows of its own while they are in the list.
// The sweep of such an insertion removes the new candidates and no other, and recounts the
// candidates with misses to what they hold: that recount is made once before the first pair left
// out after a change of the list.
struct CTouchCoreT9::PairFilter {
  bool marksStale = true;  // the list changed since the guard marks were set
  bool recounted = false;  // the list's candidates with misses were recounted since it changed
  bool lastWithoutMisses = false;
  bool noneTelling = false;  // no Shadow is guarded and every one is held by some candidate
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

bool CTouchCoreT9::PairFilter::HoldAll(const Candidate* list) {
  for (int k = 0; k < shadowSpan; ++k)
    for (int w = 0; w < heldWords; ++w) held[k][w] = 0;
  for (const Candidate* c = list; c; c = c->next) {
    if (!Hold(*c)) {
      shadowSpan = 0;
      return false;
    }
  }
  heldValid = true;
  return true;
}

void CTouchCoreT9::MarkGuardedShadows(PairFilter& f) {
  for (ScanLine* a = activeLines; a; a = a->nextActive)
    for (uint16_t i = 0; i < a->shadowCount; ++i) a->firstShadow[i].guarded = 0;
  const Candidate* last = nullptr;
  for (const Candidate* c = candidates; c; c = c->next) {
    last = c;
    if (!c->evidence || !c->ring) continue;
    const ShadowRef* r = c->ring;
    do {
      if (r->shadow->useCount == 1 && Counted(*r->shadow)) r->shadow->guarded = 1;
      r = r->next;
    } while (r != c->ring);
  }
  f.lastWithoutMisses = last && last->evidence == 0;
  f.marksStale = false;
  f.noneTelling = true;
  if (f.gridUsable)
    for (int w = 0; w < f.words; ++w) f.telling[w] = 0;
  int k = 0;
  for (const ScanLine* a = activeLines; a; a = a->nextActive) {
    for (uint16_t i = 0; i < a->shadowCount; ++i, ++k) {
      const Shadow& sh = a->firstShadow[i];
      if (!sh.guarded && !Unheld(sh)) continue;
      f.noneTelling = false;
      if (f.gridUsable) f.telling[k >> 6] |= uint64_t(1) << (k & 63);
    }
  }
}

void CTouchCoreT9::RecountWithMisses(PairFilter& f) {
  for (Candidate* c = candidates; c; c = c->next)
    if (c->evidence > 0) RecountExclusive(*c);
  f.recounted = true;
}

bool CTouchCoreT9::PairChangesNothing(PairFilter& f, const StripPolygon& polygon, const Shadow& q,
                                      const Shadow& p, const ScanLine* formingA, const ScanLine* formingB) {
  // A Shadow of another line: false when it is guarded (the pair is then tested in full).
  const auto Weigh = [](const Shadow& sh, const LineReach& reach, bool& cuts, bool& fresh) {
    if (reach.Clear(sh)) return true;
    if (sh.guarded) return false;
    cuts = true;
    if (Unheld(sh)) fresh = true;
    return true;
  };
  // The pair is left out: the exclusive counts it would have changed are brought up to date
  // once a change of the list.
  const auto LeaveOut = [&] {
    if (!f.recounted) RecountWithMisses(f);
    return true;
  };
  if (!candidates) return false;
  if (f.marksStale) MarkGuardedShadows(f);
  if (!f.lastWithoutMisses || q.guarded || p.guarded) return false;
  int fresh = Unheld(q) + Unheld(p);
  bool missed = false;
  if (f.nearValid) {
    const uint64_t* near = f.near;
    const uint64_t nearLines = f.nearLines;
    // Some other line with no Shadow near the polygon, and none near that can make the pair
    // count: the pair changes nothing, as the test of every line below would find.
    uint64_t others = 0;
    int formingShadows = 0, index = 0;
    for (const ScanLine* a = activeLines; a; a = a->nextActive, ++index) {
      if (a == formingA || a == formingB)
        formingShadows += a->shadowCount;
      else
        others |= uint64_t(1) << index;
    }
    bool telling = false;
    for (int w = 0; w < f.words; ++w) telling |= (near[w] & f.telling[w]) != 0;
    if (!telling) {
      // Nothing near can make the test stop early: it visits every line and leaves the pair
      // out as soon as one line has no Shadow that cuts the polygon.
      f.work += uint64_t(f.shadowTotal - formingShadows);
      bool anyMissed = (others & ~nearLines) != 0;
      index = 0;
      for (const ScanLine* a = activeLines; a && !anyMissed; a = a->nextActive, ++index)
        if (others >> index & 1) anyMissed = !LineCuts(f, *a, index, polygon);
      if (!anyMissed) return false;
      return LeaveOut();
    }
    index = 0;
    for (const ScanLine* a = activeLines; a; a = a->nextActive, ++index) {
      if (a == formingA || a == formingB) continue;
      f.work += a->shadowCount;
      bool cuts = false, freshHere = false;
      const int first = f.lineFirst[index], end = first + a->shadowCount;
      bool reached = false;
      LineReach reach;
      for (int w = first >> 6; w < f.words && (w << 6) < end; ++w) {
        uint64_t bits = near[w];
        if ((w << 6) < first) bits &= ~uint64_t(0) << (first - (w << 6));
        if (end - (w << 6) < 64) bits &= (uint64_t(1) << (end - (w << 6))) - 1;
        for (; bits; bits &= bits - 1) {
          const Shadow& sh = a->firstShadow[(w << 6) + std::countr_zero(bits) - first];
          if (!reached) {
            reach = LineReach(*a, f.lines[index], polygon);
            reached = true;
          }
          if (!Weigh(sh, reach, cuts, freshHere)) return false;
        }
      }
      if (!cuts) missed = true;
      if (freshHere && ++fresh >= 3) return false;
    }
    if (!missed) return false;
    return LeaveOut();
  }
  int index = 0;
  for (const ScanLine* a = activeLines; a; a = a->nextActive, ++index) {
    if (a == formingA || a == formingB) continue;
    bool cuts = false, freshHere = false;
    const LineReach reach(*a, index < f.lineCount ? f.lines[index] : LineReach::Fixed(*a), polygon);
    f.work += a->shadowCount;
    for (uint16_t i = 0; i < a->shadowCount; ++i) {
      const Shadow& sh = a->firstShadow[i];
      if (!Weigh(sh, reach, cuts, freshHere)) return false;
    }
    if (!cuts) missed = true;
    if (freshHere && ++fresh >= 3) return false;
  }
  if (!missed) return false;
  return LeaveOut();
}

bool CTouchCoreT9::LineCuts(const PairFilter& f, const ScanLine& a, int index,
                            const StripPolygon& polygon) const {
  const int first = f.lineFirst[index], end = first + a.shadowCount;
  bool reached = false;
  LineReach reach;
  for (int w = first >> 6; w < f.words && (w << 6) < end; ++w) {
    uint64_t bits = f.near[w];
    if ((w << 6) < first) bits &= ~uint64_t(0) << (first - (w << 6));
    if (end - (w << 6) < 64) bits &= (uint64_t(1) << (end - (w << 6))) - 1;
    for (; bits; bits &= bits - 1) {
      if (!reached) {
        reach = LineReach(a, f.lines[index], polygon);
        reached = true;
      }
      if (!reach.Clear(a.firstShadow[(w << 6) + std::countr_zero(bits) - first])) return true;
    }
  }
  return false;
}

void CTouchCoreT9::SetUpGrid(PairFilter& f) const {
  f.gridUsable = f.cover.Usable();
  if (!f.gridUsable) return;
  f.shadowTotal = f.cover.ShadowCount();
  f.words = (f.shadowTotal + 63) >> 6;
  f.lineFirst = f.cover.LineFirsts();
}

bool CTouchCoreT9::NearShadows(PairFilter& f, const StripPolygon& polygon, uint64_t* near,
                               uint64_t* lines) const {
  return f.gridUsable && f.cover.NearBox(polygon.minX, polygon.minY, polygon.maxX, polygon.maxY, near, lines);
}

uint8_t CTouchCoreT9::RecountExclusive(Candidate& c) const {
  int n = 0;
  if (const ShadowRef* r = c.ring) {
    do {
      if (r->shadow->useCount == 1 && !(r->shadow->flags & kShadowStrong)) ++n;
      r = r->next;
    } while (r != c.ring);
  }
  c.exclusiveCount = uint8_t(std::min(n, 255));
  return c.exclusiveCount;
}

void CTouchCoreT9::RemoveCandidate(Candidate& c) {
  if (c.polygon) ReleasePolygon(c.polygon, arena);
  c.polygon = nullptr;
  if (const ShadowRef* r = c.ring) {
    do {
      if (r->shadow->useCount) --r->shadow->useCount;
      r = r->next;
    } while (r != c.ring);
  }
  GiveBackRing(c, *arena);
  // Tracks that were given this candidate lose it.
  for (Pair* p = c.accepted; p;) {
    Pair* next = p->nextInCandidate;
    Track& t = *p->track;
    for (Pair** at = &t.matched; *at; at = &(*at)->nextInTrack) {
      if (*at == p) {
        *at = p->nextInTrack;
        break;
      }
    }
    if (!t.matched)
      t.matchCount = 0;
    else if (t.matchCount > 1 && t.matchCount < 128)
      --t.matchCount;
    arena->GiveBack(ArenaKind::Record, p);
    p = next;
  }
  c.accepted = nullptr;
  if (c.point) arena->GiveBack(ArenaKind::Header, c.point);
  if (c.pairs) arena->GiveBack(ArenaKind::Node, c.pairs);
  arena->GiveBack(ArenaKind::Record, &c);
}

bool CTouchCoreT9::PairAllowed(const Shadow& q, const Shadow& p) const {
  if (EdgeFlagged(p)) return false;
  if ((q.flags & kShadowStrong) && (p.flags & kShadowStrong)) return false;
  if (!q.ringCount || !p.ringCount) return true;
  for (const Candidate* c = candidates; c; c = c->next)
    if (RingHolds(*c, &q) && RingHolds(*c, &p)) return false;
  return true;
}

inline bool CTouchCoreT9::PairAllowedIn(PairFilter& f, const Shadow& q, const Shadow& p) const {
  if (EdgeFlagged(p)) return false;
  if ((q.flags & kShadowStrong) && (p.flags & kShadowStrong)) return false;
  if (!q.ringCount || !p.ringCount) return true;
  const ptrdiff_t kq = &q - f.shadowBase, kp = &p - f.shadowBase;
  if (f.heldValid && kq >= 0 && kq < f.shadowSpan && kp >= 0 && kp < f.shadowSpan)
    return !(f.held[kq][kp >> 6] >> (kp & 63) & 1);
  return NotHeldTogether(f, q, p);
}

bool CTouchCoreT9::NotHeldTogether(PairFilter& f, const Shadow& q, const Shadow& p) const {
  const ptrdiff_t kq = &q - f.shadowBase, kp = &p - f.shadowBase;
  if (!f.shadowSpan || kq < 0 || kq >= f.shadowSpan || kp < 0 || kp >= f.shadowSpan) return PairAllowed(q, p);
  // A ring naming a Shadow outside the frame's records: the list is asked.
  if (!f.heldValid && !f.HoldAll(candidates)) return PairAllowed(q, p);
  return !(f.held[kq][kp >> 6] >> (kp & 63) & 1);
}

Candidate* CTouchCoreT9::NewCandidatePair(Shadow& q, Shadow& p) {
  return NewCandidatePairIn<Candidate>(
      *arena, q, p, AddToRing, GiveBackRing,
      [](Candidate& c, const Shadow& a, const Shadow& b) { c.weakCount = uint8_t(Normal(a) + Normal(b)); });
}

// A clip is kept when its box is roomy both ways, and for a candidate's first cut, or when it
// is more than a quarter of the candidate or more than the small area.
bool CTouchCoreT9::ClipKept(int16_t minX, int16_t minY, int16_t maxX, int16_t maxY, int16_t depth,
                            const auto& area, const auto& candidateArea) const {
  if (int16_t(maxX - minX) <= minPolygon || int16_t(maxY - minY) <= minPolygon) return false;
  return depth == 0 || area() > smallArea || area() > candidateArea() >> 2;
}

ClipRecord* CTouchCoreT9::KeepClip(StripPolygon* polygon, int16_t depth, uint32_t candidateArea) {
  uint32_t area = kNone32;
  const auto measure = [&] { return area != kNone32 ? area : (area = PolygonArea(polygon)); };
  if (ClipKept(polygon->minX, polygon->minY, polygon->maxX, polygon->maxY, depth, measure,
               [&] { return candidateArea; })) {
    if (void* mem = arena->CutLow(sizeof(ClipRecord)))
      return new (mem) ClipRecord{measure(), polygon, nullptr, nullptr};
  }
  ReleasePolygon(polygon, arena);
  return nullptr;
}

void CTouchCoreT9::ExpandClips(Candidate* list) {
  struct Ops {
    static void miss(Candidate& c) { ++c.evidence; }
    static void copyFields(Candidate& copy, const Candidate& c) {
      copy.evidence = c.evidence;
      copy.weakCount = c.weakCount;
      copy.exclusiveCount = c.exclusiveCount;
      copy.matchCount = c.matchCount;
    }
    static void severalClips(Candidate& c) { c.exclusiveCount = 0; }
    static void tally(Candidate& c, const Shadow& s) {
      if (Normal(s)) ++c.weakCount;
    }
    static bool addToRing(Candidate& c, Shadow* s, CoreArena& a) { return AddToRing(c, s, a); }
    static void giveBackRing(Candidate& c, CoreArena& a) { GiveBackRing(c, a); }
  };
  ExpandClipsOf<&Candidate::clips>(list, *arena, Ops{});
}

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

bool CTouchCoreT9::RefineCandidate(Candidate** list, const ScanLine* formingA, const ScanLine* formingB,
                                   uint64_t* work, const NearSet* near, bool dropMissed) {
  int index = -1;
  for (ScanLine* a = activeLines; a; a = a->nextActive) {
    ++index;
    if (a == formingA || a == formingB) continue;
    uint8_t* before = arena->lowNext;
    BeamStrip& lineStrip = *a->strip;
    const bool g1 = a->group == 0;
    uint32_t polygons = 0;
    uint32_t lineClips = 0;
    if (near && work)
      for (const Candidate* c = *list; c; c = c->next) polygons += c->polygon != nullptr;
    const uint64_t lineNear = near ? near->Of(index, a->shadowCount) : ~uint64_t(0);
    for (uint16_t i = 0; i < a->shadowCount; ++i) {
      Shadow& p = a->firstShadow[i];
      if (i < 64 && !(lineNear >> i & 1)) {
        const int next = PassOver(*a, lineNear, i, polygons, work);
        if (next == a->shadowCount) break;
        i = uint16_t(next - 1);
        continue;
      }
      FillStrip(lineStrip, *a, p);
      const CutBy cut = CutOf(p);
      for (Candidate* c = *list; c; c = c->next) {
        if (!c->polygon) continue;
        if (work) ++*work;
        int16_t depth = 0;
        if (!BoxMeetsCut(cut, g1, c->polygon, &lineStrip, &depth)) continue;
        StripPolygon* clip = cut == CutBy::kStrip   ? ClipPolygonToStrip(&lineStrip, c->polygon, strip)
                             : cut == CutBy::kEdgeA ? ClipPolygonByEdgeA(&lineStrip, c->polygon, strip)
                                                    : ClipPolygonByEdgeB(&lineStrip, c->polygon, strip);
        if (!clip) continue;
        ClipRecord* k = KeepClip(clip, depth, c->area);
        if (!k) continue;
        k->shadow = &p;
        k->next = c->clips;
        c->clips = k;
        ++p.useCount;
        if (++lineClips > pairPieces) break;
      }
      if (lineClips > pairPieces) {
        GiveUpPair(list, before);
        return true;
      }
      if (work && *work > candidateWork) break;
    }
    ExpandClips(*list);
    arena->RewindLowTo(before);
    // Past the frame's bound the stage ends and hands on nothing: the half-refined list goes.
    if (work && *work > candidateWork) return false;
    if (dropMissed) {
      for (Candidate** at = list; *at;) {
        Candidate* c = *at;
        if (!c->evidence) {
          at = &c->next;
          continue;
        }
        *at = c->next;
        RemoveCandidate(*c);
      }
      if (!*list) return true;
    }
  }
  // Each candidate handed on is inserted, swept and most often removed again.
  if (work)
    for (const Candidate* c = *list; c; c = c->next) *work += kHandedOnWork;
  return false;
}

// The pair's pieces, their clips and the clips' Shadow uses go; the list is left empty.
void CTouchCoreT9::GiveUpPair(Candidate** list, uint8_t* clipsFrom) {
  for (Candidate* c = *list; c; c = c->next) {
    for (const ClipRecord* k = c->clips; k; k = k->next) {
      ReleasePolygon(k->polygon, arena);
      if (k->shadow->useCount) --k->shadow->useCount;
    }
    c->clips = nullptr;
  }
  arena->RewindLowTo(clipsFrom);
  DropCandidates(*list);
  *list = nullptr;
  ++pairsGivenUp;
}

// RefineCandidate with dropMissed on the pair's polygon, step for step, counting the same work:
// a piece that no Shadow of a line cuts into a kept clip has a miss and goes, a piece cut into
// several clips becomes one piece for each.
CTouchCoreT9::PairFate CTouchCoreT9::FlatRefine(const ScanLine* formingA, const ScanLine* formingB,
                                                bool sameGroup, const NearSet* near, uint64_t* work,
                                                FlatPieces& f) {
  // formingA's Shadow q and formingB's Shadow p are in their lines' strips. The work is counted
  // here and added at every way out.
  struct Tally {
    uint64_t* to;
    uint64_t n = 0;
    ~Tally() { *to += n; }
  } tally{work};
  FlatPieces::Piece& first = f.Now()[0];
  const FlatResult made = sameGroup ? f.ClipStripByStrip(formingB->strip, formingA->strip, &first.polygon)
                                    : FlatStripCrossing(formingB->strip, formingA->strip, &first.polygon);
  if (made == FlatResult::kNone) return PairFate::kNoPolygon;
  if (made == FlatResult::kTooMany) return PairFate::kUnknown;
  // Every piece lies in the crossing's box, give or take the rounding of its vertices: with no
  // full cell there, each has a miss.
  const FlatPolygon& crossing = first.polygon;
  if (near && near->cover &&
      !near->cover->MeetsFull(crossing.minX - kClearMargin, crossing.minY - kClearMargin,
                              crossing.maxX + kClearMargin, crossing.maxY + kClearMargin))
    return PairFate::kGone;
  first.measured = false;
  f.count = 1;
  int index = -1;
  for (ScanLine* a = activeLines; a; a = a->nextActive) {
    ++index;
    if (a == formingA || a == formingB) continue;
    BeamStrip& lineStrip = *a->strip;
    const bool g1 = a->group == 0;
    const uint64_t lineNear = near ? near->Of(index, a->shadowCount) : ~uint64_t(0);
    f.nextCount = 0;
    FlatPieces::Piece* now = f.Now();
    FlatPieces::Piece* next = f.Next();
    for (uint16_t i = 0; i < a->shadowCount; ++i) {
      const Shadow& p = a->firstShadow[i];
      if (i < 64 && !(lineNear >> i & 1)) {
        const int next = PassOver(*a, lineNear, i, uint64_t(f.count), &tally.n);
        if (next == a->shadowCount) break;
        i = uint16_t(next - 1);
        continue;
      }
      FillStrip(lineStrip, *a, p);
      const CutBy by = CutOf(p);
      for (int j = 0; j < f.count; ++j) {
        FlatPieces::Piece& piece = now[j];
        ++tally.n;
        const StripPolygon box = FlatBox(piece.polygon);
        int16_t depth = 0;
        if (!BoxMeetsCut(by, g1, &box, &lineStrip, &depth)) continue;
        FlatPieces::Piece& cut = next[f.nextCount];
        const FlatResult got =
            by == CutBy::kStrip   ? FlatClipPolygonToStrip(&lineStrip, piece.polygon, &cut.polygon)
            : by == CutBy::kEdgeA ? FlatClipPolygonByEdgeA(&lineStrip, piece.polygon, &cut.polygon)
                                  : FlatClipPolygonByEdgeB(&lineStrip, piece.polygon, &cut.polygon);
        if (got == FlatResult::kTooMany) return PairFate::kUnknown;
        if (got == FlatResult::kNone) continue;
        const FlatPolygon& c = cut.polygon;
        cut.measured = false;
        if (!ClipKept(
                c.minX, c.minY, c.maxX, c.maxY, depth, [&] { return cut.Area(); },
                [&] { return piece.Area(); }))
          continue;
        if (f.nextCount == FlatPieces::kPieces) return PairFate::kUnknown;
        ++f.nextCount;
      }
    }
    // The pieces without a kept clip had a miss; the clips are the pieces from here on.
    if (!f.nextCount) return PairFate::kGone;
    f.side ^= 1;
    f.count = f.nextCount;
  }
  return PairFate::kKept;
}

namespace {

// The list in the insertion order, candidates that are neither before the other keeping their
// order (a merge sort of the links).
Candidate* SortedByOrder(Candidate* list) {
  if (!list || !list->next) return list;
  Candidate* slow = list;
  for (const Candidate* fast = list->next; fast && fast->next; fast = fast->next->next) slow = slow->next;
  Candidate* back = slow->next;
  slow->next = nullptr;
  Candidate* a = SortedByOrder(list);
  Candidate* b = SortedByOrder(back);
  Candidate* head = nullptr;
  Candidate** tail = &head;
  while (a && b) {
    Candidate*& from = Before(*b, *a) ? b : a;
    *tail = from;
    tail = &from->next;
    from = from->next;
  }
  *tail = a ? a : b;
  return head;
}

}  // namespace

void CTouchCoreT9::InsertCandidates(Candidate* list, PairFilter& f) {
  f.fresh = 0;
  for (Candidate* c = list; c; c = c->next) {
    if (f.fresh < PairFilter::kFresh) f.freshOnes[f.fresh] = c;
    ++f.fresh;
  }
  bool olderRemoved = f.fresh > PairFilter::kFresh;
  // Each new candidate goes before the first candidate it is before. A candidate that is not
  // before the one inserted last lands behind it, so with the new ones in order the walk goes
  // on from there: the same places as inserting them one by one from the head.
  Candidate** at = &candidates;
  for (Candidate* c = SortedByOrder(list); c;) {
    Candidate* next = c->next;
    while (*at && !Before(*c, **at)) {
      listWork.Spend();
      at = &(*at)->next;
    }
    c->next = *at;
    *at = c;
    at = &c->next;
    c = next;
  }
  Candidate** link = &candidates;
  while (Candidate* c = *link) {
    listWork.Spend();
    if (c->evidence > 0 && RecountExclusive(*c) < 3 && c->next) {
      *link = c->next;
      if (!olderRemoved) {
        Candidate** one = std::find(f.freshOnes, f.freshOnes + f.fresh, c);
        if (one == f.freshOnes + f.fresh)
          olderRemoved = true;
        else
          *one = nullptr;
      }
      RemoveCandidate(*c);
      continue;
    }
    link = &c->next;
  }
  if (!f.heldValid) return;
  if (olderRemoved) {
    f.heldValid = false;
    return;
  }
  for (int i = 0; i < f.fresh; ++i) {
    if (f.freshOnes[i] && !f.Hold(*f.freshOnes[i])) {
      f.shadowSpan = 0;  // the list is asked from here on
      return;
    }
  }
}

void CTouchCoreT9::StartPairFilter(PairFilter& filter, bool coverKept) {
  for (ScanLine* a = activeLines; a && filter.lineCount < PairFilter::kLines; a = a->nextActive)
    filter.lines[filter.lineCount++] = LineReach::Fixed(*a);
  const Shadow* low = nullptr;
  const Shadow* high = nullptr;
  for (const ScanLine* a = activeLines; a; a = a->nextActive) {
    if (!a->shadowCount) continue;
    if (!low || a->firstShadow < low) low = a->firstShadow;
    if (!high || a->firstShadow + a->shadowCount > high) high = a->firstShadow + a->shadowCount;
  }
  // Without the shortcuts PairAllowed asks the list itself.
  if (pairShortcuts && low && high - low <= PairFilter::kHeldWords * 64) {
    filter.shadowBase = low;
    filter.shadowSpan = int(high - low);
    filter.heldWords = (filter.shadowSpan + 63) >> 6;
  }
  // A kept cover is that of the same lines and Shadows; without the shortcuts there is none.
  if (!pairShortcuts)
    filter.cover.Drop();
  else if (!coverKept)
    filter.cover.Build(activeLines, header.originX, header.originY, header.width, header.height);
  SetUpGrid(filter);
}

void CTouchCoreT9::BuildCandidates() {
  listWork.Start();
  PairFilter filter(flatMemo ? &flatMemo->Cover() : nullptr);
  const bool same = flatMemo && flatMemo->Begin(activeLines, {minPolygon, smallArea, header.originX,
                                                              header.originY, header.width, header.height});
  StartPairFilter(filter, same && pairShortcuts);
  if (flatMemo) flatMemo->Started(filter.cover.Usable());
  int sIndex = -1;
  for (ScanLine* s = activeLines; s; s = s->nextActive) {
    ++sIndex;
    if (!s->shadowCount) continue;
    int cIndex = sIndex;
    for (ScanLine* c = s->nextActive; c; c = c->nextActive) {
      ++cIndex;
      if (!c->shadowCount) continue;
      if (!CrossLinePair(filter, *s, sIndex, *c, cIndex)) return;
    }
  }
  // The last pair's refinement went past the bound.
  if (filter.work > candidateWork) ++workCapped;
}

bool CTouchCoreT9::CrossLinePair(PairFilter& filter, ScanLine& s, int sIndex, ScanLine& c, int cIndex) {
  const bool sameGroup = s.group == c.group;
  const int cFirst = filter.cover.Usable() ? filter.cover.FirstOf(cIndex) : 0;
  for (uint16_t qi = 0; qi < s.shadowCount; ++qi) {
    Shadow& q = s.firstShadow[qi];
    if (q.flags >= kShadowEdge) continue;
    FillStrip(*s.strip, s, q);
    const int kq = filter.cover.Usable() ? filter.cover.FirstOf(sIndex) + qi : 0;
    // The list's state, read again only after a pair was refined (nothing else changes it).
    bool stateRead = false, settledList = false, passApart = false;
    for (uint16_t pi = 0; pi < c.shadowCount; ++pi) {
      if (!stateRead) {
        if (pairShortcuts && candidates && filter.marksStale) MarkGuardedShadows(filter);
        settledList = pairShortcuts && candidates && filter.lastWithoutMisses && filter.noneTelling;
        passApart = settledList && filter.recounted && filter.cover.Usable();
        stateRead = true;
      }
      // Once the list's counts are settled, the pairs whose strips share no full cell are
      // passed over in one step, as the test of each would leave them out.
      if (passApart) {
        const int next = filter.cover.NextPartner(kq, cFirst + pi, cFirst + c.shadowCount) - cFirst;
        if (next > pi) {
          int stop = next;
          bool above = false;
          for (int j = pi; sameGroup && j < next; ++j) {
            const Shadow& p = c.firstShadow[j];
            if (p.lowA >= q.highA && p.lowB >= q.highB) {
              stop = j;
              above = true;
              break;
            }
          }
          const uint64_t passed = uint64_t(stop - pi) + above;
          if (filter.work + passed <= candidateWork) {
            filter.work += passed;
            if (above) break;
            pi = uint16_t(next);
            if (pi == c.shadowCount) break;
          }
        }
      }
      Shadow& p = c.firstShadow[pi];
      ++filter.work;
      if (listWork.Over()) return false;
      if (filter.work > candidateWork) {
        ++workCapped;
        return false;
      }
      if (passApart && filter.cover.Apart(kq, cFirst + pi)) {
        if (sameGroup && p.lowA >= q.highA && p.lowB >= q.highB) break;
        continue;
      }
      // Both lines' Shadows of one group lie in order along the same two sides: skip those
      // wholly below q, stop at the first wholly above it.
      if (sameGroup && q.lowA >= p.highA && q.lowB >= p.highB) continue;
      if (sameGroup && p.lowA >= q.highA && p.lowB >= q.highB) break;
      if (!PairAllowedIn(filter, q, p)) continue;
      FillStrip(*c.strip, c, p);
      if (settledList)
        RefineSettledPair(filter, s, c, q, p, kq, cFirst + pi);
      else
        RefinePair(filter, s, c, q, p);
      stateRead = false;
    }
  }
  return true;
}

StripPolygon* CTouchCoreT9::PairCrossing(const ScanLine& s, const ScanLine& c) {
  return s.group == c.group ? ClipStripByStrip(c.strip, s.strip, strip)
                            : StripCrossing(c.strip, s.strip, strip);
}

Candidate* CTouchCoreT9::PairCandidate(Shadow& q, Shadow& p, StripPolygon* polygon) {
  if (!polygon) return nullptr;
  Candidate* cand = NewCandidatePair(q, p);
  if (!cand) {
    ReleasePolygon(polygon, arena);
    return nullptr;
  }
  cand->polygon = polygon;
  cand->area = PolygonArea(polygon);
  return cand;
}

void CTouchCoreT9::RefinePair(PairFilter& filter, ScanLine& s, ScanLine& c, Shadow& q, Shadow& p) {
  StripPolygon* polygon = PairCrossing(s, c);
  if (!polygon) return;
  // Gathering the Shadows near the polygon looks at every Shadow of the frame, and so do the
  // guard marks and the insertion that follow.
  if (pairShortcuts && filter.gridUsable) filter.work += uint64_t(filter.shadowTotal) * kPairWorkPerShadow;
  filter.nearValid = pairShortcuts && NearShadows(filter, *polygon, filter.near, &filter.nearLines);
  if (pairShortcuts && PairChangesNothing(filter, *polygon, q, p, &s, &c)) {
    ReleasePolygon(polygon, arena);
    return;
  }
  Candidate* cand = PairCandidate(q, p, polygon);
  if (!cand) return;
  NearSet near;
  near.lineFirst = filter.lineFirst;
  near.bits = filter.near;
  RefineCandidate(&cand, &s, &c, &filter.work, filter.nearValid ? &near : nullptr);
  if (!cand) return;
  InsertCandidates(cand, filter);
  filter.Changed();
}

// With the list settled, the insertion removes every new candidate that has a miss and no
// other, so the refinement removes each as soon as it has one. A cut by a Shadow whose strip
// shares no full cell with both of the pair's gives a piece with a miss, so such cuts are passed
// over at first; a pair that still keeps a piece without misses is refined again with every cut
// (a cut passed over changes the counts of the pieces it would have split off).
void CTouchCoreT9::RefineSettledPair(PairFilter& filter, ScanLine& s, ScanLine& c, Shadow& q, Shadow& p,
                                     int kq, int kp) {
  const bool sameGroup = s.group == c.group;
  const bool near = filter.cover.Usable() && filter.cover.Known(kq) && filter.cover.Known(kp);
  NearSet pairNear;
  pairNear.lineFirst = filter.cover.LineFirsts();
  pairNear.cover = &filter.cover;
  pairNear.q = kq;
  pairNear.p = kp;
  // Most settled pairs are gone after a line or two: that is found on flat polygons first, with
  // the same work counted. A pair the flat refinement keeps is built and refined with every
  // cut; that refinement's own work is counted when the flat one passed no cut over.
  const uint64_t workBefore = filter.work;
  PairFate fate;
  uint8_t keptFate = 0;
  uint32_t keptWork = 0;
  if (flatMemo && flatMemo->Replay(kq, kp, &keptFate, &keptWork)) {
    fate = PairFate(keptFate);
    filter.work += keptWork;
  } else {
    fate = FlatRefine(&s, &c, sameGroup, near ? &pairNear : nullptr, &filter.work, filter.flat);
    if (flatMemo) flatMemo->Record(kq, kp, uint8_t(fate), filter.work - workBefore);
  }
  if (fate == PairFate::kNoPolygon) return;
  if (fate == PairFate::kGone) {
    if (!filter.recounted) RecountWithMisses(filter);
    return;
  }
  if (fate == PairFate::kUnknown || !near) filter.work = workBefore;
  bool gone = false;
  Candidate* cand = nullptr;
  if (fate == PairFate::kUnknown && near) {
    cand = PairCandidate(q, p, PairCrossing(s, c));
    if (!cand) return;
    gone = RefineCandidate(&cand, &s, &c, &filter.work, &pairNear, true);
    if (!gone) DropCandidates(cand);
  }
  if (!gone) {
    cand = PairCandidate(q, p, PairCrossing(s, c));
    if (!cand) return;
    gone = RefineCandidate(&cand, &s, &c, &filter.work, nullptr, true);
  }
  if (gone) {
    if (!filter.recounted) RecountWithMisses(filter);
    return;
  }
  InsertCandidates(cand, filter);
  filter.Changed();
}

void CTouchCoreT9::DropCandidates(Candidate* list) {
  while (list) {
    Candidate* next = list->next;
    RemoveCandidate(*list);
    list = next;
  }
}

}  // namespace nuvix::t9
