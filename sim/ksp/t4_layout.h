#pragma once
// Core type 4's HardwareData: the long-form layout of sim/ksp/long_form_layout.h, with no line
// bits (the request byte lights every line), edge A of group-2 lines on the right (the x at
// geometry header +6) and angle class 0 read as an x-ordered line like 2 and 3.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/ksp/long_form_layout.h"

namespace nuvix::sim {

// Builds the blob of a core-4 profile (coreType 4) and its beam model.
KspResult GenerateKspT4(const KspProfile& profile);

// The beam model of a core-4 blob, read back from its section 3 alone.
std::optional<BeamModel> ReadBeamModelT4(std::span<const uint8_t> blob, std::string* error);

}  // namespace nuvix::sim
