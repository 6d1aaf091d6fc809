// Insertion of core type 9's candidates into the frame's list, in the insertion order, with the
// sweep that removes weakly supported ones, and the removal of a candidate.
#include "touchcore/t9/t9_candidate_steps.h"

namespace nuvix::t9 {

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

void CTouchCoreT9::DropCandidates(Candidate* list) {
  while (list) {
    Candidate* next = list->next;
    RemoveCandidate(*list);
    list = next;
  }
}

}  // namespace nuvix::t9
