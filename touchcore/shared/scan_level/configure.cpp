// Configuration on the scan-level base: the DeviceConfigBlock's switches, grades, calibration
// zones, touch rectangles and items.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "common/le_bytes.h"
#include "touchcore/shared/config_items.h"
#include "touchcore/shared/configure_opening.h"
#include "touchcore/shared/scan_level/config.h"
#include "touchcore/shared/touch_rect.h"
#include "touchcore/shared/touch_zone.h"

namespace nuvix::scan_level {

using enum CoreResult;

namespace {

// DeviceConfigBlock header offsets.
constexpr int kBlockSensitivity = config_block::kSensitivity;
constexpr int kBlockMaxPointMm = config_block::kMaxPointMm;
constexpr int kBlockMinPointMm = config_block::kMinPointMm;
constexpr int kBlockSmooth = config_block::kSmooth;
constexpr int kBlockButtonCount = config_block::kButtonCount;
constexpr int kBlockHeader = config_block::kHeader;
constexpr int kCalRectBytes = calrect::kBytes;
constexpr int kTouchRectBytes = config_block::kTouchRectBytes;

constexpr uint32_t Bit(int n) { return 1u << n; }

}  // namespace

ZoneFrame ZoneFrameOf(const ScanLevelBase& c) {
  return ZoneFrameFrom(c.header, c.matchDistance, c.coefficientMin);
}

CoreResult BuildButtonZone(ScanLevelBase& c, const uint8_t* page, uint32_t length) {
  if (length < 24) return kBadConfigCounts;
  if (!ButtonPageSizesValid(page)) return kBadCalRect;
  const uint16_t rectWidth = LoadU16(page + buttonrect::kRectWidth);
  const uint16_t rectHeight = LoadU16(page + buttonrect::kRectHeight);
  const AxisInput axes = ReadAxes(page + buttonrect::kTouchX);
  if ((axes.hdx == 0 && axes.hdy == 0) || (axes.vdx == 0 && axes.vdy == 0)) return kBadCalRect;
  const ZoneFrame frame = ZoneFrameOf(c);
  if (!AxesUsable(frame, axes)) return kBadCalRect;
  void* mem = c.arena->CarveConfig(sizeof(ButtonZone));
  if (!mem) return kButtonArenaFull;
  auto* b = new (mem) ButtonZone{};
  b->zone = &b->zoneRecord;
  b->next = c.buttonZones;
  c.buttonZones = b;
  TouchZone& z = b->zoneRecord;
  ScaleZoneAxes(z, frame, axes);
  z.centreU = z.leftReach = z.rightReach = rectWidth / 2;
  z.centreV = z.bottomReach = z.topReach = rectHeight / 2;
  z.monitorWidth = rectWidth;
  z.monitorHeight = rectHeight;
  const int cells = int(page[2]) * int(page[3]);
  for (int i = 0; i < cells; ++i) {
    const uint32_t at = 24 + 12 * uint32_t(i);
    if (at + 12 > length) return kBadConfigCounts;
    if (!(page[at] & 0x01)) continue;
    void* node = c.arena->CarveConfig(sizeof(ButtonNode));
    if (!node) return kButtonArenaFull;
    b->buttons = new (node) ButtonNode{page + at, b->buttons};
  }
  return kOk;
}

void SortTouchRectAreas(ScanLevelBase& c) {
  c.touchRectOrder = ChainTouchRectsByLeft(c.touchRectAreas, 0, c.touchRectCount);
}

namespace {

// The first failure noted is the configuration's result; the phases go on after it.
struct Outcome {
  CoreResult result = kOk;
  void Note(CoreResult r) {
    if (result == kOk) result = r;
  }
};

// The point sizes, the switches, the smoothing and the blocking grade of the block's header.
void ReadHeaderValues(ScanLevelBase& c, const ConfigBlockView& view, PitchUnits units) {
  const uint8_t* blk = view.bytes;
  const uint32_t fun = view.funSettings;
  // In 32 bits, as the sizes have always been worked out.
  const uint32_t P = uint32_t(units.P), U = uint32_t(units.U);
  if (uint32_t v = LoadU16(blk + kBlockMinPointMm))
    c.minArea = uint16_t(P * uint16_t((P * v * 10) / U) * 10 / U);
  const uint32_t w = LoadU16(blk + kBlockMaxPointMm);
  if (!(fun & Bit(20)) && w != 0 && w != 0xFFFF) c.maxArea = P * ((w * P * 10) / U) * 10 / U;
  if (!(fun & Bit(8))) c.levelSwitching = 0;
  if (!(fun & Bit(9))) c.scanRequestOn = 0;
  if (!(fun & Bit(10))) c.rebaselineHold = 0xFFFFFFFFu;
  if (fun & Bit(5)) c.fastConfirm = 1;
  if (fun & Bit(24)) c.liftRadius = 0;

  const uint8_t q = blk[kBlockSmooth];
  c.smoothingSteps = q == 0 ? 0 : q == 255 ? 6 : q <= 7 ? uint8_t(8 - q) : 1;
  const uint8_t s = blk[kBlockSensitivity];
  c.blockingThreshold = (s >= 11 && s <= 89) ? uint8_t(s * 128 / 100) : s == 90 ? 76 : s == 10 ? 32 : 38;
  c.dipThreshold = 100;
}

// The touch zones of the valid calibration rectangles (with the calibration switch on); a bad
// rectangle is noted and skipped. 5 when the arena has no room for the zones, else 0.
CoreResult BuildCalibrationZones(ScanLevelBase& c, const ConfigBlockView& view, Outcome& outcome) {
  const uint8_t* cal = view.bytes + kBlockHeader;
  const int calCount = view.calCount;
  c.coefficientMin = 0xFFFF;
  if (!(view.funSettings & Bit(11)) || calCount <= 0) return kOk;
  bool zoned[32] = {};
  int validCount = 0;
  for (int i = 0; i < calCount; ++i) {
    const uint8_t* e = cal + kCalRectBytes * i;
    const AxisInput axes = ReadAxes(e + calrect::kTouchX);
    bool ok = e[calrect::kRotate] <= 3;
    for (int k = 0; k < 4; ++k) {
      const int off = k < 2 ? calrect::kMonitorX + 8 + 4 * k : calrect::kVirtualX + 8 + 4 * (k - 2);
      ok = ok && LoadI32(e + off) >= 50;
    }
    // A zone is built only for axes that can be mapped; core type 8 accepts the entry
    // without them, so it counts as valid but gets no zone.
    const bool mappable = AxesUsable(ZoneFrameOf(c), axes);
    if (c.profile->calRectNeedsAxes)
      ok = ok && !(axes.hdx == 0 && axes.hdy == 0) && !(axes.vdx == 0 && axes.vdy == 0) && mappable;
    if (!ok) {
      outcome.Note(kBadCalRect);
      continue;
    }
    zoned[i] = mappable;
    ++validCount;
    c.coefficientMin = std::min(c.coefficientMin, CoefficientScale(e));
  }
  if (!validCount) return kOk;
  void* mem = c.arena->CarveConfig(sizeof(TouchZone) * size_t(validCount));
  if (!mem) return kArenaFull;
  auto* zones = static_cast<TouchZone*>(mem);
  const ZoneFrame frame = ZoneFrameOf(c);
  int k = 0;
  for (int i = 0; i < calCount; ++i) {
    if (!zoned[i]) continue;
    TouchZone* z = new (&zones[k++]) TouchZone{};
    BuildTouchZone(*z, cal + kCalRectBytes * i, frame);
    z->next = c.touchZones;
    c.touchZones = z;
  }
  return kOk;
}

// The touch rectangles with a width and a height, scaled and sorted. 5 when the arena has no
// room for them, else 0.
CoreResult BuildTouchRectAreas(ScanLevelBase& c, const ConfigBlockView& view) {
  const uint8_t* rects = view.bytes + kBlockHeader + kCalRectBytes * view.calCount;
  const int touchCount = view.touchCount;
  int usable = 0;
  for (int i = 0; i < touchCount; ++i) {
    const uint8_t* r = rects + kTouchRectBytes * i;
    if (TouchRectHasArea(r)) ++usable;
  }
  if (!usable) return kOk;
  void* mem = c.arena->CarveConfig(sizeof(TouchRectArea) * size_t(usable));
  if (!mem) return kArenaFull;
  auto* areas = static_cast<TouchRectArea*>(mem);
  int k = 0;
  for (int i = 0; i < touchCount; ++i) {
    const uint8_t* r = rects + kTouchRectBytes * i;
    if (!TouchRectHasArea(r)) continue;
    TouchRectArea* a = new (&areas[k]) TouchRectArea{};
    a->index = uint8_t(k);
    ++k;
    ScaleTouchRect(*a, r,
                   TouchRectFrame{c.header.originX, c.header.originY, c.header.width, c.header.height});
  }
  c.touchRectAreas = areas;
  c.touchRectCount = uint8_t(usable);
  SortTouchRectAreas(c);
  return kOk;
}

// The tagged items: the dead-contact time, the touch limit and, with buildPage, the
// ButtonRect pages of item 0x80 (a failing page is noted).
void ApplyItems(ScanLevelBase& c, const ConfigBlockView& view, ButtonPageFn buildPage, Outcome& outcome) {
  const uint8_t* blk = view.bytes;
  const uint32_t fun = view.funSettings;
  WalkConfigItems(blk, view.ItemsAt(), view.size, [&](const ConfigItem& it) {
    if (it.tag == 2 && it.length == 2) {
      c.deadContactTime = uint32_t(LoadU16(it.data)) * 1000;
    } else if (it.tag == 4 && it.length == 1) {
      // Lowers the variant's own copy only: the handle keeps the loaded maximum, so a later
      // configuration can raise it again.
      if (it.data[0] > 0 && it.data[0] < c.maxTouches) c.maxTouches = it.data[0];
    } else if (it.tag == 0x80 && buildPage) {
      const uint32_t pages = blk[kBlockButtonCount];
      if ((fun & Bit(11)) && pages >= 1 && pages <= 4 && it.length > 4 * pages + 4) {
        for (uint32_t p = 0; p < pages; ++p) {
          const uint32_t pageOff = LoadU16(it.data + 4 + 4 * p);
          const uint32_t pageLen = LoadU16(it.data + 6 + 4 * p);
          if (pageOff + pageLen > it.length) continue;
          if (CoreResult r = buildPage(c, it.data + pageOff, pageLen); CoreFailed(r)) outcome.Note(r);
        }
      }
    }
    return true;
  });
}

}  // namespace

CoreResult ConfigureFromBlock(ScanLevelBase& c, const ConfigBlockView& view, PitchUnits units,
                              ButtonPageFn buildPage) {
  Outcome outcome;
  ReadHeaderValues(c, view, units);
  if (CoreResult r = BuildCalibrationZones(c, view, outcome); CoreFailed(r)) return r;
  if (CoreResult r = BuildTouchRectAreas(c, view); CoreFailed(r)) return r;
  ApplyItems(c, view, buildPage, outcome);
  return outcome.result;
}

}  // namespace nuvix::scan_level
