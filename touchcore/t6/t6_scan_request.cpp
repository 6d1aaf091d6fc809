// The scan requests of core type 6: which scan lines (the request byte) and which scan zones
// (ScanZoneMask) the frame lights next. Lines narrow while touches move and regions are well
// resolved; zones are lit under Tracks, where Tracks just lifted and where a Shadow is left
// unexplained; every re-baseline asks for full scans for 3 s.
#include <algorithm>

#include "touchcore/shared/scan_zone_marks.h"
#include "touchcore/t6/t6_regions.h"

namespace nuvix::t6 {

namespace {

using namespace track_state;

// An unsettled Shadow is treated like a used one: the last value is false only for a settled
// Shadow whose use count is 0.
ZoneShadow ZoneFacts(const Shadow& s) {
  return {s.edge1A, s.edge1B, s.edge2A, s.edge2B, !Settled(&s) || s.useCount > 0};
}

}  // namespace

void CTouchCoreT6::MarkZones(const ScanLine* columns, const ScanLine* rows) {
  if (!zoneFlags || !zones) return;
  std::fill(zoneFlags, zoneFlagsEnd, uint8_t(0));
  uint8_t* rowFlags = zoneFlags;
  // Both directions share one array: the first header.zoneRows bytes are the row flags, the column
  // flags follow them.
  uint8_t* columnFlags = zoneFlags + header.zoneRows;
  // A missing line gives -1 and a line without Shadows 0, which keeps the two cases distinct for
  // MarkZoneBands.
  auto count = [](const ScanLine* l) { return l ? int(l->firstShadow ? l->shadowCount : 0) : -1; };
  MarkZoneBands(
      columnFlags, header.zoneColumns,
      [&](int c, int16_t* lo, int16_t* hi) {
        // Zones are stored row by row, so the zones of the first row supply the x range of the
        // columns.
        const ZoneRect r = ZoneRectOf(zones[c]);
        *lo = r.x0, *hi = r.x1;
      },
      count(columns), [&](int k) { return ZoneFacts(columns->firstShadow[k]); });
  MarkZoneBands(
      rowFlags, header.zoneRows,
      [&](int row, int16_t* lo, int16_t* hi) {
        const ZoneRect r = ZoneRectOf(zones[row * header.zoneColumns]);
        *lo = r.y0, *hi = r.y1;
      },
      count(rows), [&](int k) { return ZoneFacts(rows->firstShadow[k]); });
}

void CTouchCoreT6::UpdateLineRequest() {
  if (!t.lineRequestSwitch) {
    scanRequestByte = 255;
    return;
  }
  // While the hold runs, the request byte stays as it was; the frame that brings the hold to 0
  // still returns here.
  if (lineRequestHold) {
    lineRequestHold = lineRequestHold > frameInterval ? uint16_t(lineRequestHold - frameInterval) : 0;
    return;
  }
  const int g1 = groupLineBits[0], g2 = groupLineBits[1];
  const int r = scanRequestByte;
  int regions = 0;
  for (const CandidateRegion* c = candidates; c; c = c->next) ++regions;
  int request = 255;
  if (regions == 0) {
    // Nothing to follow: the slanted lines take turns.
    int h = (r & g1) == 3 ? 5 : (r & g1) == 5 ? 9 : 3;
    // A value above the group's mask falls back to the first pair: with g1 = 7 the 9 is out of
    // reach, so 3 and 5 alternate.
    if (h > g1) h = 3;
    int l = (r & g2) == 0x30 ? 0x50 : (r & g2) == 0x50 ? 0x90 : 0x30;
    if (l > g2) l = 0x30;
    request = h | l;
    // Larger grids get a third bit in each half where the mask has room: h = 3 gives o = 4,
    // together 7, and l = 0x30 gives k = 0x40, together 0x70.
    if (gridColumns > 2 || gridRows > 2) {
      int o = h == 9 ? 3 : 2 * (h & 0x0E);
      if (o > g1) o = 3;
      int k = l == 0x90 ? 0x30 : 2 * (l & 0xE0);
      if (k > g2) k = 0x30;
      request = h | l | o | k;
    }
  } else if (regions >= 2) {
    // The minimum over all regions counts, so the worst resolved region decides how far each
    // direction may narrow.
    int c1 = INT32_MAX, c2 = INT32_MAX;
    for (const CandidateRegion* c = candidates; c; c = c->next) {
      int n[2] = {0, 0};
      for (const MemberNode* m = c->members; m; m = m->next) {
        const Shadow* s = m->shadow;
        const int g = AlongY(KindOf(s)) ? 1 : 0;
        if (Closed(s)) {
          if (Settled(s) && s->useCount == 1) ++n[g];
        } else if (!Settled(s) || s->useCount == 1) {
          // An open Shadow that is unsettled or used once helps its own direction but takes one
          // from the other.
          ++n[g];
          --n[1 - g];
        }
      }
      c1 = std::min(c1, n[0]);
      c2 = std::min(c2, n[1]);
    }
    // Below 3 the half opens fully, at 3 or 4 it keeps its present lines, above 4 it sheds one per
    // frame: 0x0F, 7, 3, then stays at 3. The high half does the same with 0xF0, 0x70, 0x30.
    int low = c1 < 3 ? 0x0F : (r & g1);
    if (c1 > 4) low = (low | 6) >> 1;
    int high = c2 < 3 ? 0xF0 : (r & g2);
    if (c2 > 4) high = ((high & 0xE1) | 0x60) >> 1;
    request = (low | high) & 0xFF;
  } else {
    // With one region, a direction narrows to two lines according to whether the region's box
    // meets the centre band; without an outline the request stays full.
    const StripPolygon* b = candidates->region;
    const bool inY = b && b->minY <= centreYMax && b->maxY >= centreYMin;
    const bool inX = b && b->minX <= centreXMax && b->maxX >= centreXMin;
    request = inY && inX ? 0x33 : inY ? 0xF3 : inX ? 0x3F : 255;
  }
  if (request != 255) {
    // Narrow scans only while a touch moves.
    const int64_t still = r == 255 ? t.stillRadius2Full : t.stillRadius2Partial;
    bool moving = false;
    for (const Track* tr = tracks; tr && !moving; tr = tr->next) {
      // Tracks already in a release state don't count as moving, so without a live moving Track
      // the request returns to 255.
      if (tr->report.state >= kRelease1) continue;
      const int64_t v2 = int64_t(tr->velocityX) * tr->velocityX + int64_t(tr->velocityY) * tr->velocityY;
      moving = v2 > still;
    }
    if (!moving) request = 255;
  }
  scanRequestByte = uint8_t(request);
}

void CTouchCoreT6::BuildScanZoneMask(uint32_t* mask) {
  mask[0] = mask[1] = mask[2] = mask[3] = 0;
  const int count = zones ? int(zonesEnd - zones) : 0;
  if (!count) return;
  for (const Track* tr = tracks; tr; tr = tr->next) {
    const uint8_t s = tr->report.state;
    if (s < kRelease1) {
      const StripPolygon* o = tr->outline;
      if (!o) continue;
      int32_t w = 0;
      // Widening applies only if at most two settled members are shared: 6 settled with 4
      // exclusive is widened, with 3 it is not. The first two matched frames get double.
      if (tr->exclusiveMembers + 2 >= tr->settledMembers)
        w = tr->matchedFrames <= 2 ? 2 * t.zoneWidening : t.zoneWidening;
      auto at = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
      HoldZonesOverBox(zones, count,
                       ZoneRect{at(o->minX - w), at(o->minY - w), at(o->maxX + w), at(o->maxY + w)}, 1);
    } else if (s == kRelease1) {
      // The point lies as far beyond the prediction as the prediction lies beyond the report: 100
      // reported and 110 predicted give 120.
      const int32_t x = 2 * tr->predictedX - tr->report.x, y = 2 * tr->predictedY - tr->report.y;
      HoldZonesAtPoint(zones, count, int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX)),
                       int16_t(std::clamp<int32_t>(y, INT16_MIN, INT16_MAX)), 100);
    }
  }
  CollectZoneMask(zones, count, frameInterval, zone_flag::kUnexplained, 4, mask);
}

void CTouchCoreT6::FinishFrame() {
  if (!t.zoneRequestSwitch) {
    std::fill(scanZoneMask, scanZoneMask + 4, ~0u);
    return;
  }
  if (fullScanCountdown) {
    fullScanCountdown = fullScanCountdown > frameInterval ? uint16_t(fullScanCountdown - frameInterval) : 0;
    // The zones still have to be held and aged during the countdown, so the mask is built but
    // thrown away, and scanZoneMask keeps its contents.
    uint32_t discarded[4];
    BuildScanZoneMask(discarded);
    return;
  }
  BuildScanZoneMask(scanZoneMask);
  // An empty mask would light no zone at all, so it becomes a full one.
  if (!(scanZoneMask[0] | scanZoneMask[1] | scanZoneMask[2] | scanZoneMask[3]))
    std::fill(scanZoneMask, scanZoneMask + 4, ~0u);
}

}  // namespace nuvix::t6
