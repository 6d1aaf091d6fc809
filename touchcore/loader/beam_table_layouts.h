#pragma once
// The layouts of section 2's beam table (BeamTable in core_types.h). Each reader resolves
// every entry to an emitter and a receiver node through the index and hands the pair to the
// builder; false refuses the blob.
#include <cstdint>
#include <span>

#include "touchcore/loader/beam_section.h"

namespace nuvix::loader {

// GroupTables and PackedGroupTables.
bool ResolveGroupTables(std::span<const uint8_t> s2, bool packed, const NodeIndex& idx, BeamBuilder& out);
bool ResolveEmitterWords(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out);
bool ResolveBoardItems(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out);
bool ResolveDescriptors(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out);
bool ResolveBoardlessWords(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out);

}  // namespace nuvix::loader
