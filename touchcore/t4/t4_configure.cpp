// Defaults and configuration of core type 4: the DeviceConfigBlock's switches, grades,
// calibration zones and items, and the thresholds Reset derives from the pitch.
#include <algorithm>
#include <new>

#include "common/le_bytes.h"
#include "touchcore/shared/config_items.h"
#include "touchcore/shared/sensitivity_grade.h"
#include "touchcore/shared/touch_zone.h"
#include "touchcore/t4/t4_core.h"

namespace nuvix::t4 {

using enum CoreResult;

namespace {

constexpr uint32_t Bit(int n) { return 1u << n; }

// Taken afresh at each call, because coefScaleMin falls while Configure accepts rectangles.
ZoneFrame ZoneFrameOf(const CTouchCoreT4& c) {
  return ZoneFrameFrom(c.header, int16_t(c.touchZoneThreshold), c.coefScaleMin);
}

}  // namespace

// Configure runs this first, so a switch or size absent from its block keeps the value set here.
uint32_t CTouchCoreT4::Reset() {
  arena->Reset();
  const int a = header.beamPitch;
  // Both this routine and Configure divide by the pitch in tenths of a millimetre, so a zero
  // becomes 1.
  const int g = header.pitchTenthsMm ? header.pitchTenthsMm : 1;
  minArea = minIdArea = 0;
  idRingRead = idRingCount = 0;
  deadContactsKillTime = 0;
  maxArea = maxIdArea = 0xFFFFFFFFu;
  shadowWiden = uint16_t(a / 2);
  minPieceWidth = uint16_t(a / 2);
  smallSpan = uint16_t(5 * a / 2);
  nearDistance = uint16_t(15 * a);
  smallArea = uint32_t(a * a);
  mediumArea = uint32_t(4 * a * a);
  regionMargin = uint16_t(5 * a / 2);
  hitMaxGap = uint16_t(4 * a);
  gateLimit = uint16_t(15 * a);
  crowdDistance = uint16_t(15 * a);
  moveLimit = uint16_t(a / 2);
  filterNear = uint16_t(2 * a);
  filterHalf1 = uint16_t(a / 2);
  filterHalf2 = uint16_t(a / 2);
  trailStep = uint16_t(3 * a);
  settleRadius = uint16_t(2 * a);
  liftRadius = uint16_t(2 * a);
  stillPerMm = uint16_t(15 * a / g);
  touchZoneThreshold = uint16_t(3 * a);
  coefScaleMin = 0xFFFF;
  maxTouches = 0;
  requestEnable = scanZoneEnable = unnamedEnable = 255;
  // CheckRebaseline counts this down by the frame interval, so no re-baseline can happen until it
  // has run out.
  rebaselineHold = 5000;
  lightFlicker = 0;
  lightLearnt = 0;
  blockThreshold = gapAttenuationThreshold = 64;
  quickConfirm = 0;
  smoothSteps = 6;
  candidateList = nullptr;
  trackList = nullptr;
  liftList = nullptr;
  // The ring and the touch zones are carved from the arena reset above, so their pointers must not
  // outlive it.
  idRing = nullptr;
  touchZoneList = nullptr;
  regionList1 = regionList2 = nullptr;
  scannedCells = nullptr;
  return 0;
}

uint32_t CTouchCoreT4::Configure(CoreHandle* h) {
  auto* c = h ? static_cast<CTouchCoreT4*>(h->variant) : nullptr;
  if (!c) return ResultWord(kBadConfigTag);
  c->Reset();
  c->maxTouches = h->maxTouches;
  if (c->maxTouches) {
    c->idRing = static_cast<uint8_t*>(c->arena->CarveConfig(c->maxTouches));
    if (!c->idRing) return ResultWord(kArenaFull);
  }
  // The ring is ready before the block is read, so a rejected block still leaves defaults with a
  // working ring.
  c->ResetIdRing();

  // The block's header checks: tag, counts, and a size (never more than the bytes that are
  // there) that holds the counted entries.
  ConfigBlockView view;
  if (CoreResult r = ReadConfigBlock(h, &view); CoreFailed(r)) return ResultWord(r);
  const uint8_t* blk = view.bytes;
  const uint32_t size = view.size;
  const int calCount = view.calCount;

  const uint32_t fun = LoadU32(blk + config_block::kFunSettings);
  const uint32_t a = c->header.beamPitch, g = c->header.pitchTenthsMm ? c->header.pitchTenthsMm : 1;
  if (const uint32_t s = LoadU16(blk + config_block::kMinPointMm)) {
    // The factor 10 * a / g is applied twice, so the setting scales as an area. With a 32, g 50
    // and s 5, d is 32 and minArea 204; a * a is 1024, so minIdArea is 408.
    const uint32_t d = uint16_t(s * a * 10 / g);
    c->minArea = uint16_t(d * a * 10 / g);
    c->minIdArea = a * a < c->minArea ? uint16_t(c->minArea + a * a) : uint16_t(2 * c->minArea);
  }
  const uint32_t w = LoadU16(blk + config_block::kMaxPointMm);
  if (!(fun & Bit(20)) && w != 0 && w != 0xFFFF) {
    c->maxArea = (w * a * 10 / g) * a * 10 / g;
    // The identifier window is narrower than the area window; halving a small maxArea keeps the
    // subtraction from wrapping below zero. With maxArea 20480 and a 32 it is 19456.
    c->maxIdArea = c->maxArea > 2 * a * a ? c->maxArea - a * a : c->maxArea / 2;
  }
  if (!(fun & Bit(8))) c->requestEnable = 0;
  if (!(fun & Bit(9))) c->scanZoneEnable = 0;
  // CheckRebaseline returns at once on this value and never counts it down.
  if (!(fun & Bit(10))) c->rebaselineHold = 0xFFFFFFFFu;
  if (!(fun & Bit(0))) c->unnamedEnable = 0;
  if (fun & Bit(5)) c->quickConfirm = 1;
  if (fun & Bit(24)) c->liftRadius = 0;

  const uint8_t q = blk[config_block::kSmooth];
  // The scale runs backwards: 1 gives 7 steps and 7 gives 1, as do 8 to 254; 0 turns smoothing off
  // and 255 keeps the default 6.
  c->smoothSteps = q == 0 ? 0 : q == 255 ? 6 : q <= 7 ? uint8_t(8 - q) : 1;
  c->blockThreshold = GradeToScale(blk[config_block::kSensitivity]);
  c->gapAttenuationThreshold = GradeToScale(blk[config_block::kSensitivityEx]);

  CoreResult result = kOk;
  const uint8_t* cal = blk + config_block::kHeader;
  if ((fun & Bit(11)) && calCount > 0) {
    bool valid[32] = {};
    int validCount = 0;
    for (int i = 0; i < calCount; ++i) {
      const uint8_t* e = cal + calrect::kBytes * i;
      if (!CalRectUsable(e, ZoneFrameOf(*c))) {
        // A bad rectangle is only skipped: the others still become zones and the items are still
        // read, while the result reports it.
        result = kBadCalRect;
        continue;
      }
      valid[i] = true;
      ++validCount;
      c->coefScaleMin = std::min(c->coefScaleMin, CoefficientScale(e));
    }
    if (validCount) {
      void* mem = c->arena->CarveConfig(sizeof(TouchZone) * size_t(validCount));
      if (!mem) return ResultWord(kArenaFull);
      auto* zones = static_cast<TouchZone*>(mem);
      // Read after the checking loop, so every zone is built with the smallest scale of all
      // accepted rectangles.
      const ZoneFrame frame = ZoneFrameOf(*c);
      int k = 0;
      for (int i = 0; i < calCount; ++i) {
        if (!valid[i]) continue;
        TouchZone* z = new (&zones[k++]) TouchZone{};
        BuildTouchZone(*z, cal + calrect::kBytes * i, frame);
        // Pushed at the front, so the list runs backwards: rectangles 0, 1, 2 are met as 2, 1, 0.
        z->next = c->touchZoneList;
        c->touchZoneList = z;
      }
    }
  }

  // Tagged items behind the touch rectangles.
  const uint32_t itemsAt = view.ItemsAt();
  WalkConfigItems(blk, itemsAt, size, [&](const ConfigItem& it) {
    ReadDeadContactItem(it, &c->deadContactsKillTime);
    return true;
  });
  return ResultWord(result);
}

}  // namespace nuvix::t4
