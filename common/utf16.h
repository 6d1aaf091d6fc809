#pragma once
// UTF-16 text on char16_t (wchar_t is 32-bit on Linux). Conversions to and from UTF-8 for
// paths and logs, and UTF-16LE byte encodings for wire and file records.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix {

// Invalid sequences become U+FFFD; nothing is dropped silently.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Appends the UTF-16LE bytes of s (no terminator).
void AppendUtf16Le(std::vector<uint8_t>& out, std::u16string_view s);
// Reads UTF-16LE units from bytes (an odd trailing byte is ignored), stopping at a NUL
// unit when stopAtNul is set.
std::u16string ReadUtf16Le(std::span<const uint8_t> bytes, bool stopAtNul = true);

// Length up to the first NUL unit, at most max units.
size_t Utf16Length(const char16_t* s, size_t max = SIZE_MAX);

}  // namespace nuvix
