/*
 * Turns lines of numbered UTF-8 text into blocks of length-prefixed UTF-16 strings and copies
 * single strings back out. The parser's entries feed the StringTable constructor, Block picks the
 * block of an identifier, and CopyStringFromBlock walks that block to the entry. The last two must
 * be given the same identifier, because the copy looks only at id mod 16 and cannot notice a wrong
 * block.
 */
#include "panel/core/string_table.h"

#include <algorithm>

#include "common/utf16.h"

namespace nuvix {
namespace {

// True when s is valid UTF-8.
bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a sequence.
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point allowed for each number of continuation bytes, which refuses overlong
    // forms: C0 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF are refused as
    // well.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// On false, out holds the part converted so far and must not be used. A backslash at the very end
// counts as an unknown escape.
bool Unescape(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (++i == in.size()) return false;
    switch (in[i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

StringTableSource ParseStringTableSource(std::string_view text) {
  StringTableSource result;
  // An identifier is marked only once its line is accepted, so a refused line does not block a
  // later correct one with the same identifier.
  std::map<uint32_t, bool> seen;
  size_t lineNo = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so the number in an error matches the line in the file.
    ++lineNo;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    auto refuse = [&](const char* why) {
      result.errors.push_back("line " + std::to_string(lineNo) + ": " + why);
    };
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      refuse("no tab after the identifier");
      continue;
    }
    const std::string_view idText = line.substr(0, tab);
    uint32_t id = 0;
    // Five digits at most keep the sum within 99,999, so it cannot overflow before the range
    // check. Leading zeros pass: "00187" is 187.
    bool ok = !idText.empty() && idText.size() <= 5;
    for (char c : idText) ok = ok && c >= '0' && c <= '9';
    if (ok) {
      for (char c : idText) id = id * 10 + uint32_t(c - '0');
      ok = id <= kMaxStringId;
    }
    if (!ok) {
      refuse("bad identifier");
      continue;
    }
    if (seen[id]) {
      refuse("identifier given twice");
      continue;
    }
    std::string raw;
    if (!Unescape(line.substr(tab + 1), raw)) {
      refuse("unknown escape");
      continue;
    }
    if (!ValidUtf8(raw)) {
      refuse("invalid UTF-8");
      continue;
    }
    std::u16string units = Utf8ToUtf16(raw);
    // A block stores each length in one 16-bit unit, so a longer text could not be represented.
    if (units.size() > 0xFFFF) {
      refuse("text too long");
      continue;
    }
    seen[id] = true;
    result.entries.push_back({id, std::move(units)});
  }
  return result;
}

// Identifier 187 goes to block 11, entry 11. Each block created gets all 16 entries, a missing one
// as a single 0 unit, because readers find an entry by counting from the start. If an identifier
// repeats, the last text wins. The map holds pointers into entries, which is enough as the units
// are copied before the constructor returns.
StringTable::StringTable(const std::vector<StringEntry>& entries) {
  std::map<uint32_t, std::map<uint32_t, const std::u16string*>> byBlock;
  for (const StringEntry& e : entries)
    byBlock[e.id / kStringBlockEntries][e.id % kStringBlockEntries] = &e.text;
  for (const auto& [block, texts] : byBlock) {
    std::vector<char16_t>& units = blocks_[block];
    for (uint32_t i = 0; i < kStringBlockEntries; ++i) {
      auto it = texts.find(i);
      if (it == texts.end()) {
        units.push_back(0);
        continue;
      }
      units.push_back(char16_t(it->second->size()));
      units.insert(units.end(), it->second->begin(), it->second->end());
    }
  }
}

const std::vector<char16_t>* StringTable::Block(uint32_t id) const {
  auto it = blocks_.find(id / kStringBlockEntries);
  return it == blocks_.end() ? nullptr : &it->second;
}

bool CopyStringFromBlock(const std::vector<char16_t>* block, uint32_t id, char16_t* buffer, int capacity,
                         int* length) {
  if (block == nullptr || buffer == nullptr || capacity < 1) return false;
  const uint32_t wanted = id % kStringBlockEntries;
  size_t pos = 0;
  for (uint32_t index = 0; index < kStringBlockEntries && pos < block->size(); ++index) {
    const size_t n = (*block)[pos++];
    // Clamping to what is left keeps pos inside the block when a stored length runs past its end.
    const size_t available = std::min(n, block->size() - pos);
    if (n != 0 && length != nullptr) *length = int(n);
    if (index == wanted && n != 0) {
      // One unit is kept for the terminator; a capacity of 1 copies nothing and writes just the 0.
      const size_t copied = std::min(available, size_t(capacity - 1));
      std::copy_n(block->data() + pos, copied, buffer);
      buffer[copied] = 0;
      if (length != nullptr) *length = int(copied);
      return true;
    }
    pos += available;
  }
  // Reached when the wanted entry is empty or the block ends before it; both count as success with
  // an empty text.
  buffer[0] = 0;
  return true;
}

}  // namespace nuvix
