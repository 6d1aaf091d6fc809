// Configuration of core type 9: the thresholds Reset derives from the pitch and the unit
// divisor, and what Configure takes from the DeviceConfigBlock.
#include "common/le_bytes.h"
#include "touchcore/shared/calrect_zones.h"
#include "touchcore/shared/config_items.h"
#include "touchcore/shared/configure_opening.h"
#include "touchcore/shared/point_area.h"
#include "touchcore/shared/sensitivity_grade.h"
#include "touchcore/shared/touch_zone.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

using enum CoreResult;

namespace {

constexpr uint32_t Bit(int n) { return 1u << n; }

// Clamps to the 32-bit maximum, because a plain cast would wrap a very large squared distance into
// a small threshold.
uint32_t Saturate32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

}  // namespace

// Puts the core back to defaults that depend only on the header. Configure builds zones in this
// arena, so the pointer is cleared along with it.
uint32_t CTouchCoreT9::Reset() {
  arena->Reset();
  minArea = 0;
  maxArea = kNone32;
  killTime = kNone32;
  rebaselineHold = 5000;
  candidates = nullptr;
  tracks = nullptr;
  zones = nullptr;
  zoneLimits = nullptr;
  groups = nullptr;
  pairs = nullptr;
  activeLines = nullptr;
  frameShadows = nullptr;
  frameShadowCount = 0;
  minCoefScale = 0xFFFF;

  // A zero divisor becomes 1 so the divisions below stay defined.
  const int64_t P = header.beamPitch, U = header.pitchTenthsMm ? header.pitchTenthsMm : 1;
  // n units = n x P / U device units; the short ones from 16-bit signed products.
  auto units16 = [&](int n) { return int16_t(int16_t(n * P) / U); };
  auto units32 = [&](int64_t n) { return n * P / U; };
  // Truncates to whole device units before squaring: with P = 64 and U = 50, n = 100 gives 128,
  // then 16384.
  auto square = [&](int64_t n) { return Saturate32(uint64_t(units32(n) * units32(n))); };
  mergeStep = units16(30);
  curveGate = units16(80);
  curveStep = units16(100);
  len1000 = uint32_t(units32(1000));
  gate100Sq = square(100);
  gate200Sq = square(200);
  gate300Sq = square(300);
  gate800Sq = square(800);
  jumpSq = square(200);
  curveGateSq = square(100);
  // Multiplying by 32 before dividing by 1000 keeps precision: P = 64 and U = 50 give 11520, then
  // 368.
  speedHigh = uint32_t(units32(9000) * 32 / 1000);
  speedLow = int16_t(units32(2000) * 32 / 1000);

  shadowGrowBase = int16_t(header.beamWidth + (header.beamPitch & 1));
  shadowGrow = uint16_t(header.beamPitch / 2);
  minPolygon = int16_t(header.beamPitch / 2);
  smallArea = uint32_t(2 * P * P);
  // The halving truncates first, so an odd pitch of 5 gives 7 * 15 = 105, not 112.
  mergeArea = uint32_t((3 * P / 2) * 3 * P);
  halfPitchSq = uint32_t((P / 2) * (P / 2));
  stepLimit = int16_t(2 * P / 3);
  threePitch = int16_t(3 * P);

  maxTouches = 0;
  sensitivity = 64;
  smoothing = 6;
  return 0;
}

// Overlays the block's settings on the core's current values. A failed opening returns before any
// field here is written.
uint32_t CTouchCoreT9::Configure(CoreHandle* h) {
  const auto open = BeginConfigure<CTouchCoreT9>(h);
  if (open.Failed()) return ResultWord(open.result);
  CTouchCoreT9* c = open.core;
  const ConfigBlockView& view = open.view;
  const uint8_t* blk = view.bytes;
  const uint32_t fun = view.funSettings;
  const int64_t P = open.units.P, U = open.units.U;

  if (const int64_t m = LoadU16(blk + config_block::kMinPointMm)) c->minArea = MinPointArea(m, P, U);
  const int64_t M = LoadU16(blk + config_block::kMaxPointMm);
  // With bit 20 set, or a limit of 0 or 0xFFFF, maxArea keeps its current value, which is kNone32
  // after Reset.
  if (!(fun & Bit(20)) && M != 0 && M != 0xFFFF) c->maxArea = MaxPointArea(M, P, U);
  // A clear bit 10 replaces the hold time; a set bit leaves it alone, at 5000 after Reset.
  if (!(fun & Bit(10))) c->rebaselineHold = kNone32;
  c->smoothing = blk[config_block::kSmooth];
  const uint8_t g = blk[config_block::kSensitivity];
  c->sensitivity = GradeToScale(g, {.at10 = 32, .at90 = 89, .otherwise = 51});

  CoreResult result = kOk;
  if (fun & Bit(11)) {
    result = BuildCalRectZones(view, ZoneFrameFrom(c->header, c->threePitch), CalRectCheck::kUsable,
                               *c->arena, c->minCoefScale, c->zones);
    // Only a full arena stops here, skipping the item walk but leaving the fields set above. Other
    // results are held and returned after the walk.
    if (result == kArenaFull) return ResultWord(kArenaFull);
  }

  // An item is tried as a touch limit only if the dead-contact reader did not accept it.
  WalkConfigItems(blk, view.ItemsAt(), view.size, [&](const ConfigItem& it) {
    if (!ReadDeadContactItem(it, &c->killTime)) ApplyTouchLimitItem(it, &c->maxTouches);
    return true;
  });
  return ResultWord(result);
}

}  // namespace nuvix::t9
