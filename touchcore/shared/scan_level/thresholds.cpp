// The thresholds that every Reset on the scan-level base derives from the pitch, and the
// configuration records it forgets.
#include "touchcore/shared/scan_level/scan_level_base.h"

namespace nuvix::scan_level {

// Rewinds the arena, then derives distances from the beam pitch P and areas from its square, and
// last clears the pointers to arena records. Nothing here follows a later change of pitch, so the
// header must be filled first.
void ResetThresholds(ScanLevelBase& c) {
  c.arena->Reset();
  // A zero pitch in tenths becomes 1, so that the two level distances below never divide by zero.
  const int P = c.header.beamPitch, U = c.header.pitchTenthsMm ? c.header.pitchTenthsMm : 1;
  c.halfPitch = uint16_t(P / 2);
  c.thinOverlap = uint16_t(P / 2);
  // Multiplying before halving keeps the fraction: P = 5 gives 12, not 10.
  c.gapUnit = uint16_t(5 * P / 2);
  c.crowdMargin = uint16_t(5 * P);
  c.smallArea = uint32_t(P * P);
  c.largeArea = uint32_t(4 * P * P);
  c.pieceArea = uint32_t(2 * P * P);
  c.gapUnit2 = uint16_t(5 * P / 2);
  c.matchDistance = int16_t(3 * P);
  c.gateDistance = int16_t(15 * P);
  c.deadContactTime = 0;
  c.levelDistanceNear = 60 * P / U;
  c.levelDistanceFar = 120 * P / U;
  c.levelSwitching = 255;
  c.scanRequestOn = 255;
  c.blockingThreshold = 64;
  c.dipThreshold = 84;
  c.fastConfirm = 0;
  c.smoothingSteps = 6;
  c.requestSize = int16_t(P / 2);
  c.filterDistance[0] = int16_t(2 * P);
  c.filterDistance[1] = int16_t(P / 2);
  c.filterDistance[2] = int16_t(P / 2);
  c.trailStep = int16_t(3 * P);
  c.stillRadius = int16_t(3 * P / 2);
  c.liftRadius = int16_t(3 * P / 2);
  c.zoneMargin = uint16_t(3 * P);
  c.rebaselineHold = 5000;
  c.minArea = 0;
  c.maxArea = 0xFFFFFFFFu;
  c.coefficientMin = 0xFFFF;
  // The arena was reset above, so these pointers are dropped without giving their records back.
  c.candidates[0] = c.candidates[1] = nullptr;
  c.pointList = nullptr;
  c.pairList = nullptr;
  c.tracks = nullptr;
  c.liftMemory = nullptr;
  c.shadowLines[0] = c.shadowLines[1] = nullptr;
  c.touchRectCount = 0;
  c.touchRectFirst = 0;
  c.touchRectOrder = nullptr;
  c.touchZones = nullptr;
  c.touchRectAreas = nullptr;
  c.buttonZones = nullptr;
}

}  // namespace nuvix::scan_level
