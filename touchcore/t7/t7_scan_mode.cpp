// The scan-mode request of core type 7: after every frame the core asks the frame for the
// classes of line and the zones to light next. The statistics of the candidate stage (stripe
// flags, the largest cluster of candidates) and the Tracks' positions drive both.
#include <algorithm>

#include "touchcore/t7/t7_frame.h"
#include "touchcore/t7/t7_scan_zones.h"

namespace nuvix::t7 {

namespace {

constexpr uint32_t kClass1 = 0x20000000u;
constexpr uint32_t kClass2 = 0x40000000u;
constexpr uint16_t kReleasedHold = 500;
constexpr uint16_t kEstablishedMs = 200;
// While the request names zones, one request in this many milliseconds names every zone. The
// zones of the touches down leave the rest of the frame dark, where a finger landing would go
// unseen; one whole frame finds it, and its zone joins the request from then on. The smoothing
// first reports a still touch 100 ms after it is seen, so a finger landing anywhere is
// reported within 150 ms. One frame lighting everything costs fewer beams than zones lit in turn:
// a zone lights every beam that crosses it, and those cross the other zones of its row and column.
constexpr uint16_t kWholeFramePeriod = 40;

struct Cluster {
  int32_t x0, y0, x1, y1;      // grown
  int32_t bx0, by0, bx1, by1;  // ungrown
  int32_t count;
  bool live;
};
static_assert(sizeof(Cluster) % kArenaAlign == 0, "clusters are cut one after another");

// A candidate of unreliable Shadows alone: the empty boundary Shadows at the open ends of the
// corner and slanted lines cross in the corners in every frame, touched or not.
bool OnlyUnreliable(const Candidate& c) {
  const ShadowRef* r = c.ring;
  if (!r) return true;
  do {
    if (!(r->shadow->flags & kShadowUnreliable)) return false;
    r = r->next;
  } while (r != c.ring);
  return true;
}

// Zone rectangles are i16: a clamped coordinate meets them as the full one does.
int16_t Coord(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

void CTouchCoreT7::ScanStatistics() {
  // 1. Clear every flag.
  if (zoneFlags) std::fill(zoneFlags, zoneFlagsEnd, uint8_t(0));
  const int cols = header.zoneColumns, rows = header.zoneRows;
  if (zones && cols > 0 && rows > 0 && ZoneCount() >= cols * rows) {
    // 2. Columns from the first line of group 1, 3. rows from the first line of group 2; a
    // line the frame did not scan leaves its bands unread.
    auto read = [this](const ScanLine* l) { return l && Scanned(*l) ? l : nullptr; };
    MarkLineBands(
        zones[0].columnFlag, cols,
        [this](int c, int16_t* lo, int16_t* hi) {
          const ZoneRect r = ZoneRectOf(zones[c]);
          *lo = r.x0, *hi = r.x1;
        },
        read(group1Lines));
    MarkLineBands(
        zones[0].rowFlag, rows,
        [this, cols](int row, int16_t* lo, int16_t* hi) {
          const ZoneRect r = ZoneRectOf(zones[row * cols]);
          *lo = r.y0, *hi = r.y1;
        },
        read(group2Lines));
  }
  // 4. Clusters of candidates whose grown boxes overlap. Candidates of unreliable Shadows
  // alone are no touch (ghost removal takes every one of them): counted, they would keep an
  // untouched frame from its class-0 frames.
  clusterSize = 0;
  uint8_t* mark = arena->lowNext;
  Cluster* first = nullptr;
  int n = 0;
  const int32_t g = std::min<int32_t>(len1000, 0x7FFF);
  for (const Candidate* c = candidates; c; c = c->next) {
    if (!c->polygon || OnlyUnreliable(*c)) continue;
    const StripPolygon& p = *c->polygon;
    Cluster box{p.minX - g, p.minY - g, p.maxX + g, p.maxY + g, p.minX, p.minY, p.maxX, p.maxY, 1, true};
    auto overlaps = [](const Cluster& a, const Cluster& b) {
      return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
    };
    auto merge = [](Cluster& into, const Cluster& from) {
      into.x0 = std::min(into.x0, from.x0);
      into.y0 = std::min(into.y0, from.y0);
      into.x1 = std::max(into.x1, from.x1);
      into.y1 = std::max(into.y1, from.y1);
      into.bx0 = std::min(into.bx0, from.bx0);
      into.by0 = std::min(into.by0, from.by0);
      into.bx1 = std::max(into.bx1, from.bx1);
      into.by1 = std::max(into.by1, from.by1);
      into.count += from.count;
    };
    Cluster* home = nullptr;
    for (int i = 0; i < n && !home; ++i)
      if (first[i].live && overlaps(first[i], box)) home = &first[i];
    if (home) {
      merge(*home, box);
      for (int i = 0; i < n; ++i) {
        if (&first[i] == home || !first[i].live || !overlaps(first[i], *home)) continue;
        merge(*home, first[i]);
        first[i].live = false;
      }
      clusterSize = uint16_t(std::max<int32_t>(clusterSize, home->count));
      continue;
    }
    auto* mem = static_cast<Cluster*>(arena->CutLow(sizeof(Cluster)));
    if (!mem) continue;
    if (!first) first = mem;
    *mem = box;
    ++n;
    clusterSize = uint16_t(std::max<int32_t>(clusterSize, 1));
  }
  // 5. Every cluster holds the zones under its ungrown box.
  for (int i = 0; i < n; ++i) {
    const Cluster& k = first[i];
    if (k.live)
      HoldZonesOverBox(zones, ZoneCount(), ZoneRect{Coord(k.bx0), Coord(k.by0), Coord(k.bx1), Coord(k.by1)},
                       1);
  }
  arena->RewindLowTo(mark);
}

uint32_t CTouchCoreT7::ScanModeRequest() {
  const int count = ZoneCount();
  bool touched = clusterSize > 0;
  for (const Track* t = tracks; t; t = t->next) {
    const uint8_t s = t->report.state;
    if (s < state::kLifted) {
      HoldZonesAtPoint(zones, count, Coord(t->predX), Coord(t->predY), 1);
      touched = true;
    } else if (s == state::kLifted) {
      HoldZonesAtPoint(zones, count, Coord(t->predX), Coord(t->predY), kReleasedHold);
    }
  }
  uint32_t mask = 0;
  if (!touched) {
    // Nothing is down: the zone of a touch just lifted keeps its hold, but lighting it alone
    // would leave a finger landing anywhere else unseen until the hold ran out. The holds
    // count down and only stripes with an unexplained Shadow ask for their zones.
    for (int i = 0; i < count; ++i) {
      ScanZone& z = zones[i];
      if (z.hold) z.hold = z.hold > frameInterval ? uint16_t(z.hold - frameInterval) : 0;
      if (int(*z.columnFlag) + int(*z.rowFlag) > zone_flag::kUnexplained) mask |= LoadU32(z.descriptor);
    }
  } else {
    CollectZoneMask(zones, count, frameInterval, zone_flag::kUnexplained, 1, &mask);
  }
  // The descriptors' bits 28 to 31 would land on the class bits: only zone bits go out.
  return (mask << 1) & kNoZoneRequest;
}

// Whether this frame lit the place: a frame lights every zone unless its scan word names
// some, and a place outside every zone counts as lit. A request takes two frames to reach the
// frame, so the zones of a finger first seen in a whole frame stay dark in the frame after it.
bool CTouchCoreT7::FrameLitAt(int32_t x, int32_t y) const {
  if (frameZones == kNoZoneRequest) return true;
  const int16_t px = Coord(x), py = Coord(y);
  bool inside = false;
  for (int i = 0; i < ZoneCount(); ++i) {
    const ZoneRect r = ZoneRectOf(zones[i]);
    if (px < r.x0 || px > r.x1 || py < r.y0 || py > r.y1) continue;
    if ((LoadU32(zones[i].descriptor) << 1) & frameZones) return true;
    inside = true;
  }
  return !inside;
}

void CTouchCoreT7::UpdateScanMode() {
  const int iv = frameInterval;
  const int n = clusterSize;
  if (modeSwitching == 0) {
    scanMode = kAllClasses;
  } else if (scanMode == kAllClasses) {
    if (modeCounter > iv)
      modeCounter = uint16_t(modeCounter - iv);
    else
      scanMode = 0;
  } else {
    if (n == 0) {
      if (modeCounter == 0) {
        scanMode = kClass2;
        modeCounter = 1;
      } else if (modeCounter == 1) {
        scanMode = 0;
        modeCounter = 2;
      } else {
        scanMode = 0;
        modeCounter = 0;
      }
    } else if (scanMode >= kClass2) {
      if (n >= 4) {
        modeCounter = 33;
      } else if (zoneHold > iv) {
        zoneHold = uint16_t(zoneHold - iv);
      } else {
        modeCounter = 15;
        scanMode = n < 2 ? 0 : kClass1;
      }
    } else if (scanMode >= kClass1) {
      if (n >= 5) {
        scanMode = kClass2;
        modeCounter = 33;
      } else if (n >= 2) {
        modeCounter = 33;
      } else if (zoneHold > iv) {
        zoneHold = uint16_t(zoneHold - iv);
      } else {
        scanMode = 0;
      }
    } else if (n >= 3) {
      scanMode = kClass2;
      modeCounter = 33;
    }
    // 3. Class 0 only: a Track near the edge, or resting established Tracks, raise it.
    if (n != 0 && scanMode == 0) {
      bool edge = false;
      int established = 0, resting = 0;
      for (const Track* t = tracks; t; t = t->next) {
        if (t->report.state >= state::kLifted) continue;
        if (const StripPolygon* p = t->polygon)
          edge |=
              p->minY < centreMinY || p->maxY > centreMaxY || p->minX < centreMinX || p->maxX > centreMaxX;
        if (t->matchedFrames > 3 && t->lifetime > kEstablishedMs) {
          ++established;
          resting += t->slowTime >= kEstablishedMs;
        }
      }
      if (edge || (established > 0 && resting == established)) {
        scanMode = kClass1;
        modeCounter = 0;
      }
    }
  }
  // A reported touch that this frame missed while it scanned fewer classes of line than last
  // saw it may show on the others alone (their baselines differ after a long blockage): the
  // frames look on lines up to class 2 again before a miss counts.
  for (Track* t = tracks; t; t = t->next) {
    if (!(t->seenClass & kMissedNarrower)) continue;
    t->seenClass &= uint8_t(~kMissedNarrower);
    if (modeSwitching != 0 && scanMode < kClass2) scanMode = kClass2;
  }
  // Fingers that landed together on the straight lines alone are told from their ghosts there.
  if (guessHeld && modeSwitching != 0 && scanMode < kClass2) scanMode = kClass2;
  // 4. The zone request.
  if (zoneRequesting == 0) {
    zoneRequest = kNoZoneRequest;
  } else if (zoneHold != 0) {
    zoneHold = zoneHold > iv ? uint16_t(zoneHold - iv) : 0;
    ScanModeRequest();
  } else {
    const uint32_t r = ScanModeRequest();
    zoneRequest = r ? r : kNoZoneRequest;
    // Counted from the last request for every zone: when it runs out, this request asks for
    // every zone whatever the zones would light.
    wholeFrameWait = wholeFrameWait > iv ? uint16_t(wholeFrameWait - iv) : 0;
    if (wholeFrameWait == 0) zoneRequest = kNoZoneRequest;
    if (zoneRequest == kNoZoneRequest) wholeFrameWait = kWholeFramePeriod;
  }
}

}  // namespace nuvix::t7
