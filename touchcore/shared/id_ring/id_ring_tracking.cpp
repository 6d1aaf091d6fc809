// Tracking of the family, the stage tail: gating, matching, Track update and creation,
// confirmation (core type 5's, or core type 3's waiting sequence), coasting, smoothing into each
// Track's trajectory, and the touch identifiers.
#include <algorithm>
#include <new>

#include "touchcore/int_sqrt.h"
#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/shared/scan_level/point_pairs.h"
#include "touchcore/shared/scan_level/scan_level_base.h"

namespace nuvix::id_ring {

namespace {

constexpr uint16_t kMaxAge = 0x7FFF;

uint8_t Strength(const TouchCandidate* c) { return c->uniqueCount; }
uint8_t Kind(const TouchCandidate* c) { return c->misses; }

void Assign(TouchCandidate* c, Track* t) {
  c->link = t;
  t->matched = c;
}

// How far v lies outside [lo, hi] (0 within).
int OutsideBy(int v, int lo, int hi) { return v < lo ? v - lo : v > hi ? v - hi : 0; }

// A Track with a long box did not know its place along the box: a point inside it there is
// no motion, and the Track neither speeds up nor predicts a step along it.
void HoldAlongLongBox(Track* t, int X, int Y) {
  const StripPolygon* b = t->region;
  if (!b) return;
  const int w = b->maxX - b->minX, h = b->maxY - b->minY;
  if (h >= 3 * w && Y >= b->minY && Y <= b->maxY) t->midY = int16_t(Y);
  if (w >= 3 * h && X >= b->minX && X <= b->maxX) t->midX = int16_t(X);
}

// Whether the polygon's box holds the point.
bool HoldsPoint(const StripPolygon* b, int x, int y) {
  return b && x >= b->minX && x <= b->maxX && y >= b->minY && y <= b->maxY;
}

}  // namespace

int32_t IdRingBase::Hypot(int32_t dx, int32_t dy) const {
  return int32_t(TableHypot(dx, dy, cosineTable, angleTable));
}

void IdRingBase::GateCandidates() {
  gatePairs = nullptr;
  uint8_t* room = nullptr;
  uint32_t left = scan_level::BeamDataRecordRoom(beamLevels, inputCapacity, sizeof(GatePair), &room);
  auto take = [&]() -> GatePair* {
    if (left) {
      --left;
      auto* g = reinterpret_cast<GatePair*>(room);
      room += sizeof(GatePair);
      return g;
    }
    return static_cast<GatePair*>(arena->CutLow(sizeof(GatePair)));
  };
  const int a = header.beamPitch;
  for (Track* t = tracks; t; t = t->next) {
    t->matched = nullptr;
    t->pairs = nullptr;
  }
  for (TouchCandidate* c = candidates; c; c = c->next) c->link = nullptr;
  for (Track* t = tracks; t; t = t->next) {
    // Diamond gate: the speed's reach (up to 10a) plus 3a, wider while the Track is young.
    // Box gate: up to 15a plus 4a on each axis, the young reach blended in up to frame 4.
    int gate;
    if (profile->boxGate) {
      int e = std::min(8 * int(t->speed), 15 * a);
      if (t->frames <= 4) e = (e + ((4 - t->frames) * 15 * a) / 4) / 2;
      gate = e + 4 * a;
    } else {
      const int g = std::min(8 * int(t->speed), 10 * a);
      gate = t->frames > 3 ? g + 3 * a : 3 * a + (((4 - t->frames) * 10 * a) / 4 + g) / 2;
    }
    const StripPolygon* box = profile->gateAlongLongBox ? t->region : nullptr;
    const int w = box ? box->maxX - box->minX : 0, h = box ? box->maxY - box->minY : 0;
    const bool tall = box && h >= 3 * w, wide = box && w >= 3 * h;
    for (TouchCandidate* c = candidates; c; c = c->next) {
      const TouchPointRecord* pt = PointOf(c);
      if (!pt) continue;
      const int dx = pt->x - t->predX, dy = pt->y - t->predY;
      const int gx = wide ? OutsideBy(pt->x, box->minX, box->maxX) : dx;
      const int gy = tall ? OutsideBy(pt->y, box->minY, box->maxY) : dy;
      if (profile->boxGate ? std::abs(gx) > gate || std::abs(gy) > gate : std::abs(gx) + std::abs(gy) >= gate)
        continue;
      GatePair* pair = take();
      if (!pair) break;
      const bool along = profile->matchAlongLongBox && Strength(c) > 0;
      const int mx = along ? gx : dx, my = along ? gy : dy;
      *pair = GatePair{uint32_t(mx * mx + my * my), c, t, nullptr, nullptr};
      GatePair** link = &t->pairs;
      while (*link && (*link)->distance <= pair->distance) link = &(*link)->nextOfTrack;
      pair->nextOfTrack = *link;
      *link = pair;
      link = &gatePairs;
      while (*link && (*link)->distance <= pair->distance) link = &(*link)->nextOfFrame;
      pair->nextOfFrame = *link;
      *link = pair;
    }
  }
}

void IdRingBase::MatchPass(bool activeOnly) {
  const uint32_t near = uint32_t(matchDistance) * matchDistance;
  for (GatePair* p = gatePairs; p; p = p->nextOfFrame) {
    Track* t = p->track;
    if (t->matched || (activeOnly && t->State() > 3)) continue;
    if (!MatchedTrackOf(p->candidate) && (t->pairs == p || p->distance < near)) Assign(p->candidate, t);
  }
}

void IdRingBase::MatchTracks() {
  MatchPass(true);
  // Matched inside a long box a young Track is at distance 0 of its candidate: a pitch is as
  // near as such a match tells. And a reported Track takes back a candidate that holds its
  // prediction from a Track not yet reported (its finger's crossing merged with the palm's
  // rows crossed with its column, where the waiting ghost sat).
  const uint32_t a = header.beamPitch, nearFloor = profile->matchAlongLongBox ? a * a : 0;
  for (Track* t = tracks; t; t = t->next) {
    if (t->State() != 3 || t->matched || !t->pairs) continue;
    GatePair* p = t->pairs;
    TouchCandidate* c = p->candidate;
    Track* holder = MatchedTrackOf(c);
    if (!holder) {
      Assign(c, t);
    } else if ((holder->pairs && p->distance <= 16 * std::max(holder->pairs->distance, nearFloor) &&
                holder->age < t->age / 2) ||
               (profile->matchAlongLongBox && holder->State() < 3 &&
                HoldsPoint(c->polygon, t->predX, t->predY))) {
      holder->matched = nullptr;
      Assign(c, t);
    }
  }
  MatchPass(false);
  MatchLeftoverTracks();
}

void IdRingBase::MatchLeftoverTracks() {
  const int a = header.beamPitch;
  // A weak match of an active Track gives way to a much stronger candidate nearby.
  for (Track* t = tracks; t; t = t->next) {
    TouchCandidate* m = t->matched;
    if (t->State() != 3 || !m || Strength(m) > 1) continue;
    const StripPolygon* mb = m->polygon;
    for (GatePair* p = t->pairs; p && mb; p = p->nextOfTrack) {
      TouchCandidate* c = p->candidate;
      if (c == m || MatchedTrackOf(c) || Strength(c) < Strength(m) + 2 || !c->polygon) continue;
      const StripPolygon* cb = c->polygon;
      const int gx = std::max({0, cb->minX - mb->maxX, mb->minX - cb->maxX});
      const int gy = std::max({0, cb->minY - mb->maxY, mb->minY - cb->maxY});
      if (gx + gy >= 4 * a) continue;
      m->link = nullptr;
      Assign(c, t);
      break;
    }
  }
  // An old Track without a match takes its nearest candidate when the holder has another,
  // else a strong free one.
  for (Track* t = tracks; t; t = t->next) {
    if (t->State() != 3 || t->matched || !t->pairs || t->age <= 1000) continue;
    GatePair* p = t->pairs;
    TouchCandidate* c = p->candidate;
    Track* holder = MatchedTrackOf(c);
    if (!holder) continue;
    for (GatePair* q = holder->pairs; q; q = q->nextOfTrack) {
      TouchCandidate* d = q->candidate;
      if (MatchedTrackOf(d) || q->distance >= 2 * p->distance || Strength(d) <= 1) continue;
      Assign(d, holder);
      Assign(c, t);
      break;
    }
  }
  for (Track* t = tracks; t; t = t->next) {
    if (t->State() != 3 || t->matched || !t->pairs || t->age <= 1000) continue;
    for (GatePair* p = t->pairs; p; p = p->nextOfTrack) {
      if (MatchedTrackOf(p->candidate) || Strength(p->candidate) < 3) continue;
      Assign(p->candidate, t);
      break;
    }
  }
}

void IdRingBase::UpdateTrack(TouchCandidate* c, Track* t) {
  const TouchPointRecord* pt = PointOf(c);
  TrackReport& r = t->report;
  int X = pt->x, Y = pt->y;
  if (t->flags == 0) {
    // Not valid yet: it restarts where the candidate is, but keeps its anchor and still time,
    // so a touch that a still time sent back is not valid again until it has moved.
    r.x = t->midX = t->predX = pt->x;
    r.y = t->midY = t->predY = pt->y;
    t->speed = 0;
    r.rawWidth = pt->width;
    r.rawHeight = pt->height;
    r.rawArea = pt->area;
    if (profile->restartResetsSmoothing) {
      t->anchorX = pt->x;
      t->anchorY = pt->y;
      if (SmoothState* s = t->smoothing) {
        s->h1x = s->h2x = s->extX = s->ctrlX = s->targetX = s->outX = pt->x;
        s->h1y = s->h2y = s->extY = s->ctrlY = s->targetY = s->outY = pt->y;
        s->tailX = pt->x;
        s->tailY = pt->y;
        s->radius = 0;
        s->count = 1;
        s->timer = 0;
        s->settled = 0;
      }
    }
  } else {
    const uint8_t kind = Kind(c);
    if (kind < 0x40) {
      r.rawWidth = pt->width;
      r.rawHeight = pt->height;
      r.rawArea = pt->area;
    } else {
      // One axis group saw it: along the other axis the Track's extent is merged with the
      // candidate's.
      const bool alongX = (kind & 0x40) != 0;
      const int pos = alongX ? r.x : r.y, size = alongX ? r.rawWidth : r.rawHeight;
      const int cpos = alongX ? pt->x : pt->y, csize = alongX ? pt->width : pt->height;
      const int tl = pos - size / 2, tr = tl + size;
      const int cl = cpos - csize / 2, cr = cpos + csize - csize / 2;
      int out = pos, outSize = size;
      if (cl < tl && tr >= cr)
        out = (std::max(cl, tl + 2 * cr - 2 * tr) + cr) / 2;
      else if (cl < tl)
        out = pos;
      else if (tr < cr)
        out = (std::min(tr + 2 * (cl - tl), cr) + cl) / 2;
      else {
        outSize = (size + csize) / 2;
        out = (pos + cpos) / 2;
      }
      if (alongX) {
        X = out;
        r.rawWidth = int16_t(outSize);
        r.rawHeight = pt->height;
      } else {
        Y = out;
        r.rawHeight = int16_t(outSize);
        r.rawWidth = pt->width;
      }
    }
    r.x = int16_t(X);
    r.y = int16_t(Y);
    if (profile->matchAlongLongBox) HoldAlongLongBox(t, X, Y);
    t->midX = int16_t((t->midX + X) / 2);
    t->midY = int16_t((t->midY + Y) / 2);
    t->speed = int16_t((Hypot(X - t->midX, Y - t->midY) + t->speed) / 2);
    t->predX = int16_t(2 * X - t->midX);
    t->predY = int16_t(2 * Y - t->midY);
  }
  if (std::abs(X - t->anchorX) + std::abs(Y - t->anchorY) > stillRadius) {
    t->anchorX = int16_t(X);
    t->anchorY = int16_t(Y);
    t->stillTime = 0;
  } else if (t->stillTime < deadContactTime) {
    t->stillTime = std::min(t->stillTime + frameInterval, deadContactTime);
  }
}

void IdRingBase::ApplyCandidate(TouchCandidate* c) {
  const TouchPointRecord* pt = PointOf(c);
  if (!pt) return;
  if (Track* t = MatchedTrackOf(c)) {
    UpdateTrack(c, t);
    t->strength = Strength(c);
    t->kind = Kind(c);
    if (t->frames < 255) ++t->frames;
    t->missed = 0;
    if (t->age < kMaxAge) t->age = uint16_t(std::min<int>(t->age + frameInterval, kMaxAge));
    scan_level::GiveBackPolygonLow(arena, t->region);
    t->region = c->polygon ? CopyPolygonLow(c->polygon, arena) : nullptr;
    return;
  }
  void* mem = arena->TakeLow(ArenaKind::Record, kTrackRecordSize);
  if (!mem) return;
  auto* t = new (mem) Track{};
  t->State() = 0;
  t->TouchId() = 255;
  t->strength = Strength(c);
  t->kind = Kind(c);
  t->frames = 1;
  t->anchorX = t->midX = t->predX = t->report.x = pt->x;
  t->anchorY = t->midY = t->predY = t->report.y = pt->y;
  t->report.rawWidth = pt->width;
  t->report.rawHeight = pt->height;
  t->report.rawArea = pt->area;
  t->region = c->polygon ? CopyPolygonLow(c->polygon, arena) : nullptr;
  t->matched = c;
  t->next = tracks;
  tracks = t;
}

bool IdRingBase::NearOtherTrack(const Track* t) const {
  const int reach = 16 * header.beamPitch;
  for (const Track* o = tracks; o; o = o->next)
    if (o != t && std::abs(o->report.x - t->report.x) + std::abs(o->report.y - t->report.y) < reach)
      return true;
  return false;
}

// True when t's region box is taken for part of another contact's: while a large contact (a
// palm) is down, when another Track's box overlaps t's (bounds included) or spans it along one
// axis at more than twice its length (the crossing of a touch's Shadow with the palm's); else
// only when another box holds more than half of t's box along both axes (t a sliver of the touch
// beside it). Two finger-sized boxes that overlap at a corner are two fingers of a group, each
// placed a little off in the long crossing of Shadows that other fingers share.
bool IdRingBase::BoxMeetsOtherTrack(const Track* t) const {
  const StripPolygon* p = t->region;
  if (!p) return false;
  auto area = [](const StripPolygon* b) { return uint64_t(b->maxX - b->minX) * uint64_t(b->maxY - b->minY); };
  bool large = false;
  for (const Track* o = tracks; o && !large; o = o->next)
    large = o != t && o->region && area(o->region) > 3 * area(p);
  for (const Track* o = tracks; o; o = o->next) {
    const StripPolygon* q = o->region;
    if (o == t || !q) continue;
    const bool meetX = p->minX <= q->maxX && q->minX <= p->maxX;
    const bool meetY = p->minY <= q->maxY && q->minY <= p->maxY;
    const bool spansX =
        q->minX <= p->minX && q->maxX >= p->maxX && q->maxX - q->minX > 2 * (p->maxX - p->minX);
    const bool spansY =
        q->minY <= p->minY && q->maxY >= p->maxY && q->maxY - q->minY > 2 * (p->maxY - p->minY);
    const int ox = std::min(p->maxX, q->maxX) - std::max(p->minX, q->minX);
    const int oy = std::min(p->maxY, q->maxY) - std::max(p->minY, q->minY);
    const bool holds = 2 * ox > p->maxX - p->minX && 2 * oy > p->maxY - p->minY;
    if (large ? (meetX && meetY) || spansX || spansY : holds) return true;
  }
  return false;
}

uint8_t IdRingBase::MissesKept(const Track* t) const {
  if (t->age < 100) return 1;
  if (!profile->coastBesidePalm || !t->region) return 3;
  // Beside a palm a finger's crossing can be lost for a few frames to the palm's lines crossed
  // with the finger's: its touch coasts over them.
  const StripPolygon* p = t->region;
  const uint64_t own = uint64_t(p->maxX - p->minX) * uint64_t(p->maxY - p->minY);
  for (const Track* o = tracks; o; o = o->next) {
    const StripPolygon* q = o->region;
    if (o == t || !q || o->report.state != 3 || !PalmSizedBox(q, header.beamPitch)) continue;
    if (uint64_t(q->maxX - q->minX) * uint64_t(q->maxY - q->minY) >= 3 * own) return 7;
  }
  return 3;
}

bool IdRingBase::InPalmShade(const Track* t) const {
  const StripPolygon* p = t->region;
  if (!p) return false;
  const uint64_t own = uint64_t(p->maxX - p->minX) * uint64_t(p->maxY - p->minY);
  for (const Track* o = tracks; o; o = o->next) {
    const StripPolygon* q = o->region;
    if (o == t || !q || uint64_t(q->maxX - q->minX) * uint64_t(q->maxY - q->minY) < 3 * own) continue;
    // Along the axis of a group whose lines are dark through every box spans the frame.
    const bool column = !(darkLines & 1) && p->minX <= q->maxX && q->minX <= p->maxX;
    const bool row = !(darkLines & 2) && p->minY <= q->maxY && q->minY <= p->maxY;
    if (column || row) return true;
  }
  return false;
}

bool IdRingBase::LonelyCrossingMayConfirm(const Track* t) const {
  if (profile->lonelyCrossingClearOfOthers && BoxMeetsOtherTrack(t)) return false;
  return !(profile->lonelyCrossingOutOfPalmShade && InPalmShade(t));
}

void IdRingBase::ConfirmTrack(Track* t) {
  if (profile->validWaitsForIdentifier) {
    ConfirmWaitingTrack(t);
    return;
  }
  const bool stillTooLong = deadContactTime != 0 && t->stillTime >= deadContactTime;
  if (t->flags == 0 && !stillTooLong) {
    if (!(t->age <= 20 && NearOtherTrack(t))) {
      bool valid;
      if (t->strength > 5 && t->kind < 0x40)
        valid = true;
      else if (t->kind != 0)
        valid = t->frames > 3 && t->strength > 2;
      else
        // A crossing of two regions that each hold other crossings as well (fingers in a
        // square or a grid) owns no shadow alone: it confirms once it has stayed a few frames.
        valid = t->strength > 2 ||
                (t->frames > 3 && t->age > 20 && !(profile->lonelyCrossingOutOfPalmShade && InPalmShade(t)));
      if (valid) t->flags = 1;
    }
  } else if (t->flags != 0 && stillTooLong) {
    t->flags &= uint16_t(~1u);
    if (t->State() == 2 || t->State() == 3) {
      t->State() = 4;
      return;
    }
  }
  const uint8_t s = t->State();
  if (s >= 1 && s <= 3) {
    if (t->report.rawArea < minArea || t->report.rawArea > maxArea) t->State() = 4;
  } else if (s == 0) {
    if ((t->strength > 5 && t->kind == 0) || (t->age > 20 && t->frames >= 3)) t->State() = 1;
  }
}

void IdRingBase::ApplyFrameCandidates() {
  arena->RewindLowToMark();
  GateCandidates();
  MatchTracks();
  ApplyMatchedCandidates();
}

void IdRingBase::ApplyMatchedCandidates() {
  arena->RewindLowToMark();
  for (TouchCandidate* c = candidates; c; c = c->next) ApplyCandidate(c);
  arena->RewindScratch();
  candidates = nullptr;
  regions[0] = regions[1] = nullptr;
  gatePairs = nullptr;
}

void IdRingBase::CoastTrack(Track* t) {
  const int dx = t->predX - t->midX, dy = t->predY - t->midY;
  t->midX = int16_t(t->midX + dx / 4);
  t->midY = int16_t(t->midY + dy / 4);
  t->report.x = t->midX;
  t->report.y = t->midY;
  t->predX = int16_t(t->midX + dx);
  t->predY = int16_t(t->midY + dy);
}

void IdRingBase::SmoothAndRearm(Track* t) {
  TrailNode* before = t->Trail();
  SmoothTrack(t);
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

void IdRingBase::GiveIdentifier(Track* t, uint8_t state) {
  t->State() = state;
  t->TouchId() = idRing[idRingRead];
  t->report.reportFlags = 0;
  idRingRead = uint8_t(maxTouches ? (idRingRead + 1) % maxTouches : 0);
  --idRingCount;
  t->report.rearm = t->Trail() ? t->Trail()->next : nullptr;
}

void IdRingBase::ConfirmWaitingTrack(Track* t) {
  if (t->State() == 0 && (quickConfirm || (t->frames > 1 && (t->age > 20 || t->frames > 2)))) t->State() = 1;
  const bool stillTooLong = deadContactTime != 0 && t->stillTime >= deadContactTime;
  const uint32_t area = t->report.rawArea;
  const bool inWindow = area >= minArea && area <= maxArea;
  if (!(t->flags & 1)) {
    // A crossing of two regions that each hold other crossings as well (fingers in a square
    // or a grid) owns no shadow alone: it confirms once it has stayed a few frames.
    if (!stillTooLong && inWindow && t->strength == 0 && t->kind == 0) {
      if (t->frames > 3 && t->age > 20 && LonelyCrossingMayConfirm(t)) t->flags |= 1;
    } else if (!stillTooLong && inWindow && t->strength != 0) {
      const uint8_t kind = t->kind, strength = t->strength;
      if (!quickConfirm) {
        if (strength >= 5 && kind < 0x40)
          t->flags |= 1;
        else if (kind == 0) {
          if (strength > 2 || (t->frames > 3 && t->age > 20 &&
                               !(profile->weakCrossingClearOfOthers && BoxMeetsOtherTrack(t))))
            t->flags = 1;
        } else if (t->frames > 3 && strength > 2 && (kind < 0x40 || t->age > 60)) {
          t->flags |= 1;
        }
      } else if (kind == 0 || (kind < 0x40 ? t->age > 20 && t->frames > 2 : t->age > 60 && t->frames > 5)) {
        t->flags |= 1;
      }
    }
  } else if (stillTooLong || (t->State() != 0 && !inWindow)) {
    t->flags &= uint16_t(~1u);
  }
  if (t->State() == 1 && (t->flags & 1))
    t->State() = 2;
  else if ((t->State() == 2 || t->State() == 3) && !(t->flags & 1))
    t->State() = 4;
}

void IdRingBase::FollowWaitingTracks() {
  for (Track* t = tracks; t; t = t->next) {
    const uint8_t s = t->State();
    if (t->matched) {
      ConfirmWaitingTrack(t);
    } else if (s <= 3) {
      CoastTrack(t);
      if (s == 0) {
        t->State() = (t->flags & 1) ? 2 : 255;
      } else {
        if (t->missed >= (t->age < 100 ? 1 : 3)) t->State() = 7;
        if (t->missed < 255) ++t->missed;
      }
    }
    t->matched = nullptr;
    // Every Track is smoothed, whatever its state.
    SmoothAndRearm(t);
  }
}

void IdRingBase::GiveWaitingIdentifiers() {
  // The waiting Track with the largest strength, then area, then the first in the list.
  while (idRingCount) {
    Track* best = nullptr;
    for (Track* t = tracks; t; t = t->next) {
      if (t->State() != 2) continue;
      if (!best || t->strength > best->strength ||
          (t->strength == best->strength && t->report.rawArea > best->report.rawArea))
        best = t;
    }
    if (!best) break;
    GiveIdentifier(best, 3);
  }
}

void IdRingBase::AssociateTracks() {
  ApplyFrameCandidates();
  if (profile->validWaitsForIdentifier) {
    FollowWaitingTracks();
    GiveWaitingIdentifiers();
    reportFlags = 0xFFFF;
    return;
  }

  for (Track* t = tracks; t; t = t->next) {
    uint8_t s = t->State();
    if (s <= 3) {
      if (t->matched) {
        ConfirmTrack(t);
      } else {
        CoastTrack(t);
        if (s == 3) {
          ++t->missed;
          if (t->missed > MissesKept(t)) t->State() = 7;
        } else if (s == 1) {
          t->State() = 255;
        } else if (s == 0) {
          t->State() = (t->flags & 1) ? 1 : 255;
        }
      }
      t->matched = nullptr;
    }
    // Every Track that was in 0..3 is smoothed: one that was just released ends its curve.
    if (s <= 3) {
      SmoothAndRearm(t);
    } else {
      t->report.rearm = t->TouchId() != 255 ? t->Trail() : nullptr;
    }
  }

  while (idRingCount) {
    Track* best = nullptr;
    for (Track* t = tracks; t; t = t->next) {
      if (t->State() != 1 || t->TouchId() != 255 || t->flags != 1) continue;
      if (t->report.rawArea < minIdArea || t->report.rawArea > maxIdArea) continue;
      if (!best || t->strength > best->strength ||
          (t->strength == best->strength && t->report.rawArea > best->report.rawArea))
        best = t;
    }
    if (!best) break;
    GiveIdentifier(best, 2);
  }
  reportFlags = 0xFFFF;
}

}  // namespace nuvix::id_ring
