#pragma once
// The check every HardwareData blob passes before it is written to a frame.
#include <cstdint>
#include <span>

namespace nuvix {

// True for a blob of at most 2 MiB that the frame's loader accepts as a container and whose
// total is its own length (a size query of the frame reports it back whole).
bool HardwareDataFits(std::span<const uint8_t> blob);

}  // namespace nuvix
