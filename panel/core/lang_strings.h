#pragma once
// The panel's texts in its three languages, compiled in from panel/strings/*.tsv.
#include <cstdint>
#include <string_view>

#include "panel/core/string_table.h"

namespace nuvix {

inline constexpr uint16_t kLangEnglish = 1033;
inline constexpr uint16_t kLangRussian = 1049;
inline constexpr uint16_t kLangChinese = 2052;

// Identifier of the About text, which exists in English only.
inline constexpr uint32_t kAboutTextId = 500;

// Chooses the language of every text from the "Lang" setting: Russian for 1049, Chinese for
// 2052, English for anything else. The panel sets it once at start; 1033 before that.
void SetLangId(uint16_t setting);
uint16_t LangId();

// The text of id in the chosen language, cut to capacity - 1 units and NUL-terminated;
// length gets the units copied. True with an empty text for an id whose block exists but
// whose entry is empty. False (nothing written) when no table of the chosen language holds
// the id's block, or for a capacity below 1. A block that exists only in English (the About
// text) is read from the English table whatever the language.
bool LoadLangString(uint32_t id, char16_t* buffer, int capacity, int* length);

// The built-in table of a language (1033, 1049 or 2052), or nullptr for another value.
const StringTable* BuiltInStringTable(uint16_t lang);
// The source text of a built-in table, as compiled in (empty for another value).
std::string_view BuiltInStringSource(uint16_t lang);

}  // namespace nuvix
