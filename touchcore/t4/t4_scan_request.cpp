// What core type 4 asks of the frame: the request byte from the crowding of the frame's
// crossings, the rows and columns its first lines see shadowed, the held beams under used
// Shadows, the edge flag, and the scan-zone mask that goes back with the next frame.
#include <algorithm>

#include "touchcore/t4/t4_core.h"

namespace nuvix::t4 {

using namespace shadow_bits;

namespace {

constexpr uint16_t kRequestHold = 1000;
constexpr uint16_t kLiftedZoneHold = 800;
// While the requests name the zones of the touches, one request in this many milliseconds names
// every zone. The rest of the frame is dark, and a finger landing there crosses no lit beam
// until the touches lift; one frame lighting every zone finds it, and its Shadows and Track hold
// its zones from the request after. At 200 frames a second a finger landing anywhere is so
// reported within 150 ms.
constexpr uint16_t kWholeFramePeriod = 25;

bool BoxesMeet(const StripPolygon* a, const StripPolygon* b, int d) {
  return b->minX <= a->maxX + d && a->minX - d <= b->maxX && b->minY <= a->maxY + d && a->minY - d <= b->maxY;
}

uint16_t RunDown(uint16_t v, int by) { return uint16_t(v > by ? v - by : 0); }

void Hold(BeamStatus& s) { s = (s & ~0x00FF0000u) | beam4::kHeld; }

}  // namespace

uint16_t CTouchCoreT4::UpdateScanRequest(const RegionCrossing* areaList) {
  uint8_t& q = scanRequestByte;
  uint16_t& t = scanRequestHold;
  if (requestEnable == 0) {
    q = 255;
    return t;
  }
  int k = 0;
  for (const RegionCrossing* c = areaList; c; c = c->nextByArea) {
    if (!c->polygon) continue;
    int count = 1;
    for (const RegionCrossing* o = areaList; o; o = o->nextByArea)
      if (o != c && o->polygon && BoxesMeet(c->polygon, o->polygon, crowdDistance)) ++count;
    if (count > 6) {
      q = 255;
      t = kRequestHold;
      return t;
    }
    k = std::max(k, count);
  }
  if (q < 3 && q != 2) {
    if (k >= 3) {
      q = k > 4 ? 255 : 2;
      t = kRequestHold;
    }
  } else if (q == 2) {
    if (k > 4) {
      q = 255;
      t = kRequestHold;
    } else if (k == 4) {
      t = kRequestHold;
    } else if (t == 0) {
      q = 1;
    } else {
      t = RunDown(t, frameInterval);
    }
  } else if (k >= 4) {
    t = kRequestHold;
  } else if (t == 0) {
    q = k < 2 ? 1 : 2;
  } else {
    t = RunDown(t, frameInterval);
  }
  return t;
}

void CTouchCoreT4::MarkZoneRowsCols(const ScanLine* f1, const ScanLine* f2) {
  if (!zoneCells || !zoneMarks) return;
  std::fill(zoneMarks, zoneMarksEnd, uint8_t(0));
  // One axis: the cells at `step` apart along it, bounded by lo/hi of their rectangles.
  auto mark = [&](const ScanLine* f, int cells, int step, bool alongY) {
    if (!f) {
      for (int i = 0; i < cells; ++i) {
        ZoneCell& z = zoneCells[i * step];
        *(alongY ? z.rowMark : z.columnMark) = 255;
      }
      return;
    }
    int si = 0;
    const int n = f->shadowCount;
    for (int i = 0; i < cells && si < n; ++i) {
      ZoneCell& z = zoneCells[i * step];
      const int lo = alongY ? z.MinY() : z.MinX(), hi = alongY ? z.MaxY() : z.MaxX();
      for (; si < n; ++si) {
        const LineShadow& s = f->firstShadow[si];
        if ((s.beamCount & 0x7FFF) < 2 && (s.flags & kStrong)) continue;
        if (std::max(s.endA, s.endB) < lo) continue;
        if (hi >= std::min(s.startA, s.startB)) *(alongY ? z.rowMark : z.columnMark) = 255;
        break;
      }
    }
  };
  mark(f1, header.zoneColumns, 1, false);
  mark(f2, header.zoneRows, header.zoneColumns, true);
}

void CTouchCoreT4::MarkHeldBeams() {
  for (ScanLine* head : {shadowLines1, shadowLines2}) {
    for (ScanLine* l = head; l; l = l->activeNext) {
      const int n = l->beamTotal;
      auto hold = [&](int k) { Hold(StatusOf(ScanBeamView{l->beams + kScanBeamBytes * k}.Index())); };
      for (int i = 0; i < l->shadowCount; ++i) {
        const LineShadow& s = l->firstShadow[i];
        if (s.useCount == 0) continue;
        if (s.firstBeam) {
          const int first = int((s.firstBeam - l->beams) / kScanBeamBytes);
          const int end = first + (s.beamCount & 0x7FFF);
          for (int k = std::max(0, first - 3); k < std::min(n, end + 3); ++k) hold(k);
        } else if (s.flags > kOpenEnd) {
          for (int k = n - 1; k >= std::max(0, n - 3); --k) hold(k);
        } else {
          for (int k = 0; k < std::min(n, 3); ++k) hold(k);
        }
      }
    }
  }
}

void CTouchCoreT4::UpdateEdgeFlag() {
  if (scanRequestByte == 255) return;
  auto cornerUsed = [](const ScanLine* head, uint8_t cls) {
    int examined = 0;
    for (const ScanLine* l = head; l && examined < 5; l = l->activeNext) {
      if (l->angleClass != cls) continue;
      ++examined;
      if (l->shadowCount && (l->firstShadow->useCount || l->lastShadow->useCount)) return true;
    }
    return false;
  };
  if (cornerUsed(shadowLines1, 2) || cornerUsed(shadowLines2, 5)) {
    edgeFlag = 255;
    return;
  }
  const int e = 10 * header.beamPitch;
  for (const Track* t = trackList; t; t = t->next) {
    if (t->report.x < header.rowXMin + e || t->report.x > header.rowXMax - e ||
        t->report.y < header.rowYMin + e || t->report.y > header.rowYMax - e) {
      edgeFlag = 255;
      return;
    }
  }
  edgeFlag = 0;
}

void CTouchCoreT4::BuildScanZoneMask(uint32_t mask[4]) {
  for (int i = 0; i < 4; ++i) mask[i] = 0;
  for (Track* t = trackList; t; t = t->next) {
    if (t->State() > 7) continue;
    const int qx = 2 * t->predX - t->report.x, qy = 2 * t->predY - t->report.y;
    for (ZoneCell* z = zoneCells; z && z != zoneCellsEnd; ++z) {
      if (qx < z->MinX() || qx > z->MaxX() || qy < z->MinY() || qy > z->MaxY()) continue;
      if (t->State() == 7) {
        if (z->hold < kLiftedZoneHold) z->hold = kLiftedZoneHold;
      } else if (z->hold == 0) {
        z->hold = 1;
      }
    }
  }
  for (ZoneCell* z = zoneCells; z && z != zoneCellsEnd; ++z) {
    if (z->hold != 0) {
      z->hold = RunDown(z->hold, frameInterval);
    } else if (!(*z->columnMark && *z->rowMark)) {
      continue;
    }
    for (int i = 0; i < 4; ++i) mask[i] |= z->Mask(i);
  }
}

void CTouchCoreT4::ScanRequest() {
  if (scanZoneEnable == 0) {
    scanRequestByte = 255;
    for (uint32_t& w : scanZoneMask) w = 0xFFFFFFFFu;
    return;
  }
  if (scanHold != 0) {
    scanHold = RunDown(scanHold, frameInterval);
    uint32_t thrown[4];
    BuildScanZoneMask(thrown);
    return;
  }
  BuildScanZoneMask(scanZoneMask);
  if (scanZoneMask[0] | scanZoneMask[1] | scanZoneMask[2] | scanZoneMask[3]) {
    // Counted from the last request that lit every zone: when it runs out, this one does.
    wholeFrameWait = RunDown(wholeFrameWait, frameInterval);
    if (wholeFrameWait == 0)
      for (uint32_t& w : scanZoneMask) w = 0xFFFFFFFFu;
    if ((scanZoneMask[0] & scanZoneMask[1] & scanZoneMask[2] & scanZoneMask[3]) == 0xFFFFFFFFu)
      wholeFrameWait = kWholeFramePeriod;
    return;
  }
  // A frame without a zone grid can only scan everything; an empty mask would light nothing.
  if (!zoneCells || zoneCount == 0) {
    for (uint32_t& w : scanZoneMask) w = 0xFFFFFFFFu;
    return;
  }
  // Nothing asked for: sweep one zone a frame, down and up the columns of a tall frame.
  const int k = sweepCursor;
  int zone = k;
  if (header.width < header.height && header.zoneRows && header.zoneColumns) {
    const int col = k / header.zoneRows;
    int row = k % header.zoneRows;
    if (col & 1) row = header.zoneRows - 1 - row;
    zone = row * header.zoneColumns + col;
  }
  if (zone >= zoneCount) zone = 0;
  for (int i = 0; i < 4; ++i) scanZoneMask[i] = zoneCells[zone].Mask(i);
  sweepCursor = uint8_t(k + 1 >= zoneCount ? 0 : k + 1);
  edgeFlag = 255;
}

}  // namespace nuvix::t4
