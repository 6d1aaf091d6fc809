// Tracking of core type 4: the family tracking of the scan-line cores (shared/id_ring/), run on the
// `tracking` object lent this core's fields, with kT4TrackingProfile's switches: a box gate
// and core type 3's state sequence, in which a valid Track waits in 2 for its identifier.
// This file holds what core type 4 does its own way: the matching of an active Track whose
// nearest candidate another holds, and the rescue of unmatched Tracks from regions near
// their boxes.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/shared/scan_level/point_pairs.h"
#include "touchcore/t4/t4_point_centre.h"
#include "touchcore/t4/t4_points.h"

namespace nuvix::t4 {

using id_ring::GatePair;
using id_ring::TouchCandidate;

static_assert(sizeof(Track) == id_ring::kTrackRecordSize, "Tracks and smoothing records share one free list");

namespace {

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

// The tracking of core type 5 with core type 3's state sequence and a box gate (only the
// tracking switches are read).
const id_ring::IdRingProfile kT4TrackingProfile{
    .levelBytes = 2,
    .buildTouchRects = true,
    .validWaitsForIdentifier = true,
    .lonelyCrossingClearOfOthers = true,
    .weakCrossingClearOfOthers = true,
    .boxGate = true,
};

}  // namespace

void CTouchCoreT4::LendTracking() {
  id_ring::IdRingBase& t = tracking;
  const int a = header.beamPitch;
  t.profile = &kT4TrackingProfile;
  t.header.pitchTenthsMm = header.pitchTenthsMm;
  t.header.beamPitch = header.beamPitch;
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
  t.quickConfirm = quickConfirm;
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
  tracking.AgeTracks();
  TakeBackTracking();
  candidateList = nullptr;
}

void CTouchCoreT4::GateCandidates() {
  LendTracking();
  tracking.GateCandidates();
}

// The family's passes by distance (the match distance is 4a) around this core's rule for an
// active Track whose nearest candidate another holds, then the family's leftovers.
void CTouchCoreT4::MatchTracks() {
  const int a = header.beamPitch;
  const uint32_t near = uint32_t(4 * a) * uint32_t(4 * a);
  tracking.MatchPass(true);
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
  tracking.MatchPass(false);
  tracking.MatchLeftoverTracks();
}

namespace {

int CentreDistance(const StripPolygon* p, int x, int y) {
  return std::abs((p->minX + p->maxX) / 2 - x) + std::abs((p->minY + p->maxY) / 2 - y);
}

}  // namespace

void CTouchCoreT4::RescueTracks() {
  void* boxRecord = arena->TakeScratch(ArenaKind::Header, sizeof(SearchBox));
  if (!boxRecord) return;
  auto* box = new (boxRecord) SearchBox{};
  const int a = header.beamPitch;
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
          const int dx = MoveToward(p1->minX, p1->maxX, p2->minX, p2->maxX);
          const int dy = MoveToward(p2->minY, p2->maxY, p1->minY, p1->maxY);
          MovePolygon(r2->polygon, dx, 0);
          MovePolygon(r1->polygon, 0, dy);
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
            MovePolygon(r2->polygon, -dx, 0);
            MovePolygon(r1->polygon, 0, -dy);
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
    c->estimate = reinterpret_cast<scan_level::PointEstimate*>(new (q) TouchPointRecord{
        RegionPointX(*made, header.outerXMin, header.outerXMax),
        RegionPointY(*made, header.outerYMax, header.outerYMin), int16_t(made->maxX - made->minX),
        int16_t(made->maxY - made->minY), PolygonArea(made)});
    c->next = candidateList;
    candidateList = c;
    Assign(c, t);
  }
}

namespace {

// The middle of a range.
int Centre(int lo, int hi) { return (lo + hi) / 2; }

// Where a Track lies in a candidate that covers it and another: its offset from the middle of
// the two Tracks' outlines, scaled from their union to the candidate's box (an axis of no
// extent leaves the candidate's centre). The offset never grows: along an axis where the two
// touches lie side by side, a candidate taller than both (as one line group's crossings are)
// would otherwise push them apart further every frame while the fingers stay.
int SharePoint(int pos, int unionLo, int unionHi, int candLo, int candHi) {
  const int u = unionHi - unionLo;
  const int c = Centre(candLo, candHi);
  return u > 0 ? c + (pos - Centre(unionLo, unionHi)) * std::min(candHi - candLo, u) / u : c;
}

}  // namespace

void CTouchCoreT4::ShareMergedCandidates() {
  // Only a frame with lines of one axis group sees two touches side by side as one on every
  // line; the other group's lines part them.
  if (scanLines1 && scanLines2) return;
  for (Track* t = trackList; t; t = t->next) {
    if (t->matched || t->State() != 3 || !t->region) continue;
    TouchRegion* c = nullptr;
    for (TouchRegion* k = candidateList; k && !c; k = k->next) {
      Track* h = Holder(k);
      const StripPolygon* p = k->polygon;
      const TouchPointRecord* q = PointOfRegion(k);
      if (!h || h == t || h->State() != 3 || !h->region || !p || !q) continue;
      // Half as large again as this Track's touch, and over its prediction: the two touches'
      // Shadows have run together.
      if (uint64_t(q->area) * 2 > uint64_t(t->report.rawArea) * 3 && t->predX >= p->minX &&
          t->predX <= p->maxX && t->predY >= p->minY && t->predY <= p->maxY)
        c = k;
    }
    if (!c) continue;
    Track* h = Holder(c);
    const StripPolygon* tb = t->region;
    const StripPolygon* hb = h->region;
    const StripPolygon* cb = c->polygon;
    const int ux0 = std::min(tb->minX, hb->minX), ux1 = std::max(tb->maxX, hb->maxX);
    const int uy0 = std::min(tb->minY, hb->minY), uy1 = std::max(tb->maxY, hb->maxY);
    StripPolygon* mine = CopyPolygon(tb, arena);
    StripPolygon* theirs = CopyPolygon(hb, arena);
    void* m = arena->TakeScratch(ArenaKind::Record, sizeof(TouchRegion));
    void* q = arena->TakeScratch(ArenaKind::Header, sizeof(TouchPointRecord));
    if (!mine || !theirs || !m || !q) {
      if (mine) FreePolygon(mine, arena);
      if (theirs) FreePolygon(theirs, arena);
      arena->GiveBack(ArenaKind::Record, m);
      arena->GiveBack(ArenaKind::Header, q);
      return;
    }
    // Each Track takes its own outline and size at its share of the candidate.
    auto share = [&](Track& k, StripPolygon* outline, TouchPointRecord& point) {
      const int x = SharePoint(k.report.x, ux0, ux1, cb->minX, cb->maxX);
      const int y = SharePoint(k.report.y, uy0, uy1, cb->minY, cb->maxY);
      MovePolygon(outline, x - k.report.x, y - k.report.y);
      point =
          TouchPointRecord{int16_t(x), int16_t(y), k.report.rawWidth, k.report.rawHeight, k.report.rawArea};
    };
    auto* own = new (m) TouchRegion{};
    own->misses = c->misses;
    own->weakCount = c->weakCount;
    own->uniqueCount = c->uniqueCount;
    own->mark = c->mark;
    own->polygon = mine;
    auto* ownPoint = new (q) TouchPointRecord{};
    share(*t, mine, *ownPoint);
    own->estimate = reinterpret_cast<scan_level::PointEstimate*>(ownPoint);
    share(*h, theirs, *PointOfRegion(c));
    c->polygon = theirs;  // the merged outline goes with the frame's scratch
    own->next = candidateList;
    candidateList = own;
    Assign(own, t);
  }
}

void CTouchCoreT4::AssociateTracks() {
  LendTracking();
  GateCandidates();
  MatchTracks();
  RescueTracks();
  ShareMergedCandidates();
  UpdateEdgeFlag();
  MarkHeldBeams();
  tracking.candidates = candidateList;
  tracking.ApplyMatchedCandidates();
  candidateList = nullptr;
  regionList1 = regionList2 = nullptr;
  scannedCells = nullptr;
  tracking.FollowWaitingTracks();
  if (idRing && maxTouches) tracking.GiveWaitingIdentifiers();
  TakeBackTracking();
  outputFlags = 0xFFFF;
}

}  // namespace nuvix::t4
