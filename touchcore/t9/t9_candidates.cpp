// Candidate regions of core type 9: every pair of Shadows of two active lines whose strips
// cross gives a polygon where a touch may be; the Shadows of every other active line cut it,
// and a line with no Shadow on it counts as a miss. Weakly supported candidates are pruned as
// they are inserted.
#include <algorithm>
#include <new>

#include "touchcore/t9/t9_core.h"
#include "touchcore/t9/t9_shared_routines.h"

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

}  // namespace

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

Candidate* CTouchCoreT9::NewCandidatePair(Shadow& q, Shadow& p) {
  return NewCandidatePairIn<Candidate>(
      *arena, q, p, AddToRing, GiveBackRing,
      [](Candidate& c, const Shadow& a, const Shadow& b) { c.weakCount = uint8_t(Normal(a) + Normal(b)); });
}

ClipRecord* CTouchCoreT9::KeepClip(StripPolygon* polygon, int16_t depth, uint32_t candidateArea) {
  const bool roomy = int16_t(polygon->maxX - polygon->minX) > minPolygon &&
                     int16_t(polygon->maxY - polygon->minY) > minPolygon;
  const uint32_t area = roomy ? PolygonArea(polygon) : 0;
  if (roomy && (depth == 0 || area > candidateArea >> 2 || area > smallArea)) {
    if (void* mem = arena->CutLow(sizeof(ClipRecord))) return new (mem) ClipRecord{area, polygon, nullptr, nullptr};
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

void CTouchCoreT9::RefineCandidate(Candidate* list, const ScanLine* formingA, const ScanLine* formingB) {
  for (ScanLine* a = activeLines; a; a = a->nextActive) {
    if (a == formingA || a == formingB) continue;
    uint8_t* before = arena->lowNext;
    BeamStrip& lineStrip = *a->strip;
    const bool g1 = a->group == 0;
    for (uint16_t i = 0; i < a->shadowCount; ++i) {
      Shadow& p = a->firstShadow[i];
      FillStrip(lineStrip, *a, p);
      for (Candidate* c = list; c; c = c->next) {
        if (!c->polygon) continue;
        int16_t depth = 0;
        StripPolygon* clip = nullptr;
        if (p.flags < kShadowEdge) {
          if ((g1 ? BoxStripOverlapX(c->polygon, &lineStrip, &depth) : BoxStripOverlapY(c->polygon, &lineStrip, &depth)) <= 0)
            clip = ClipPolygonToStrip(&lineStrip, c->polygon, strip);
        } else if (p.flags >= kEndsInside) {
          if ((g1 ? BoxStripOverlapXEdgeA(c->polygon, &lineStrip, &depth)
                  : BoxStripOverlapYEdgeA(c->polygon, &lineStrip, &depth)) <= 0)
            clip = ClipPolygonByEdgeA(&lineStrip, c->polygon, strip);
        } else {
          if ((g1 ? BoxStripOverlapXEdgeB(c->polygon, &lineStrip, &depth)
                  : BoxStripOverlapYEdgeB(c->polygon, &lineStrip, &depth)) <= 0)
            clip = ClipPolygonByEdgeB(&lineStrip, c->polygon, strip);
        }
        if (!clip) continue;
        ClipRecord* k = KeepClip(clip, depth, c->area);
        if (!k) continue;
        k->shadow = &p;
        k->next = c->clips;
        c->clips = k;
        ++p.useCount;
      }
    }
    ExpandClips(list);
    arena->RewindLowTo(before);
  }
}

void CTouchCoreT9::InsertCandidates(Candidate* list) {
  while (list) {
    Candidate* c = list;
    list = list->next;
    Candidate** at = &candidates;
    while (*at && !Before(*c, **at)) at = &(*at)->next;
    c->next = *at;
    *at = c;
  }
  Candidate** link = &candidates;
  while (Candidate* c = *link) {
    if (c->evidence > 0 && RecountExclusive(*c) < 3 && c->next) {
      *link = c->next;
      RemoveCandidate(*c);
      continue;
    }
    link = &c->next;
  }
}

void CTouchCoreT9::BuildCandidates() {
  for (ScanLine* s = activeLines; s; s = s->nextActive) {
    if (!s->shadowCount) continue;
    for (ScanLine* c = s->nextActive; c; c = c->nextActive) {
      if (!c->shadowCount) continue;
      const bool sameGroup = s->group == c->group;
      for (uint16_t qi = 0; qi < s->shadowCount; ++qi) {
        Shadow& q = s->firstShadow[qi];
        if (q.flags >= kShadowEdge) continue;
        FillStrip(*s->strip, *s, q);
        for (uint16_t pi = 0; pi < c->shadowCount; ++pi) {
          Shadow& p = c->firstShadow[pi];
          StripPolygon* polygon = nullptr;
          if (sameGroup) {
            // Both lines' Shadows lie in order along the same two sides: skip those wholly
            // below q, stop at the first wholly above it.
            if (q.lowA >= p.highA && q.lowB >= p.highB) continue;
            if (p.lowA >= q.highA && p.lowB >= q.highB) break;
            if (!PairAllowed(q, p)) continue;
            FillStrip(*c->strip, *c, p);
            polygon = ClipStripByStrip(c->strip, s->strip, strip);
          } else {
            if (!PairAllowed(q, p)) continue;
            FillStrip(*c->strip, *c, p);
            polygon = StripCrossing(c->strip, s->strip, strip);
          }
          if (!polygon) continue;
          Candidate* cand = NewCandidatePair(q, p);
          if (!cand) {
            ReleasePolygon(polygon, arena);
            continue;
          }
          cand->polygon = polygon;
          cand->area = PolygonArea(polygon);
          RefineCandidate(cand, s, c);
          InsertCandidates(cand);
        }
      }
    }
  }
}

}  // namespace nuvix::t9
