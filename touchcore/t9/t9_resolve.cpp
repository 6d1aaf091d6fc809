// Region resolution of core type 9: which candidate each Track takes. Tracks near each other
// that move alike form groups; within a group the displacement most members agree on wins;
// candidates are then handed out nearest first, with rules for candidates claimed by several
// Tracks, for refused Tracks and for big Tracks covering several small candidates.
#include <algorithm>
#include <limits>
#include <new>

#include "touchcore/shared/polygon_track/candidate_routines.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

namespace {

int16_t Clamp16(int64_t v) {
  return int16_t(
      std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

uint32_t Clamp32(int64_t v) { return uint32_t(std::min<int64_t>(v, 0xFFFFFFFFll)); }

int64_t Sq(int64_t v) { return v * v; }

uint32_t DistSq(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return Clamp32(Sq(x0 - x1) + Sq(y0 - y1)); }

Box16 CandidateBox(const Candidate& c) {
  if (c.polygon) return PolygonBox(c.polygon);
  return Box16{c.point->x, c.point->y, c.point->x, c.point->y};
}

// Inserts p into a list ordered by d ascending, behind equal ones.
template <Pair* Pair::*Next>
void InsertByDistance(Pair*& head, Pair* p) {
  Pair** at = &head;
  while (*at && (*at)->d <= p->d) at = &((*at)->*Next);
  p->*Next = *at;
  *at = p;
}

template <Pair* Pair::*Next>
bool Unlink(Pair*& head, Pair* p) {
  for (Pair** at = &head; *at; at = &((*at)->*Next)) {
    if (*at == p) {
      *at = p->*Next;
      p->*Next = nullptr;
      return true;
    }
  }
  return false;
}

template <Pair* Pair::*Next>
void PushFront(Pair*& head, Pair* p) {
  p->*Next = head;
  head = p;
}

// The pair leaves the Track's pending list for the head of its matched list.
void TrackTakes(Pair& p) {
  Track& t = *p.track;
  Unlink<&Pair::nextInTrack>(t.pending, &p);
  PushFront<&Pair::nextInTrack>(t.matched, &p);
  ++t.matchCount;
}

// The pair goes back from the candidate's accepted list to the front of its pending list.
void CandidateDrops(Pair& p) {
  Candidate& c = *p.candidate;
  Unlink<&Pair::nextInCandidate>(c.pairs->accepted, &p);
  PushFront<&Pair::nextInCandidate>(c.pairs->pending, &p);
}

// The matched pair goes back to the front of the Track's pending list.
void TrackDrops(Pair& p) {
  Track& t = *p.track;
  Unlink<&Pair::nextInTrack>(t.matched, &p);
  PushFront<&Pair::nextInTrack>(t.pending, &p);
}

void Shift(const Track& t, const Candidate& c, int32_t* sx, int32_t* sy) {
  BoxShift(TrackBox(t), CandidateBox(c), sx, sy);
}

// The group's mean displacement over members with one matched candidate, leaving `skip` out.
void Reference(const TrackGroup& g, const Track* skip, int32_t* count, int32_t* mx, int32_t* my) {
  int64_t sumX = 0, sumY = 0;
  int32_t n = 0;
  for (const GroupMember* m = g.head; m; m = m->next) {
    const Track& u = *m->track;
    if (&u == skip || u.matchCount != 1 || !u.matched) continue;
    int32_t sx, sy;
    Shift(u, *u.matched->candidate, &sx, &sy);
    sumX += sx;
    sumY += sy;
    ++n;
  }
  *count = n;
  *mx = n ? int32_t(sumX / n) : 0;
  *my = n ? int32_t(sumY / n) : 0;
}

// Core 9's fields and list moves for the shared ReassignInGroups.
struct ReassignOps {
  static uint8_t& matches(Track& t) { return t.matchCount; }
  static uint8_t& matches(Candidate& c) { return c.matchCount; }
  static uint8_t exclusive(const Track& t) { return t.exclusiveCount; }
  static uint8_t exclusive(const Candidate& c) { return c.exclusiveCount; }
  static auto age(const Track& t) { return t.age; }
  static Pair* open(const Track& t) { return t.pending; }
  static Pair* matched(const Track& t) { return t.matched; }
  static Pair* accepted(const Candidate& c) { return c.pairs->accepted; }
  static void reference(TrackGroup& g, const Track* skip, int32_t* n, int32_t* mx, int32_t* my) {
    Reference(g, skip, n, mx, my);
  }
  static void shift(const Track& t, const Candidate& c, int32_t* sx, int32_t* sy) { Shift(t, c, sx, sy); }
  static Box16 box(const Candidate& c) { return CandidateBox(c); }
  static void accept(Pair& p) {
    MoveToAcceptedIn<&Pair::nextInCandidate>(p.candidate->pairs->pending, p.candidate->pairs->accepted,
                                             p.candidate->matchCount, p);
  }
  static void trackTakes(Pair& p) { TrackTakes(p); }
  static void trackDrops(Pair& p) { TrackDrops(p); }
  static void candidateDrops(Pair& p) { CandidateDrops(p); }
};

}  // namespace

Box16 TrackBox(const Track& t) {
  if (t.polygon) return PolygonBox(t.polygon);
  return Box16{t.posX, t.posY, t.posX, t.posY};
}

void CTouchCoreT9::MoveToAccepted(Pair& p, Candidate& c) {
  MoveToAcceptedIn<&Pair::nextInCandidate>(c.pairs->pending, c.pairs->accepted, c.matchCount, p);
}

Pair* CTouchCoreT9::NewPair(uint32_t d, Track& t, Candidate& c) {
  if (!c.pairs) return nullptr;
  void* mem = arena->TakeScratch(ArenaKind::Record, sizeof(Pair));
  if (!mem) return nullptr;
  auto* p = new (mem) Pair{d, &c, &t, nullptr, nullptr, nullptr};
  InsertByDistance<&Pair::nextInCandidate>(c.pairs->pending, p);
  InsertByDistance<&Pair::nextInTrack>(t.pending, p);
  return p;
}

void CTouchCoreT9::GroupTrack(Track& t) {
  const int32_t r = int32_t(std::min<uint32_t>(len1000, 0x7FFF));
  const int16_t minX = Clamp16(int32_t(t.predX) - r), maxX = Clamp16(int32_t(t.predX) + r);
  const int16_t minY = Clamp16(int32_t(t.predY) - r), maxY = Clamp16(int32_t(t.predY) + r);
  TrackGroup* first = nullptr;
  for (TrackGroup** link = &groups; TrackGroup* g = *link;) {
    const bool overlaps = g->minX <= maxX && minX <= g->maxX && g->minY <= maxY && minY <= g->maxY;
    bool alike = false;
    for (const GroupMember* m = g->head; m && overlaps && !alike; m = m->next)
      alike = Sq(m->track->velX - t.velX) + Sq(m->track->velY - t.velY) < int64_t(gate200Sq);
    if (!alike) {
      link = &g->next;
      continue;
    }
    g->minX = std::min(g->minX, minX);
    g->maxX = std::max(g->maxX, maxX);
    g->minY = std::min(g->minY, minY);
    g->maxY = std::max(g->maxY, maxY);
    if (!first) {
      void* mem = arena->TakeScratch(ArenaKind::Node, sizeof(GroupMember));
      if (!mem) break;  // T gets a group of its own
      g->head = new (mem) GroupMember{&t, g->head};
      if (!g->tail) g->tail = g->head;
      first = g;
      link = &g->next;
      continue;
    }
    // A further group within reach merges into the first: its members go in front.
    first->minX = std::min(first->minX, g->minX);
    first->maxX = std::max(first->maxX, g->maxX);
    first->minY = std::min(first->minY, g->minY);
    first->maxY = std::max(first->maxY, g->maxY);
    if (g->head) {
      g->tail->next = first->head;
      first->head = g->head;
    }
    *link = g->next;
    arena->GiveBack(ArenaKind::Record, g);
  }
  if (first) return;
  void* gm = arena->TakeScratch(ArenaKind::Record, sizeof(TrackGroup));
  if (!gm) return;
  void* mm = arena->TakeScratch(ArenaKind::Node, sizeof(GroupMember));
  if (!mm) {
    arena->GiveBack(ArenaKind::Record, gm);
    return;
  }
  auto* member = new (mm) GroupMember{&t, nullptr};
  groups = new (gm) TrackGroup{minX, maxX, minY, maxY, member, member, groups};
}

void CTouchCoreT9::LinkTrackCandidates(Track& t) {
  const JumpHypothesis* h = t.hypothesis;
  for (Candidate* c = candidates; c; c = c->next) {
    if (!c->point) continue;
    const uint32_t d = DistSq(c->point->x, c->point->y, t.predX, t.predY);
    if (d < gate800Sq || (h && DistSq(c->point->x, c->point->y, h->predX, h->predY) < gate800Sq))
      NewPair(d, t, *c);
  }
}

void CTouchCoreT9::SortGroup(TrackGroup& g) {
  SortGroupOf(
      g, [](const Track& t) { return t.pending; }, [](const Pair& p) { return p.d; });
}

namespace {

// Whether t is the Track nearest the candidate of its first open pair.
bool ClaimsFirst(const Track& t) {
  const Pair* first = t.pending;
  return first && first->candidate->pairs && first->candidate->pairs->pending &&
         first->candidate->pairs->pending->track == &t;
}

}  // namespace

// Matches a group as a whole. Only members that are their first candidate's nearest Track
// propose (every member when none is): a member whose own touch lifted, or that sits beside a
// bigger one, can propose a shift onto another touch's candidate that agrees exactly with a
// shift clamped to 0 by a box holding the other (a palm's), handing the group's touches each
// other's candidates.
void CTouchCoreT9::ResolveGroup(TrackGroup& g) {
  ResolveGroupOf<&Pair::nextInTrack, &Pair::d>(
      g, gate200Sq, [](const Track& t) { return t.pending; }, Shift,
      [&](Pair* p) { InsertByDistance<&Pair::nextInQueue>(pairs, p); }, ClaimsFirst);
}

void CTouchCoreT9::AssignCandidates() {
  for (Pair* p = pairs; p; p = p->nextInQueue) MoveToAccepted(*p, *p->candidate);

  for (Candidate* c = candidates; c; c = c->next) {
    if (!c->pairs || c->matchCount == 0) continue;
    Pair* first = c->pairs->accepted;
    if (c->matchCount == 1) {
      TrackTakes(*first);
      continue;
    }
    c->matchCount = 1;
    TrackTakes(*first);
    Track& f = *first->track;
    const uint32_t area = c->point ? c->point->area : c->area;
    const Box16 cb = CandidateBox(*c);
    const bool big = area > mergeArea && area > f.area;
    int64_t budget = int64_t(area >> 2) * 5 - int64_t(f.area);
    const Box16 fb = TrackBox(f);
    for (Pair* p = first->nextInCandidate; p;) {
      Pair* next = p->nextInCandidate;
      Track& u = *p->track;
      bool shares = false;
      if (big && int64_t(u.area) < budget) {
        const Box16 ub = TrackBox(u);
        const int32_t w = std::max(fb.maxX, ub.maxX) - std::min(fb.minX, ub.minX);
        const int32_t h = std::max(fb.maxY, ub.maxY) - std::min(fb.minY, ub.minY);
        shares = w < cb.maxX - cb.minX + header.beamPitch && h < cb.maxY - cb.minY + header.beamPitch;
      }
      if (shares) {
        ++c->matchCount;
        TrackTakes(*p);
        budget -= u.area;
      } else {
        u.matchCount = 128;
        CandidateDrops(*p);
      }
      p = next;
    }
    if (c->matchCount > 1)
      for (Pair* p = c->pairs->accepted; p; p = p->nextInCandidate)
        p->track->matchCount = uint8_t(c->matchCount | 128);
  }

  ReassignInGroups();

  // Covering: a big Track takes the free small candidates its box still covers once moved.
  for (Track* t = tracks; t; t = t->next) {
    if (t->matchCount >= 128 || !t->matched || !t->pending) continue;
    const Candidate& m = *t->matched->candidate;
    const uint32_t mArea = m.point ? m.point->area : m.area;
    if (!(t->area > mergeArea && t->area > mArea)) continue;
    int32_t sx, sy;
    Shift(*t, m, &sx, &sy);
    Box16 tb = TrackBox(*t);
    const int32_t x0 = tb.minX + sx, x1 = tb.maxX + sx, y0 = tb.minY + sy, y1 = tb.maxY + sy;
    for (Pair* p = t->pending; p;) {
      Pair* next = p->nextInTrack;
      Candidate& o = *p->candidate;
      const Box16 ob = CandidateBox(o);
      if (o.matchCount == 0 && ob.minX < x1 && x0 < ob.maxX && ob.minY < y1 && y0 < ob.maxY) {
        MoveToAccepted(*p, o);
        TrackTakes(*p);
      }
      p = next;
    }
    if (t->matchCount > 1)
      for (Pair* p = t->matched; p; p = p->nextInTrack)
        p->candidate->matchCount = uint8_t(t->matchCount | 128);
  }
}

void CTouchCoreT9::ReassignInGroups() {
  ReassignInGroupsOf(groups, gate200Sq, header.beamPitch, kTrackValid, ReassignOps{});
}

void CTouchCoreT9::ResolveRegions() {
  groups = nullptr;
  pairs = nullptr;
  for (Track* t = tracks; t; t = t->next) {
    t->matchCount = 0;
    t->matched = t->pending = nullptr;
    if (t->state >= state::kLifted) continue;
    GroupTrack(*t);
    LinkTrackCandidates(*t);
  }
  for (TrackGroup* g = groups; g; g = g->next) {
    SortGroup(*g);
    ResolveGroup(*g);
  }
  AssignCandidates();

  for (Track* t = tracks; t; t = t->next) {
    for (Pair* p = t->pending; p;) {
      Pair* next = p->nextInTrack;
      arena->GiveBack(ArenaKind::Record, p);
      p = next;
    }
    t->pending = nullptr;
  }
  for (Candidate* c = candidates; c; c = c->next) {
    if (!c->pairs) continue;
    c->accepted = c->pairs->accepted;
    arena->GiveBack(ArenaKind::Node, c->pairs);
    c->pairs = nullptr;
  }
}

}  // namespace nuvix::t9
