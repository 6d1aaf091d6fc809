#pragma once
// HardwareData: the frame's description of itself (the KSP scan-pattern file as the frame
// stores it). A 30-byte container header and three sections: the board description (with the
// CoreType byte), the core-type beam table, and the geometry with the scan-line table.
// All values little-endian and packed; offsets in bytes. The blob comes from the frame and from
// files SDK clients upload, so every read is bounds-checked; offsets and lengths are combined in
// 64-bit arithmetic so no sum can wrap.
//
// Container (offsets from the blob start):
//   0 u8 format mark 7 | 1 u8 version 1 (variants check it, the loader does not)
//   2 i32 total size (> 30, <= blob length)
//   6 i32 s1 offset (>= 30) | 10 i32 s1 length (>= 0; >= 85 for the board parser)
//  14 i32 s2 offset (>= s1 end) | 18 i32 s2 length (>= 0; variants: >= 4)
//  22 i32 s3 offset (>= s2 end) | 26 i32 s3 length (>= 0; variants: >= 4); s3 end <= total
// Section 3 (geometry): 0 u8 tag 0xB0 | 1 u8 header length m | 2 u16 body length L |
//   4 m header bytes (>= 30) | 4+m L body bytes (>= 346, opening u16 0xB0B0, cosine table of
//   46 u16 at body offset 2, angle table of 252 bytes at body offset 94) | 4+m+L scan-line table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "touchcore/core_types.h"

namespace nuvix {

inline constexpr size_t kHardwareHeaderBytes = 30;
inline constexpr uint8_t kHardwareMark = 7;
inline constexpr uint8_t kHardwareVersion = 1;
inline constexpr uint8_t kGeometryTag = 0xB0;
inline constexpr uint16_t kGeometryBodyMark = 0xB0B0;
inline constexpr size_t kGeometryHeaderMinBytes = 30;
inline constexpr size_t kGeometryBodyMinBytes = 346;
inline constexpr size_t kCosineTableOffset = 2;  // in the body
inline constexpr size_t kCosineEntries = 46;     // 0..45 degrees, cos x 16384
inline constexpr size_t kAngleTableOffset = 94;  // in the body
inline constexpr size_t kAngleEntries = 252;     // angle in degrees whose tangent is i / 256
inline constexpr uint8_t kMaxAngleDegrees = 45;

struct HardwareSection {
  int64_t offset = 0;
  int64_t length = 0;
  int64_t End() const { return offset + length; }
};

struct HardwareContainer {
  uint8_t mark = 0;
  uint8_t version = 0;
  int64_t total = 0;
  HardwareSection sections[3];
};

// Reads the 30-byte header; false when the blob is shorter than it.
bool ReadHardwareContainer(std::span<const uint8_t> blob, HardwareContainer* out);

// The loader's container checks: blob longer than 30 bytes, mark 7, total > 30 and within the
// blob, lengths not negative, s1 offset >= 30, sections in order without overlap (touching is
// fine), s3 end within the total.
bool CheckContainerForLoader(std::span<const uint8_t> blob, HardwareContainer* out);

// The checks every variant Create applies first, with their CoreResult: 3 when the mark is not 7
// or the version not 1; 4 when the total is below 30 or above the blob, s2 offset below 30,
// s2 or s3 length below 4, s2 end past the total, s3 before s2's end or ending past the total.
// Returns 0 when all pass (out filled).
[[nodiscard]] CoreResult CheckHardwareForVariant(std::span<const uint8_t> blob, HardwareContainer* out);

// The bytes of section i (0..2) of a checked container; empty when it does not lie in the blob.
std::span<const uint8_t> SectionBytes(std::span<const uint8_t> blob, const HardwareContainer& c, int i);

// ---------------------------------------------------------------------------------------
// Geometry header (device units unless stated).
struct GeometryHeader {
  uint8_t pitchTenthsMm = 0;  // physical length of one element step, tenths of a millimetre
  uint8_t beamPitch = 0;      // device units of one element step (P)
  uint8_t beamWidth = 0;
  int16_t outerXMin = 0, outerXMax = 0, outerYMin = 0, outerYMax = 0;
  int16_t rowXMin = 0, rowXMax = 0, rowYMin = 0, rowYMax = 0;
  int16_t originX = 0, originY = 0, width = 0, height = 0;
  uint8_t zoneColumns = 0, zoneRows = 0;

  // The outer bars in the order beam lines and strip words take them: y min, y max, x min,
  // x max.
  std::array<int16_t, 4> OuterBars() const { return {outerYMin, outerYMax, outerXMin, outerXMax}; }
  // The row bounds in the same order.
  std::array<int16_t, 4> RowBounds() const { return {rowYMin, rowYMax, rowXMin, rowXMax}; }
};

// The one reader of the header bytes: 0 u8 PitchTenthsMm | 1 u8 BeamPitch | 2 u8 BeamWidth |
// 4 i16 outer x min, x max, y min, y max | 12 i16 row x min, x max, y min, y max | 20 i16 touch
// origin x, y, width, height | 28 u8 zone columns, rows. All zero when shorter than 30 bytes.
GeometryHeader ParseGeometryHeader(std::span<const uint8_t> header30);

struct GeometrySection {
  GeometryHeader header;
  std::span<const uint8_t> headerBytes;  // all m header bytes
  std::span<const uint8_t> body;         // all L body bytes
  const uint8_t* cosineTable = nullptr;  // 46 u16 LE values inside the body
  const uint8_t* angleTable = nullptr;   // 252 bytes inside the body
  std::span<const uint8_t> scanLines;    // the rest of section 3 after the body
};

// Section 3 checks in the variants' order, with their CoreResult: tag not 0xB0 -> 3; 4 + m + L
// past the section -> 4; header shorter than 30 -> 4; body shorter than 346 -> 4; body not
// opening with 0xB0B0 -> 3. Then the values no frame can hold and the core would divide by or
// index with: PitchTenthsMm or BeamPitch 0, touch width or height 0 or less, a cosine entry 0,
// an angle entry over 45 -> 4. Returns 0 when all pass (out filled).
[[nodiscard]] CoreResult ParseGeometrySection(std::span<const uint8_t> section3, GeometrySection* out);
// The same in two steps, for variants that parse the header in between: the head (tag, lengths,
// header size; fills the header, body and scan-line spans), then the body (size, mark, values).
[[nodiscard]] CoreResult ParseGeometryHead(std::span<const uint8_t> section3, GeometrySection* out);
[[nodiscard]] CoreResult ParseGeometryBody(GeometrySection* out);

// Section 3 head only (tag, lengths, header and body sizes, body mark), as the loader checks it
// before the scan-line table: true when it is sound (out filled; values not checked).
bool LocateGeometrySection(std::span<const uint8_t> section3, GeometrySection* out);

// Zone grid limit of core types 1, 2 and 7: columns x rows at most 28.
inline constexpr int kMaxZoneCellsT127 = 28;

}  // namespace nuvix
