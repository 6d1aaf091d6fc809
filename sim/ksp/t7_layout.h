#pragma once
// What a core-type-7 frame adds to the generator's blob: the scan-zone descriptors behind the
// geometry body (one per cell of the grid, row by row: first mask word 1 << k, the cell's
// rectangle) and the profile word of lines with extra beams per position.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_records.h"

namespace nuvix::sim {

inline constexpr int kT7ZoneDescriptorBytes = 32;

// Appends the descriptors of the header's grid to the body.
void AppendScanZoneDescriptors(std::vector<uint8_t>& body, const GeometryHeader& header);

// extra-line=G:SLANT:LEVEL:N: a scan line whose every position carries N (1 or 2) more beams
// between the same elements, so they share their position's band.
bool ApplyExtraLineWord(std::string_view value, KspProfile* profile, std::string* error);

// The scan-line flag byte of a line with n extra beams per position (bit 1 one, bit 2 two).
inline uint8_t ExtraBeamLineFlags(uint8_t extraBeams) {
  return extraBeams == 1 ? 0x02 : extraBeams == 2 ? 0x04 : 0;
}

}  // namespace nuvix::sim
