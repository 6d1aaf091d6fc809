/*
 * Turns KSP board and geometry records into little-endian bytes and back, and computes the frame
 * geometry that follows from a board description. A generator fills a BoardDescription, passes it
 * to DeriveGeometry for extents and zone grid, and builds the geometry header from the result; a
 * reader runs the Decode functions over the same offsets. Each Encode and Decode pair must
 * therefore change together. The functions share no state, and failure is reported as nullopt.
 */
#include "sim/ksp/ksp_records.h"

#include <algorithm>
#include <cmath>

#include "common/le_bytes.h"
#include "sim/ksp/core_family.h"

namespace nuvix::sim {

std::vector<uint8_t> BoardDescription::Encode() const {
  // The zero fill covers every offset not stored below, so bytes Decode ignores do not survive a
  // decode and re-encode.
  std::vector<uint8_t> out(EncodedSize(), 0);
  uint8_t* p = out.data();
  p[0] = 0;
  StoreU32(p + 9, thinningWord);
  p[13] = coreType;
  StoreU16(p + 15, ringRotation);
  StoreU16(p + 17, splitIndex);
  StoreU16(p + 19, xNodes);
  StoreU16(p + 21, yNodes);
  p[38] = elementSize;
  p[39] = elementGap;
  StoreU16(p + 40, deadX[0]);
  StoreU16(p + 42, deadX[1]);
  StoreU16(p + 44, deadY[0]);
  StoreU16(p + 46, deadY[1]);
  StoreU16(p + 48, cornerX[0]);
  StoreU16(p + 50, cornerX[1]);
  StoreU16(p + 52, cornerY[0]);
  StoreU16(p + 54, cornerY[1]);
  // Margins are stored y before x, the reverse of the dead and corner pairs above.
  StoreU16(p + 76, marginY[0]);
  StoreU16(p + 78, marginY[1]);
  StoreU16(p + 80, marginX[0]);
  StoreU16(p + 82, marginX[1]);
  p[84] = uint8_t(boards.size());
  for (size_t i = 0; i < boards.size(); ++i) {
    p[85 + 3 * i] = boards[i].id;
    p[86 + 3 * i] = boards[i].addressOffset;
    p[87 + 3 * i] = boards[i].nodeCount;
  }
  return out;
}

std::optional<BoardDescription> BoardDescription::Decode(std::span<const uint8_t> s) {
  if (s.size() < kBoardDescFixedSize || s[0] != 0) return std::nullopt;
  const uint8_t* p = s.data();
  BoardDescription d;
  d.thinningWord = LoadU32(p + 9);
  d.coreType = p[13];
  d.ringRotation = LoadU16(p + 15);
  d.splitIndex = LoadU16(p + 17);
  d.xNodes = LoadU16(p + 19);
  d.yNodes = LoadU16(p + 21);
  d.elementSize = p[38];
  d.elementGap = p[39];
  d.deadX[0] = LoadU16(p + 40);
  d.deadX[1] = LoadU16(p + 42);
  d.deadY[0] = LoadU16(p + 44);
  d.deadY[1] = LoadU16(p + 46);
  d.cornerX[0] = LoadU16(p + 48);
  d.cornerX[1] = LoadU16(p + 50);
  d.cornerY[0] = LoadU16(p + 52);
  d.cornerY[1] = LoadU16(p + 54);
  d.marginY[0] = LoadU16(p + 76);
  d.marginY[1] = LoadU16(p + 78);
  d.marginX[0] = LoadU16(p + 80);
  d.marginX[1] = LoadU16(p + 82);
  size_t n = p[84];
  // The size check above keeps this subtraction from wrapping. The full declared count must fit,
  // even though at most kMaxBoards are read: a count of 200 needs 600 bytes after the fixed part.
  if (3 * n > s.size() - kBoardDescFixedSize) return std::nullopt;
  n = std::min(n, kMaxBoards);
  for (size_t i = 0; i < n; ++i) {
    KspBoard b{p[85 + 3 * i], p[86 + 3 * i], p[87 + 3 * i]};
    if (b.nodeCount == 0) break;
    d.boards.push_back(b);
  }
  return d;
}

void GeometryHeader::EncodeTo(std::span<uint8_t, kGeometryHeaderSize> out) const {
  uint8_t* p = out.data();
  p[0] = pitchTenthsMm;
  p[1] = beamPitch;
  p[2] = beamWidth;
  p[3] = 0;
  StoreI16(p + 4, outerX[0]);
  StoreI16(p + 6, outerX[1]);
  StoreI16(p + 8, outerY[0]);
  StoreI16(p + 10, outerY[1]);
  StoreI16(p + 12, rowX[0]);
  StoreI16(p + 14, rowX[1]);
  StoreI16(p + 16, rowY[0]);
  StoreI16(p + 18, rowY[1]);
  StoreI16(p + 20, originX);
  StoreI16(p + 22, originY);
  StoreI16(p + 24, width);
  StoreI16(p + 26, height);
  p[28] = zoneColumns;
  p[29] = zoneRows;
}

// The fixed-extent span guarantees the length, but no value is checked, so a zone grid of 0 comes
// through as it stands.
GeometryHeader GeometryHeader::Decode(std::span<const uint8_t, kGeometryHeaderSize> in) {
  const uint8_t* p = in.data();
  GeometryHeader h;
  h.pitchTenthsMm = p[0];
  h.beamPitch = p[1];
  h.beamWidth = p[2];
  h.outerX[0] = LoadI16(p + 4);
  h.outerX[1] = LoadI16(p + 6);
  h.outerY[0] = LoadI16(p + 8);
  h.outerY[1] = LoadI16(p + 10);
  h.rowX[0] = LoadI16(p + 12);
  h.rowX[1] = LoadI16(p + 14);
  h.rowY[0] = LoadI16(p + 16);
  h.rowY[1] = LoadI16(p + 18);
  h.originX = LoadI16(p + 20);
  h.originY = LoadI16(p + 22);
  h.width = LoadI16(p + 24);
  h.height = LoadI16(p + 26);
  h.zoneColumns = p[28];
  h.zoneRows = p[29];
  return h;
}

void DefaultZoneGrid(uint8_t coreType, int32_t width, int32_t height, uint8_t& columns, uint8_t& rows) {
  const CoreFamily* family = FindCoreFamily(coreType);
  const int32_t base = family ? family->zoneGridBase : 0;
  // Covers an unknown core type as well as a family without zones, and keeps the loop below from
  // dividing by 0.
  if (base == 0) {
    columns = rows = 0;
    return;
  }
  int32_t c = base, r = 1;
  // Adds rows while cells are no wider than high and at least 2 columns would remain. The product
  // never exceeds base: 128 on a 200 by 100 area ends at 14 columns and 9 rows, 126 cells.
  while (c > 0 && r > 0 && width / c <= height / r && base / (r + 1) > 1) {
    ++r;
    c = base / r;
  }
  columns = uint8_t(c);
  rows = uint8_t(r);
}

std::optional<DerivedGeometry> DeriveGeometry(const BoardDescription& d) {
  const int32_t c = d.elementSize, b = d.elementGap;
  if (c == 0 || d.xNodes == 0 || d.yNodes == 0) return std::nullopt;
  // Physical extent: the gap lies only between elements, hence one fewer than the elements, plus
  // both margins.
  const int64_t ex = int64_t(d.xNodes) * (c + b) - b + d.marginX[0] + d.marginX[1];
  const int64_t ey = int64_t(d.yNodes) * (c + b) - b + d.marginY[0] + d.marginY[1];
  const int64_t emax = std::max(ex, ey);
  if (emax <= 0) return std::nullopt;
  // The largest element unit that keeps the longer extent within about a third of the int16 range.
  // With c = 10, b = 10 and 256 nodes without margins, the extent is 5110 and f is 109223 / 5110 =
  // 21.
  const int64_t f = (int64_t(c) * 32767 / 3) / emax;
  int64_t u;
  if (f > 64)
    u = 64;
  else if (f >= 16)
    u = f;
  else
    u = std::min<int64_t>(2 * f, 16);
  u = std::max<int64_t>(u, 3);

  DerivedGeometry g;
  g.unit = uint8_t(u);
  g.gap = uint8_t(b * u / c);
  g.pitch = g.unit + g.gap;
  const int16_t dx = int16_t(d.xNodes * g.pitch - g.gap);
  const int16_t dy = int16_t(d.yNodes * g.pitch - g.gap);
  // Centres the row on 0; an odd length puts the extra unit on the high side, so 5 runs from -2 to
  // 3.
  g.rowX[0] = int16_t(-(dx / 2));
  g.rowX[1] = int16_t(g.rowX[0] + dx);
  g.rowY[0] = int16_t(-(dy / 2));
  g.rowY[1] = int16_t(g.rowY[0] + dy);
  g.outerY[0] = int16_t(g.rowY[0] - d.marginY[0] * u / c);
  g.outerY[1] = int16_t(g.rowY[1] + d.marginY[1] * u / c);
  g.outerX[0] = int16_t(g.rowX[0] - d.marginX[0] * u / c);
  g.outerX[1] = int16_t(g.rowX[1] + d.marginX[1] * u / c);
  const int32_t p = g.pitch;
  // Dead and corner counts overlap rather than add: the larger one sets how many pitches are cut
  // from that end.
  const int32_t x0 = std::max(d.deadX[0], d.cornerX[0]);
  const int32_t x1 = std::max(d.deadX[1], d.cornerX[1]);
  const int32_t y0 = std::max(d.deadY[0], d.cornerY[0]);
  const int32_t y1 = std::max(d.deadY[1], d.cornerY[1]);
  g.originX = int16_t(x0 > 0 ? g.rowX[0] + p * x0 : g.rowX[0]);
  g.originY = int16_t(y0 > 0 ? g.rowY[0] + p * y0 : g.rowY[0]);
  // Needs originX set first, since the low-end cut is already in it.
  g.width = int16_t(g.rowX[1] - p * x1 - g.originX);
  g.height = int16_t(g.rowY[1] - p * y1 - g.originY);
  // Scales device units back by c / u, the inverse of the margin scaling above, rounding toward 0.
  g.physicalWidth = int32_t(int64_t(g.width) * c / int64_t(u));
  g.physicalHeight = int32_t(int64_t(g.height) * c / int64_t(u));
  DefaultZoneGrid(d.coreType, g.width, g.height, g.zoneColumns, g.zoneRows);
  return g;
}

std::vector<uint8_t> EncodeGeometryBody() {
  std::vector<uint8_t> body(kGeometryBodySize, 0);
  StoreU16(body.data(), kGeometryBodyMark);
  const double kPi = 3.14159265358979323846;
  for (int k = 0; k <= 45; ++k)
    StoreU16(body.data() + 2 + 2 * k, uint16_t(std::lround(std::cos(k * kPi / 180.0) * 16384.0)));
  // The 46 cosines end at byte 94, and 252 angle bytes from there fill the body to exactly 346.
  for (int i = 0; i < 252; ++i) body[94 + i] = uint8_t(std::lround(std::atan(i / 256.0) * 180.0 / kPi));
  return body;
}

}  // namespace nuvix::sim
