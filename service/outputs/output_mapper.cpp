/*
 * Carries touch points from raw device coordinates into the spaces the outputs read. Init turns
 * the configured rectangles into transforms, one list for shortcut buttons and one for calibrated
 * areas. For each frame AssignAreas has to run first: it gives a touch a slot with its transform
 * and projected position. The MapTo methods then rewrite the points from the slots and raw values,
 * not from each other's results, and scale the raw position by the frame size where a touch has no
 * transform. ProjectPoint stores its result in the transform itself, so one mapper must not be
 * used by two threads at once.
 */
#include "service/outputs/output_mapper.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "touchcore/int_sqrt.h"

namespace nuvix {

namespace {

// Products of configuration values and frame sizes can pass 64 bits (stretch x W x half
// width); every product is taken in 128 bits and brought back into 32 bits saturated.
using Wide = __int128;

// Positions stay in 1..32766 on a scale of 32767, so mirroring with 32767 - h keeps them in range:
// 1 becomes 32766 and back.
constexpr int32_t kHidMax = 32766;
constexpr int32_t kHidScale = 32767;
constexpr int32_t kConfigScale = 32767;
constexpr int32_t kEdgeMarginBase = 15;
constexpr int32_t kAreaMarginBase = 177;

int32_t Sat32(Wide v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

uint32_t SatU32(Wide v) {
  if (v > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  if (v < 0) return 0;
  return uint32_t(v);
}

// Truncation toward zero of a float result, held in 32 bits (NaN gives 0).
int32_t Trunc(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// The points hold integers, so a unit coordinate travels as the bit pattern of its float: 0.5 is
// stored as 0x3F000000. A reader has to cast the bits back, not convert the number.
int32_t FloatBits(double v) { return std::bit_cast<int32_t>(float(v)); }

// A value of the 0..0x7FFF configuration scale in device units.
int32_t ToDevice(Wide configValue, int32_t size) { return Sat32(configValue * size / kConfigScale); }

// The configuration gives a centre and half a vector; the axis starts one half before the centre
// and runs for twice the half. Centre 16384 and dx 8192 on a width of 4000 give start 1000 and
// vector 2000.
AreaAxis MakeAxis(int16_t centreX, int16_t centreY, int16_t dx, int16_t dy, const OutputGeometry& g) {
  AreaAxis a;
  a.startX = ToDevice(Wide(centreX) - dx, g.W);
  a.startY = ToDevice(Wide(centreY) - dy, g.H);
  a.vectorX = ToDevice(Wide(2) * dx, g.W);
  a.vectorY = ToDevice(Wide(2) * dy, g.H);
  return a;
}

// The touch core's root where the squares fit 32 bits; beyond, the nearest 64-bit root.
int32_t AxisLength(const AreaAxis& a) {
  const Wide sq = Wide(a.vectorX) * a.vectorX + Wide(a.vectorY) * a.vectorY;
  if (sq <= std::numeric_limits<uint32_t>::max()) return int32_t(IntSqrt(uint32_t(sq)));
  const uint64_t v = uint64_t(std::min<Wide>(sq, std::numeric_limits<uint64_t>::max()));
  // A double cannot hold every 64-bit value, so the estimate is first corrected to the integer
  // root below and then rounded to the nearer one. For 4295032833 the root below is 65536; the
  // distance down is 65537 and up 65536, so the result is 65537.
  uint64_t r = uint64_t(std::sqrt(double(v)));
  while (Wide(r) * r > v) --r;
  while (Wide(r + 1) * (r + 1) <= v) ++r;
  if (Wide(v) - Wide(r) * r > Wide(r + 1) * (r + 1) - v) ++r;
  return Sat32(r);
}

// Turns a stretch in physical units into device units and then into virtual ones, and adds it to
// the half size. Half 960, stretch 5, size 4000, phys 1000 and halfLength 1000 give 960 + 19 =
// 979; a negative stretch shrinks the side. BuildTransform has ruled out a halfLength of 0.
int32_t HalfExtent(int32_t half, int8_t stretch, int32_t size, int32_t phys, int32_t halfLength) {
  return Sat32(Wide(half) + Wide(stretch) * size * half / phys / halfLength);
}

// A virtual coordinate on the HID scale of its monitor, held in 1..32766.
int32_t ClampHid(double q, int32_t origin, int32_t size) {
  // Written as a negated comparison so that NaN also ends here and gives 1.
  if (!(q > origin)) return 1;
  q -= origin;
  const int32_t h = q < size ? Trunc(q * kHidScale / size) : kHidMax;
  return std::clamp(h, 1, kHidMax);
}

struct HidPos {
  int32_t x, y;
};

// Quarter turns on the HID scale: with rotate 1, (100, 200) becomes (200, 32667). Clamping comes
// before the turn because the monitor's origin and size belong to the unturned axes.
HidPos RotateHid(int32_t hx, int32_t hy, uint8_t rotate) {
  switch (rotate) {
    case 1:
      return {hy, kHidScale - hx};
    case 2:
      return {kHidScale - hx, kHidScale - hy};
    case 3:
      return {kHidScale - hy, hx};
    default:
      return {hx, hy};
  }
}

HidPos ToHid(double x, double y, const AreaTransform& t) {
  return RotateHid(ClampHid(x, t.hidMonitorX, t.hidMonitorWidth),
                   ClampHid(y, t.hidMonitorY, t.hidMonitorHeight), t.MonitorRotate);
}

double ToUnit(double q, int32_t origin, int32_t size) {
  if (!(q > origin)) return 0;
  const double d = q - origin;
  return d < size ? d / size : 1;
}

// Largest minus smallest, kept in 32 bits.
struct Extent {
  int64_t lo = std::numeric_limits<int64_t>::max();
  int64_t hi = std::numeric_limits<int64_t>::min();
  void Add(int64_t v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // With nothing added, lo is still above hi and the size is 0.
  int32_t Size() const { return hi < lo ? 0 : Sat32(Wide(hi) - lo); }
};

// The four corners of a point's raw box, centred on its raw position.
template <typename Fn>
void ForEachCorner(const TouchPoint& p, Fn&& fn) {
  // The half is rounded down but the full size is added back, so a width of 5 runs from -2 to +3
  // and stays 5.
  const int32_t u = int32_t(p.rawX) - p.rawWidth / 2;
  const int32_t v = int32_t(p.rawY) - p.rawHeight / 2;
  fn(u, v);
  fn(u + p.rawWidth, v);
  fn(u + p.rawWidth, v + p.rawHeight);
  fn(u, v + p.rawHeight);
}

// The edge stretch of one axis: positions within the edge margin of an edge land on it.
int32_t StretchHid(int32_t raw, int32_t c, int32_t e) {
  // c is half the frame size, e the margin; the distance from the centre grows by (e + c) / c.
  // With c 2000 and e 60, raw 3000 gives d 1030 and 8437 + 16383 = 24820, while raw 3942 and above
  // reach 32766, 58 units before the edge. c must not be 0, which Init ensures.
  if (raw >= c) {
    const int64_t d = (int64_t(raw) - c) * (int64_t(e) + c) / c;
    if (d >= c) return kHidMax;
    return int32_t(std::min<int64_t>(d * (int64_t(1) << 14) / c + 0x3FFF, kHidMax));
  }
  const int64_t d = (int64_t(c) - raw) * (int64_t(e) + c) / c;
  if (d >= c) return 1;
  return int32_t(std::max<int64_t>((int64_t(c) - d) * (int64_t(1) << 14) / c, 1));
}

double StretchUnit(int32_t raw, int32_t c, int32_t e) {
  if (raw >= c) {
    const int64_t d = (int64_t(raw) - c) * (int64_t(e) + c) / c;
    return d >= c ? 1.0 : double(d) * 0.5 / c + 0.5;
  }
  const int64_t d = (int64_t(c) - raw) * (int64_t(e) + c) / c;
  return d >= c ? 0.0 : double(int64_t(c) - d) * 0.5 / c;
}

}  // namespace

OutputGeometry GeometryOf(const MapperFrameRecord& r) {
  return {r.physicalWidth, r.physicalHeight, r.frameWidth, r.frameHeight};
}

bool BuildTransform(const CalRect& e, const OutputGeometry& g, int32_t m0, AreaTransform& out) {
  AreaTransform t;
  t.horizontal =
      MakeAxis(e.TouchCoordinateX, e.TouchCoordinateY, e.TouchHorCoordinateDx, e.TouchHorCoordinateDy, g);
  t.vertical =
      MakeAxis(e.TouchCoordinateX, e.TouchCoordinateY, e.TouchVerCoordinateDx, e.TouchVerCoordinateDy, g);
  t.Lh = AxisLength(t.horizontal);
  t.Lv = AxisLength(t.vertical);
  t.hLh = t.Lh / 2;
  t.hLv = t.Lv / 2;
  // Every projection divides by these.
  if (t.hLh == 0 || t.hLv == 0) return false;
  // The inner half lengths make the distance start growing m0 / 2 inside the area, so neighbouring
  // areas can blend before a touch crosses the edge. Shortcut areas pass m0 = 0 and count up to
  // their exact edge.
  t.innerHLh = t.hLh - m0 / 2;
  t.innerHLv = t.hLv - m0 / 2;

  const AreaAxis& hs = t.horizontal;
  const AreaAxis& vs = t.vertical;
  // The signs make ProjectPoint independent of the way the axes turn: the start of the horizontal
  // axis lands on the left side, and the start of the vertical axis on the top. The half lengths
  // were taken before this and stay positive.
  if ((Wide(vs.startY) - hs.startY) * hs.vectorX - (Wide(vs.startX) - hs.startX) * hs.vectorY > 0)
    t.Lh = -t.Lh;
  if ((Wide(hs.startY) - vs.startY) * vs.vectorX - (Wide(hs.startX) - vs.startX) * vs.vectorY < 0)
    t.Lv = -t.Lv;

  const int32_t hw = e.VirtualCoordinateWidth / 2;
  const int32_t hh = e.VirtualCoordinateHeight / 2;
  t.centreX = Sat32(Wide(e.VirtualCoordrdinateX) + hw);
  t.centreY = Sat32(Wide(e.VirtualCoordrdinateY) + hh);
  t.left = HalfExtent(hw, e.StretchLeft, g.W, g.PhysW, t.hLh);
  t.right = HalfExtent(hw, e.StretchRight, g.W, g.PhysW, t.hLh);
  t.bottom = HalfExtent(hh, e.StretchBottom, g.H, g.PhysH, t.hLv);
  t.top = HalfExtent(hh, e.StretchTop, g.H, g.PhysH, t.hLv);

  t.MonitorId = e.MonitorId;
  t.MonitorRotate = e.MonitorRotate;
  t.TouchRectId = e.TouchRectId;
  t.hidMonitorX = t.unitMonitorX = e.MonitorVirtualX;
  t.hidMonitorY = t.unitMonitorY = e.MonitorVirtualY;
  t.hidMonitorWidth = t.unitMonitorWidth = e.MonitorVirtualWidth;
  t.hidMonitorHeight = t.unitMonitorHeight = e.MonitorVirtualHeight;
  t.distance = 0;
  out = t;
  return true;
}

// Leaves x, y and distance in t, so the next projection through the same transform overwrites
// them. The cross product with one axis, divided by its length, is the offset from that axis. With
// a vertical axis at device x 2000, a half length of 1000, centreX 960 and right 960, px 2500
// gives c = -500 and x = 960 + 480 = 1440. Distance adds up what passes the inner half lengths on
// both axes.
void ProjectPoint(int32_t px, int32_t py, AreaTransform& t) {
  const AreaAxis& hs = t.horizontal;
  const AreaAxis& vs = t.vertical;
  // Across the vertical axis: the horizontal position.
  Wide c = ((Wide(py) - vs.startY) * vs.vectorX - (Wide(px) - vs.startX) * vs.vectorY) / t.Lv;
  double x;
  if (c >= 0) {
    x = t.centreX - double(Wide(t.left) * c) / t.hLh;
  } else {
    c = -c;
    x = t.centreX + double(Wide(t.right) * c) / t.hLh;
  }
  Wide distance = c > t.innerHLh ? c - t.innerHLh : 0;

  // Across the horizontal axis: the vertical position.
  Wide e = ((Wide(py) - hs.startY) * hs.vectorX - (Wide(px) - hs.startX) * hs.vectorY) / t.Lh;
  double y;
  if (e >= 0) {
    y = t.centreY + double(Wide(t.bottom) * e) / t.hLv;
    if (e > t.innerHLv) distance += e - t.innerHLv;
  } else {
    e = -e;
    y = t.centreY - double(Wide(t.top) * e) / t.hLv;
    if (e > t.hLv) distance += e - t.hLv;  // the top side keeps the full half length
  }
  t.distance = Sat32(distance);
  t.x = float(x);
  t.y = float(y);
}

bool COutputMapper::Init(const HardwareDevConfig* config, const MapperFrameRecord& record) {
  Clear();
  const OutputGeometry g = GeometryOf(record);
  if (g.PhysW <= 0 || g.PhysH <= 0 || g.W <= 0 || g.H <= 0) return false;
  // The edge stretch divides by the half sizes.
  if (g.W < 2 || g.H < 2) return false;
  W = g.W;
  H = g.H;
  // Both margins are physical lengths turned into device units: with W 4000 and PhysW 1000,
  // edgeMargin is 60 and areaMargin 708.
  edgeMargin = Sat32(Wide(W) * kEdgeMarginBase / g.PhysW);
  outsideToNearest = 1;
  areaMargin = Sat32(Wide(W) * kAreaMarginBase / g.PhysW);
  halfW = W / 2;
  halfH = H / 2;
  // The slots get pointers into the two area lists, so these lists must not change once frames are
  // running.
  slots = std::make_unique<std::array<TouchSlot, kMapperSlotCount>>();
  ready = true;
  if (config == nullptr) return true;
  if (!(config->FunSettings & FunBit::CalOutArea)) outsideToNearest = 0;

  if (config->FunSettings & FunBit::CalButton) {
    const int count = std::min<int>(config->ButtonRectCount, kMaxButtonRects);
    shortcutList.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
      const ButtonRect& b = config->ButtonRects[size_t(i)];
      if (b.RectWidth < kMinAreaSize || b.RectHeight < kMinAreaSize) continue;
      CalRect e;
      e.TouchRectId = b.AreaId;
      e.MonitorId = 255;
      e.MonitorRotate = 0;
      e.MonitorVirtualWidth = e.VirtualCoordinateWidth = b.RectWidth;
      e.MonitorVirtualHeight = e.VirtualCoordinateHeight = b.RectHeight;
      e.TouchCoordinateX = b.TouchCoordinateX;
      e.TouchCoordinateY = b.TouchCoordinateY;
      e.TouchHorCoordinateDx = b.TouchHorCoordinateDx;
      e.TouchHorCoordinateDy = b.TouchHorCoordinateDy;
      e.TouchVerCoordinateDx = b.TouchVerCoordinateDx;
      e.TouchVerCoordinateDy = b.TouchVerCoordinateDy;
      AreaTransform t;
      if (BuildTransform(e, g, 0, t)) shortcutList.push_back(t);
    }
    // The first hit wins in AssignAreas, so after the reversal a later button lies above an
    // earlier one it overlaps.
    std::reverse(shortcutList.begin(), shortcutList.end());
  }

  if (config->FunSettings & FunBit::CalCoord) {
    const int count = std::min<int>(config->CalRectCount, kMaxCalRects);
    calibrationList.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
      const CalRect& r = config->CalRects[size_t(i)];
      // The monitor sizes are divisors in the HID and unit mappings, and RotateHid knows turns up
      // to 3, so other entries are left out here.
      if (r.MonitorRotate > 3 || r.MonitorVirtualWidth < kMinAreaSize ||
          r.MonitorVirtualHeight < kMinAreaSize || r.VirtualCoordinateWidth < kMinAreaSize ||
          r.VirtualCoordinateHeight < kMinAreaSize)
        continue;
      AreaTransform t;
      if (BuildTransform(r, g, areaMargin, t)) calibrationList.push_back(t);
    }
    std::reverse(calibrationList.begin(), calibrationList.end());
  }
  return true;
}

void COutputMapper::Clear() { *this = COutputMapper{}; }

// Picks the nearest area and blends the position where several lie within the margin. An area
// weighs m minus its distance, which falls to zero at the margin, so the position does not jump
// when an area joins or leaves. With m 100, distances 20 and 60 and x 300 and 330, the weights are
// 80 and 40 and x becomes 310. Without calibrated areas the result is null.
AreaTransform* COutputMapper::FindArea(int32_t px, int32_t py) {
  const int32_t m = areaMargin;
  int64_t c = 0;  // -1: one area within the margin so far; above 0: the blend's weight
  double sx = 0, sy = 0;
  AreaTransform* result = nullptr;
  for (AreaTransform& t : calibrationList) {
    ProjectPoint(px, py, t);
    const int32_t d = t.distance;
    if (d < m) {
      if (c == 0) {
        c = -1;
        result = &t;
      } else {
        if (c == -1) {
          c = int64_t(m) - result->distance;
          sx = double(result->x) * double(c);
          sy = double(result->y) * double(c);
        }
        const int64_t w = d <= 0 ? int64_t(m) : int64_t(m) - d;
        c += w;
        sx += double(t.x) * double(w);
        sy += double(t.y) * double(w);
        if (d < result->distance) result = &t;
      }
    } else if (result == nullptr || d < result->distance) {
      result = &t;
    }
  }
  if (c > 0) {
    result->x = float(sx / double(c));
    result->y = float(sy / double(c));
  } else if (outsideToNearest == 0 && result != nullptr && result->distance >= m) {
    // The -1 tells AssignAreas to mark the point 0xFF, as lying in no area.
    result->distance = -1;
  }
  return result;
}

void COutputMapper::AssignAreas(FramePointBuffer& buffer) {
  if (!slots) return;
  using namespace SlotFlag;
  // New slots are pushed in front of this head, so the release pass at the end starts here and
  // leaves them alone, although they carry no Seen flag yet.
  TouchSlot* const oldHead = active;
  for (TouchPoint* p = buffer.points; p != nullptr; p = p->next) {
    TouchSlot& s = (*slots)[p->touchId];
    if (s.flags & InUse) {
      if (p->state == kTouchUp) {
        // Decided and Strip stay set, so the lift still goes to the area of the touch.
        s.flags &= uint8_t(~Down);
      } else if (!(s.flags & Down)) {  // up and down again: decided anew
        s.flags &= uint8_t(~(Decided | Strip));
        s.flags |= Down;
      }
      s.flags |= Seen;
    } else {
      s.flags = (p->state == kTouchDown || p->state == kTouchMove) ? uint8_t(InUse | Down) : InUse;
      s.next = active;
      active = &s;
    }

    if ((s.flags & Decided) && (s.flags & Strip)) {
      ProjectPoint(p->rawX, p->rawY, *s.transform);
    } else {
      // The shortcut areas are tried once per touch. One that starts on a button keeps it even
      // after sliding off, and one that starts elsewhere never fires a button by sliding onto it;
      // its calibrated area is looked up again with each frame.
      if (!(s.flags & Decided)) {
        s.flags |= Decided;
        for (AreaTransform& t : shortcutList) {
          ProjectPoint(p->rawX, p->rawY, t);
          if (t.distance <= 0) {
            s.flags |= Strip;
            s.transform = &t;
            break;
          }
        }
      }
      if (!(s.flags & Strip)) s.transform = FindArea(p->rawX, p->rawY);
    }

    const AreaTransform* t = s.transform;
    if (t == nullptr) {
      p->monitorId = 0;
      p->touchRectId = 0;
    } else {
      if (t->distance < 0) {
        p->monitorId = 0xFF;
        p->touchRectId = 0xFF;
      } else {
        p->monitorId = t->MonitorId;
        p->touchRectId = t->TouchRectId;
      }
      // Several touches can share a transform, and the mappings project corners through it, so the
      // position, possibly blended, is kept in the slot.
      s.x = t->x;
      s.y = t->y;
    }
  }

  // Slots of earlier frames whose touch did not appear in this one are released.
  TouchSlot** link = &active;
  while (*link != oldHead) link = &(*link)->next;
  // A released slot is cleared completely, so the next touch with this identifier is decided from
  // the start.
  while (*link != nullptr) {
    TouchSlot* s = *link;
    if (s->flags & Seen) {
      s->flags &= uint8_t(~Seen);
      link = &s->next;
    } else {
      *link = s->next;
      *s = TouchSlot{};
    }
  }
}

AreaTransform* COutputMapper::SlotTransform(const TouchPoint& p) const {
  return slots ? (*slots)[p.touchId].transform : nullptr;
}

void COutputMapper::MapToShortcutSpace(FramePointBuffer& buffer) {
  if (!ready) return;
  for (TouchPoint* p = buffer.points; p != nullptr; p = p->next) {
    if (SlotTransform(*p) != nullptr) {
      const TouchSlot& s = (*slots)[p->touchId];
      p->x = Trunc(s.x);
      p->y = Trunc(s.y);
    } else {
      // x is mirrored in this fallback, unlike in MapToSdkSpace: a raw x at a quarter of the width
      // lands at three quarters.
      p->x = kSdkSpaceWidth - p->rawX * kSdkSpaceWidth / W;
      p->y = p->rawY * kSdkSpaceHeight / H;
    }
  }
}

void COutputMapper::MapToSdkSpace(FramePointBuffer& buffer) {
  if (!ready) return;
  for (TouchPoint* p = buffer.points; p != nullptr; p = p->next) {
    AreaTransform* t = SlotTransform(*p);
    if (t == nullptr) {
      p->x = p->rawX * kSdkSpaceWidth / W;
      p->y = p->rawY * kSdkSpaceHeight / H;
      p->width = p->rawWidth * kSdkSpaceWidth / W;
      p->height = p->rawHeight * kSdkSpaceHeight / H;
      p->area = int32_t(
          uint32_t(uint64_t(p->rawArea) * kSdkSpaceWidth / uint64_t(W) * kSdkSpaceHeight / uint64_t(H)));
      for (TouchTrailPoint* e = p->trail; e != nullptr; e = e->next) {
        e->x = e->rawX * kSdkSpaceWidth / W;
        e->y = e->rawY * kSdkSpaceHeight / H;
      }
      continue;
    }
    const TouchSlot& s = (*slots)[p->touchId];
    p->x = Trunc(s.x);
    p->y = Trunc(s.y);
    // Scales the raw area by virtual units per device unit along both axes, with the mean of the
    // two sides. Area 400 with sides of 960 over 1000 and 540 over 500 gives 384, then 414.
    const Wide area = Wide(p->rawArea) * ((Wide(t->left) + t->right) / 2) / t->hLh *
                      ((Wide(t->bottom) + t->top) / 2) / t->hLv;
    p->area = int32_t(SatU32(area));
    Extent ex, ey;
    // With a trail, width and height span the trail's points and not the contact box.
    if (p->trail != nullptr) {
      for (TouchTrailPoint* e = p->trail; e != nullptr; e = e->next) {
        ProjectPoint(e->rawX, e->rawY, *t);
        e->x = Trunc(t->x);
        e->y = Trunc(t->y);
        ex.Add(e->x);
        ey.Add(e->y);
      }
    } else {
      ForEachCorner(*p, [&](int32_t u, int32_t v) {
        ProjectPoint(u, v, *t);
        ex.Add(Trunc(t->x));
        ey.Add(Trunc(t->y));
      });
    }
    p->width = ex.Size();
    p->height = ey.Size();
  }
}

void COutputMapper::EdgeStretchHid(TouchPoint& p) const {
  p.x = kHidScale - StretchHid(p.rawX, halfW, edgeMargin);  // mirrored
  p.y = StretchHid(p.rawY, halfH, edgeMargin);
  p.width = p.rawWidth * kHidScale / W;
  p.height = p.rawHeight * kHidScale / H;
}

void COutputMapper::MapToHidSpace(FramePointBuffer& buffer) {
  if (!ready) return;
  for (TouchPoint* p = buffer.points; p != nullptr; p = p->next) {
    AreaTransform* t = SlotTransform(*p);
    if (t == nullptr) {
      EdgeStretchHid(*p);
      continue;
    }
    const TouchSlot& s = (*slots)[p->touchId];
    const HidPos pos = ToHid(s.x, s.y, *t);
    p->x = pos.x;
    p->y = pos.y;
    Extent ex, ey;
    // The corners go through the clamp and the rotation too, so a quarter turn swaps width and
    // height, and a box reaching past the monitor is cut at its edge.
    ForEachCorner(*p, [&](int32_t u, int32_t v) {
      ProjectPoint(u, v, *t);
      const HidPos c = ToHid(t->x, t->y, *t);
      ex.Add(c.x);
      ey.Add(c.y);
    });
    p->width = ex.Size();
    p->height = ey.Size();
  }
}

void COutputMapper::EdgeStretchUnit(TouchPoint& p) const {
  p.x = FloatBits(1.0 - StretchUnit(p.rawX, halfW, edgeMargin));  // mirrored
  p.y = FloatBits(StretchUnit(p.rawY, halfH, edgeMargin));
}

// Rewrites x and y only: width and height keep their HID values, and the monitor's rotation is not
// applied.
void COutputMapper::MapToUnitSpace(FramePointBuffer& buffer) {
  if (!ready) return;
  for (TouchPoint* p = buffer.points; p != nullptr; p = p->next) {
    const AreaTransform* t = SlotTransform(*p);
    if (t == nullptr) {
      EdgeStretchUnit(*p);
      continue;
    }
    const TouchSlot& s = (*slots)[p->touchId];
    p->x = FloatBits(ToUnit(s.x, t->unitMonitorX, t->unitMonitorWidth));
    p->y = FloatBits(ToUnit(s.y, t->unitMonitorY, t->unitMonitorHeight));
  }
}

}  // namespace nuvix
