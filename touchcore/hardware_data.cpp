/*
 * Decodes the frame's packed hardware description and refuses layouts that do not fit the bytes
 * held. A container header is read first, then judged by either the loader's rules or the
 * variants' rules; SectionBytes then cuts out one section. Section 3 is parsed in two steps, head
 * before body, because the body step works on the header and body span the head step stored. Spans
 * and table pointers in the results view the caller's blob, which must outlive them.
 */
#include "touchcore/hardware_data.h"

#include "common/le_bytes.h"
#include "touchcore/core_types.h"

namespace nuvix {

bool ReadHardwareContainer(std::span<const uint8_t> blob, HardwareContainer* out) {
  if (blob.size() < kHardwareHeaderBytes) return false;
  const uint8_t* p = blob.data();
  out->mark = p[0];
  out->version = p[1];
  out->total = LoadI32(p + 2);
  // The third section's length occupies bytes 26 to 29, so the size check above covers the last
  // read. Each value is widened to 64 bits, which keeps End() from wrapping.
  for (int i = 0; i < 3; ++i) {
    out->sections[i].offset = LoadI32(p + 6 + 8 * i);
    out->sections[i].length = LoadI32(p + 10 + 8 * i);
  }
  return true;
}

bool CheckContainerForLoader(std::span<const uint8_t> blob, HardwareContainer* out) {
  if (blob.size() <= kHardwareHeaderBytes) return false;
  if (!ReadHardwareContainer(blob, out) || out->mark != kHardwareMark) return false;
  const HardwareContainer& c = *out;
  if (c.total <= int64_t(kHardwareHeaderBytes) || c.total > int64_t(blob.size())) return false;
  // Must precede the chain below: with no negative length, each End() is at least its offset, so
  // bounding the first offset and the last end bounds all three sections.
  for (const HardwareSection& s : c.sections)
    if (s.length < 0) return false;
  if (c.sections[0].offset < int64_t(kHardwareHeaderBytes)) return false;
  if (c.sections[0].End() > c.sections[1].offset) return false;
  if (c.sections[1].End() > c.sections[2].offset) return false;
  if (c.sections[2].End() > c.total) return false;
  return true;
}

CoreResult CheckHardwareForVariant(std::span<const uint8_t> blob, HardwareContainer* out) {
  // Mark and version are tested before the full header size, so a two-byte blob with a wrong mark
  // yields kBadMarker, while one with the right mark and version yields kBadLayout.
  if (blob.size() < 2) return CoreResult::kBadMarker;
  if (blob[0] != kHardwareMark || blob[1] != kHardwareVersion) return CoreResult::kBadMarker;
  if (!ReadHardwareContainer(blob, out)) return CoreResult::kBadLayout;
  const HardwareContainer& c = *out;
  const HardwareSection& s2 = c.sections[1];
  const HardwareSection& s3 = c.sections[2];
  // The total must also lie within the bytes actually held, so no section can reach past them.
  if (c.total < int64_t(kHardwareHeaderBytes) || c.total > int64_t(blob.size()))
    return CoreResult::kBadLayout;
  if (s2.offset < int64_t(kHardwareHeaderBytes) || s2.length < 4 || s2.End() > c.total)
    return CoreResult::kBadLayout;
  // s2 ends at 34 or later by now, so this also rules out a negative s3 offset. The smallest
  // accepted total is 38: s2 at 30 and s3 at 34, four bytes each. Section 1 is not examined here.
  if (s3.offset < s2.End() || s3.length < 4 || s3.End() > c.total) return CoreResult::kBadLayout;
  return CoreResult::kOk;
}

std::span<const uint8_t> SectionBytes(std::span<const uint8_t> blob, const HardwareContainer& c, int i) {
  if (i < 0 || i > 2) return {};
  const HardwareSection& s = c.sections[i];
  // Repeats the bounds for callers whose checks skipped this section; negatives must be rejected
  // before the casts to size_t.
  if (s.offset < 0 || s.length < 0 || s.End() > int64_t(blob.size())) return {};
  return blob.subspan(size_t(s.offset), size_t(s.length));
}

GeometryHeader ParseGeometryHeader(std::span<const uint8_t> h) {
  GeometryHeader g;
  if (h.size() < kGeometryHeaderMinBytes) return g;
  const uint8_t* p = h.data();
  g.pitchTenthsMm = p[0];
  g.beamPitch = p[1];
  g.beamWidth = p[2];
  g.outerXMin = LoadI16(p + 4);
  g.outerXMax = LoadI16(p + 6);
  g.outerYMin = LoadI16(p + 8);
  g.outerYMax = LoadI16(p + 10);
  g.rowXMin = LoadI16(p + 12);
  g.rowXMax = LoadI16(p + 14);
  g.rowYMin = LoadI16(p + 16);
  g.rowYMax = LoadI16(p + 18);
  g.originX = LoadI16(p + 20);
  g.originY = LoadI16(p + 22);
  g.width = LoadI16(p + 24);
  g.height = LoadI16(p + 26);
  g.zoneColumns = p[28];
  g.zoneRows = p[29];
  return g;
}

CoreResult ParseGeometryHead(std::span<const uint8_t> s3, GeometrySection* out) {
  if (s3.size() < 4) return CoreResult::kBadLayout;
  if (s3[0] != kGeometryTag) return CoreResult::kBadMarker;
  const size_t m = s3[1];
  const size_t bodyLength = LoadU16(s3.data() + 2);
  // The sum cannot wrap: at most 4 + 255 + 65535 = 65794. With m = 30 and a body of 346, the
  // section needs 380 bytes, and exactly 380 leaves scanLines empty.
  if (4 + m + bodyLength > s3.size()) return CoreResult::kBadLayout;
  if (m < kGeometryHeaderMinBytes) return CoreResult::kBadLayout;
  out->headerBytes = s3.subspan(4, m);
  out->header = ParseGeometryHeader(out->headerBytes);
  out->body = s3.subspan(4 + m, bodyLength);
  out->scanLines = s3.subspan(4 + m + bodyLength);
  return CoreResult::kOk;
}

namespace {
// The body's size and mark, after ParseGeometryHead: 3 or 4 when wrong, 0 when sound.
CoreResult LocateBody(GeometrySection* out) {
  if (out->body.size() < kGeometryBodyMinBytes) return CoreResult::kBadLayout;
  if (LoadU16(out->body.data()) != kGeometryBodyMark) return CoreResult::kBadMarker;
  // The minimum size covers both tables: 2 + 46 x 2 = 94, where the angles start, and 94 + 252 =
  // 346.
  out->cosineTable = out->body.data() + kCosineTableOffset;
  out->angleTable = out->body.data() + kAngleTableOffset;
  return CoreResult::kOk;
}
}  // namespace

bool LocateGeometrySection(std::span<const uint8_t> section3, GeometrySection* out) {
  return ParseGeometryHead(section3, out) == CoreResult::kOk && LocateBody(out) == CoreResult::kOk;
}

// Needs a successful ParseGeometryHead on the same record. The table pointers are set before the
// values are checked, so they may be filled even on failure.
CoreResult ParseGeometryBody(GeometrySection* out) {
  if (CoreResult r = LocateBody(out); CoreFailed(r)) return r;
  const GeometryHeader& g = out->header;
  // Values every variant divides by or indexes with: no real frame holds these.
  if (g.pitchTenthsMm == 0 || g.beamPitch == 0) return CoreResult::kBadLayout;
  if (g.width <= 0 || g.height <= 0) return CoreResult::kBadLayout;
  for (size_t k = 0; k < kCosineEntries; ++k)
    if (LoadU16(out->cosineTable + 2 * k) == 0) return CoreResult::kBadLayout;
  // An angle of 45 is the last index of the 46-entry cosine table; 46 would point past it.
  for (size_t i = 0; i < kAngleEntries; ++i)
    if (out->angleTable[i] > kMaxAngleDegrees) return CoreResult::kBadLayout;
  return CoreResult::kOk;
}

CoreResult ParseGeometrySection(std::span<const uint8_t> section3, GeometrySection* out) {
  if (CoreResult r = ParseGeometryHead(section3, out); CoreFailed(r)) return r;
  return ParseGeometryBody(out);
}

}  // namespace nuvix
