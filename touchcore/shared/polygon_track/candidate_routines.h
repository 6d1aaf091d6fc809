#pragma once
// Candidate routines that core types 9 and 7 each run on their own records: each takes the record
// types as template parameters and reads only fields both cores name alike (a candidate's
// Shadow ring of {shadow, next} nodes, a Shadow's flags; a Track list with its identifier
// reached through `idOf`; a Track group of {track, next} members).
#include <cstdint>
#include <new>
#include <type_traits>

#include "touchcore/core_arena.h"
#include "touchcore/geometry/strip_geometry.h"

namespace nuvix::polygon_track {

// Inserts a node for s behind the ring's named node, which then names it (the first node names
// itself); null when the arena is out of room.
template <class ShadowRef, class Shadow>
ShadowRef* InsertRingNode(ShadowRef*& ring, Shadow* s, CoreArena& arena) {
  void* mem = arena.TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
  if (!mem) return nullptr;
  auto* n = new (mem) ShadowRef{s, nullptr};
  if (!ring) {
    n->next = n;
  } else {
    n->next = ring->next;
    ring->next = n;
  }
  ring = n;
  return n;
}

// Shadows both candidates' rings hold, edge Shadows (flags at or above edgeFlag) not counted.
// Every Shadow of c is looked for anywhere in o's ring: two rings need not list their Shadows
// in one order (a piece cut by a line and a merged candidate start theirs at other nodes).
template <class Candidate>
int SharedShadowsOf(const Candidate& c, const Candidate& o, uint8_t edgeFlag) {
  if (!c.ring || !o.ring) return 0;
  int count = 0;
  const auto* n = c.ring;
  do {
    n = n->next;
    if (n->shadow->flags >= edgeFlag) continue;
    const auto* m = o.ring;
    do {
      m = m->next;
      if (m->shadow == n->shadow) {
        ++count;
        break;
      }
    } while (m != o.ring);
  } while (n != c.ring);
  return count;
}

// Up to maxTouches tries: lastId := lastId + 1, or 1 from maxTouches on; true when no Track
// of the list holds it.
template <class Track, class IdOf>
bool NextFreeIdIn(uint8_t& lastId, uint8_t maxTouches, const Track* tracks, IdOf idOf) {
  for (int tries = 0; tries < maxTouches; ++tries) {
    lastId = lastId < maxTouches ? uint8_t(lastId + 1) : uint8_t(1);
    bool held = false;
    for (const Track* t = tracks; t && !held; t = t->next) held = idOf(*t) == lastId;
    if (!held) return true;
  }
  return false;
}

// Orders a group's members by the distance of their Tracks' nearest pair (equal ones keep their
// order), the members without a pair last; the group's head and tail follow. `firstPair` gives
// a Track's nearest pair (null: none), `distOf` a pair's distance.
template <class Group, class FirstPair, class DistOf>
void SortGroupOf(Group& g, FirstPair firstPair, DistOf distOf) {
  if (!g.head || !g.head->next) return;
  using Member = std::remove_pointer_t<decltype(g.head)>;
  Member* sorted = nullptr;
  Member* without = nullptr;
  Member** withoutTail = &without;
  for (Member* m = g.head; m;) {
    Member* next = m->next;
    m->next = nullptr;
    const auto* p = firstPair(*m->track);
    if (!p) {
      *withoutTail = m;
      withoutTail = &m->next;
    } else {
      Member** at = &sorted;
      while (*at && distOf(*firstPair(*(*at)->track)) <= distOf(*p)) at = &(*at)->next;
      m->next = *at;
      *at = m;
    }
    m = next;
  }
  Member** sortedTail = &sorted;
  while (*sortedTail) sortedTail = &(*sortedTail)->next;
  *sortedTail = without;
  g.head = sorted;
  g.tail = sorted;
  while (g.tail->next) g.tail = g.tail->next;
}

// A pair leaves its candidate's open list (linked through Next) for the end of the candidate's
// accepted list, and the candidate counts one more match.
template <auto Next, class Pair, class Count>
void MoveToAcceptedIn(Pair*& open, Pair*& accepted, Count& matches, Pair& p) {
  for (Pair** at = &open; *at; at = &((*at)->*Next)) {
    if (*at == &p) {
      *at = p.*Next;
      break;
    }
  }
  Pair** at = &accepted;
  while (*at) at = &((*at)->*Next);
  p.*Next = nullptr;
  *at = &p;
  ++matches;
}

// A candidate of the Shadows q and p from the arena's records (p's ring node first, then q's),
// each Shadow counting one more use; null when the arena is out of room. `addToRing` and
// `giveBackRing` are the core's ring node routines, `countShadows` sets its own tally of the two.
template <class Candidate, class Shadow, class AddToRing, class GiveBackRing, class CountShadows>
Candidate* NewCandidatePairIn(CoreArena& arena, Shadow& q, Shadow& p, AddToRing addToRing,
                              GiveBackRing giveBackRing, CountShadows countShadows) {
  void* mem = arena.TakeScratch(ArenaKind::Record, sizeof(Candidate));
  if (!mem) return nullptr;
  auto* c = new (mem) Candidate{};
  if (!addToRing(*c, &p, arena) || !addToRing(*c, &q, arena)) {
    giveBackRing(*c, arena);
    arena.GiveBack(ArenaKind::Record, c);
    return nullptr;
  }
  ++q.useCount;
  ++p.useCount;
  countShadows(*c, q, p);
  return c;
}

// One pass of the ghost score over the candidates without a Shadow of their own (member
// Exclusive): 16 when no Track is matched to one (member Matches), and for each Shadow it shares
// 16 for every other holder with one Shadow of its own and 32 for one with three or more; a
// Shadow it alone holds that `counts` accepts becomes one of its own instead. The score goes to
// the flag byte (member Flags), whose low nibble of misses stays only from 240 on (0xF0).
// `forEachShadow(c, f)` walks a candidate's Shadows, `forEachSharer(c, s, f)` the other
// candidates holding s.
template <auto Exclusive, auto Matches, auto Flags, class Candidate, class ForEachShadow, class ForEachSharer,
          class Counts>
void GhostScoreOf(Candidate* candidates, ForEachShadow forEachShadow, ForEachSharer forEachSharer,
                  Counts counts) {
  for (Candidate* c = candidates; c; c = c->next) {
    if (c->*Exclusive != 0) continue;
    int score = c->*Matches == 0 ? 16 : 0;
    forEachShadow(*c, [&](auto& s) {
      if (s.useCount > 1) {
        forEachSharer(*c, s, [&](const Candidate& o) {
          const auto e = o.*Exclusive;
          score += e > 2 ? 32 : e == 1 ? 16 : 0;
        });
      } else if (counts(s)) {
        ++(c->*Exclusive);
      }
    });
    c->*Flags = score < 240 ? uint8_t(score) : uint8_t(0xF0 | (c->*Flags & 0x0F));
  }
}

// Matches a group of Tracks as a whole. A lone member's first open pair is chosen. Otherwise each
// member with open pairs proposes that all move as it does onto its first pair's candidate; every
// other member picks the open pair whose shift differs least from that (squared difference
// below gate, ties to the smaller Value, then the first), and the proposal most members agree
// with, then the one of least mean difference, has its pairs chosen: the proposer's first, then
// the picks in member order. `openOf(track)` gives a Track's open list (linked through
// NextInTrack), `shift(track, candidate, &sx, &sy)` its shift onto a candidate and `choose(pair)`
// adds a pair to the chosen list. Only members for which `mayPropose(track)` holds propose, or
// every member when it holds for none.
template <auto NextInTrack, auto Value, class Group, class OpenOf, class ShiftOf, class Choose,
          class MayPropose>
void ResolveGroupOf(Group& g, uint32_t gate, OpenOf openOf, ShiftOf shift, Choose choose,
                    MayPropose mayPropose) {
  if (!g.head) return;
  if (!g.head->next) {
    if (auto* p = openOf(*g.head->track)) choose(p);
    return;
  }
  auto sq = [](int64_t v) { return v * v; };
  using Track = std::remove_reference_t<decltype(*g.head->track)>;
  auto evaluate = [&](const Track& proposer, bool chosen, int32_t* count, int64_t* difference) {
    auto* first = openOf(proposer);
    int32_t vx, vy;
    shift(proposer, *first->candidate, &vx, &vy);
    int32_t n = 0;
    int64_t sum = 0;
    if (chosen) choose(first);
    for (auto* m = g.head; m; m = m->next) {
      const Track& u = *m->track;
      if (&u == &proposer || !openOf(u)) continue;
      decltype(first) pick = nullptr;
      int64_t best = 0;
      for (auto* k = openOf(u); k; k = k->*NextInTrack) {
        int32_t ox, oy;
        shift(u, *k->candidate, &ox, &oy);
        const int64_t r = sq(oy - vy) + sq(ox - vx);
        if (r >= int64_t(gate)) continue;
        if (!pick || r < best || (r == best && k->*Value < pick->*Value)) {
          pick = k;
          best = r;
        }
      }
      if (!pick) continue;
      ++n;
      sum += best;
      if (chosen) choose(pick);
    }
    *count = n;
    *difference = n > 1 ? sum / n : sum;
  };
  const Track* kept = nullptr;
  int32_t keptCount = 0;
  int64_t keptDifference = 0;
  bool anyMay = false;
  for (auto* m = g.head; m && !anyMay; m = m->next) anyMay = mayPropose(*m->track);
  for (auto* m = g.head; m; m = m->next) {
    if (!openOf(*m->track) || (anyMay && !mayPropose(*m->track))) continue;
    int32_t n;
    int64_t d;
    evaluate(*m->track, false, &n, &d);
    if (!kept || n > keptCount || (n == keptCount && d < keptDifference)) {
      kept = m->track;
      keptCount = n;
      keptDifference = d;
    }
  }
  if (kept) {
    int32_t n;
    int64_t d;
    evaluate(*kept, true, &n, &d);
  }
}

// As above, with every member proposing.
template <auto NextInTrack, auto Value, class Group, class OpenOf, class ShiftOf, class Choose>
void ResolveGroupOf(Group& g, uint32_t gate, OpenOf openOf, ShiftOf shift, Choose choose) {
  ResolveGroupOf<NextInTrack, Value>(g, gate, openOf, shift, choose, [](const auto&) { return true; });
}

// The second look at a group's matches, member by member: a refused Track (match count 128)
// takes its first free candidate when its shift onto it agrees with the group's reference
// shift; a refused valid Track may then take over a candidate held by a Track that is not valid
// or is weaker (no more Shadows of its own and younger); a Track on a candidate without a Shadow
// of its own may switch to a free candidate with one that lies next to it (a group of one) or
// agrees with the reference of the other members. The group's reference shift (the mean shift
// of its singly matched members) is computed at its first use, leaving out the Track a take-over
// would refuse when that use comes first, and kept for the group; the switch compares with a
// fresh one without the switching Track. `Ops` reaches each core's fields and list moves:
// matches/exclusive of a Track or candidate, age, open and matched lists of a Track, accepted
// list of a candidate, reference (the mean shift of a group, one Track left out), shift, box,
// and accept, trackTakes, trackDrops, candidateDrops.
template <class Group, class Ops>
void ReassignInGroupsOf(Group* groups, uint32_t gate, int32_t pitch, uint32_t validFlag, Ops ops) {
  auto sq = [](int64_t v) { return v * v; };
  auto agrees = [&](const auto& t, const auto& c, int32_t n, int32_t mx, int32_t my) {
    if (n == 0) return true;
    int32_t sx, sy;
    ops.shift(t, c, &sx, &sy);
    return sq(sx - mx) + sq(sy - my) <= int64_t(gate);
  };
  auto gap = [](int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    return a1 < b0 ? b0 - a1 : b1 < a0 ? a0 - b1 : 0;
  };
  using Track = std::remove_reference_t<decltype(*groups->head->track)>;
  for (Group* g = groups; g; g = g->next) {
    bool referenceKept = false;
    int32_t keptN = 0, keptX = 0, keptY = 0;
    auto groupReference = [&](const Track* skip, int32_t* n, int32_t* mx, int32_t* my) {
      if (!referenceKept) ops.reference(*g, skip, &keptN, &keptX, &keptY);
      referenceKept = true;
      *n = keptN;
      *mx = keptX;
      *my = keptY;
    };
    for (auto* member = g->head; member; member = member->next) {
      auto& t = *member->track;
      if (ops.matches(t) == 128) {
        auto* p = ops.open(t);
        while (p && ops.matches(*p->candidate) != 0) p = p->nextInTrack;
        if (p) {
          int32_t n, mx, my;
          groupReference(nullptr, &n, &mx, &my);
          if (agrees(t, *p->candidate, n, mx, my)) {
            ops.matches(t) = 0;
            ops.accept(*p);
            ops.trackTakes(*p);
          }
        }
      }
      if (ops.matches(t) == 128 && (t.flags & validFlag)) {
        for (auto* p = ops.open(t); p; p = p->nextInTrack) {
          auto& c = *p->candidate;
          if (ops.matches(c) != 1 || !ops.accepted(c)) continue;
          auto* held = ops.accepted(c);
          auto& o = *held->track;
          if ((o.flags & validFlag) && !(ops.exclusive(o) <= ops.exclusive(t) && ops.age(o) < ops.age(t)))
            continue;
          int32_t n, mx, my;
          groupReference(&o, &n, &mx, &my);
          if (!agrees(t, c, n, mx, my)) continue;
          ops.trackDrops(*held);
          ops.matches(o) = 128;
          ops.candidateDrops(*held);
          ops.matches(c) = 0;
          ops.matches(t) = 0;
          ops.accept(*p);
          ops.trackTakes(*p);
          break;
        }
      }
      if (ops.matches(t) == 1 && ops.matched(t) && ops.exclusive(*ops.matched(t)->candidate) == 0) {
        auto* old = ops.matched(t);
        auto& m = *old->candidate;
        for (auto* p = ops.open(t); p; p = p->nextInTrack) {
          auto& to = *p->candidate;
          if (ops.exclusive(to) == 0 || ops.matches(to) != 0) continue;
          int32_t n, mx, my;
          ops.reference(*g, &t, &n, &mx, &my);
          bool pass;
          if (n == 0) {
            // Alone in its group: only to a candidate next to the one it leaves.
            const auto a = ops.box(to), b = ops.box(m);
            pass = gap(a.minX, a.maxX, b.minX, b.maxX) + gap(a.minY, a.maxY, b.minY, b.maxY) <= pitch;
          } else {
            pass = agrees(t, to, n, mx, my);
          }
          if (!pass) continue;
          ops.trackDrops(*old);
          ops.candidateDrops(*old);
          ops.matches(m) = 128;  // left for good this frame
          ops.matches(t) = 0;
          ops.accept(*p);
          ops.trackTakes(*p);
          break;
        }
      }
    }
  }
}

// Candidates rebuilt from the clips a line cut them into (member Clips: {area, polygon, shadow,
// next}), the copies placed right behind their candidate. A candidate without clips counts one
// more miss. With clips its polygon goes; each clip but the last gets a copy holding the clip's
// Shadow and all of the candidate's (each counting one more use), the last clip's Shadow joins
// the candidate itself; each takes its clip's area and polygon and `ops.tally` counts the clip's
// Shadow. Once the arena has no room for a copy the remaining clips but the last are dropped.
// `ops` also gives miss, copyFields (what a copy takes from its candidate), severalClips (what
// two or more clips reset) and the ring node routines addToRing and giveBackRing.
template <auto Clips, class Candidate, class Ops>
void ExpandClipsOf(Candidate* list, CoreArena& arena, Ops ops) {
  auto copyFor = [&](const Candidate& c, auto* clipShadow) -> Candidate* {
    void* mem = arena.TakeScratch(ArenaKind::Record, sizeof(Candidate));
    if (!mem) return nullptr;
    auto* copy = new (mem) Candidate{};
    ops.copyFields(*copy, c);
    bool ok = ops.addToRing(*copy, clipShadow, arena);
    if (c.ring) {
      for (const auto* n = c.ring->next; ok; n = n->next) {
        ok = ops.addToRing(*copy, n->shadow, arena);
        if (n == c.ring) break;
      }
    }
    if (!ok) {
      ops.giveBackRing(*copy, arena);
      arena.GiveBack(ArenaKind::Record, copy);
      return nullptr;
    }
    if (const auto* r = c.ring) {
      do {
        ++r->shadow->useCount;
        r = r->next;
      } while (r != c.ring);
    }
    return copy;
  };
  for (Candidate* c = list; c;) {
    Candidate* after = c->next;
    if (!(c->*Clips)) {
      ops.miss(*c);
      c = after;
      continue;
    }
    if (c->polygon) ReleasePolygon(c->polygon, &arena);
    c->polygon = nullptr;
    if ((c->*Clips)->next) ops.severalClips(*c);
    Candidate* tail = c;
    auto* k = c->*Clips;
    bool room = true;
    for (; k->next; k = k->next) {
      Candidate* copy = room ? copyFor(*c, k->shadow) : nullptr;
      room = copy != nullptr;
      if (!copy) {
        ReleasePolygon(k->polygon, &arena);
        if (k->shadow->useCount) --k->shadow->useCount;
        continue;
      }
      ops.tally(*copy, *k->shadow);
      copy->area = k->area;
      copy->polygon = k->polygon;
      copy->next = tail->next;
      tail->next = copy;
      tail = copy;
    }
    // The last clip goes to the candidate itself.
    ops.tally(*c, *k->shadow);
    c->area = k->area;
    c->polygon = k->polygon;
    if (!ops.addToRing(*c, k->shadow, arena) && k->shadow->useCount) --k->shadow->useCount;
    c->*Clips = nullptr;
    c = after;
  }
}

}  // namespace nuvix::polygon_track
