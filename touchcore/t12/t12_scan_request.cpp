// The scan-mode request of core types 1 and 2: which scan level and which scan zones the frame
// lights for the next scan (the word of touchcore/scan_frame.h).
#include "touchcore/scan_frame.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

using scan_level::kTrackEnding;

namespace {

constexpr uint32_t kAllZones = kScanZoneMask;
constexpr uint32_t kTopLevel = kScanLevelMask;
// The lowest level over every zone: the frames between two full scans while levels switch.
constexpr uint32_t kLowestLevelAllZones = kFullScanWord & ~kScanLevelMask;
// While the requests name zones, one request in this many milliseconds names every zone at the
// level it asks for. The zones of the touches down leave the rest of the frame dark, where a
// finger landing would go unseen until they lift; one frame lighting every zone finds it, its
// Shadows mark its row and column and its Track holds its cell from the request after. The
// frame scans a request two frames after the core makes it, so the frame after the one that
// found the finger is still dark there; on frames with lines of one axis group the lone points
// of the finger are then first reported 125 ms after it was found. At 200 frames a second a
// finger landing anywhere is so reported within 150 ms.
constexpr uint16_t kWholeFramePeriod = 25;

bool Inside(const ZoneCell& z, const Track& t) {
  return z.left <= t.predictedX && t.predictedX <= z.right && z.top <= t.predictedY &&
         t.predictedY <= z.bottom;
}

}  // namespace

uint32_t BuildZoneRequest(CTouchCoreT12& c) {
  const uint16_t interval = c.frameInterval;
  uint32_t zones = 0;
  for (ZoneCell* z = c.zoneGrid; z && z != c.zoneGridEnd; ++z) {
    if (z->countdown < 10) {
      bool lifted = false, any = false;
      for (const Track* t = c.tracks; t && !lifted; t = t->next) {
        if (!Inside(*z, *t)) continue;
        any = true;
        lifted = t->report.state == kTrackEnding + 1;  // state 8: just lifted
      }
      if (lifted)
        z->countdown = 10;
      else if (z->countdown == 0 && any)
        z->countdown = 1;
    }
    if (z->countdown != 0) {
      z->countdown = z->countdown > interval ? uint16_t(z->countdown - interval) : 0;
      zones |= z->zoneBit;
    } else if (*z->rowMark && *z->columnMark) {
      zones |= z->zoneBit;
    }
  }
  return zones;
}

void CTouchCoreT12::ScanModeRequest() {
  RequestLevelAndZones();
  // Counted from the last request that lit every zone: when it runs out, this request lights
  // every zone whatever the zones would be.
  if (ScanZonesOf(scanModeWord) != kAllZones) {
    wholeFrameWait = wholeFrameWait > frameInterval ? uint16_t(wholeFrameWait - frameInterval) : 0;
    if (wholeFrameWait == 0) scanModeWord |= kAllZones;
  }
  if (ScanZonesOf(scanModeWord) == kAllZones) wholeFrameWait = kWholeFramePeriod;
}

void CTouchCoreT12::RequestLevelAndZones() {
  CTouchCoreT12& c = *this;
  if (!scanRequestOn) {
    zoneRequest = kAllZones;
    scanModeWord = requestedLevel | kAllZones;
    return;
  }
  bool haveZones = false;
  if (zoneHold != 0) {
    zoneHold = zoneHold > frameInterval ? uint16_t(zoneHold - frameInterval) : 0;
    (void)BuildZoneRequest(c);
    if (zoneRequest != 0) {
      requestRepeat = 50;
      scanModeWord = requestedLevel | zoneRequest;
      return;
    }
  } else {
    zoneRequest = BuildZoneRequest(c);
    haveZones = zoneRequest != 0;
  }
  if (haveZones) {
    if (requestedLevel == kTopLevel) {
      scanModeWord = zoneRequest | kTopLevel;
      return;
    }
    int32_t s = requestSize / 2;
    if (scanModeWord >= kTopLevel) s *= 2;
    bool fast = false, old = false;
    for (const Track* t = tracks; t; t = t->next) {
      if (t->lifetime <= 300) continue;
      old = true;
      if (t->stepLength > s) fast = true;
    }
    if (fast || !old)
      scanModeWord = requestedLevel | zoneRequest;
    else
      scanModeWord = zoneRequest | kTopLevel;
    return;
  }
  if (levelSwitching) {
    if (requestRepeat != 0) {
      --requestRepeat;
      scanModeWord = kLowestLevelAllZones;
    } else {
      requestRepeat = 10;
      scanModeWord = kFullScanWord;
    }
  } else {
    scanModeWord = kFullScanWord;
  }
}

}  // namespace nuvix::t12
