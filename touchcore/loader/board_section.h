#pragma once
// Section 1 of HardwareData, the board description: the board record read from its bytes and
// the layout rules the boards must satisfy before a ring can be built from them.
#include <cstdint>
#include <span>

#include "touchcore/hardware_loader.h"

namespace nuvix::loader {

// Copies the section into the record (at most kMaxBoards boards); false when the section is
// short, does not open with 0 or its board list does not fit.
bool ReadBoardRecord(std::span<const uint8_t> s1, BoardRecord* b);

// S: node count of the boards up to the first zero count.
int BoardNodeSum(const BoardRecord& b);

// The layout checks: counts, rotation, frame shape and boards that never cross an edge end.
// Writes the number of edges (2, 3 or 4).
bool ValidateBoardLayout(const BoardRecord& b, int* edgesOut);

}  // namespace nuvix::loader
