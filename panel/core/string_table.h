#pragma once
// String tables: texts by identifier in blocks of 16 entries, each entry a length unit and
// that many UTF-16 units, as the panel's texts are stored. The tables are built from
// "ID<TAB>TEXT" lines (UTF-8; "\r", "\n", "\t" and "\\" escaped; "#" starts a comment line).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix {

inline constexpr uint32_t kStringBlockEntries = 16;
inline constexpr uint32_t kMaxStringId = 0xFFFF;

struct StringEntry {
  uint32_t id = 0;
  std::u16string text;
};

struct StringTableSource {
  std::vector<StringEntry> entries;  // in file order
  std::vector<std::string> errors;   // "line N: why", one per refused line
};

// Reads the lines of a table file. A refused line (no tab, a bad or repeated identifier,
// an unknown escape, invalid UTF-8, a text over 65,535 units) is named in errors and left out.
StringTableSource ParseStringTableSource(std::string_view text);

class StringTable {
 public:
  StringTable() = default;
  explicit StringTable(const std::vector<StringEntry>& entries);

  // The block holding the identifier (block number id / 16), or nullptr when the table has
  // no entry in that block.
  const std::vector<char16_t>* Block(uint32_t id) const;

 private:
  std::map<uint32_t, std::vector<char16_t>> blocks_;
};

// Copies entry (id mod 16) of a block into buffer, cut to capacity - 1 units and
// NUL-terminated. length gets the length of every non-empty entry walked up to the wanted
// one, and the units copied for the wanted one; an empty wanted entry gives an empty
// buffer and leaves length as the walk left it. False for a null block or buffer, or a
// capacity below 1: nothing is written then.
bool CopyStringFromBlock(const std::vector<char16_t>* block, uint32_t id, char16_t* buffer, int capacity,
                         int* length);

}  // namespace nuvix
