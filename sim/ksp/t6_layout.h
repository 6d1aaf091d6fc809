#pragma once
// Core type 6's HardwareData: the board table of section 2 (8-byte board headers, 22-byte items
// from each list offset + 2 up to a u16 0xFFFF), long-form scan lines in section 3 (a 4-byte
// head, a start entry marked 0xFFFE, 16-byte beam entries with the beam's edges at both ends of
// the line, an end entry marked 0xFFFF) and one 32-byte scan-zone descriptor per zone cell
// behind the geometry tables.
//
// Line kinds: 1 straight, 2 and 3 slanted (the far end to larger or smaller x) between the long
// edges A (top) and B (bottom); 4, 5 and 6 likewise between the short edges C (left) and D
// (right); the corner kinds 7 (edge A to edge C, the part of a kind-3 family that leaves
// through the left) and 10 (edge C to edge B, the part of a kind-2 family that enters from the
// left). Group 1 holds kinds 1-3, 7 and 10 with line bits 1, 2, 4, 8; group 2 kinds 4-6 with
// 0x10, 0x20, 0x40, 0x80; at most four lines a group, the first of each straight.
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

inline constexpr size_t kT6EntryBytes = 16;
inline constexpr size_t kT6ItemBytes = 22;
inline constexpr size_t kT6ZoneDescriptorBytes = 32;
inline constexpr int kT6MaxZones = 128;

// Builds the blob of a core-6 profile (coreType 6) and its beam model.
KspResult GenerateKspT6(const KspProfile& profile);

// The beam model of a core-6 blob, read back from its section 3 alone.
std::optional<BeamModel> ReadBeamModelT6(std::span<const uint8_t> blob, std::string* error);

}  // namespace nuvix::sim
