#pragma once
// Integer square root and the table distance of the touch core: no floating point.
#include <cstdint>

namespace nuvix {

// Square root of a, rounded to the nearest integer (a tie keeps the lower root): a 16-step
// bitwise root c, then c + 1 when (c + 1)^2, taken modulo 2^32, lies strictly nearer to a.
// 0 for 0; from 4,294,901,761 on the result stays 65,535.
uint32_t IntSqrt(uint32_t a);

// Approximate length of (dx, dy) from the frame's two tables (geometry body of HardwareData):
// cosine = 46 u16 little-endian values (cos k degrees x 16384), angle = 252 bytes (degrees whose
// tangent is i / 256). With a the larger and b the smaller magnitude: 0 for (0, 0), else
// a x 16384 / cosine[angle[b x 256 / a]], the 45-degree entry for an index above 251 or a = b.
// The tables must have passed the geometry checks (no cosine 0, no angle over 45). Products are
// taken in 64 bits; the result is cut to 16 bits as on the device.
int16_t TableHypot(int32_t dx, int32_t dy, const uint8_t* cosineTable, const uint8_t* angleTable);

}  // namespace nuvix
