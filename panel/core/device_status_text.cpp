/*
 * Turns status bytes and a version word into display text, and collects UTF-16 lines up to a fixed
 * length.
 */
#include "panel/core/device_status_text.h"

#include <cstdio>

namespace nuvix {

std::vector<std::string> FormatStatusCodeLines(const uint8_t* bytes, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  char item[16];
  if (size % 4 == 0) {
    const size_t words = size / 4;
    for (size_t i = 0; i < words; ++i) {
      const uint32_t w = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                         uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
      std::snprintf(item, sizeof item, "%08X", static_cast<unsigned>(w));
      if (i % 5) line += ' ';
      line += item;
      // The moved-from string is cleared because its content is unspecified after the move.
      if (i % 5 == 4) lines.push_back(std::move(line)), line.clear();
    }
  } else {
    for (size_t i = 0; i < size; ++i) {
      std::snprintf(item, sizeof item, "%02X", static_cast<unsigned>(bytes[i]));
      line += item;
      const size_t col = i % 20;
      if (col == 19) {
        lines.push_back(std::move(line));
        // The check against size keeps a short last line free of a trailing blank: six bytes 01 to
        // 06 give "01020304 0506".
        line.clear();
      } else if (col % 4 == 3 && i + 1 < size) {
        line += ' ';
      }
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string FormatKtsVersion(uint32_t v) {
  char text[48];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (v >> 16) & 15u, (v >> 12) & 15u, (v >> 8) & 15u,
                (v & 15u) + 10u * ((v >> 4) & 15u));
  return text;
}

bool StatusClipboardText::AddLine(std::u16string_view line) {
  if (full_) return false;
  // The 2 is the line end. An exact fit is accepted.
  if (text_.size() + line.size() + 2 > capacity_) {
    full_ = true;
    return false;
  }
  text_.append(line);
  text_.append(u"\r\n");
  return true;
}

}  // namespace nuvix
