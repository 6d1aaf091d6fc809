#pragma once
// Dotted IPv4 text of a 32-bit address, in the two byte orders the panel meets: the first
// octet in the high byte (a device's TUIO address, the KCF file) or in the lowest byte (the
// panel's settings file).
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvix {

// "a.b.c.d", a the high byte.
std::string FormatIPv4HighFirst(uint32_t address);
// "a.b.c.d", a the lowest byte.
std::string FormatIPv4LowFirst(uint32_t address);

// Dotted text to an address: parts are split at '.', empty parts skipped, the fourth number
// ends the text; 0 when a part is longer than 31 characters, a number passes 255 or fewer
// than four numbers are found.
uint32_t ParseIPv4HighFirst(std::string_view text);
uint32_t ParseIPv4LowFirst(std::string_view text);

}  // namespace nuvix
