// Candidate directions of core type 9: candidates inside or sharing their Shadows with a
// better supported one merge into it, candidates with too many misses go, and each remaining
// one gets its touch point from the crossings of its own Shadows' centre lines. The list
// leaves this stage ordered by area.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "touchcore/shared/direction_degrees.h"
#include "touchcore/shared/frame_confine.h"
#include "touchcore/shared/polygon_track/candidate_routines.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

namespace {

bool Normal(const Shadow& s) { return !(s.flags & kShadowStrong) && s.flags < kShadowEdge; }

template <class F>
void ForEachRingShadow(const Candidate& c, F&& f) {
  if (const ShadowRef* last = c.ring) {
    for (const ShadowRef* n = last->next;; n = n->next) {
      f(*n->shadow);
      if (n == last) break;
    }
  }
}

bool BoxInside(const StripPolygon& a, const StripPolygon& b) {
  return a.minX >= b.minX && a.maxX <= b.maxX && a.minY >= b.minY && a.maxY <= b.maxY;
}

bool BoxesOverlap(const StripPolygon& a, const StripPolygon& b) {
  return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

// A Shadow that only one candidate holds.
bool Own(const Shadow& s) { return Normal(s) && s.useCount == 1; }

// The active line whose Shadows hold s (each line's Shadows lie together in the frame's array).
const ScanLine* LineOf(const Shadow* s, const ScanLine* lines) {
  for (const ScanLine* l = lines; l; l = l->nextActive)
    if (l->shadowCount && s >= l->firstShadow && s < l->firstShadow + l->shadowCount) return l;
  return nullptr;
}

// True when c and o each own a Shadow of one line: that line sees them apart, two touches
// side by side rather than pieces of one.
bool SeenApart(const Candidate& c, const Candidate& o, const ScanLine* lines) {
  bool apart = false;
  ForEachRingShadow(c, [&](const Shadow& s) {
    if (apart || !Own(s)) return;
    const ScanLine* line = LineOf(&s, lines);
    if (!line) return;
    const Shadow* first = line->firstShadow;
    const Shadow* end = first + line->shadowCount;
    ForEachRingShadow(
        o, [&](const Shadow& t) { apart = apart || (&t != &s && Own(t) && &t >= first && &t < end); });
  });
  return apart;
}

}  // namespace

// Every Shadow of c that o holds anywhere in its ring: the rings need not list their Shadows
// in one order (a piece cut by a line and a merged candidate name theirs from other nodes).
int SharedShadows(const Candidate& c, const Candidate& o) {
  int count = 0;
  ForEachRingShadow(c, [&](const Shadow& s) {
    if (s.flags >= kShadowEdge) return;
    bool held = false;
    ForEachRingShadow(o, [&](const Shadow& t) { held = held || &t == &s; });
    count += held;
  });
  return count;
}

namespace {

// The Shadows of a ring one bit each by their place among the frame's records; false when the
// ring names one outside them or they are more than the bits hold.
constexpr int kRingWords = 8;
bool RingBits(const ShadowRef* ring, const Shadow* base, uint32_t count, uint64_t* bits) {
  if (!base || count > kRingWords * 64) return false;
  const ShadowRef* n = ring;
  do {
    const ptrdiff_t k = n->shadow - base;
    if (k < 0 || k >= ptrdiff_t(count)) return false;
    bits[k >> 6] |= uint64_t(1) << (k & 63);
    n = n->next;
  } while (n != ring);
  return true;
}

}  // namespace

void CTouchCoreT9::MergeRefs(Candidate& c, Candidate& o) {
  // Which Shadows o holds, by bits when both rings name only the frame's records.
  uint64_t held[kRingWords] = {}, mine[kRingWords] = {};
  const bool bits = RingBits(o.ring, frameShadows, frameShadowCount, held) &&
                    RingBits(c.ring, frameShadows, frameShadowCount, mine);
  const ShadowRef* n = c.ring->next;
  for (;;) {
    bool holds = false;
    const ptrdiff_t k = n->shadow - frameShadows;
    if (bits) {
      holds = held[k >> 6] >> (k & 63) & 1;
    } else {
      const ShadowRef* m = o.ring;
      do {
        holds = m->shadow == n->shadow;
        m = m->next;
      } while (!holds && m != o.ring);
    }
    if (!holds) {
      if (!polygon_track::InsertRingNode(o.ring, n->shadow, *arena)) return;
      if (bits) held[k >> 6] |= uint64_t(1) << (k & 63);
      // o now holds the Shadow: removing c counts it down again, so the count stays the
      // number of candidates holding it.
      ++n->shadow->useCount;
    }
    if (n == c.ring) return;
    n = n->next;
  }
}

bool CTouchCoreT9::ConfineToFrame(Candidate& c) {
  return ConfineCandidateToFrame(
      c, FrameBars{header.outerYMin, header.outerYMax, header.outerXMax, header.outerXMin}, strip, arena);
}

bool CTouchCoreT9::ComputeCandidatePoint(Candidate& c) {
  const StripPolygon& box = *c.polygon;
  uint8_t* before = arena->lowNext;
  Direction* first = nullptr;
  int count = 0;
  for (const ShadowRef* n = c.ring->next;; n = n->next) {
    const Shadow& s = *n->shadow;
    if (Normal(s) && (s.useCount == 1 || s.beamTotal <= 3)) {
      void* mem = arena->CutLow(sizeof(Direction));
      if (!mem) break;
      Direction d{};
      if ((s.flags & 0x0F) <= 3) {
        d = Direction{int16_t((s.lowA + s.highA) / 2),
                      header.outerYMin,
                      int16_t((s.lowB + s.highB) / 2),
                      header.outerYMax,
                      0,
                      {}};
      } else {
        d = Direction{header.outerXMax,
                      int16_t((s.lowA + s.highA) / 2),
                      header.outerXMin,
                      int16_t((s.lowB + s.highB) / 2),
                      0,
                      {}};
      }
      d.angle = DirectionDegrees(d.xA - d.xB, d.yA - d.yB, atanTable);
      auto* rec = new (mem) Direction(d);
      if (!first) first = rec;
      ++count;
    }
    if (n == c.ring) break;
  }

  const int16_t cx = int16_t((box.minX + box.maxX) / 2), cy = int16_t((box.minY + box.maxY) / 2);
  int16_t px = cx, py = cy;
  bool ok = true;
  if (count >= 2) {
    int64_t W = 15, Sx = 15 * int64_t(cx), Sy = 15 * int64_t(cy);
    const int16_t loX = int16_t(box.minX - header.beamPitch), hiX = int16_t(box.maxX + header.beamPitch);
    const int16_t loY = int16_t(box.minY - header.beamPitch), hiY = int16_t(box.maxY + header.beamPitch);
    for (int j = 0; j < count; ++j) {
      for (int k = j + 1; k < count; ++k) {
        const Direction& a = first[j];
        const Direction& b = first[k];
        PackedPoint x = 0;
        if (!IntersectLines(&x, PackPoint(a.xA, a.yA), PackPoint(a.xB, a.yB), PackPoint(b.xA, b.yA),
                            PackPoint(b.xB, b.yB)))
          continue;
        const int16_t X = PointX(x), Y = PointY(x);
        if (X < loX || X > hiX || Y < loY || Y > hiY) continue;
        int t = std::abs(a.angle - b.angle);
        if (t > 180) t = 360 - t;
        if (a.angle > 360 || b.angle > 360) t = 0;
        const int g = std::min(t, 90);
        Sx += int64_t(X) * g;
        Sy += int64_t(Y) * g;
        W += g;
      }
    }
    if (W <= 15 && c.evidence)
      ok = false;
    else {
      px = int16_t(Sx / W);
      py = int16_t(Sy / W);
    }
  }
  arena->RewindLowTo(before);
  if (!ok) return false;

  void* mem = arena->TakeScratch(ArenaKind::Header, sizeof(CandidatePoint));
  if (!mem) return false;
  c.point =
      new (mem) CandidatePoint{px, py, int16_t(box.maxX - box.minX), int16_t(box.maxY - box.minY), c.area};
  void* lists = arena->TakeScratch(ArenaKind::Node, sizeof(PairList));
  if (!lists) return false;
  c.pairs = new (lists) PairList{nullptr, nullptr};
  return true;
}

void CTouchCoreT9::ComputeDirections() {
  // Containment and overlap.
  Candidate** link = &candidates;
  while (Candidate* c = *link) {
    bool merged = false;
    if (c->exclusiveCount <= 1 && RecountExclusive(*c) <= 1 && c->polygon) {
      for (Candidate* o = candidates; o; o = o->next) {
        if (o == c || !o->polygon) continue;
        const bool inside = BoxInside(*c->polygon, *o->polygon);
        if (inside ||
            (BoxesOverlap(*c->polygon, *o->polygon) &&
             (SharedShadows(*c, *o) + 1 >= c->weakCount || SharedShadows(*c, *o) + 1 >= o->weakCount) &&
             !SeenApart(*c, *o, activeLines))) {
          MergeRefs(*c, *o);
          merged = true;
          break;
        }
      }
    }
    if (merged) {
      *link = c->next;
      RemoveCandidate(*c);
    } else {
      link = &c->next;
    }
  }

  // The miss rule and the points; the list is rebuilt by point area.
  Candidate* old = candidates;
  candidates = nullptr;
  while (Candidate* c = old) {
    old = c->next;
    c->next = nullptr;
    const int m = c->evidence;
    bool keep = true;
    if (m > 0 && m > (c->weakCount >> 1))
      keep = false;
    else if (m > 0)
      keep = c->exclusiveCount > m || RecountExclusive(*c) > m;
    if (keep) keep = ConfineToFrame(*c) && ComputeCandidatePoint(*c);
    if (!keep) {
      RemoveCandidate(*c);
      continue;
    }
    Candidate** at = &candidates;
    while (*at && (*at)->point->area <= c->point->area) at = &(*at)->next;
    c->next = *at;
    *at = c;
  }
}

}  // namespace nuvix::t9
