#pragma once
// Ground truth of a frame's light beams: for every beam of the HardwareData beam table its
// scan line, its slot in that line, its scan level and scan zones, and where its emitter and
// receiver sit, in the device units of the geometry header. The scene renderer works on this.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/ksp/frame_layout.h"
#include "sim/ksp/ksp_records.h"

namespace nuvix::sim {

struct ModelLine {
  uint8_t group = 1;            // axis group 1 (between the x edges, x-ordered) or 2
  uint8_t angleClass = 0;       // 1..10, see the scan-line table
  uint8_t level = 0;            // scan level 0..7; the line is read when level << 29 <= requested
  uint8_t flags = 0;            // byte 0 of the scan line (kind)
  int16_t start1 = 0;           // boundary before the first beam on the line's first edge
  int16_t start2 = 0;           // ... and on its second edge
  std::vector<uint16_t> beams;  // beam indices in line order
  uint8_t lineBit = 0;          // core type 6: the line's bit in the scan request byte
};

struct ModelBeam {
  uint16_t index = 0;  // position in the beam table (= byte of the scan-frame payload)
  int32_t line = -1;   // index into BeamModel::lines; -1 when no scan line holds it
  uint16_t slot = 0;   // step position within its line
  uint8_t level = 0;
  uint32_t zoneMask = 0;       // zone bits (1..28) of the cells its band crosses
  uint32_t zoneWords[4] = {};  // core types 4, 6: bit k of the 128 for every zone cell k it crosses
  uint16_t emitterNode = 0;    // ring positions in BeamModel::layout
  uint16_t receiverNode = 0;
  PointD emitter;
  PointD receiver;
  uint8_t stepKind = 0;  // top two bits of its scan-line entry
  // A band of its own (core type 9): from the segment bandA[0]-bandA[1] on the line's first
  // side to bandB[0]-bandB[1] on its second, in place of one pitch around emitter-receiver.
  bool ownBand = false;
  PointD bandA[2];
  PointD bandB[2];
};

struct RectD {
  double left = 0, top = 0, right = 0, bottom = 0;
};

struct BeamModel {
  uint8_t coreType = 0;
  GeometryHeader geometry;
  FrameLayout layout;
  std::vector<ModelBeam> beams;
  std::vector<ModelLine> lines;
  bool scanRequests = true;  // the frame scans what the core asks for (not core type 9)

  // Width of every beam's band: one beam pitch, or BeamPitch + BeamWidth where the family's
  // beams are spaced (and as wide as) that step.
  double BandWidth() const;
  // Device units per millimetre (BeamPitch device units per PitchTenthsMm tenths).
  double UnitsPerMm() const;
  // The touch area in device units.
  RectD TouchArea() const;
  // Scan-zone cells in row-major order; bit of cell i is 2 << i.
  int ZoneCount() const { return geometry.zoneColumns * geometry.zoneRows; }
  RectD ZoneCell(int i) const;
  uint32_t AllZoneBits() const;
  // Zone bits of the cells that a band of the given width around the segment a-b crosses.
  uint32_t ZonesCrossed(PointD a, PointD b, double bandWidth) const;
};

// Builds the beam model of a HardwareData blob of a core family that the generator knows:
// for core types 1, 2 and 8 the ring from section 1, the beams of section 2, the lines of
// section 3; for core types 4 and 6 the beams from their section-3 lines alone (with 128-bit
// zone masks in zoneWords). Nullopt with a message in *error for anything it cannot follow.
std::optional<BeamModel> ReadBeamModel(std::span<const uint8_t> blob, std::string* error);

}  // namespace nuvix::sim
