/*
 * Converts between a 32-bit address and dotted text with one formatter and one parser that put the
 * first octet in the high byte. The low-first variants reverse the bytes before formatting or
 * after parsing. A parse result of 0 stands for both a refused text and four zero octets.
 */
#include "panel/core/ipv4_text.h"

#include <cstdio>
#include <optional>

#include "panel/core/xml_text.h"

namespace nuvix {

namespace {

uint32_t SwapBytes(uint32_t v) {
  // 0x01020304 becomes 0x04030201; applying it twice restores the value.
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace

std::string FormatIPv4HighFirst(uint32_t address) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFFu,
                (address >> 8) & 0xFFu, address & 0xFFu);
  return text;
}

std::string FormatIPv4LowFirst(uint32_t address) { return FormatIPv4HighFirst(SwapBytes(address)); }

uint32_t ParseIPv4HighFirst(std::string_view text) {
  uint32_t result = 0;
  int numbers = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    const std::string_view part = text.substr(start, dot - start);
    start = dot + 1;
    if (part.size() > 31) return 0;
    if (part.empty()) continue;
    std::optional<uint32_t> n = ParseOctet(part);
    if (!n) return 0;
    // Octets 1, 2, 3 and 4 build up 1, 258, 66051 and 16909060, which is 0x01020304.
    result = result * 256 + *n;
    if (++numbers == 4) return result;
  }
  return 0;
}

uint32_t ParseIPv4LowFirst(std::string_view text) { return SwapBytes(ParseIPv4HighFirst(text)); }

}  // namespace nuvix
