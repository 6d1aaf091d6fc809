/*
 * Builds the pieces of a HardwareData blob that follow from a profile and its derived geometry,
 * and reads the geometry section back. GenerateKsp uses the board list and frame description for
 * section 1, then the geometry header, then the section head, behind which it writes the scan-line
 * table that ReadScanLineTable finds again. The functions share no state.
 */
#include "sim/ksp/ksp_common.h"

namespace nuvix::sim {

std::vector<KspBoard> LayBoards(const KspProfile& p, int maxNodes) {
  std::vector<int> runs;
  if (p.edges >= 3) runs.push_back(p.yNodes);
  runs.push_back(p.xNodes);
  if (p.edges == 4) runs.push_back(p.yNodes);
  runs.push_back(p.xNodes);
  std::vector<KspBoard> boards;
  for (int n : runs) {
    // Rounds up: 45 elements at a limit of 32 give 2 boards, and 45 % 2 = 1 makes them 23 and 22.
    // maxNodes must be above 0, and at most 255 for a size to fit its byte.
    const int count = (n + maxNodes - 1) / maxNodes;
    for (int i = 0; i < count; ++i) {
      const int size = n / count + (i < n % count ? 1 : 0);
      boards.push_back({uint8_t(boards.size()), 0, uint8_t(size)});
    }
  }
  return boards;
}

BoardDescription DescribeFrame(const KspProfile& p, uint8_t coreType, EdgeTrims trims) {
  BoardDescription desc;
  desc.coreType = coreType;
  desc.xNodes = p.xNodes;
  desc.yNodes = p.yNodes;
  desc.elementSize = p.elementSize;
  desc.elementGap = p.elementGap;
  for (int i = 0; i < 2; ++i) {
    desc.marginX[i] = p.marginX[i];
    desc.marginY[i] = p.marginY[i];
    if (trims == EdgeTrims::Drop) continue;
    desc.deadX[i] = p.deadX[i];
    desc.deadY[i] = p.deadY[i];
    desc.cornerX[i] = p.cornerX[i];
    desc.cornerY[i] = p.cornerY[i];
  }
  return desc;
}

GeometryHeader HeaderFromGeometry(const KspProfile& p, const DerivedGeometry& g) {
  GeometryHeader h;
  h.pitchTenthsMm = uint8_t(p.elementSize + p.elementGap);
  // Cut to a byte, so LayOutFrame refuses a pitch above 255 before this runs.
  h.beamPitch = uint8_t(g.pitch);
  h.beamWidth = p.beamWidth;
  for (int i = 0; i < 2; ++i) {
    h.outerX[i] = g.outerX[i];
    h.outerY[i] = g.outerY[i];
    h.rowX[i] = g.rowX[i];
    h.rowY[i] = g.rowY[i];
  }
  h.originX = g.originX;
  h.originY = g.originY;
  h.width = g.width;
  h.height = g.height;
  return h;
}

std::vector<uint8_t> GeometrySectionHead(const GeometryHeader& h, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> s3(4 + kGeometryHeaderSize, 0);
  s3[0] = kGeometryTag;
  s3[1] = uint8_t(kGeometryHeaderSize);
  StoreU16(s3.data() + 2, uint16_t(body.size()));
  h.EncodeTo(std::span<uint8_t, kGeometryHeaderSize>(s3.data() + 4, kGeometryHeaderSize));
  s3.insert(s3.end(), body.begin(), body.end());
  return s3;
}

std::optional<ScanLineTable> ReadScanLineTable(std::span<const uint8_t> s3, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return std::nullopt;
  };
  if (s3.size() < 4 || s3[0] != kGeometryTag) return fail("geometry section not tagged");
  const size_t hm = s3[1], bl = LoadU16(s3.data() + 2);
  // A header longer than kGeometryHeaderSize is accepted: only its known front is decoded, and the
  // stored lengths locate the table.
  if (hm < kGeometryHeaderSize || 4 + hm + bl > s3.size())
    return fail("geometry header or body out of range");
  ScanLineTable t;
  t.header = GeometryHeader::Decode(
      std::span<const uint8_t, kGeometryHeaderSize>(s3.data() + 4, kGeometryHeaderSize));
  t.lines = ByteReader(s3.subspan(4 + hm + bl));
  t.beamCount = t.lines.U16();
  t.groups[0] = t.lines.U8();
  t.groups[1] = t.lines.U8();
  if (!t.lines.ok()) return fail("scan-line table too short");
  return t;
}

}  // namespace nuvix::sim
