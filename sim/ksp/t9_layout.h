#pragma once
// Frames of core type 9. Every board holds a receiver at each ninth element and emitters
// between them; the driver-chip address of a node follows from its board identifier, its
// place on the board and the frame's element counts. Section 2 names each beam by one u16
// entry. The core does not place its beams at their nodes: a scan line's beams follow from
// the line's two start coordinates and each beam word's step code, every beam a band H =
// pitch + beam width wide on both of the line's sides (group 1 from the top edge to the
// bottom edge, group 2 from the right side to the left side). The generator lays its lines
// and the beam model its bands by exactly that rule, so the rendered light and the core's
// geometry agree; the nodes a beam names are only the ones nearest its two ends.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/ksp/beam_model.h"
#include "sim/ksp/core_family.h"
#include "sim/ksp/frame_layout.h"
#include "sim/ksp/ksp_generator.h"

namespace nuvix::sim {

// Step codes of a type-9 beam word (bits 15-14): how the next beam follows from this one.
inline constexpr uint16_t kT9StepBoth = 0x0000;
inline constexpr uint16_t kT9StepFirstOnly = 0x8000;   // only the start1 end advances
inline constexpr uint16_t kT9StepSecondOnly = 0xC000;  // only the start2 end advances

// Group, bit and emitter flag of a node by the type-9 rule (the second-part flag is cleared);
// X and Y of the description pick the table row, the board identifier its column.
void AssignT9NodeAddress(const BoardDescription& desc, LayoutNode& node);

// The section-2 entry of a beam from emitter e to receiver r; false when an address does not
// fit the entry (emitter group above 31, receiver group above 7, a bit above 7).
bool EncodeT9Beam(const LayoutNode& e, const LayoutNode& r, uint16_t* entry);

// The entry of EncodeT9Beam as the family's beam word; 0xFFFF when an address does not fit.
uint32_t EncodeT9Entry(const LayoutNode& e, const LayoutNode& r);
// Section 2: four kept bytes, one u16 entry per beam, 0xFFFF.
std::vector<uint8_t> WriteT9Table(const std::vector<BeamTableGroup>& groups);
std::optional<std::vector<ResolvedBeamEntry>> ReadT9Table(const CoreFamily& family,
                                                          std::span<const uint8_t> section,
                                                          std::string* error);

// kspgen for core type 9: one board per edge, group-1 lines between the x edges and (four
// edges) group-2 lines between the y edges, slanted lines fanning out at both ends with step
// codes 10 and 11 so every line covers the whole touch area.
KspResult GenerateT9Ksp(const KspProfile& profile);

// Places the bands of a type-9 model's beams from its lines (start coordinates and step
// codes); false with a message for a step code 01.
bool PlaceT9Bands(BeamModel& model, std::string* error);

}  // namespace nuvix::sim
