/*
 * Serves the panel's texts from byte arrays linked into the program. The bytes are parsed into one
 * table per language on first use, and a lookup goes from the current language to its table, then
 * to the block of the id, then to the caller's buffer. The language setting is the only state that
 * changes.
 */
#include "panel/core/lang_strings.h"

#include <atomic>
#include <cstddef>

namespace nuvix {
namespace panel_strings {
extern const unsigned char k_en_tsv[];
extern const size_t k_en_tsv_size;
extern const unsigned char k_ru_tsv[];
extern const size_t k_ru_tsv_size;
extern const unsigned char k_zh_tsv[];
extern const size_t k_zh_tsv_size;
}  // namespace panel_strings

namespace {

std::atomic<uint16_t> g_lang{kLangEnglish};

// The three tables, parsed once at first use (the tests check that every line parses).
struct BuiltInTables {
  StringTable en, ru, zh;
  BuiltInTables()
      : en(ParseStringTableSource(BuiltInStringSource(kLangEnglish)).entries),
        ru(ParseStringTableSource(BuiltInStringSource(kLangRussian)).entries),
        zh(ParseStringTableSource(BuiltInStringSource(kLangChinese)).entries) {}
};

// The local static is built once, even when threads race for the first call, and lives until exit,
// so pointers into it stay valid.
const BuiltInTables& Tables() {
  static const BuiltInTables tables;
  return tables;
}

}  // namespace

void SetLangId(uint16_t setting) {
  // Storing only these three values means LoadLangString always finds a table for LangId().
  g_lang = (setting == kLangRussian || setting == kLangChinese) ? setting : kLangEnglish;
}

uint16_t LangId() { return g_lang; }

std::string_view BuiltInStringSource(uint16_t lang) {
  using namespace panel_strings;
  auto view = [](const unsigned char* bytes, size_t n) {
    return std::string_view(reinterpret_cast<const char*>(bytes), n);
  };
  switch (lang) {
    case kLangEnglish:
      return view(k_en_tsv, k_en_tsv_size);
    case kLangRussian:
      return view(k_ru_tsv, k_ru_tsv_size);
    case kLangChinese:
      return view(k_zh_tsv, k_zh_tsv_size);
    default:
      return {};
  }
}

const StringTable* BuiltInStringTable(uint16_t lang) {
  switch (lang) {
    case kLangEnglish:
      return &Tables().en;
    case kLangRussian:
      return &Tables().ru;
    case kLangChinese:
      return &Tables().zh;
    default:
      return nullptr;
  }
}

bool LoadLangString(uint32_t id, char16_t* buffer, int capacity, int* length) {
  const StringTable* table = BuiltInStringTable(LangId());
  const std::vector<char16_t>* block = table != nullptr ? table->Block(id) : nullptr;
  // The fallback replaces a whole block. With Russian chosen, a text empty in an existing Russian
  // block is not looked up in English.
  if (block == nullptr) block = Tables().en.Block(id);
  return CopyStringFromBlock(block, id, buffer, capacity, length);
}

}  // namespace nuvix
