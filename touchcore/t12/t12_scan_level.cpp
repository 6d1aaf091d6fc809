// The scan level the frame should use next, chosen from the points of the frame.
#include "touchcore/scan_frame.h"
#include "touchcore/shared/scan_level/candidate_regions.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

using scan_level::CandidateRegion;

// Picks the scan level for the next request from the number of points, their unique counts and the
// movement of the Tracks. The rules run in order and later ones override earlier ones: the counts
// propose a level, a lowered level survives existing Tracks only if one of them moves fast, and
// level 0 also needs every point inside the narrow area. While levelHold runs, the level is left
// as it is.
void ChooseScanLevel(CTouchCoreT12& c) {
  constexpr uint32_t kFull = kScanLevelMask;
  if (!c.levelSwitching) {
    c.requestedLevel = kFull;
    return;
  }
  if (c.levelHold) {
    c.levelHold = c.levelHold > c.frameInterval ? uint16_t(c.levelHold - c.frameInterval) : 0;
    return;
  }
  if (!c.pointList) {
    // With no points the level alternates between 0 and full from call to call.
    c.requestedLevel = c.requestedLevel == kFull ? 0 : kFull;
    return;
  }
  const uint32_t old = c.requestedLevel;
  int n = 0;
  int least = 256;
  for (const CandidateRegion* p = c.pointList; p; p = p->next) {
    ++n;
    if (p->uniqueCount < least) least = p->uniqueCount;
  }
  // Two to four points whose least count is 3 or 4 match no branch and keep the level.
  if (n == 1) {
    c.requestedLevel = 0;
  } else if (least < 3 || n > 4) {
    c.requestedLevel = kFull;
  } else if (least > 4) {
    uint32_t v = c.highestLevel < c.scannedLevel ? c.highestLevel : c.scannedLevel;
    if (v >= ScanLevelBits(1)) v -= ScanLevelBits(1);  // one level down
    c.requestedLevel = v;
  }
  if (c.requestedLevel < c.highestLevel && c.tracks) {
    // Judged by the level before this call, so a lowered level and a full one each have their own
    // limit.
    const int32_t limit = old < c.highestLevel ? c.levelDistanceNear : c.levelDistanceFar;
    bool fast = false;
    for (const Track* t = c.tracks; t && !fast; t = t->next) fast = t->stepLength > limit;
    if (!fast) {
      c.requestedLevel = kFull;
      return;
    }
  }
  if (c.requestedLevel == 0) {
    for (const CandidateRegion* p = c.pointList; p; p = p->next) {
      const StripPolygon* b = p->polygon;
      if (!(c.narrowLeft <= b->minX && b->maxX <= c.narrowRight && c.narrowTop <= b->minY &&
            b->maxY <= c.narrowBottom)) {
        c.requestedLevel = ScanLevelBits(1);
        break;
      }
    }
  }
}

}  // namespace nuvix::t12
