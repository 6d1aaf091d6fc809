// Configuration of the identifier-ring cores: the built-in thresholds, and the DeviceConfigBlock's sizes,
// switches, grades, calibration zones, touch rectangles and items.
#include <algorithm>
#include <new>

#include "common/le_bytes.h"
#include "touchcore/shared/config_items.h"
#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/shared/sensitivity_grade.h"
#include "touchcore/shared/touch_rect.h"
#include "touchcore/shared/touch_zone.h"

namespace nuvix::id_ring {

using enum CoreResult;

namespace {

// Sets the thresholds and lists an identifier-ring core works with, first from the beam pitch
// alone, then from the handle's configuration block. Reset and ConfigureFromHandle both begin with
// SetDefaults, which empties the arena and clears the pointers carved from it, and then carve and
// fill the identifier ring. ConfigureFromHandle goes on to replace defaults and to carve arrays
// for beam groups, zones and touch rectangles. The geometry header must be in place first, since
// the thresholds scale with its pitch.
constexpr int kMaxEntries = 32;

constexpr uint32_t Bit(int n) { return 1u << n; }

ZoneFrame ZoneFrameOf(const IdRingBase& c) { return ZoneFrameFrom(c.header, c.zoneMargin, c.coefScaleMin); }

}  // namespace

void IdRingBase::SetDefaults() {
  arena->Reset();
  const int a = header.beamPitch;
  minArea = minIdArea = 0;
  maxArea = maxIdArea = 0xFFFFFFFFu;
  // Halves are taken in integer arithmetic and round down: with a = 5, minPieceWidth is 2 and
  // loneSize is 25 / 2 = 12.
  minShadowWidth = uint16_t(2 * a);
  minPieceWidth = uint16_t(a / 2);
  loneSize = uint16_t(5 * a / 2);
  crowdDistance = uint16_t(5 * a);
  smallArea = uint32_t(a * a);
  largeArea = uint32_t(4 * a * a);
  pieceArea = uint32_t(2 * a * a);
  regionMargin = uint16_t(3 * a / 2);
  matchDistance = uint16_t(3 * a);
  gateReach = uint16_t(10 * a);
  fifteenA = uint16_t(15 * a);
  deadContactTime = 0;
  maxTouches = 0;
  funByte = 255;
  sensitivityByte = 64;
  // Kept at its default too, so a failed Configure leaves no value of an earlier block.
  gapAttenuationThreshold = 64;
  smoothSteps = 6;
  smoothRadiusStep = int16_t(a / 2);
  threeHalvesA = int16_t(3 * a / 2);
  moveDistance = int16_t(2 * a);
  settleDistance = int16_t(a / 2);
  quarterRadius = int16_t(a / 2);
  stepLimit = int16_t(3 * a);
  stillRadius = int16_t(2 * a);
  liftRadius = int16_t(2 * a);
  // Converts 30 tenths of a millimetre to coordinate units, with 0 when the header gives no pitch
  // to divide by: a = 32 and a pitch of 50 tenths give 960 / 50 = 19.
  mmThreshold = int16_t(header.pitchTenthsMm ? 30 * a / header.pitchTenthsMm : 0);
  zoneMargin = int16_t(3 * a);
  coefScaleMin = 0xFFFF;
  idRingRead = idRingCount = 0;
  touchRectFirst = touchRectCount = 0;
  candidates = nullptr;
  tracks = nullptr;
  liftList = nullptr;
  touchRectList = nullptr;
  idRing = nullptr;
  touchZones = nullptr;
  touchRectAreas = nullptr;
  beamGroupFirst = beamGroupLast = nullptr;
  gatePairs = nullptr;
  regions[0] = regions[1] = nullptr;
  shadowLines[0] = shadowLines[1] = nullptr;
  // Runs last, so whatever the profile sets here stands over the common defaults.
  if (profile->afterDefaults) profile->afterDefaults(*this);
}

// Works without a handle, leaving no touches and an empty ring. The result is kOk even when the
// ring could not be carved; FillIdRing then sets the count to 0.
uint32_t IdRingBase::Reset() {
  SetDefaults();
  maxTouches = handle ? handle->maxTouches : 0;
  if (maxTouches) idRing = static_cast<uint8_t*>(arena->CarveConfig(maxTouches));
  FillIdRing();
  return ResultWord(kOk);
}

// Reads touchRectAreas, touchRectFirst and touchRectCount, so all three must be set before the
// call.
void SortTouchRects(IdRingBase& c) {
  c.touchRectList = ChainTouchRectsByLeft(c.touchRectAreas, c.touchRectFirst, c.touchRectCount);
}

CoreResult IdRingBase::ConfigureFromHandle(CoreHandle* h) {
  SetDefaults();
  maxTouches = h->maxTouches;
  if (maxTouches) {
    idRing = static_cast<uint8_t*>(arena->CarveConfig(maxTouches));
    if (!idRing) return kArenaFull;
  }
  // Filled before the block is read, so a refused block still leaves a full ring beside the
  // default thresholds.
  FillIdRing();

  // The block's header checks: tag, counts, and a size (never more than the bytes that are
  // there) that holds the counted entries.
  ConfigBlockView view;
  if (CoreResult r = ReadConfigBlock(h, &view); CoreFailed(r)) return r;
  const uint8_t* blk = view.bytes;
  const uint32_t size = view.size;
  const int calCount = view.calCount, touchCount = view.touchCount;

  // Area window.
  const uint32_t a = header.beamPitch, g = header.pitchTenthsMm;
  const uint32_t fun = LoadU32(blk + config_block::kFunSettings);
  const uint32_t s = LoadU16(blk + config_block::kMinPointMm);
  // Millimetres become coordinate units here, and the next line scales by the pitch once more to
  // get an area. With s = 5, a = 32 and g = 50, d is 32, minArea is 10240 / 50 = 204 and minIdArea
  // is 204 + 1024 = 1228.
  const uint16_t d = uint16_t(s * a * 10 / g);
  minArea = uint16_t(uint32_t(d) * a * 10 / g);
  minIdArea = uint16_t(minArea + a * a);
  const uint32_t maxMm = LoadU16(blk + config_block::kMaxPointMm);
  // When bit 20 is set, or the size is 0 or 0xFFFF, both upper limits keep the values SetDefaults
  // left.
  if (!(fun & Bit(20)) && maxMm != 0 && maxMm != 0xFFFF) {
    maxArea = (maxMm * a * 10 / g) * a * 10 / g;
    // Halving small limits keeps the subtraction from reaching zero or wrapping. With a = 32,
    // 10000 gives 8976, while 2000 gives 1000.
    maxIdArea = maxArea > 2 * a * a ? maxArea - a * a : maxArea / 2;
  }

  // Beam groups of the trailer.
  if ((fun & Bit(21)) && beamGroupTrailer) {
    const uint16_t entries = LoadU16(beamGroupTrailer);
    if (entries) {
      auto* groups = static_cast<uint8_t*>(arena->CarveConfig(2 * size_t(entries)));
      if (!groups) return kArenaFull;
      const uint8_t* e = beamGroupTrailer + 2;
      for (uint16_t i = 0; i < entries; ++i) {
        groups[2 * i] = 0;
        groups[2 * i + 1] = e[0] & 0x0F;
        // Skips the entry's two lead bytes and its e[1] offsets. No bounds check is needed, since
        // TrailerSound walked the same entries before the trailer was stored.
        e += 2 + 2 * e[1];
      }
      beamGroupFirst = groups;
      // Points at the last pair itself, not past it.
      beamGroupLast = groups + 2 * (entries - 1);
    }
  }
  if (!(fun & Bit(0))) funByte = 0;

  const uint8_t q = blk[config_block::kSmooth];
  // A higher setting from 1 to 7 gives fewer steps: 1 gives 7 and 7 gives 1. Values 8 to 254 also
  // give 1, 0 gives none and 255 gives the default 6.
  smoothSteps = q == 0 ? 0 : q == 255 ? 6 : q <= 7 ? uint8_t(8 - q) : 1;
  sensitivityByte = GradeToScale(blk[config_block::kSensitivity], {.at10 = 32, .at90 = 89, .otherwise = 51});
  gapAttenuationThreshold = GradeToScale(blk[config_block::kSensitivityEx]);

  // Calibration zones.
  CoreResult result = kOk;
  const uint8_t* cal = blk + config_block::kHeader;
  coefScaleMin = 0xFFFF;
  if (fun & Bit(11)) {
    // Has room for kMaxEntries flags, so calCount must not exceed that.
    bool valid[kMaxEntries] = {};
    int validCount = 0;
    for (int i = 0; i < calCount; ++i) {
      const uint8_t* e = cal + calrect::kBytes * i;
      if (!CalRectUsable(e, ZoneFrameOf(*this))) {
        // An unusable entry is skipped, not fatal: the other zones and the rest of the block still
        // apply, and the code is returned at the end.
        result = kBadCalRect;
        continue;
      }
      valid[i] = true;
      ++validCount;
      coefScaleMin = std::min(coefScaleMin, CoefficientScale(e));
    }
    if (validCount) {
      auto* zones = static_cast<TouchZone*>(arena->CarveConfig(sizeof(TouchZone) * size_t(validCount)));
      if (!zones) return kArenaFull;
      // Taken after the first pass, so every zone is built with the final coefScaleMin, the
      // smallest of all usable entries.
      const ZoneFrame frame = ZoneFrameOf(*this);
      int k = 0;
      for (int i = 0; i < calCount; ++i) {
        if (!valid[i]) continue;
        TouchZone* z = new (&zones[k++]) TouchZone{};
        BuildTouchZone(*z, cal + calrect::kBytes * i, frame);
        // Pushing at the head reverses the order: usable entries 0, 1, 2 are linked as 2, 1, 0.
        z->next = touchZones;
        touchZones = z;
      }
    }
  }

  // Touch rectangles.
  const uint8_t* rects = cal + calrect::kBytes * calCount;
  int count = 0;
  for (int i = 0; i < touchCount; ++i)
    count += TouchRectHasArea(rects + config_block::kTouchRectBytes * i) ? 1 : 0;
  touchRectFirst = 0;
  // Set even if the profile builds no rectangles, so a nonzero count does not imply that
  // touchRectAreas is set.
  touchRectCount = uint8_t(count);
  if (count && profile->buildTouchRects) {
    auto* areas = static_cast<TouchRectArea*>(arena->CarveConfig(sizeof(TouchRectArea) * size_t(count)));
    if (!areas) return kArenaFull;
    int k = 0;
    for (int i = 0; i < touchCount; ++i) {
      const uint8_t* r = rects + config_block::kTouchRectBytes * i;
      if (!TouchRectHasArea(r)) continue;
      TouchRectArea* area = new (&areas[k]) TouchRectArea{};
      // Numbers only rectangles with an area: if the second of three is empty, the third gets
      // index 1.
      area->index = uint8_t(k++);
      ScaleTouchRect(*area, r, TouchRectFrame{header.originX, header.originY, header.width, header.height});
    }
    touchRectAreas = areas;
    SortTouchRects(*this);
  }

  // Tagged items after the touch rectangles.
  const uint32_t itemsAt = view.ItemsAt();
  WalkConfigItems(blk, itemsAt, size, [&](const ConfigItem& it) {
    ReadDeadContactItem(it, &deadContactTime);
    return true;
  });
  return result;
}

}  // namespace nuvix::id_ring
