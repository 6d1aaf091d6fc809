// Configuration of core type 6: the thresholds that Reset derives from the pitch and unit, and
// what Configure reads from the DeviceConfigBlock (switches, sizes, calibration zones, touch
// rectangles, shortcut pages and the tagged items).
#include <algorithm>
#include <new>

#include "common/le_bytes.h"
#include "touchcore/shared/config_items.h"
#include "touchcore/shared/configure_opening.h"
#include "touchcore/shared/sensitivity_grade.h"
#include "touchcore/shared/touch_rect.h"
#include "touchcore/shared/touch_zone.h"
#include "touchcore/t6/t6_core.h"

namespace nuvix::t6 {

using enum CoreResult;

namespace {

// DeviceConfigBlock offsets of this type (the others are config_block's).
constexpr int kBlockPageCount = 27;
constexpr int kCellBytes = 12;

constexpr uint32_t Bit(int n) { return 1u << n; }
constexpr uint32_t kComm0 = Bit(7), kComm0WidthHeight = Bit(15), kComm1 = Bit(23);
constexpr uint32_t kSuperResponse = Bit(5), kAxisMask = Bit(8), kAreaMask = Bit(9), kAutoReset = Bit(10);
constexpr uint32_t kCalCoord = Bit(11), kPalm = Bit(20), kDClickOptDisable = Bit(24);

// Works in 64 bits because the squared radii outgrow 32: with P = 60 and U = 1, 800 P / U is 48000
// and its square 2,304,000,000.
int64_t Square(int64_t v) { return v * v; }

// Takes the centre from t.zoneCentre, so Reset must have filled the thresholds before a frame is
// built.
ZoneFrame FrameOf(const CTouchCoreT6& c, uint16_t coefficient) {
  return ZoneFrameFrom(c.header, int16_t(c.t.zoneCentre), coefficient);
}

bool AxisZero(int16_t dx, int16_t dy) { return dx == 0 && dy == 0; }

}  // namespace

// Puts each threshold back to its default and drops the configured lists together with the arena
// reset, so no pointer into released room survives. The scan lines, zones and beam words that
// creation carved as kept arrays are left alone. Configure only adjusts what is set here.
uint32_t CTouchCoreT6::Reset() {
  arena->Reset();
  // A unit of 0 becomes 1, because the distances below divide by it.
  const int64_t P = header.beamPitch, U = header.pitchTenthsMm ? header.pitchTenthsMm : 1;
  T6Thresholds& d = t;
  d = T6Thresholds{};
  lightFlicker = 0;
  lightRatio = 0;
  unreadFall = 1u << 16;
  // The inner division truncates first: P = 50 gives 150 - 2 * 16 = 118, and the widening on the
  // next line is 16.
  d.openShadowMinWidth = int16_t(3 * P - 2 * (P / 3));
  d.openShadowWidening = uint16_t(P / 3);
  d.shadowPairGap = int16_t(5 * P);
  d.rebaselineHold = 5000;
  d.minArea = 0;
  d.maxArea = 0xFFFFFFFFu;
  d.nearDistance = int16_t(P / 2);
  d.searchDistance = int16_t(20 * P);
  d.minRegionArea = uint32_t(P * P);
  d.largeRegionArea = uint32_t(16 * P * P);
  d.smallTrackArea = uint32_t(2 * P * P);
  d.coverDistance = int16_t(int16_t(100 * P) / U);
  // Computed in 32 bits: taken as 16 bits, 400 P turns negative from P = 82.
  d.zoneWidening = int32_t(400 * P / U);
  // The quotient is truncated before it is squared: P = 50 and U = 10 give 1500, stored as
  // 2,250,000.
  d.matchRadius2 = Square(300 * P / U);
  d.stillRadius2Partial = Square(60 * P / U);
  d.stillRadius2Full = Square(120 * P / U);
  d.clusterReach = int32_t(1000 * P / U);
  d.jumpRadius2 = Square(300 * P / U);
  d.gateRadius2 = Square(800 * P / U);
  d.gateRadius = int32_t(800 * P / U);
  d.mergeRadius2 = Square(200 * P / U);
  d.blendWeight = int32_t(Square(P / 2));
  d.restartRadius2 = Square(200 * P / U);
  d.deadContactTime = 0xFFFFFFFFu;
  d.smoothRestartRadius2 = Square(100 * P / U);
  d.tapSnapRadius2 = Square(100 * P / U);
  d.lineRequestSwitch = 255;
  d.zoneRequestSwitch = 255;
  d.blockingThreshold = 64;
  d.fastResponse = 0;
  d.smoothing = 6;
  d.speedBlend2 = int32_t(Square(P / 2));
  d.speedStep = uint16_t(2 * P / 3);
  d.speedBase = int32_t(4 * P * P);
  // The step 2P/3 is truncated before the product, which keeps this equal to speedStep *
  // speedBase: for P = 50, 33 * 10000 = 330000.
  d.speedScale = int32_t((2 * P / 3) * 4 * P * P);
  d.curveWeight = int32_t(Square(P / 2));
  d.resampleStep = uint16_t(3 * P);
  d.fifteenPitch = uint16_t(int16_t(15 * P) / U);
  d.zoneCentre = uint16_t(3 * P);
  tracks = nullptr;
  clusters = pairs = nullptr;
  candidates = nullptr;
  activeLineList = nullptr;
  touchZones = nullptr;
  shortcutPages = nullptr;
  touchRects = nullptr;
  history = nullptr;
  historySize = 0;
  return 0;
}

// A full arena for the history, zones or rectangles ends the call at once. A bad calibration
// record or shortcut page is only noted, the rest is still applied, and the first noted result is
// returned.
uint32_t CTouchCoreT6::Configure(CoreHandle* h) {
  const auto open = BeginConfigure<CTouchCoreT6>(h);
  if (open.Failed()) return ResultWord(open.result);
  CTouchCoreT6* c = open.core;
  const ConfigBlockView& view = open.view;
  const uint8_t* blk = view.bytes;
  const uint32_t size = view.size;
  const int calCount = view.calCount, rectCount = view.touchCount;

  CoreResult result = kOk;
  auto note = [&](CoreResult r) {
    if (result == kOk) result = r;
  };
  const uint32_t fun = LoadU32(blk + config_block::kFunSettings);

  // History buffer (kept room only).
  if (fun & (kComm0 | kComm1)) {
    // The size per entry follows the protocol bits, and kComm1 wins when both are set, so the
    // width-height bit counts only without it.
    const uint32_t per = (fun & kComm1) ? 132 : (fun & kComm0WidthHeight) ? 67 : 43;
    // Touches are counted in sixes, rounded up: 10 touches at 43 bytes give 43 * (3 * 2 + 2) =
    // 344. Even 255 touches at 132 bytes need 17292, which fits 16 bits.
    const uint16_t bytes = uint16_t(per * (3 * ((uint32_t(c->maxTouches) + 5) / 6) + 2));
    c->history = static_cast<uint8_t*>(c->arena->CarveConfig(bytes ? bytes : 1));
    if (!c->history) return ResultWord(kArenaFull);
    c->historySize = bytes;
  }

  const int64_t P = open.units.P, U = open.units.U, P2 = P * P;
  // A setting of 0 keeps the minimum at 0. With P = 50, U = 10 and a setting of 2, tt is 100 and a
  // is 5000; that is above P2 = 2500, so minArea becomes 7500.
  if (const uint32_t mn = LoadU16(blk + config_block::kMinPointMm)) {
    const int64_t tt = uint16_t(P * mn * 10 / U);
    const int64_t a = uint16_t(P * tt * 10 / U);
    c->t.minArea = uint16_t(P2 < a ? a + P2 : 2 * a);
  }
  const uint32_t mx = LoadU16(blk + config_block::kMaxPointMm);
  // The palm bit, 0 and 0xFFFF each leave maxArea at all ones, which sets no upper limit.
  if (!(fun & kPalm) && mx != 0 && mx != 0xFFFF) {
    const int64_t m = P * (P * mx * 10 / U) * 10 / U;
    c->t.maxArea = uint32_t(m > 2 * P2 ? m - P2 : 2 * m);
  }

  // These switches only move away from the defaults of Reset. A later block with other bits cannot
  // restore a value unless Reset has run in between.
  if (!((fun & kAxisMask) && c->lines[0] && c->lines[1])) c->t.lineRequestSwitch = 0;
  if (!(fun & kAreaMask)) c->t.zoneRequestSwitch = 0;
  if (!(fun & kAutoReset)) c->t.rebaselineHold = 0xFFFFFFFFu;
  if (fun & kSuperResponse) c->t.fastResponse = 1;
  if (fun & kDClickOptDisable) c->t.tapSnapRadius2 = 0;
  if (blk[config_block::kSmooth] == 0) c->t.smoothing = 0;
  const uint8_t g = blk[config_block::kSensitivity];
  c->t.blockingThreshold = GradeToScale(g);

  // Calibration zones.
  const uint8_t* cal = blk + config_block::kHeader;
  uint16_t coefficient = 0xFFFF;
  // Indexed by record number, so calCount must not exceed 32.
  bool usable[32] = {};
  int usableCount = 0;
  if (fun & kCalCoord) {
    for (int i = 0; i < calCount; ++i) {
      const uint8_t* e = cal + calrect::kBytes * i;
      // Each record is tested with the smallest coefficient of the usable records before it, so
      // the order of the records matters. Coefficients 500, 300 and 400 are tested at 65535, 500
      // and 300.
      if (!CalRectUsable(e, FrameOf(*c, coefficient))) {
        note(kBadCalRect);
        continue;
      }
      usable[i] = true;
      ++usableCount;
      coefficient = std::min(coefficient, CoefficientScale(e));
    }
    if (usableCount) {
      auto* zones = static_cast<TouchZone*>(c->arena->CarveConfig(sizeof(TouchZone) * size_t(usableCount)));
      if (!zones) return ResultWord(kArenaFull);
      // Zones are built in a second pass because all of them share the final minimum, which is
      // known only after the last record has been read.
      const ZoneFrame frame = FrameOf(*c, coefficient);
      int k = 0;
      for (int i = 0; i < calCount; ++i) {
        if (!usable[i]) continue;
        TouchZone* z = new (&zones[k++]) TouchZone{};
        BuildTouchZone(*z, cal + calrect::kBytes * i, frame);
        z->next = c->touchZones;
        c->touchZones = z;
      }
    }
  }

  // Touch rectangles.
  const uint8_t* rects = cal + calrect::kBytes * calCount;
  for (int i = 0; i < rectCount; ++i) {
    const uint8_t* r = rects + config_block::kTouchRectBytes * i;
    // A rectangle without area is skipped and does not change the result.
    if (TouchRectHasArea(r)) {
      if (!c->AddTouchRect(r)) return ResultWord(kArenaFull);
    }
  }

  // Tagged items.
  const uint32_t itemsAt = view.ItemsAt();
  WalkConfigItems(blk, itemsAt, size, [&](const ConfigItem& it) {
    const uint32_t len = it.length;
    const uint8_t* item = it.data;
    if (it.tag == 0x80) {
      const uint32_t pages = blk[kBlockPageCount];
      // The page table starts at byte 4 with an offset and a length of two bytes each. Two pages
      // fill bytes 4 to 11, so the item must be longer than 12.
      if ((fun & kCalCoord) && pages >= 1 && pages <= 4 && len > 4 * pages + 4) {
        for (uint32_t p = 0; p < pages; ++p) {
          const uint32_t pageOff = LoadU16(item + 4 + 4 * p), pageLen = LoadU16(item + 6 + 4 * p);
          // A page that runs past the item ends the loop without noting an error; pages already
          // added stay.
          if (pageOff + pageLen > len) break;
          if (CoreResult r = c->AddShortcutPage(item + pageOff, pageLen); CoreFailed(r)) note(r);
        }
      }
    } else if (!ReadDeadContactItem(it, &c->t.deadContactTime)) {
      ApplyTouchLimitItem(it, &c->maxTouches);
    }
    return true;
  });
  return ResultWord(result);
}

bool CTouchCoreT6::AddTouchRect(const uint8_t* e) {
  void* mem = arena->CarveConfig(sizeof(TouchRectArea));
  if (!mem) return false;
  auto* r = new (mem) TouchRectArea{};
  const int64_t ex = header.width, ey = header.height;
  // Maps 0..32767 onto the frame's extent. An edge on or beyond the border is moved half an extent
  // outwards: with extent 1000 and origin 0, a low edge of 0 becomes -500, a high edge of 32767
  // becomes 1500, and 16384 becomes 500.
  auto scale = [](int64_t v, int64_t extent, int64_t origin, bool low) {
    const int64_t s = extent * v / 32767;
    if (low && s <= 0) return int16_t(-extent / 2 + origin);
    if (!low && s >= extent) return int16_t(s + extent / 2 + origin);
    return int16_t(s + origin);
  };
  r->left = scale(LoadI16(e + touchrect::kLeft), ex, header.originX, true);
  r->right = scale(LoadI16(e + touchrect::kRight), ex, header.originX, false);
  r->top = scale(LoadI16(e + touchrect::kTop), ey, header.originY, true);
  r->bottom = scale(LoadI16(e + touchrect::kBottom), ey, header.originY, false);
  r->maxContacts = e[touchrect::kMaxContacts];
  r->liveCount = 0;
  r->next = touchRects;
  touchRects = r;
  return true;
}

// The header and axes are checked before anything is carved, so a page rejected there takes no
// arena room.
CoreResult CTouchCoreT6::AddShortcutPage(const uint8_t* page, uint32_t length) {
  if (length < 24) return kBadConfigCounts;
  if (!ButtonPageSizesValid(page)) return kBadCalRect;
  const uint16_t rectWidth = LoadU16(page + buttonrect::kRectWidth);
  const uint16_t rectHeight = LoadU16(page + buttonrect::kRectHeight);
  const AxisInput axes = ReadAxes(page + buttonrect::kTouchX);
  if (AxisZero(axes.hdx, axes.hdy) || AxisZero(axes.vdx, axes.vdy)) return kBadCalRect;
  const ZoneFrame frame = FrameOf(*this, 0xFFFF);
  if (!AxesUsable(frame, axes)) return kBadCalRect;
  void* mem = arena->CarveConfig(sizeof(ShortcutPage));
  if (!mem) return kButtonArenaFull;
  auto* p = new (mem) ShortcutPage{};
  TouchZone& z = p->zone;
  ScaleZoneAxes(z, frame, axes);
  z.centreU = z.leftReach = z.rightReach = rectWidth / 2;
  z.centreV = z.bottomReach = z.topReach = rectHeight / 2;
  // The page is linked before its cells are read. If a cell then fails, the page stays in the list
  // with the buttons gathered so far.
  p->next = shortcutPages;
  shortcutPages = p;
  // The stored page holds every cell as a 12-byte record; the message words of cells with
  // flag bits 1 or 2 follow all the cells.
  const uint32_t cells = uint32_t(page[2]) * page[3];
  for (uint32_t i = 0; i < cells; ++i) {
    const uint32_t at = 24 + kCellBytes * i;
    if (at + kCellBytes > length) return kBadConfigCounts;
    // An unused cell gets no node but still occupies its 12 bytes, so the record position follows
    // i and not the number of buttons.
    if (!(page[at] & 0x01)) continue;
    void* node = arena->CarveConfig(sizeof(ButtonNode));
    if (!node) return kButtonArenaFull;
    // Each node goes to the front, so the list runs from the last used cell to the first.
    p->buttons = new (node) ButtonNode{page + at, p->buttons};
  }
  return kOk;
}

}  // namespace nuvix::t6
