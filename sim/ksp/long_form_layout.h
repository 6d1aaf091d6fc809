#pragma once
// The HardwareData of core types 4 and 6, which share one layout: the board table of section 2
// (8-byte board headers, 22-byte items from each list offset + 2 up to a u16 0xFFFF), long-form
// scan lines in section 3 (a 4-byte head, a start entry marked 0xFFFE, 16-byte beam entries
// with the beam's boundaries and steps on edges A and B, an end entry marked 0xFFFF) and one
// 32-byte zone block per zone cell behind the geometry tables (four mask words, the cell's
// rectangle at bytes 24-31).
//
// Line kinds (angle classes): 1 straight, 2 and 3 slanted (the far end to larger or smaller x)
// between the long edges A (top) and B (bottom); 4, 5 and 6 likewise between the short edges;
// the corner kinds 7 (edge A to the left edge, the part of a kind-3 family that leaves through
// the left) and 10 (the left edge to edge B, the part of a kind-2 family that enters from the
// left). Group 1 holds kinds 1-3, 7 and 10, group 2 kinds 4-6; at most four lines a group, the
// first of each straight. Core type 6 gives the lines of group 1 the bits 1, 2, 4, 8 and those
// of group 2 0x10, 0x20, 0x40, 0x80 in the scan request byte; core type 4 has no line bits.
// Edge A of a group-2 line is the right short edge (x max) for both families, so that a
// line's strip runs counter-clockwise like those of group 1; the switch stays per family.
//
// The beams of the simulated frame lie where their section-3 entries put them; section 2 names
// for every beam one real emitter and receiver of the first board, so the loader accepts the
// blob (its node addresses carry no position of the beam).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/ksp/beam_model.h"
#include "sim/ksp/ksp_generator.h"

namespace nuvix::sim {

inline constexpr size_t kScanBeamEntryBytes = 16;
inline constexpr size_t kBoardItemBytes = 22;
inline constexpr size_t kZoneBlockBytes = 32;
inline constexpr int kLongFormMaxZones = 128;

struct LongFormFamily {
  const char* name;
  uint8_t coreType;
  bool lineBits;          // head byte 2 carries the line's bit in the scan request byte
  bool groupTwoAOnRight;  // edge A of a group-2 line is the right edge
  uint8_t lowestClass;    // lowest angle class the core reads (classes 8 and 9 never)
};

// Builds the blob of a profile and its beam model.
KspResult GenerateLongFormKsp(const KspProfile& profile, const LongFormFamily& family);

// The beam model of a blob, read back from its section 3 alone.
std::optional<BeamModel> ReadLongFormBeamModel(std::span<const uint8_t> blob, const LongFormFamily& family,
                                               std::string* error);

}  // namespace nuvix::sim
