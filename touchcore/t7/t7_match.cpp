// Track-to-candidate matching of core type 7. Tracks near each other that move alike form
// groups; a group is matched as a whole, preferring the pairs in which all members shift alike.
// Then a large candidate may serve several Tracks and a large Track several candidates.
#include <algorithm>
#include <new>

#include "touchcore/shared/polygon_track/candidate_routines.h"
#include "touchcore/shared/polygon_track/track_box.h"
#include "touchcore/t7/t7_frame.h"

namespace nuvix::t7 {

namespace {

int64_t Sq(int64_t v) { return v * v; }

int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

polygon_track::Box16 BoxOf(const StripPolygon* p, int16_t x, int16_t y) {
  if (p) return polygon_track::Box16{p->minX, p->minY, p->maxX, p->maxY};
  return polygon_track::Box16{x, y, x, y};
}
polygon_track::Box16 TrackBox(const Track& t) { return BoxOf(t.polygon, t.report.x, t.report.y); }
polygon_track::Box16 CandidateBox(const Candidate& c) {
  return BoxOf(c.polygon, c.point ? c.point->x : 0, c.point ? c.point->y : 0);
}

void Shift(const Track& t, const Candidate& c, int32_t* sx, int32_t* sy) {
  polygon_track::BoxShift(TrackBox(t), CandidateBox(c), sx, sy);
}

uint32_t CandidateArea(const Candidate& c) { return c.point ? c.point->area : c.area; }

int32_t OutsideBy(int32_t v, int32_t lo, int32_t hi) { return v < lo ? v - lo : v > hi ? v - hi : 0; }

// The long axis of a Track's box three times as long as it is wide that lies along a palm's
// dark lines (a Track's box three times its area beside it on those lines): 1 tall, 2 wide,
// 0 none. Such a finger's place along the box is known no better than the box.
int LongBoxBesidePalm(const Track& t, const Track* tracks) {
  const StripPolygon* b = t.polygon;
  if (!b) return 0;
  const int32_t w = b->maxX - b->minX, h = b->maxY - b->minY;
  const int axis = h >= 3 * w ? 1 : w >= 3 * h ? 2 : 0;
  if (axis == 0) return 0;
  for (const Track* o = tracks; o; o = o->next) {
    const StripPolygon* q = o->polygon;
    if (o == &t || !q || o->State() >= state::kLifted) continue;
    if (int64_t(q->maxX - q->minX) * (q->maxY - q->minY) < 3 * int64_t(w) * h) continue;
    const bool xMeet = q->minX <= b->maxX && b->minX <= q->maxX,
               yMeet = q->minY <= b->maxY && b->minY <= q->maxY;
    if (axis == 1 ? yMeet && !xMeet : xMeet && !yMeet) return axis;
  }
  return 0;
}

// For such a Track a candidate with a reliable Shadow lies at its distance across and at its
// distance from the box along it.
int64_t LongBoxDistance(const Track& t, int axis, const Candidate& c, int64_t d) {
  if (axis == 0 || c.reliableShadows == 0) return d;
  const StripPolygon* b = t.polygon;
  const int32_t x = c.point->x, y = c.point->y;
  if (axis == 1) return Sq(x - t.predX) + Sq(OutsideBy(y, b->minY, b->maxY));
  return Sq(OutsideBy(x, b->minX, b->maxX)) + Sq(y - t.predY);
}

template <MatchPair* MatchPair::*Next>
void InsertByValue(MatchPair*& head, MatchPair* p) {
  MatchPair** at = &head;
  while (*at && (*at)->value <= p->value) at = &((*at)->*Next);
  p->*Next = *at;
  *at = p;
}

template <MatchPair* MatchPair::*Next>
bool Unlink(MatchPair*& head, MatchPair* p) {
  for (MatchPair** at = &head; *at; at = &((*at)->*Next)) {
    if (*at == p) {
      *at = p->*Next;
      p->*Next = nullptr;
      return true;
    }
  }
  return false;
}

template <MatchPair* MatchPair::*Next>
void Append(MatchPair*& head, MatchPair* p) {
  MatchPair** at = &head;
  while (*at) at = &((*at)->*Next);
  p->*Next = nullptr;
  *at = p;
}

// A pair moves from its candidate's open list to the end of its linked list.
void MoveToAccepted(MatchPair& p) {
  Candidate& c = *p.candidate;
  polygon_track::MoveToAcceptedIn<&MatchPair::nextInCandidate>(c.link->open, c.link->linked, c.links, p);
}

// The pair moves from its Track's open list to the Track's linked list.
void TrackTakes(MatchPair& p) {
  Track& t = *p.track;
  Unlink<&MatchPair::nextInTrack>(t.open, &p);
  Append<&MatchPair::nextInTrack>(t.linked, &p);
  ++t.links;
}

// A linked pair goes back to its candidate's open list.
void CandidateDrops(MatchPair& p) {
  Candidate& c = *p.candidate;
  Unlink<&MatchPair::nextInCandidate>(c.link->linked, &p);
  InsertByValue<&MatchPair::nextInCandidate>(c.link->open, &p);
}

void TrackDrops(MatchPair& p) {
  Track& t = *p.track;
  Unlink<&MatchPair::nextInTrack>(t.linked, &p);
  InsertByValue<&MatchPair::nextInTrack>(t.open, &p);
}

// The mean shift of the group's singly linked Tracks, `skip` left out.
void Reference(const TrackGroup& g, const Track* skip, int32_t* n, int32_t* mx, int32_t* my) {
  int64_t sx = 0, sy = 0;
  int32_t k = 0;
  for (const GroupMember* m = g.head; m; m = m->next) {
    const Track& u = *m->track;
    if (&u == skip || u.links != 1 || !u.linked) continue;
    int32_t x, y;
    Shift(u, *u.linked->candidate, &x, &y);
    sx += x;
    sy += y;
    ++k;
  }
  *n = k;
  *mx = k ? int32_t(sx / k) : 0;
  *my = k ? int32_t(sy / k) : 0;
}

// Core 7's fields and list moves for the shared ReassignInGroups.
struct ReassignOps {
  static uint8_t& matches(Track& t) { return t.links; }
  static uint8_t& matches(Candidate& c) { return c.links; }
  static uint8_t exclusive(const Track& t) { return t.exclusiveShadows; }
  static uint8_t exclusive(const Candidate& c) { return c.exclusiveShadows; }
  static auto age(const Track& t) { return t.lifetime; }
  static MatchPair* open(const Track& t) { return t.open; }
  static MatchPair* matched(const Track& t) { return t.linked; }
  static MatchPair* accepted(const Candidate& c) { return c.link->linked; }
  static void reference(TrackGroup& g, const Track* skip, int32_t* n, int32_t* mx, int32_t* my) {
    Reference(g, skip, n, mx, my);
  }
  static void shift(const Track& t, const Candidate& c, int32_t* sx, int32_t* sy) { Shift(t, c, sx, sy); }
  static polygon_track::Box16 box(const Candidate& c) { return CandidateBox(c); }
  static void accept(MatchPair& p) { MoveToAccepted(p); }
  static void trackTakes(MatchPair& p) { TrackTakes(p); }
  static void trackDrops(MatchPair& p) { TrackDrops(p); }
  static void candidateDrops(MatchPair& p) { CandidateDrops(p); }
};

}  // namespace

MatchPair* CTouchCoreT7::NewMatchPair() {
  if (pairPoolLeft) {
    --pairPoolLeft;
    return pairPool++;
  }
  return static_cast<MatchPair*>(arena->TakeScratch(ArenaKind::Record, sizeof(MatchPair)));
}

void CTouchCoreT7::GroupTrack(Track& t) {
  const int32_t r = std::min<int32_t>(len1000, 0x7FFF);
  const int16_t x0 = Clamp16(t.predX - r), x1 = Clamp16(t.predX + r);
  const int16_t y0 = Clamp16(t.predY - r), y1 = Clamp16(t.predY + r);
  TrackGroup* first = nullptr;
  for (TrackGroup** link = &groups; TrackGroup* g = *link;) {
    const bool overlaps = g->x0 <= x1 && x0 <= g->x1 && g->y0 <= y1 && y0 <= g->y1;
    bool alike = false;
    for (const GroupMember* m = g->head; overlaps && m && !alike; m = m->next)
      alike = Sq(m->track->velX - t.velX) + Sq(m->track->velY - t.velY) < int64_t(gate200Sq);
    if (!alike) {
      link = &g->next;
      continue;
    }
    g->x0 = std::min(g->x0, x0);
    g->x1 = std::max(g->x1, x1);
    g->y0 = std::min(g->y0, y0);
    g->y1 = std::max(g->y1, y1);
    if (!first) {
      void* mem = arena->TakeScratch(ArenaKind::Node, sizeof(GroupMember));
      if (!mem) return;
      g->head = new (mem) GroupMember{&t, g->head};
      if (!g->tail) g->tail = g->head;
      ++g->count;
      first = g;
      link = &g->next;
      continue;
    }
    // A further group that takes T merges into the first.
    first->x0 = std::min(first->x0, g->x0);
    first->x1 = std::max(first->x1, g->x1);
    first->y0 = std::min(first->y0, g->y0);
    first->y1 = std::max(first->y1, g->y1);
    if (g->head) {
      first->tail->next = g->head;
      first->tail = g->tail;
    }
    first->count = uint16_t(first->count + g->count);
    *link = g->next;
    arena->GiveBack(ArenaKind::Record, g);
  }
  if (first) return;
  void* gm = arena->TakeScratch(ArenaKind::Record, sizeof(TrackGroup));
  void* mm = gm ? arena->TakeScratch(ArenaKind::Node, sizeof(GroupMember)) : nullptr;
  if (!mm) {
    if (gm) arena->GiveBack(ArenaKind::Record, gm);
    return;
  }
  auto* member = new (mm) GroupMember{&t, nullptr};
  groups = new (gm) TrackGroup{x0, x1, y0, y1, 1, member, member, groups};
}

void CTouchCoreT7::SortGroup(TrackGroup& g) {
  polygon_track::SortGroupOf(
      g, [](const Track& t) { return t.open; }, [](const MatchPair& p) { return p.value; });
}

void CTouchCoreT7::ResolveGroup(TrackGroup& g) {
  polygon_track::ResolveGroupOf<&MatchPair::nextInTrack, &MatchPair::value>(
      g, gate200Sq, [](const Track& t) { return t.open; }, Shift,
      [&](MatchPair* p) { InsertByValue<&MatchPair::nextChosen>(pairs, p); });
}

void CTouchCoreT7::ReassignInGroups() {
  polygon_track::ReassignInGroupsOf(groups, gate200Sq, header.beamPitch, kTrackValid, ReassignOps{});
}

void CTouchCoreT7::ApplyMatches() {
  // 1. The chosen pairs, by value, are accepted by their candidates.
  for (MatchPair* p = pairs; p;) {
    MatchPair* next = p->nextChosen;
    MoveToAccepted(*p);
    p = next;
  }
  pairs = nullptr;
  // 2. Candidates hand their linked pairs to the Tracks.
  for (Candidate* c = candidates; c; c = c->next) {
    if (!c->link || c->links == 0) continue;
    MatchPair* first = c->link->linked;
    if (c->links == 1) {
      TrackTakes(*first);
      continue;
    }
    c->links = 1;
    TrackTakes(*first);
    const Track& f = *first->track;
    const uint32_t area = CandidateArea(*c);
    const polygon_track::Box16 cb = CandidateBox(*c);
    const bool large = int64_t(area) > mergeArea && f.report.rawArea < area;
    int64_t budget = int64_t(area / 4) * 5 - int64_t(f.report.rawArea);
    polygon_track::Box16 b = TrackBox(f);
    for (MatchPair* p = first->nextInCandidate; p;) {
      MatchPair* next = p->nextInCandidate;
      Track& u = *p->track;
      bool take = false;
      if (large && int64_t(u.report.rawArea) < budget) {
        const polygon_track::Box16 ub = TrackBox(u);
        const int32_t w = std::max(b.maxX, ub.maxX) - std::min(b.minX, ub.minX);
        const int32_t h = std::max(b.maxY, ub.maxY) - std::min(b.minY, ub.minY);
        if (w < cb.maxX - cb.minX + header.beamPitch && h < cb.maxY - cb.minY + header.beamPitch) {
          take = true;
          b = {int16_t(std::min(b.minX, ub.minX)), int16_t(std::min(b.minY, ub.minY)),
               int16_t(std::max(b.maxX, ub.maxX)), int16_t(std::max(b.maxY, ub.maxY))};
        }
      }
      if (take) {
        ++c->links;
        TrackTakes(*p);
        budget -= u.report.rawArea;
      } else {
        u.links = 128;
        CandidateDrops(*p);
      }
      p = next;
    }
    if (c->links > 1)
      for (MatchPair* p = c->link->linked; p; p = p->nextInCandidate)
        p->track->links = uint8_t(128 + c->links);
  }
  // 3. Rejected Tracks and Tracks on shared-only candidates may move within their groups.
  ReassignInGroups();
  // 4. A large Track takes the free candidates its box still covers.
  for (Track* t = tracks; t; t = t->next) {
    if (t->links >= 128 || !t->linked || !t->open || !(t->flags & kTrackValid)) continue;
    const Candidate& m = *t->linked->candidate;
    const uint32_t mArea = CandidateArea(m);
    if (!(int64_t(t->report.rawArea) > mergeArea && t->report.rawArea > mArea)) continue;
    polygon_track::Box16 b = CandidateBox(m);
    const polygon_track::Box16 tb = TrackBox(*t);
    int64_t budget = int64_t(t->report.rawArea / 4) * 5 - int64_t(mArea);
    for (MatchPair* p = t->open; p;) {
      MatchPair* next = p->nextInTrack;
      Candidate& o = *p->candidate;
      if (o.links == 0 && int64_t(CandidateArea(o)) < budget) {
        const polygon_track::Box16 ob = CandidateBox(o);
        const int32_t w = std::max(b.maxX, ob.maxX) - std::min(b.minX, ob.minX);
        const int32_t h = std::max(b.maxY, ob.maxY) - std::min(b.minY, ob.minY);
        if (w < tb.maxX - tb.minX + header.beamPitch && h < tb.maxY - tb.minY + header.beamPitch) {
          MoveToAccepted(*p);
          TrackTakes(*p);
          budget -= CandidateArea(o);
          b = {int16_t(std::min(b.minX, ob.minX)), int16_t(std::min(b.minY, ob.minY)),
               int16_t(std::max(b.maxX, ob.maxX)), int16_t(std::max(b.maxY, ob.maxY))};
        }
      }
      p = next;
    }
    if (t->links > 1)
      for (MatchPair* p = t->linked; p; p = p->nextInTrack) p->candidate->links = uint8_t(128 + t->links);
  }
}

void CTouchCoreT7::MatchTracks() {
  groups = nullptr;
  pairs = nullptr;
  // Pairs come first from the level bytes, which no later stage reads.
  pairPool = nullptr;
  pairPoolLeft = 0;
  if (levels && inputCapacity) {
    const auto at = reinterpret_cast<uintptr_t>(levels);
    const uintptr_t aligned = (at + alignof(MatchPair) - 1) & ~uintptr_t(alignof(MatchPair) - 1);
    const uintptr_t end = at + inputCapacity;
    if (aligned < end) {
      pairPool = reinterpret_cast<MatchPair*>(aligned);
      pairPoolLeft = uint32_t((end - aligned) / sizeof(MatchPair));
    }
  }
  bool exhausted = false;
  for (Track* t = tracks; t; t = t->next) {
    t->links = 0;
    t->linked = t->open = nullptr;
    if (t->State() >= state::kLifted) continue;
    GroupTrack(*t);
    if (exhausted) continue;
    const PendingJump* j = t->pending;
    const int longAxis = LongBoxBesidePalm(*t, tracks);
    int kept = 0;
    for (Candidate* c = candidates; c; c = c->next) {
      if (!c->point || !c->link) continue;
      const int64_t d =
          LongBoxDistance(*t, longAxis, *c, Sq(c->point->x - t->predX) + Sq(c->point->y - t->predY));
      int64_t value = d;
      bool near = d < int64_t(gate800Sq);
      if (!near && j) {
        value = Sq(c->point->x - j->predX) + Sq(c->point->y - j->predY);
        near = value < int64_t(gate800Sq);
      }
      if (!near) continue;
      const int32_t v = int32_t(std::min<int64_t>(value, 0x7FFFFFFF));
      MatchPair* p;
      if (kept == 3) {
        // The largest of three is replaced by a smaller one.
        MatchPair* last = t->open;
        while (last->nextInTrack) last = last->nextInTrack;
        if (v >= last->value) continue;
        Unlink<&MatchPair::nextInTrack>(t->open, last);
        p = last;
      } else {
        p = NewMatchPair();
        if (!p) {
          exhausted = true;  // neither the level bytes nor the scratch have room
          break;
        }
        ++kept;
      }
      *p = MatchPair{v, c, t, nullptr, nullptr, nullptr};
      InsertByValue<&MatchPair::nextInTrack>(t->open, p);
    }
    for (MatchPair* p = t->open; p; p = p->nextInTrack)
      InsertByValue<&MatchPair::nextInCandidate>(p->candidate->link->open, p);
  }
  for (TrackGroup* g = groups; g; g = g->next) {
    SortGroup(*g);
    ResolveGroup(*g);
  }
  ApplyMatches();
}

}  // namespace nuvix::t7
