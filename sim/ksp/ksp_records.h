#pragma once
// The HardwareData (KSP) records that the generator writes and the beam-model reader reads:
// the board description of section 1, the geometry header of section 3 and the geometry
// that follows from the board description by the loader's rules. Byte layouts go through
// the little-endian codecs; sizes here are wire sizes, never sizeof.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nuvix::sim {

inline constexpr size_t kKspHeaderSize = 30;
inline constexpr size_t kBoardDescFixedSize = 85;  // section 1 up to the board list
inline constexpr size_t kGeometryHeaderSize = 30;  // section 3 geometry header
inline constexpr size_t kGeometryBodySize = 346;   // 0xB0B0, cosine table, angle table
inline constexpr uint8_t kKspFormatMark = 7;
inline constexpr uint8_t kKspFormatVersion = 1;
inline constexpr uint8_t kGeometryTag = 0xB0;
inline constexpr uint16_t kGeometryBodyMark = 0xB0B0;
inline constexpr size_t kMaxBoards = 128;

// One LED board of the ring, as section 1 lists it.
struct KspBoard {
  uint8_t id = 0;
  uint8_t addressOffset = 0;
  uint8_t nodeCount = 0;
};

// Section 1, the fields the loader interprets (the rest is written as 0).
struct BoardDescription {
  uint32_t thinningWord = 0;     // offset 9: element thinning selector (bits 1-2, 3-4)
  uint8_t coreType = 1;          // offset 13
  uint16_t ringRotation = 0;     // offset 15
  uint16_t splitIndex = 0;       // offset 17 (0: default of the frame shape)
  uint16_t xNodes = 0;           // offset 19
  uint16_t yNodes = 0;           // offset 21
  uint8_t elementSize = 0;       // offset 38, c
  uint8_t elementGap = 0;        // offset 39, b
  uint16_t deadX[2] = {0, 0};    // offsets 40, 42
  uint16_t deadY[2] = {0, 0};    // offsets 44, 46
  uint16_t cornerX[2] = {0, 0};  // offsets 48, 50
  uint16_t cornerY[2] = {0, 0};  // offsets 52, 54
  uint16_t marginY[2] = {0, 0};  // offsets 76, 78: before and after the y extent
  uint16_t marginX[2] = {0, 0};  // offsets 80, 82: before and after the x extent
  std::vector<KspBoard> boards;  // in ring order

  size_t EncodedSize() const { return kBoardDescFixedSize + 3 * boards.size(); }
  std::vector<uint8_t> Encode() const;
  // Reads a section-1 image; nullopt when it is too short or its first byte is not 0.
  // The board list ends at the first board with node count 0 or after 128 boards.
  static std::optional<BoardDescription> Decode(std::span<const uint8_t> section);
};

// Section 3 geometry header (device units unless stated).
struct GeometryHeader {
  uint8_t pitchTenthsMm = 0;
  uint8_t beamPitch = 0;
  uint8_t beamWidth = 0;
  int16_t outerX[2] = {0, 0};
  int16_t outerY[2] = {0, 0};
  int16_t rowX[2] = {0, 0};
  int16_t rowY[2] = {0, 0};
  int16_t originX = 0;
  int16_t originY = 0;
  int16_t width = 0;
  int16_t height = 0;
  uint8_t zoneColumns = 0;
  uint8_t zoneRows = 0;

  void EncodeTo(std::span<uint8_t, kGeometryHeaderSize> out) const;
  static GeometryHeader Decode(std::span<const uint8_t, kGeometryHeaderSize> in);
};

// What the loader derives from a board description before the core exists: element
// unit and gap, the extents and the touch area, and its default scan-zone grid.
struct DerivedGeometry {
  uint8_t unit = 0;
  uint8_t gap = 0;
  int32_t pitch = 0;  // unit + gap
  int16_t outerX[2] = {0, 0};
  int16_t outerY[2] = {0, 0};
  int16_t rowX[2] = {0, 0};
  int16_t rowY[2] = {0, 0};
  int16_t originX = 0;
  int16_t originY = 0;
  int16_t width = 0;
  int16_t height = 0;
  int32_t physicalWidth = 0;
  int32_t physicalHeight = 0;
  uint8_t zoneColumns = 0;
  uint8_t zoneRows = 0;
};

// Nullopt when the description cannot give a geometry (element size 0, no nodes).
std::optional<DerivedGeometry> DeriveGeometry(const BoardDescription& desc);

// The scan-zone grid the loader picks for a touch area from the core family's base cell count
// (28 or 128; none where the family has no zones).
void DefaultZoneGrid(uint8_t coreType, int32_t width, int32_t height, uint8_t& columns, uint8_t& rows);

// The two TableHypot tables of the geometry body, filled by their rule: cos(k deg) x 16384
// for k = 0..45 and the rounded arctangent in degrees of i/256 for i = 0..251.
std::vector<uint8_t> EncodeGeometryBody();

}  // namespace nuvix::sim
