// Tracking of core type 4. The records and the shared steps (Track update and creation,
// smoothing, trajectories, lift points, track ageing) are those of the scan-line cores, run
// on the `tracking` object lent this core's fields; this file holds what core type 4 does its
// own way: the box gate, the matching of lost Tracks, the rescue of unmatched Tracks from
// regions near their boxes, and the state sequence in which a valid Track waits in 2 for its
// identifier.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/t12/t12_points.h"
#include "touchcore/t4/t4_points.h"

namespace nuvix::t4 {

using t5::GatePair;
using t5::TouchCandidate;

static_assert(sizeof(Track) == t5::kT5TrackRecordSize, "Tracks and smoothing records share one free list");

namespace {

uint8_t Strength(const TouchCandidate* c) { return c->uniqueCount; }
Track* Holder(const TouchCandidate* c) { return static_cast<Track*>(c->link); }
void Assign(TouchCandidate* c, Track* t) {
  c->link = t;
  t->matched = c;
}
uint8_t FirstByte(const ShadowRegion* r, int shift) {
  switch (shift) {
    case 0:
      return r->misses;
    case 8:
      return r->weakShadows;
    case 16:
      return r->ownShadows;
    default:
      return r->pending;
  }
}
CTouchCoreT4* Core(CoreHandle* h) { return h ? static_cast<CTouchCoreT4*>(h->variant) : nullptr; }

}  // namespace

void CTouchCoreT4::LendTracking() {
  t5::T5Base& t = tracking;
  const int a = beamPitch;
  t.pitchTenthsMm = pitchTenthsMm;
  t.beamPitch = beamPitch;
  t.cosineTable = cosineTable;
  t.angleTable = angleTable;
  t.frameInterval = frameInterval;
  t.beamLevels = beamLevels;
  t.inputCapacity = inputLength;
  t.arena = arena;
  t.geometry = strip;
  t.handle = handle;
  t.idRing = idRing;
  t.maxTouches = maxTouches;
  t.idRingRead = idRingRead;
  t.idRingCount = idRingCount;
  t.minArea = minArea;
  t.maxArea = maxArea;
  t.minIdArea = minIdArea;
  t.maxIdArea = maxIdArea;
  t.deadContactTime = deadContactsKillTime;
  t.smoothSteps = smoothSteps;
  t.smoothRadiusStep = int16_t(filterHalf1);
  t.threeHalvesA = int16_t(3 * a / 2);
  t.moveDistance = int16_t(filterNear);
  t.settleDistance = int16_t(filterHalf2);
  t.quarterRadius = int16_t(moveLimit);
  t.stepLimit = int16_t(trailStep);
  t.stillRadius = int16_t(settleRadius);
  t.liftRadius = int16_t(liftRadius);
  t.matchDistance = uint16_t(4 * a);
  t.tracks = trackList;
  t.liftList = liftList;
  t.candidates = candidateList;
}

void CTouchCoreT4::TakeBackTracking() {
  trackList = tracking.tracks;
  liftList = tracking.liftList;
  candidateList = tracking.candidates;
  idRingRead = tracking.idRingRead;
  idRingCount = tracking.idRingCount;
}

uint32_t CTouchCoreT4::AgeTracksEntry(CoreHandle* h) {
  if (CTouchCoreT4* c = Core(h)) c->AgeTracks();
  return 0;
}

uint32_t CTouchCoreT4::TailEntry(CoreHandle* h) {
  if (CTouchCoreT4* c = Core(h)) {
    c->AssociateTracks();
    c->ScanRequest();
  }
  return 0;
}

void CTouchCoreT4::AgeTracks() {
  LendTracking();
  // A valid Track waits in 2 for its identifier and is only trimmed, as one in 3 is: it ages
  // as a 3 and is put back. (The pair field is free between frames; it marks the Track.)
  for (Track* t = tracking.tracks; t; t = t->next)
    if (t->State() == 2) {
      t->State() = 3;
      t->pairs = reinterpret_cast<GatePair*>(t);
    } else {
      t->pairs = nullptr;
    }
  tracking.AgeTracks();
  for (Track* t = tracking.tracks; t; t = t->next) {
    if (t->pairs == reinterpret_cast<GatePair*>(t)) t->State() = 2;
    t->pairs = nullptr;
  }
  TakeBackTracking();
  candidateList = nullptr;
}

void CTouchCoreT4::GateCandidates() {
  GatePair*& pairs = tracking.gatePairs;
  pairs = nullptr;
  uint8_t* room = nullptr;
  uint32_t left = t12::BeamDataRecordRoom(beamLevels, inputLength, sizeof(GatePair), &room);
  auto take = [&]() -> GatePair* {
    if (left) {
      --left;
      auto* g = reinterpret_cast<GatePair*>(room);
      room += sizeof(GatePair);
      return g;
    }
    return static_cast<GatePair*>(arena->CutLow(sizeof(GatePair)));
  };
  const int a = beamPitch;
  for (Track* t = trackList; t; t = t->next) t->matched = nullptr, t->pairs = nullptr;
  for (TouchCandidate* c = candidateList; c; c = c->next) c->link = nullptr;
  for (Track* t = trackList; t; t = t->next) {
    int e = std::min(8 * int(t->speed), 15 * a);
    if (t->frames <= 4) e = (e + ((4 - t->frames) * 15 * a) / 4) / 2;
    const int m = e + 4 * a;
    for (TouchCandidate* c = candidateList; c; c = c->next) {
      const t5::TouchPointRecord* pt = t5::PointOf(c);
      if (!pt) continue;
      const int dx = pt->x - t->predX, dy = pt->y - t->predY;
      if (std::abs(dx) > m || std::abs(dy) > m) continue;
      GatePair* p = take();
      if (!p) break;
      *p = GatePair{uint32_t(dx * dx + dy * dy), c, t, nullptr, nullptr};
      GatePair** link = &t->pairs;
      while (*link && (*link)->distance <= p->distance) link = &(*link)->nextOfTrack;
      p->nextOfTrack = *link;
      *link = p;
      link = &pairs;
      while (*link && (*link)->distance <= p->distance) link = &(*link)->nextOfFrame;
      p->nextOfFrame = *link;
      *link = p;
    }
  }
}

void CTouchCoreT4::MatchTracks() {
  const int a = beamPitch;
  const uint32_t near = uint32_t(4 * a) * uint32_t(4 * a);
  auto pass = [&](bool activeOnly) {
    for (GatePair* p = tracking.gatePairs; p; p = p->nextOfFrame) {
      Track* t = p->track;
      if (t->matched || (activeOnly && t->State() > 3)) continue;
      if (!Holder(p->candidate) && (t->pairs == p || p->distance < near)) Assign(p->candidate, t);
    }
  };
  pass(true);
  for (Track* t = trackList; t; t = t->next) {
    if (t->State() != 3 || t->matched || !t->pairs) continue;
    GatePair* P = t->pairs;
    TouchCandidate* c = P->candidate;
    Track* T = Holder(c);
    if (!T) {
      Assign(c, t);
      continue;
    }
    if (T->pairs && T->pairs->distance > P->distance / 3) {
      for (GatePair* q = T->pairs; q; q = q->nextOfTrack) {
        if (Holder(q->candidate)) continue;
        Assign(q->candidate, T);
        Assign(c, t);
        break;
      }
    }
    if (!t->matched && P->distance / 3 <= near && T->age < t->age / 2 && t->strength > T->strength &&
        T->strength < 3) {
      T->matched = nullptr;
      Assign(c, t);
    }
  }
  pass(false);
  // A weak match of an active Track gives way to a much stronger candidate nearby; an old
  // Track without a match takes a strong free candidate.
  for (Track* t = trackList; t; t = t->next) {
    TouchCandidate* m = t->matched;
    if (t->State() != 3 || !m || Strength(m) > 1) continue;
    const StripPolygon* mb = m->polygon;
    for (GatePair* p = t->pairs; p && mb; p = p->nextOfTrack) {
      TouchCandidate* c = p->candidate;
      if (c == m || Holder(c) || Strength(c) < Strength(m) + 2 || !c->polygon) continue;
      const StripPolygon* cb = c->polygon;
      const int gx = std::max({0, cb->minX - mb->maxX, mb->minX - cb->maxX});
      const int gy = std::max({0, cb->minY - mb->maxY, mb->minY - cb->maxY});
      if (gx + gy >= 4 * a) continue;
      m->link = nullptr;
      Assign(c, t);
      break;
    }
  }
  for (Track* t = trackList; t; t = t->next) {
    if (t->State() != 3 || t->matched || !t->pairs || t->age <= 1000) continue;
    GatePair* p = t->pairs;
    Track* holder = Holder(p->candidate);
    if (!holder) continue;
    for (GatePair* q = holder->pairs; q; q = q->nextOfTrack) {
      TouchCandidate* d = q->candidate;
      if (Holder(d) || q->distance >= 2 * p->distance || Strength(d) <= 1) continue;
      Assign(d, holder);
      Assign(p->candidate, t);
      break;
    }
  }
  for (Track* t = trackList; t; t = t->next) {
    if (t->State() != 3 || t->matched || !t->pairs || t->age <= 1000) continue;
    for (GatePair* p = t->pairs; p; p = p->nextOfTrack) {
      if (Holder(p->candidate) || Strength(p->candidate) < 3) continue;
      Assign(p->candidate, t);
      break;
    }
  }
}

namespace {

int CentreDistance(const StripPolygon* p, int x, int y) {
  return std::abs((p->minX + p->maxX) / 2 - x) + std::abs((p->minY + p->maxY) / 2 - y);
}

void MoveBy(StripPolygon* p, int dx, int dy) {
  if (!p || (dx == 0 && dy == 0)) return;
  p->minX = int16_t(p->minX + dx);
  p->maxX = int16_t(p->maxX + dx);
  p->minY = int16_t(p->minY + dy);
  p->maxY = int16_t(p->maxY + dy);
  if (VertexNode* v = p->ring) do {
      v->x = int16_t(v->x + dx);
      v->y = int16_t(v->y + dy);
      v = v->next;
    } while (v != p->ring);
}

int Toward(int al, int ah, int bl, int bh) {
  if (bh < ah && bl < al) return std::min(al - bl, ah - bh);
  if (bh >= ah && al < bl) return std::max(al - bl, ah - bh);
  return 0;
}

}  // namespace

void CTouchCoreT4::RescueTracks() {
  void* boxRecord = arena->TakeScratch(ArenaKind::Header, sizeof(SearchBox));
  if (!boxRecord) return;
  auto* box = new (boxRecord) SearchBox{};
  const int a = beamPitch;
  for (Track* t = trackList; t; t = t->next) {
    if (t->matched || t->State() > 6) continue;
    const int px = t->predX, py = t->predY;
    const int w = t->report.rawWidth, h = t->report.rawHeight;
    *box =
        SearchBox{int16_t(px - w / 2), int16_t(py - h / 2), int16_t(px - w / 2 + w), int16_t(py - h / 2 + h)};
    ShadowRegion* r1 = RegionNearBoxX(*box);
    ShadowRegion* r2 = RegionNearBoxY(*box);
    if (r1 && (r1->partner || !r1->polygon)) r1 = nullptr;
    if (r2 && (r2->partner || !r2->polygon)) r2 = nullptr;
    StripPolygon* made = nullptr;
    uint32_t word = 0;
    ShadowRegion* alone = nullptr;
    if (!r1 && !r2) continue;
    if (!r1 || !r2) {
      alone = r1 ? r1 : r2;
      if (alone->ownShadows < 3) continue;
    } else {
      if (r1->ownShadows + r2->ownShadows < 3) continue;
      auto strong = [](const ShadowRegion* r) {
        return r->misses < r->weakShadows + r->ownShadows || r->weakShadows + r->ownShadows > 3;
      };
      if (strong(r1) && strong(r2)) {
        const int m = (r1->weakShadows < 3 || r2->weakShadows < 3) ? regionMargin / 2 : regionMargin;
        const StripPolygon *p1 = r1->polygon, *p2 = r2->polygon;
        const bool apart = p1->minX - p2->maxX >= m || p2->minX - p1->maxX >= m || p1->minY - p2->maxY >= m ||
                           p2->minY - p1->maxY >= m;
        if (!apart) {
          const int dx = Toward(p1->minX, p1->maxX, p2->minX, p2->maxX);
          const int dy = Toward(p2->minY, p2->maxY, p1->minY, p1->maxY);
          MoveBy(r2->polygon, dx, 0);
          MoveBy(r1->polygon, 0, dy);
          StripPolygon* x = IntersectPolygons(r2->polygon, r1->polygon, strip);
          const int limit = (r1->ownShadows && r2->ownShadows) ? gateLimit : hitMaxGap;
          if (x && CentreDistance(x, px, py) < limit) {
            made = x;
            auto sum = [&](int shift) {
              return uint32_t(uint8_t(((FirstByte(r1, shift)) + FirstByte(r2, shift)))) << shift;
            };
            word = sum(0) | sum(8) | sum(16) | sum(24);
          } else {
            if (x) FreePolygon(x, arena);
            MoveBy(r2->polygon, -dx, 0);
            MoveBy(r1->polygon, 0, -dy);
          }
        }
      }
      if (!made) {
        const bool first = r1->ownShadows > r2->ownShadows ||
                           (r1->ownShadows == r2->ownShadows &&
                            r1->polygon->maxY - r1->polygon->minY < r2->polygon->maxX - r2->polygon->minX);
        if (first && r1->ownShadows >= 3)
          alone = r1;
        else if (r2->ownShadows >= 3)
          alone = r2;
        else
          continue;
      }
    }
    if (!made) {
      const StripPolygon* p = alone->polygon;
      const int D = CentreDistance(p, px, py);
      if (!(2 * D < regionMargin || 2 * D < t->speed)) continue;
      bool claimed = false;
      for (Track* o = trackList; o && !claimed; o = o->next)
        claimed =
            o != t && !o->matched && o->State() <= 6 && PointBoxDistance(o->predX, o->predY, p) <= 4 * a;
      if (claimed) continue;
      made = CopyPolygon(p, arena);
      if (!made) continue;
      word = uint32_t(alone->misses | (alone == r1 ? 0x80 : 0x40)) | uint32_t(alone->weakShadows) << 8 |
             uint32_t(alone->ownShadows) << 16 | uint32_t(alone->pending) << 24;
    }
    void* m = arena->TakeScratch(ArenaKind::Record, sizeof(TouchRegion));
    void* q = arena->TakeScratch(ArenaKind::Header, sizeof(TouchPointRecord));
    if (!m || !q) {
      arena->GiveBack(ArenaKind::Record, m);
      arena->GiveBack(ArenaKind::Header, q);
      return;
    }
    auto* c = new (m) TouchRegion{};
    c->misses = uint8_t(word);
    c->weakCount = uint8_t(word >> 8);
    c->uniqueCount = uint8_t(word >> 16);
    c->mark = uint8_t(word >> 24);
    c->polygon = made;
    c->estimate = reinterpret_cast<t12::PointEstimate*>(new (q) TouchPointRecord{
        int16_t((made->minX + made->maxX) / 2), int16_t((made->minY + made->maxY) / 2),
        int16_t(made->maxX - made->minX), int16_t(made->maxY - made->minY), PolygonArea(made)});
    c->next = candidateList;
    candidateList = c;
    Assign(c, t);
  }
}

void CTouchCoreT4::ConfirmTrack(Track* t) {
  const uint32_t area = t->report.rawArea;
  const bool inWindow = area >= minArea && area <= maxArea;
  const bool stillOver = deadContactsKillTime != 0 && t->stillTime >= deadContactsKillTime;
  if (t->State() == 0 && (quickConfirm || (t->frames > 1 && (t->age > 20 || t->frames > 2)))) t->State() = 1;
  if (!(t->flags & 1)) {
    if (!stillOver && inWindow && t->strength != 0) {
      const uint8_t kind = t->kind;
      if (!quickConfirm) {
        if (t->strength >= 5 && kind < 0x40)
          t->flags |= 1;
        else if (kind == 0 && (t->strength > 2 || (t->frames > 3 && t->age > 20)))
          t->flags = 1;
        else if (kind != 0 && t->frames > 3 && t->strength > 2 && (kind < 0x40 || t->age > 60))
          t->flags |= 1;
      } else if (kind == 0 || (kind < 0x40 && t->age > 20 && t->frames > 2) ||
                 (kind >= 0x40 && t->age > 60 && t->frames > 5)) {
        t->flags |= 1;
      }
    }
  } else if (stillOver || (t->State() != 0 && !inWindow)) {
    t->flags &= uint16_t(~1u);
  }
  if (t->State() == 1 && (t->flags & 1))
    t->State() = 2;
  else if ((t->State() == 2 || t->State() == 3) && !(t->flags & 1))
    t->State() = 4;
}

void CTouchCoreT4::AssociateTracks() {
  LendTracking();
  GateCandidates();
  MatchTracks();
  RescueTracks();
  UpdateEdgeFlag();
  MarkHeldBeams();
  arena->RewindLowToMark();
  tracking.candidates = candidateList;
  for (TouchCandidate* c = candidateList; c; c = c->next) tracking.ApplyCandidate(c);
  trackList = tracking.tracks;
  arena->RewindScratch();
  candidateList = tracking.candidates = nullptr;
  tracking.gatePairs = nullptr;
  regionList1 = regionList2 = nullptr;
  scannedCells = nullptr;

  for (Track* t = trackList; t; t = t->next) {
    const uint8_t s = t->State();
    if (t->matched) {
      ConfirmTrack(t);
    } else if (s <= 3) {
      const int dx = t->predX - t->midX, dy = t->predY - t->midY;
      t->midX = int16_t(t->midX + dx / 4);
      t->midY = int16_t(t->midY + dy / 4);
      t->report.x = t->midX;
      t->report.y = t->midY;
      t->predX = int16_t(t->midX + dx);
      t->predY = int16_t(t->midY + dy);
      if (s == 0) {
        t->State() = (t->flags & 1) ? 2 : 255;
      } else {
        if (t->missed >= (t->age < 100 ? 1 : 3)) t->State() = 7;
        if (t->missed < 255) ++t->missed;
      }
    }
    t->matched = nullptr;
    TrailNode* before = t->Trail();
    tracking.SmoothTrack(t);
    TrailNode* after = t->Trail();
    if (t->TouchId() == 255)
      t->report.rearm = nullptr;
    else if (after == before)
      t->report.rearm = before;
    else if (!before)
      t->report.rearm = after->next->next;
    else
      t->report.rearm = before->next;
  }
  trackList = tracking.tracks;

  while (idRingCount && idRing && maxTouches) {
    Track* best = nullptr;
    for (Track* t = trackList; t; t = t->next) {
      if (t->State() != 2) continue;
      if (!best || t->strength > best->strength ||
          (t->strength == best->strength && t->report.rawArea > best->report.rawArea))
        best = t;
    }
    if (!best) break;
    best->State() = 3;
    best->TouchId() = idRing[idRingRead];
    best->report.reportFlags = 0;
    idRingRead = uint8_t((idRingRead + 1) % maxTouches);
    --idRingCount;
    best->report.rearm = best->Trail() ? best->Trail()->next : nullptr;
  }
  outputFlags = 0xFFFF;
  tracking.idRingRead = idRingRead;
  tracking.idRingCount = idRingCount;
}

}  // namespace nuvix::t4
