#pragma once
// Section 3 of HardwareData: the scan-line table after the geometry head, validated against
// the beams of section 2 and linked into the model.
#include <cstdint>
#include <span>

#include "touchcore/hardware_loader.h"

namespace nuvix {

class TouchPool;

namespace loader {

// Reads both axis groups of scan lines, gives every beam named its line and step kind, and
// drops the beams of no line from their nodes' beam lists. False refuses the blob.
bool ValidateScanLines(std::span<const uint8_t> s3, TouchPool& pool, FrameModel* m);

}  // namespace loader

}  // namespace nuvix
