// Creation and configuration of core type 3: the family's creation with this variant's
// object and profile, its own defaults, area window, switches and configuration items.
#include <new>

#include "common/le_bytes.h"
#include "touchcore/shared/config_items.h"
#include "touchcore/t3/t3_core.h"

namespace nuvix::t3 {

namespace {

constexpr uint32_t Bit(int n) { return 1u << n; }

// Sets this variant's derived widths in integer arithmetic. With beamPitch 12 and beamWidth 6,
// shadowWidening is 12 / 3 = 4 and minWidth is 2 * (6 - 4) + 12 = 16. A zero pitchTenthsMm gives a
// threshold of 0 instead of a division by zero.
void Defaults(id_ring::IdRingBase& base) {
  auto& c = static_cast<CTouchCoreT3&>(base);
  const int a = c.header.beamPitch, w = c.header.beamWidth;
  c.shadowWidening = int16_t(a / 3);
  c.minWidth = int16_t(2 * (w - a / 3) + a);
  c.minShadowWidth = uint16_t(c.minWidth);
  c.rebaselineHold = 0;
  c.quickConfirm = 0;
  c.expandByte = 0;
  c.mmThreshold = int16_t(c.header.pitchTenthsMm ? 15 * a / c.header.pitchTenthsMm : 0);
}

// True while the hold set by CheckRebaseline is still counting down. kRebaselineOff is nonzero
// too, so without the second test a core with the re-baseline switched off would hold its
// candidates for good.
bool HoldCandidates(const id_ring::IdRingBase& base) {
  const auto& c = static_cast<const CTouchCoreT3&>(base);
  return c.rebaselineHold != 0 && c.rebaselineHold != kRebaselineOff;
}

// The downcast holds because Create pairs kT3Profile, the table naming this function, with a
// CTouchCoreT3 object.
uint32_t ExtractLine(id_ring::IdRingBase& base, id_ring::ScanLine& line) {
  return static_cast<CTouchCoreT3&>(base).ExtractLineShadows(line);
}

StripPolygon* ClipLoneRegion(id_ring::IdRingBase& base, int group, const StripPolygon* polygon) {
  return static_cast<CTouchCoreT3&>(base).ClipToNearestShadow(group, polygon);
}

}  // namespace

const id_ring::IdRingProfile kT3Profile{
    .levelBytes = 1,
    .buildTouchRects = false,
    .beamsSpacedByWidth = true,
    .strictBeamGroups = true,
    .refuseFlatBars = true,
    .perEdgeOpenWidening = true,
    .regionsFromOneGroup = true,
    .keepOpenStrongPiece = true,
    .keepTwoOwnShadows = true,
    .validWaitsForIdentifier = true,
    .lonelyCrossingOutOfPalmShade = true,
    .gateAlongLongBox = true,
    .matchAlongLongBox = true,
    .restartResetsSmoothing = true,
    .settleWithinStillRadius = true,
    .settleMs = 50,
    .linesInTableOrder = true,
    .crossDarkLines = true,
    .extractLine = ExtractLine,
    .afterDefaults = Defaults,
    .holdCandidates = HoldCandidates,
    .clipLoneRegion = ClipLoneRegion,
};

uint32_t CTouchCoreT3::Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize) {
  return id_ring::CreateFamilyCore(
      handle, arenaBlock, arenaSize, sizeof(CTouchCoreT3),
      [](void* m) -> id_ring::IdRingBase* {
        auto* c = new (m) CTouchCoreT3{};
        c->profile = &kT3Profile;
        return c;
      },
      &CTouchCoreT3::Configure);
}

uint32_t CTouchCoreT3::Configure(CoreHandle* h) {
  auto* c = static_cast<CTouchCoreT3*>(h ? h->variant : nullptr);
  if (!c) return ResultWord(CoreResult::kBadConfigTag);
  const CoreResult result = c->ConfigureFromHandle(h);
  // A kBadCalRect result does not stop the configuration: the settings below are still applied,
  // and the caller gets that result at the end.
  if (result != CoreResult::kOk && result != CoreResult::kBadCalRect) return ResultWord(result);

  ConfigBlockView view;
  // An unreadable block ends the work here with the earlier result, not with the read's own
  // failure.
  if (CoreFailed(ReadConfigBlock(h, &view))) return ResultWord(result);
  const uint8_t* blk = view.bytes;
  const uint32_t fun = LoadU32(blk + config_block::kFunSettings);

  // Area window: only a minimum point size sets a minimum area.
  const uint32_t a = c->header.beamPitch, g = c->header.pitchTenthsMm;
  const uint32_t s = LoadU16(blk + config_block::kMinPointMm);
  c->minArea = c->minIdArea = 0;
  // With s = 30, beamPitch 12 and pitchTenthsMm 50, d is 3600 / 50 = 72 and minArea is 8640 / 50 =
  // 172. That exceeds 12 * 12 = 144, so minIdArea is 316; a minArea of 144 or less would be
  // doubled instead. If either input is zero, both areas stay 0.
  if (s && g) {
    const uint16_t d = uint16_t(s * a * 10 / g);
    c->minArea = uint16_t(uint32_t(d) * a * 10 / g);
    c->minIdArea = uint16_t(a * a < c->minArea ? c->minArea + a * a : 2 * c->minArea);
  }

  // A clear bit disables the re-baseline: CheckRebaseline returns at once on this value, whereas
  // the 0 from Defaults leaves it ready to trigger.
  if (!(fun & Bit(10))) c->rebaselineHold = kRebaselineOff;
  if (fun & Bit(5)) c->quickConfirm = 1;
  if (fun & Bit(24)) c->liftRadius = 0;
  if (LoadU16(blk + 8) & 0x3) c->expandByte = 1;

  // The touch limit lowers this configuration's copy only: the handle keeps the loaded
  // maximum, so a later configuration can raise it again.
  WalkConfigItems(blk, view.ItemsAt(), view.size, [&](const ConfigItem& it) {
    // Starts from the limit in force, so an item that leaves it unchanged does not refill the
    // identifier ring.
    uint8_t limit = c->maxTouches;
    if (ApplyTouchLimitItem(it, &limit) && limit != c->maxTouches) {
      c->maxTouches = limit;
      c->FillIdRing();
    }
    return true;
  });
  return ResultWord(result);
}

}  // namespace nuvix::t3
