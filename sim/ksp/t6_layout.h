#pragma once
// Core type 6's HardwareData: the long-form layout of sim/ksp/long_form_layout.h with a bit per
// scan line in the request byte; edge A of a group-2 line is the right edge (x max), as for
// core type 4, so every strip runs counter-clockwise.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/ksp/long_form_layout.h"

namespace nuvix::sim {

inline constexpr size_t kT6EntryBytes = kScanBeamEntryBytes;
inline constexpr size_t kT6ItemBytes = kBoardItemBytes;
inline constexpr size_t kT6ZoneDescriptorBytes = kZoneBlockBytes;
inline constexpr int kT6MaxZones = kLongFormMaxZones;

// Builds the blob of a core-6 profile (coreType 6) and its beam model.
KspResult GenerateKspT6(const KspProfile& profile);

// The beam model of a core-6 blob, read back from its section 3 alone.
std::optional<BeamModel> ReadBeamModelT6(std::span<const uint8_t> blob, std::string* error);

}  // namespace nuvix::sim
