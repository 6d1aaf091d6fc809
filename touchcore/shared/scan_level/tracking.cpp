// Association of core types 1 and 2: the gate pairs of every Track, the matching passes, and
// the association stage that updates, confirms, coasts and smooths the Tracks and hands out
// touch identifiers.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "touchcore/int_sqrt.h"
#include "touchcore/shared/scan_level/tracking.h"

namespace nuvix::scan_level {

namespace {

// Room for pairs: the frame's beam data first (its attenuation bytes are no longer needed),
// then the low end of the arena, which the association rewinds to its frame mark. The device
// fits capacity / 20 of its 20-byte pairs in the beam data; ours are larger, so fewer fit
// there and the rest come from the low end, whose room is scaled for our record sizes.
struct PairStore {
  TrackPair* next = nullptr;
  TrackPair* end = nullptr;
  CoreArena* arena = nullptr;

  TrackPair* Take() {
    if (next && next < end) return next++;
    return static_cast<TrackPair*>(arena->CutLow(sizeof(TrackPair)));
  }
};

PairStore BeamDataStore(ScanLevelBase& c) {
  PairStore s;
  s.arena = c.arena;
  if (!c.beamData || c.inputCapacity == 0) return s;
  auto begin = reinterpret_cast<std::uintptr_t>(c.beamData);
  const std::uintptr_t limit = begin + c.inputCapacity;
  begin = (begin + alignof(TrackPair) - 1) & ~std::uintptr_t(alignof(TrackPair) - 1);
  if (begin >= limit) return s;
  const std::size_t count = (limit - begin) / sizeof(TrackPair);
  s.next = reinterpret_cast<TrackPair*>(begin);
  s.end = s.next + count;
  return s;
}

// Candidate kinds: a lone point of group 2 (its y trusted) or of group 1 (its x trusted).
constexpr uint8_t kLoneGroup2 = 0x40, kLoneGroup1 = 0x80;

uint32_t SquaredDistance(int32_t dx, int32_t dy) {
  const uint64_t d = uint64_t(int64_t(dx) * dx) + uint64_t(int64_t(dy) * dy);
  return d > UINT32_MAX ? UINT32_MAX : uint32_t(d);
}

TrackPair* Pairs(const Track& t) { return static_cast<TrackPair*>(t.pairs); }
bool Valid(const Track& t) { return (t.flags & kTrackValidFlag) != 0; }
Track* Holder(const CandidateRegion* c) { return static_cast<Track*>(c->link); }
bool Free(const CandidateRegion* c) { return c->link == nullptr; }

void Take(Track& t, CandidateRegion* c) {
  t.candidate = c;
  c->link = &t;
}

void Lose(Track& t) {
  if (t.candidate) t.candidate->link = nullptr;
  t.candidate = nullptr;
}

// The smaller of twice the nearest distance and the distance of the Track's first pair whose
// candidate is free.
uint64_t Bound(const Track& t) {
  const TrackPair* nearest = Pairs(t);
  uint64_t b = uint64_t(nearest->distance) * 2;
  for (const TrackPair* p = nearest; p; p = p->nextOfTrack) {
    if (Free(p->candidate)) {
      b = std::min<uint64_t>(b, p->distance);
      break;
    }
  }
  return b;
}

void GlobalPass(ScanLevelBase& c, bool anyState, uint32_t m) {
  for (TrackPair* p = static_cast<TrackPair*>(c.pairList); p; p = p->nextGlobal) {
    Track& t = *p->track;
    if (!anyState && t.State() > kTrackReported) continue;
    if (t.candidate || !Free(p->candidate)) continue;
    if (p == Pairs(t) || p->distance < m) Take(t, p->candidate);
  }
}

}  // namespace

int32_t BoxGap(const StripPolygon* a, const StripPolygon* b) {
  if (!a || !b) return INT32_MAX;
  int32_t gx = 0, gy = 0;
  if (a->maxX < b->minX)
    gx = int32_t(b->minX) - a->maxX;
  else if (b->maxX < a->minX)
    gx = int32_t(a->minX) - b->maxX;
  if (a->maxY < b->minY)
    gy = int32_t(b->minY) - a->maxY;
  else if (b->maxY < a->minY)
    gy = int32_t(a->minY) - b->maxY;
  return gx + gy;
}

int32_t TrackHypot(int32_t dx, int32_t dy, const ScanLevelBase& c) {
  if (!c.cosineTable || !c.angleTable) {
    const int64_t d2 = int64_t(dx) * dx + int64_t(dy) * dy;
    return int32_t(IntSqrt(d2 > UINT32_MAX ? UINT32_MAX : uint32_t(d2)));
  }
  return TableHypot(dx, dy, c.cosineTable, c.angleTable);
}

void BuildPairs(ScanLevelBase& c) {
  c.pairList = nullptr;
  PairStore store = BeamDataStore(c);
  const int32_t fullGate = int32_t(c.gateDistance) + c.matchDistance;
  for (Track* t = c.tracks; t; t = t->next) {
    t->candidate = nullptr;
    t->pairs = nullptr;
    if (t->State() >= kTrackEnding) continue;
    const bool aroundPrediction = c.profile->gateAroundPrediction;
    int32_t reach = int32_t(c.matchDistance) + 5 * int32_t(t->stepLength);
    int32_t gate =
        c.pairedPointCount < 3 && !aroundPrediction ? fullGate / 2 + 5 * int32_t(t->stepLength) : fullGate;
    if (c.profile->widerGateBesideLift && t->lifetime < 100 &&
        FindLiftMemory(t->predictedX, t->predictedY, c)) {
      gate *= 2;
      reach = gate;  // a finger put down again beside its lift may land anywhere in the gate
    }
    const bool predictedCentre = aroundPrediction || c.pairedPointCount > 6;
    const int32_t cx = predictedCentre ? t->predictedX : t->report.x;
    const int32_t cy = predictedCentre ? t->predictedY : t->report.y;
    const int32_t rx = predictedCentre && !aroundPrediction ? t->report.x : t->predictedX;
    const int32_t ry = predictedCentre && !aroundPrediction ? t->report.y : t->predictedY;
    for (CandidateRegion* k = c.pointList; k; k = k->next) {
      if (!k->estimate) continue;
      const PointEstimate& e = Position(*k);
      if (std::abs(e.x - cx) > gate || std::abs(e.y - cy) > gate) continue;
      // A Track goes no farther than it moves: another finger's point beyond its reach is not
      // its own, whatever the gate. A lone point of one axis group lies anywhere along the
      // axis its group does not see.
      if ((k->misses & kLoneGroup2) == 0 && std::abs(e.x - cx) > reach) continue;
      if ((k->misses & kLoneGroup1) == 0 && std::abs(e.y - cy) > reach) continue;
      TrackPair* p = store.Take();
      if (!p) break;
      *p = TrackPair{SquaredDistance(e.x - rx, e.y - ry), k, t, nullptr, nullptr};
      TrackPair** link = reinterpret_cast<TrackPair**>(&t->pairs);
      while (*link && (*link)->distance <= p->distance) link = &(*link)->nextOfTrack;
      p->nextOfTrack = *link;
      *link = p;
      TrackPair** g = reinterpret_cast<TrackPair**>(&c.pairList);
      while (*g && (*g)->distance <= p->distance) g = &(*g)->nextGlobal;
      p->nextGlobal = *g;
      *g = p;
    }
  }
}

namespace {

// 2. Valid Tracks left over claim their nearest candidate.
void ClaimNearest(ScanLevelBase& c, uint32_t m) {
  const ScanLevelProfile& rules = *c.profile;
  for (Track* t = c.tracks; t; t = t->next) {
    if (!Valid(*t) || t->State() >= kTrackEnding || t->candidate || !t->pairs) continue;
    TrackPair* nearest = Pairs(*t);
    CandidateRegion* r = nearest->candidate;
    if (Free(r)) {
      Take(*t, r);
      continue;
    }
    Track& holder = *Holder(r);
    bool taken = false;
    if (rules.holderYieldsByThird) {
      // The holder gives way to a free candidate of its own when it lies farther from r
      // than a third of this Track's distance to it.
      const uint64_t b = nearest->distance / 3;
      uint64_t held = UINT64_MAX;
      for (TrackPair* p = Pairs(holder); p; p = p->nextOfTrack)
        if (p->candidate == r) {
          held = p->distance;
          break;
        }
      if (held > b) {
        for (TrackPair* p = Pairs(holder); p; p = p->nextOfTrack) {
          if (!Free(p->candidate)) continue;
          Lose(holder);
          Take(holder, p->candidate);
          Take(*t, r);
          taken = true;
          break;
        }
      }
      if (!taken && b <= m && holder.lifetime < t->lifetime / 2) {
        Lose(holder);
        Take(*t, r);
      }
      continue;
    }
    const uint64_t b = Bound(*t);
    if (Pairs(holder) && Pairs(holder)->candidate == r) {
      for (TrackPair* p = Pairs(holder); p; p = p->nextOfTrack) {
        if (p->distance >= b) break;
        if (Free(p->candidate)) {
          Lose(holder);
          Take(holder, p->candidate);
          Take(*t, r);
          taken = true;
          break;
        }
      }
    }
    if (!taken && b <= m && holder.lifetime < t->lifetime / 2) {
      Lose(holder);
      Take(*t, r);
    }
  }
}

// 4. A candidate with little unique evidence gives way to a clearly better neighbour.
void GiveWayToBetter(ScanLevelBase& c) {
  const int32_t unit = c.header.beamPitch;
  for (Track* t = c.tracks; t; t = t->next) {
    if (!Valid(*t) || t->State() >= kTrackEnding || !t->candidate) continue;
    CandidateRegion* r = t->candidate;
    if (r->uniqueCount >= 2) continue;
    for (TrackPair* p = Pairs(*t); p; p = p->nextOfTrack) {
      CandidateRegion* k = p->candidate;
      if (k == r || !Free(k)) continue;
      if (int(k->uniqueCount) - int(r->uniqueCount) <= 1) continue;
      if (BoxGap(k->polygon, r->polygon) >= 4 * unit) continue;
      Lose(*t);
      Take(*t, k);
      break;
    }
  }
}

// 5. A long-reported Track takes back its nearest candidate when its holder has another.
void ReclaimNearest(ScanLevelBase& c) {
  const ScanLevelProfile& rules = *c.profile;
  for (Track* t = c.tracks; t; t = t->next) {
    if (t->State() != kTrackReported || t->lifetime <= 1000 || t->candidate || !t->pairs) continue;
    CandidateRegion* r = Pairs(*t)->candidate;
    if (Free(r)) continue;
    Track& holder = *Holder(r);
    const uint64_t b = rules.reclaimWithinTwiceNearest ? uint64_t(Pairs(*t)->distance) * 2 : Bound(*t);
    for (TrackPair* p = Pairs(holder); p; p = p->nextOfTrack) {
      if (p->distance >= b || !Free(p->candidate) || p->candidate->uniqueCount <= 1) continue;
      Lose(holder);
      Take(holder, p->candidate);
      Take(*t, r);
      break;
    }
  }
}

// 6. Valid Tracks still without a candidate take the nearest one they may.
void TakeNearestAllowed(ScanLevelBase& c) {
  const ScanLevelProfile& rules = *c.profile;
  for (Track* t = c.tracks; t; t = t->next) {
    if (!Valid(*t) || t->State() >= kTrackEnding || t->candidate) continue;
    int32_t limit = (int32_t(c.gateDistance) + c.matchDistance) / 2;
    if (t->unmatchedFrames) limit /= t->unmatchedFrames;
    const uint64_t limit2 = uint64_t(int64_t(limit) * limit);
    for (TrackPair* p = Pairs(*t); p; p = p->nextOfTrack) {
      CandidateRegion* k = p->candidate;
      if (k->uniqueCount == 0) continue;
      if (Free(k)) {
        Take(*t, k);
        break;
      }
      Track& holder = *Holder(k);
      if (holder.State() < kTrackReported && !Valid(holder) &&
          (rules.stealFromAnyUnconfirmed || holder.quality == 0 || p->distance < limit2)) {
        Lose(holder);
        Take(*t, k);
        break;
      }
    }
  }
}

// 7. A strong free candidate goes to the one lost Track whose outline lies next to it.
void AdoptByOutline(ScanLevelBase& c) {
  const ScanLevelProfile& rules = *c.profile;
  const int32_t near = (int32_t(c.gateDistance) + c.matchDistance) / 2;
  for (CandidateRegion* k = c.pointList; k; k = k->next) {
    if (!Free(k) || k->misses >= 64 || k->weakCount <= 3 || k->uniqueCount <= 3) continue;
    Track* found = nullptr;
    int count = 0;
    for (Track* t = c.tracks; t && count < 2; t = t->next) {
      if (t->candidate || t->lifetime <= 100 || !t->outline || t->State() >= kTrackLosing) continue;
      if (FindLiftMemory(t->predictedX, t->predictedY, c)) continue;
      if (rules.adoptWithinTwiceReach) {
        const PointEstimate& e = Position(*k);
        const int32_t far = 2 * (int32_t(c.matchDistance) + 5 * int32_t(t->stepLength));
        if (std::abs(e.x - t->predictedX) > far || std::abs(e.y - t->predictedY) > far) continue;
      }
      int32_t gap = BoxGap(t->outline, k->polygon);
      if (gap == INT32_MAX) continue;
      if (rules.adoptWithinFullGate || c.pairedPointCount > 3) gap /= 2;
      if (gap < (rules.adoptWithinFullGate ? int32_t(c.gateDistance) + c.matchDistance : near)) {
        found = t;
        ++count;
      }
    }
    if (count == 1) Take(*found, k);
  }
}

// The first trail node a touch reports: the oldest. A new trail of core type 8 starts as two
// nodes at one place; its first is passed over, so that the touch goes down once there rather
// than down and at once a move to the same place.
TrailNode* FirstNodeToReport(Track& t, const ScanLevelBase& c) {
  TrailNode* oldest = t.Trail()->next;
  if (c.profile->trailStartsAsPair && oldest != t.Trail() && oldest->x == oldest->next->x &&
      oldest->y == oldest->next->y)
    return oldest->next;
  return oldest;
}

}  // namespace

void MatchTracks(ScanLevelBase& c) {
  const uint32_t m = uint32_t(c.matchDistance) * uint32_t(c.matchDistance);
  // 1. Nearest pairs first, Tracks that are alive.
  GlobalPass(c, false, m);
  ClaimNearest(c, m);
  // 3. Nearest pairs again, Tracks of any state.
  GlobalPass(c, true, m);
  GiveWayToBetter(c);
  ReclaimNearest(c);
  TakeNearestAllowed(c);
  AdoptByOutline(c);
}

void ScanLevelBase::AssociateTracks() {
  ScanLevelBase& c = *this;
  BuildPairs(c);
  MatchTracks(c);
  arena->RewindLowToMark();
  pairList = nullptr;
  for (Track* t = tracks; t; t = t->next) t->pairs = nullptr;

  for (CandidateRegion* k = pointList; k;) {
    CandidateRegion* next = k->next;  // read first: the candidate list is not changed here
    ApplyCandidate(*k, c);
    k = next;
  }
  // The frame's scratch records (the point list among them) are gone from here on.
  arena->RewindScratch();
  pointList = nullptr;
  candidates[0] = candidates[1] = nullptr;

  for (Track* t = tracks; t; t = t->next) {
    const bool matched = t->candidate != nullptr;
    t->candidate = nullptr;
    uint8_t& state = t->State();
    if (matched) {
      ConfirmTrack(*t, c);
    } else if (state <= kTrackReported) {
      const bool quarterWay = c.profile->coastQuarterWay;
      if (quarterWay) CoastTrack(*t);
      MissTrack(*t, c);
      if (!quarterWay && state <= kTrackReported) {
        const int32_t sx = (int32_t(t->predictedX) - t->report.x) * 2 / 3;
        const int32_t sy = (int32_t(t->predictedY) - t->report.y) * 2 / 3;
        t->report.x = int16_t(t->report.x + sx);
        t->report.y = int16_t(t->report.y + sy);
        t->meanX = int16_t((int32_t(t->meanX) + t->report.x) / 2);
        t->meanY = int16_t((int32_t(t->meanY) + t->report.y) / 2);
        t->predictedX = int16_t(t->predictedX + sx);
        t->predictedY = int16_t(t->predictedY + sy);
      }
    }
    TrailNode* headBefore = t->Trail();
    FilterTrack(*t, c);
    TrailNode* head = t->Trail();
    if (t->TouchId() == 255 || t->buttonPage != 0 || !head) {
      t->report.rearm = nullptr;
    } else if (!headBefore) {
      t->report.rearm = FirstNodeToReport(*t, c);
    } else {
      t->report.rearm = head == headBefore ? headBefore : headBefore->next;
    }
  }

  // Identifiers: the best valid Track first.
  for (;;) {
    Track* best = nullptr;
    for (Track* t = tracks; t; t = t->next) {
      if (t->State() != kTrackValid) continue;
      if (!best || t->quality > best->quality ||
          (t->quality == best->quality && t->report.rawArea > best->report.rawArea)) {
        best = t;
      }
    }
    if (!best) break;
    const uint8_t id = NextTouchId(c);
    if (id == 255) break;
    best->TouchId() = id;
    best->State() = kTrackReported;
    if (best->Trail() && best->buttonPage == 0) best->report.rearm = FirstNodeToReport(*best, c);
  }

  reportFlags = 0xFFFF;
}

}  // namespace nuvix::scan_level
