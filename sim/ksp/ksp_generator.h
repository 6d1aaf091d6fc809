#pragma once
// kspgen: writes the HardwareData (KSP) blob of a frame described by a profile, together with
// the ground-truth beam model of that blob. Frame layouts are data: a profile per frame, and
// the core family of its core type decides how beam entries are encoded.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/ksp/beam_model.h"

namespace nuvix::sim {

// The largest HardwareData (KSP file) the tools read: what a frame can hold.
inline constexpr size_t kMaxHardwareDataBytes = 2097152;

// One scan direction. Axis group 1 runs between the two x edges (emitters on the bottom,
// receivers on the top), group 2 between the two y edges (emitters on the right, receivers
// on the left). offset = receiver index - emitter index along the edges; 0 is straight across.
struct KspScanLine {
  uint8_t group = 1;
  int16_t offset = 0;
  uint8_t level = 0;       // 0..7: read whenever the core asks for this level or a higher one
  uint8_t extraBeams = 0;  // core type 7: beams per position beside the first (0, 1 or 2)
};

struct KspProfile {
  uint8_t coreType = 1;            // 1, 2, 8 or 9
  uint8_t edges = 4;               // 2 (top and bottom), 3 (plus left) or 4
  uint16_t xNodes = 32;            // elements on each x edge
  uint16_t yNodes = 18;            // elements on each y edge (sets the height of a two-edge frame too)
  uint8_t elementSize = 50;        // physical length of one element in tenths of a millimetre
  uint8_t elementGap = 0;          // physical gap between elements, same unit
  uint16_t marginX[2] = {50, 50};  // physical margins before and after the x extent
  uint16_t marginY[2] = {50, 50};
  uint16_t deadX[2] = {0, 0};  // dead elements at the start and end of each x edge
  uint16_t deadY[2] = {0, 0};
  uint16_t cornerX[2] = {0, 0};  // corner elements at the start and end of each x edge
  uint16_t cornerY[2] = {0, 0};
  uint8_t boardNodes = 0;          // largest board; 0: the family's default (at most 32)
  uint8_t beamWidth = 0;           // geometry header BeamWidth (core type 9: beams step pitch + width)
  std::vector<KspScanLine> lines;  // empty: DefaultScanLines()
  bool cornerLines = true;         // slanted group-1 lines continue into the corners
  uint8_t cornerKind = 10;         // core type 6: the corner line of group 1, kind 7 or 10
  bool autoZones = true;           // scan-zone grid by the loader's rule, else the two below
  uint8_t zoneColumns = 0;
  uint8_t zoneRows = 0;
};

// Straight lines at level 0 and two slanted lines (about 25 degrees) at level 1 in each axis
// group the frame shape has.
std::vector<KspScanLine> DefaultScanLines(const KspProfile& profile);

struct KspResult {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> blob;
  BeamModel model;
};

// Builds the blob and its beam model. Fails with a message for a profile that no loader
// would accept (unknown core type, sizes out of range, a line without beams, too many boards).
KspResult GenerateKsp(const KspProfile& profile);

}  // namespace nuvix::sim
