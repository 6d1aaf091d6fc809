// Per-Track steps of the association of core types 1 and 2: a candidate applied to its Track
// (or a new Track), the Track's new point, its confirmation and validity, and a missed frame.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "touchcore/shared/scan_level/tracking.h"
#include "touchcore/shared/span_merge.h"

namespace nuvix::scan_level {

namespace {

bool Valid(const Track& t) { return (t.flags & kTrackValidFlag) != 0; }

// The low bits hold the unique count and the top bit says it is at least the weak count: 4 against
// 3 gives 0x84. A test such as quality > 3 therefore also passes on the top bit alone.
uint8_t QualityOf(const CandidateRegion& c) {
  return uint8_t(c.uniqueCount | (c.uniqueCount >= c.weakCount ? 0x80 : 0));
}

bool AreaInWindow(const Track& t, const ScanLevelBase& c) {
  return t.report.rawArea >= c.minArea && t.report.rawArea <= c.maxArea;
}

void ReplaceOutline(Track& t, const CandidateRegion& k, ScanLevelBase& c) {
  GiveBackPolygonLow(c.arena, t.outline);
  t.outline = k.polygon ? CopyPolygonLow(k.polygon, c.arena) : nullptr;
}

}  // namespace

LiftMemory* FindLiftMemory(int32_t x, int32_t y, ScanLevelBase& c) {
  if (c.liftRadius <= 0) return nullptr;
  // Returns the first match in list order, not the nearest, by the sum of both offsets: with a
  // radius of 20, offsets 12 and 7 match but 12 and 8 do not.
  for (LiftMemory* m = c.liftMemory; m; m = m->next) {
    if (std::abs(x - m->x) + std::abs(y - m->y) < c.liftRadius) return m;
  }
  return nullptr;
}

void InitTrack(const PointEstimate& e, Track& t, ScanLevelBase&) {
  t.anchorX = t.report.x = t.meanX = t.predictedX = e.x;
  t.anchorY = t.report.y = t.meanY = t.predictedY = e.y;
  t.stepLength = 0;
  t.report.rawWidth = e.width;
  t.report.rawHeight = e.height;
  t.report.rawArea = e.area;
  if (TrackFilter* f = t.filter) {
    f->ax = f->bx = f->cx = f->outX = e.x;
    f->ay = f->by = f->cy = f->outY = e.y;
    f->sumX = e.x;
    f->sumY = e.y;
    f->gain = 0;
    f->count = 1;
    f->holdTime = 0;
    f->stepCounter = 0;
    f->settled = 0;
  }
}

void UpdateTrack(CandidateRegion& k, Track& t, ScanLevelBase& c) {
  const PointEstimate& e = Position(k);
  // An invalid Track jumps to the candidate with no averaging. stillTime is untouched on this
  // path, so a Track that lost validity through the dead-contact time stays barred from regaining
  // it in ConfirmTrack.
  if (!Valid(t)) {
    InitTrack(e, t, c);
    FindButton(t, c);
    return;
  }
  int16_t nx = t.report.x, ny = t.report.y;
  // Below 64 both axes come from the candidate. With bit 0x40 only y does, otherwise only x; the
  // remaining axis goes through MergeSpan and rawArea keeps its old value.
  if (k.misses < 64) {
    nx = e.x;
    ny = e.y;
    t.report.rawWidth = e.width;
    t.report.rawHeight = e.height;
    t.report.rawArea = e.area;
  } else if (k.misses & 0x40) {
    ny = e.y;
    t.report.rawHeight = e.height;
    MergeSpan(nx, t.report.rawWidth, e.x, e.width);
  } else {
    nx = e.x;
    t.report.rawWidth = e.width;
    MergeSpan(ny, t.report.rawHeight, e.y, e.height);
  }
  // The mean moves first because the step and the prediction are measured from it: a mean of 100
  // and a new x of 120 give mean 110 and prediction 2 * 120 - 110 = 130.
  t.meanX = int16_t((int32_t(t.meanX) + nx) / 2);
  t.meanY = int16_t((int32_t(t.meanY) + ny) / 2);
  t.report.x = nx;
  t.report.y = ny;
  t.stepLength = int16_t((TrackHypot(nx - t.meanX, ny - t.meanY, c) + t.stepLength) >> 1);
  t.predictedX = int16_t(2 * int32_t(nx) - t.meanX);
  t.predictedY = int16_t(2 * int32_t(ny) - t.meanY);
  // Distance is taken from the anchor, not from the last frame, so slow drift adds up and still
  // resets stillTime.
  if (std::abs(nx - t.anchorX) + std::abs(ny - t.anchorY) > c.stillRadius) {
    t.anchorX = nx;
    t.anchorY = ny;
    t.stillTime = 0;
  } else if (t.stillTime < c.deadContactTime) {
    t.stillTime += c.frameInterval;
  }
}

void ApplyCandidate(CandidateRegion& k, ScanLevelBase& c) {
  if (!k.estimate) return;
  if (Track* t = static_cast<Track*>(k.link)) {
    UpdateTrack(k, *t, c);
    t->quality = QualityOf(k);
    t->kind = k.misses;
    if (t->matchedFrames < 255) ++t->matchedFrames;
    t->unmatchedFrames = 0;
    // Set at creation, this flag goes at the first match on another level, which lets MissTrack
    // recognise a Track that the lowest level alone has seen.
    if (c.scannedLevel != 0) t->flags &= uint8_t(~kTrackLowestLevelFlag);
    if (t->lifetime < 0x7FFF)
      t->lifetime = uint16_t(std::min<uint32_t>(t->lifetime + c.frameInterval, 0x7FFF));
    ReplaceOutline(*t, k, c);
    return;
  }
  void* mem = c.arena->TakeLow(ArenaKind::Record, kTrackRecordSize);
  if (!mem) return;  // no room: the candidate is dropped
  auto* t = new (mem) Track{};
  t->State() = kTrackNew;
  t->TouchId() = 255;
  t->quality = QualityOf(k);
  t->kind = k.misses;
  t->matchedFrames = 1;
  if (c.scannedLevel == 0) t->flags |= kTrackLowestLevelFlag;
  InitTrack(Position(k), *t, c);
  FindButton(*t, c);
  ReplaceOutline(*t, k, c);
  t->candidate = &k;
  k.link = t;
  t->next = c.tracks;
  c.tracks = t;
}

void ConfirmTrack(Track& t, ScanLevelBase& c) {
  uint8_t& state = t.State();
  const bool paired = t.kind < 64;
  const bool plain = c.profile->confirmWithoutPairRule;
  if (state == kTrackNew && (c.fastConfirm || (t.lifetime > 33 && t.matchedFrames > 2) ||
                             (!plain && paired && (t.quality & 0x7F) > 5 && c.pairedPointCount < 2))) {
    state = kTrackConfirmed;
  }
  const bool deadReached = c.deadContactTime != 0 && t.stillTime >= c.deadContactTime;
  if (Valid(t)) {
    // A Track in the new state keeps its validity when its area leaves the window; the
    // dead-contact time removes it in any state.
    if (deadReached || (state != kTrackNew && !AreaInWindow(t, c))) t.flags &= uint8_t(~kTrackValidFlag);
  } else if (!deadReached && AreaInWindow(t, c)) {
    bool set;
    if (!c.fastConfirm && plain) {
      const bool young = t.lifetime < 34 || t.matchedFrames < 3;
      set = paired && (young ? t.quality > 3 : t.quality != 0);
    } else if (!c.fastConfirm) {
      set = ((t.lifetime > 50 || (t.quality & 0x0F) >= 5) && t.matchedFrames >= 3) ||
            (paired && t.quality > 3 && ((t.quality & 0x80) || t.kind == 0 || t.matchedFrames > 2));
    } else {
      // Quality must be nonzero throughout. Kind 0 passes at once, other paired kinds need three
      // matches and a lifetime over 20, unpaired ones six matches and over 60.
      set = t.quality != 0 && (t.kind == 0 || (paired && t.lifetime > 20 && t.matchedFrames > 2) ||
                               (!paired && t.lifetime > 60 && t.matchedFrames > 5));
    }
    if (set) t.flags |= kTrackValidFlag;
  }
  // Runs after the flag is decided, so a new Track can pass through confirmed to valid in one
  // call. A Track that is only confirmed keeps its state without the flag.
  if (state == kTrackConfirmed && Valid(t))
    state = kTrackValid;
  else if ((state == kTrackValid || state == kTrackReported) && !Valid(t))
    state = kTrackLosing;
}

namespace {

// Without the crowd rule for a new Track: it ends after its third missed frame.
void MissTrackAfterThird(Track& t) {
  uint8_t& state = t.State();
  if (state == kTrackNew) {
    state = Valid(t) ? kTrackValid : kTrackFree;
    return;
  }
  const uint8_t u = t.unmatchedFrames;
  // u counts the misses before this one, so a Track with a lifetime of 50 or more ends at its
  // fourth counted miss in a row, a briefer one at its second.
  if ((t.lifetime >= 50 && u >= 3) || (t.lifetime < 50 && u > 0)) state = kTrackEnding;
  if (u < 255) ++t.unmatchedFrames;
}

}  // namespace

void MissTrack(Track& t, ScanLevelBase& c) {
  if (c.profile->endAfterThirdMiss) {
    MissTrackAfterThird(t);
    return;
  }
  uint8_t& state = t.State();
  if (state == kTrackNew) {
    // A new Track seen only by the lowest level's lines and missed where further lines look
    // too was no touch those lines could confirm (a tip too thin for the slanted beams): it is
    // dropped unreported, or every such frame would report it as a tap.
    const bool denied = (t.flags & kTrackLowestLevelFlag) && c.scannedLevel != 0;
    if (!Valid(t) || denied) {
      state = kTrackFree;
      return;
    }
    // A brief Track with three others nearer than the gate distance is dropped. A neighbour
    // without an outline does not count, since BoxGap then gives INT32_MAX.
    if (t.matchedFrames < 3 || t.lifetime < 50) {
      int crowd = 0;
      const int32_t limit = c.gateDistance;
      for (Track* o = c.tracks; o && crowd <= 2; o = o->next) {
        if (o != &t && BoxGap(o->outline, t.outline) < limit) ++crowd;
      }
      if (crowd > 2) {
        state = kTrackFree;
        return;
      }
    }
    state = kTrackValid;
    return;
  }
  const uint8_t u = t.unmatchedFrames;
  // u is read before the increment: the third counted miss in a row ends a Track, or the second
  // when its lifetime is under 50.
  if ((t.lifetime < 50 && u > 0) || u >= 2) state = kTrackEnding;
  if (t.unmatchedFrames < 255) ++t.unmatchedFrames;
}

void CoastTrack(Track& t) {
  const int32_t dx = int32_t(t.predictedX) - t.meanX, dy = int32_t(t.predictedY) - t.meanY;
  // The prediction shifts with the mean, so repeated coasts keep the same stride: mean 100 and
  // predicted 140 become 110 and 150, then 120 and 160.
  t.meanX = int16_t(t.meanX + dx / 4);
  t.meanY = int16_t(t.meanY + dy / 4);
  t.report.x = t.meanX;
  t.report.y = t.meanY;
  t.predictedX = int16_t(t.meanX + dx);
  t.predictedY = int16_t(t.meanY + dy);
}

}  // namespace nuvix::scan_level
