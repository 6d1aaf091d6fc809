// Configuration of core type 7: the thresholds Reset derives from the pitch and the unit
// divisor, and what Configure takes from the DeviceConfigBlock.
#include <algorithm>
#include <new>

#include "common/le_bytes.h"
#include "touchcore/shared/calrect_zones.h"
#include "touchcore/shared/config_items.h"
#include "touchcore/shared/configure_opening.h"
#include "touchcore/shared/point_area.h"
#include "touchcore/shared/sensitivity_grade.h"
#include "touchcore/shared/touch_rect.h"
#include "touchcore/shared/touch_zone.h"
#include "touchcore/t7/t7_core.h"

namespace nuvix::t7 {

using enum CoreResult;

namespace {

constexpr uint32_t Bit(int n) { return 1u << n; }

// Only the upper end is capped, which is enough for the squares passed in, since they are never
// negative.
int32_t Saturate32(int64_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(v); }

}  // namespace

// Drops the arena's configuration records and frame lists, then derives every threshold from the
// beam pitch again. The pointers are nulled right after the arena's reset because they lead to
// records it takes back; the beam status array and the scan lines stay for the arena's life and
// are left alone.
uint32_t CTouchCoreT7::Reset() {
  arena->Reset();
  candidates = nullptr;
  tracks = nullptr;
  zoneList = nullptr;
  history = nullptr;
  historySize = 0;
  touchRects = nullptr;
  groups = nullptr;
  pairs = nullptr;
  activeLines = nullptr;

  // A zero divisor becomes 1, so units() never divides by zero. With P = 64 and U = 50, units(100)
  // is 128.
  const int64_t P = header.beamPitch, U = header.pitchTenthsMm ? header.pitchTenthsMm : 1;
  auto units = [&](int64_t n) { return n * P / U; };
  // The length is truncated before it is squared: units(80) is 102 for P = 64 and U = 50, so
  // square(80) gives 10404.
  auto square = [&](int64_t n) { return Saturate32(units(n) * units(n)); };
  // Each division truncates on its own: P = 64 gives 96 - 2 * 21 = 54.
  shadowGrowBase = int16_t((3 * P) / 2 - 2 * (P / 3));
  shadowGrow = uint16_t(P / 3);
  clusterGap = int16_t(5 * P);
  rebaselineHold = 5000;
  // Configure overwrites only minArea and maxArea; the two base fields keep these values.
  minAreaBase = minArea = 0;
  maxAreaBase = maxArea = kNone32;
  minPolygon = int16_t(P / 2);
  tenPitch = int16_t(10 * P);
  twoPitchSq = int32_t(2 * P * P);
  mergeArea = int32_t(((3 * P) / 2) * 3 * P);
  len100 = int16_t(units(100));
  len1000 = int32_t(units(1000));
  gate200Sq = square(200);
  gate800Sq = square(800);
  jumpLimit = uint16_t(uint16_t(P * 300) / U);
  stepLimit = uint16_t(2 * P / 3);
  filterWeight = int32_t((P / 4) * (P / 4));
  jumpSq = square(200);
  slowSq = square(60);
  fastSq = square(120);
  killTime = kNone32;
  len80Sq = square(80);
  tapDistanceSq = square(100);
  maxTouches = 0;
  modeSwitching = zoneRequesting = rightButton = 0xFF;
  sensitivity = 64;
  superResponse = 0;
  smoothing = 6;
  curveGate = int16_t(units(80));
  curveStep = int16_t(units(100));
  mergeStep = int16_t(units(30));
  curveGateSq = square(100);
  // The multiplication comes before the division to keep precision: P = 64 and U = 50 give 11520 *
  // 32 / 1000 = 368.
  speedHigh = int32_t(units(9000) * 32 / 1000);
  speedLow = int16_t(units(2000) * 32 / 1000);
  filterSpan = int16_t(units(30));
  filterGain = int16_t((3 * P) / 2);
  lagMin = int16_t(P / 2);
  cornerStep = int16_t((3 * P) / 2);
  len15 = int16_t(units(15));
  threePitch = uint16_t(3 * P);
  minCoefScale = 0xFFFF;
  return 0;
}

// Takes the parameters from the block once the shared opening has succeeded; on failure it returns
// before the core is touched. A full arena ends the call early at the history buffer or the zones.
uint32_t CTouchCoreT7::Configure(CoreHandle* h) {
  const auto open = BeginConfigure<CTouchCoreT7>(h);
  if (open.Failed()) return ResultWord(open.result);
  CTouchCoreT7* c = open.core;
  const ConfigBlockView& view = open.view;
  const uint8_t* blk = view.bytes;
  const uint32_t fun = view.funSettings;
  const int64_t P = open.units.P, U = open.units.U;

  // A history buffer the host protocols would fill; no stage reads it, it only takes room.
  if (fun & (Bit(7) | Bit(23))) {
    // Bit 23 outranks bit 15 when both are set.
    const uint32_t record = (fun & Bit(23)) ? 132 : (fun & Bit(15)) ? 67 : 43;
    // The touch count is rounded up to sixes: 10 touches give 3 * 2 + 2 = 8 records, or 344 bytes
    // at 43 each. Even 255 touches at 132 bytes need 17292, which fits 16 bits.
    const uint16_t size = uint16_t(record * (3 * ((uint32_t(c->maxTouches) + 5) / 6) + 2));
    c->history = static_cast<uint8_t*>(c->arena->CarveConfig(std::max<size_t>(size, 1)));
    if (!c->history) return ResultWord(kArenaFull);
    c->historySize = size;
  }
  if (const int64_t m = LoadU16(blk + config_block::kMinPointMm)) c->minArea = MinPointArea(m, P, U);
  const int64_t M = LoadU16(blk + config_block::kMaxPointMm);
  // With bit 20 set, or a maximum of 0 or 0xFFFF, maxArea keeps its present value.
  if (!(fun & Bit(20)) && M != 0 && M != 0xFFFF) c->maxArea = MaxPointArea(M, P, U);
  // Here and in the next three lines a clear bit switches the feature off, while a set bit leaves
  // the field as it was.
  if (!(fun & Bit(8))) c->modeSwitching = 0;
  if (!(fun & Bit(9))) c->zoneRequesting = 0;
  if (!(fun & Bit(10))) c->rebaselineHold = kNone32;
  if (!(fun & Bit(0))) c->rightButton = 0;
  if (fun & Bit(5)) c->superResponse = 1;
  if (fun & Bit(24)) c->tapDistanceSq = 0;
  c->smoothing = blk[config_block::kSmooth];
  const uint8_t g = blk[config_block::kSensitivity];
  c->sensitivity = GradeToScale(g);

  CoreResult result = kOk;
  c->minCoefScale = 0xFFFF;
  if (fun & Bit(11)) {
    result = BuildCalRectZones(view, ZoneFrameFrom(c->header, int16_t(c->threePitch)), CalRectCheck::kSizes,
                               *c->arena, c->minCoefScale, c->zoneList);
    // Any other failure is kept in result and returned at the end, after the touch rectangles and
    // items have still been applied.
    if (result == kArenaFull) return ResultWord(kArenaFull);
  }

  // The touch rectangles follow the header and all calCount calibration rectangles.
  const uint8_t* rects = blk + config_block::kHeader + config_block::kCalRectBytes * view.calCount;
  for (int i = 0; i < view.touchCount; ++i) {
    const uint8_t* e = rects + config_block::kTouchRectBytes * i;
    // This core type compares the edges unsigned.
    if (LoadU16(e + touchrect::kLeft) < LoadU16(e + touchrect::kRight) &&
        LoadU16(e + touchrect::kTop) < LoadU16(e + touchrect::kBottom))
      c->AddTouchRect(e);
  }

  WalkConfigItems(blk, view.ItemsAt(), view.size, [&](const ConfigItem& it) {
    // An item that ReadDeadContactItem accepts is not offered to the touch limit.
    if (!ReadDeadContactItem(it, &c->killTime)) ApplyTouchLimitItem(it, &c->maxTouches);
    return true;
  });
  return ResultWord(result);
}

// Scales one entry into an arena record and puts it at the head of touchRects, so the list runs in
// reverse block order. Without room the entry is left out and the list stays unchanged.
void CTouchCoreT7::AddTouchRect(const uint8_t* entry) {
  void* mem = arena->CarveConfig(sizeof(TouchRectArea));
  if (!mem) return;
  auto* r = new (mem) TouchRectArea{};
  ScaleTouchRect(*r, entry, TouchRectFrame{header.originX, header.originY, header.width, header.height});
  r->next = touchRects;
  touchRects = r;
}

}  // namespace nuvix::t7
