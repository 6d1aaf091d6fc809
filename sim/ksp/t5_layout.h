#pragma once
// The core type 5 family of the generator. Its beam table is a list of u16 driver-chip entries
// (emitter board, group and bit mask, receiver bit on the opposite board) that names channels
// rather than places, so the ground truth of a core type 5 frame is its scan-line table: every
// beam runs from its slot on one edge bar to its slot on the other, as the core reads them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/ksp/beam_model.h"
#include "sim/ksp/core_family.h"

namespace nuvix::sim {

// Core type 5 entry: emitter board bits 12-10, group 9-7, bit mask 6-0; receiver bit 15-13.
uint32_t EncodeBeamType5(const LayoutNode& emitter, const LayoutNode& receiver);
// Section 2: two leading bytes, one entry per beam, the end mark 0xFFFF (2n + 4 bytes).
std::vector<uint8_t> WriteType5Table(const std::vector<BeamTableGroup>& groups);
std::optional<std::vector<ResolvedBeamEntry>> ReadType5Table(const CoreFamily& family,
                                                             std::span<const uint8_t> section,
                                                             std::string* error);

// The beam model of a core type 5 blob: the layout of section 1, the beam count of section 2,
// and every beam placed by the lines of section 3. Core type 3 has the same layout with one
// level byte per beam and beams spaced BeamPitch + BeamWidth, and its 'S' 0x01 beam-group
// trailer after the lines.
std::optional<BeamModel> ReadBeamModelT5(std::span<const uint8_t> blob, std::string* error);

// Core type 3's 'S' 0x01 trailer after the scan lines: the beams of each line in runs of 16
// consecutive entries, each run an entry of kind (line index & 15), named by the offsets of
// its entries from the table's start.
void AppendBeamGroupTrailer(std::vector<uint8_t>& section, const BeamModel& model);

}  // namespace nuvix::sim
