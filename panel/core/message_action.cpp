/*
 * Holds the rules for the number fields and action text of a message. Typed text passes
 * FilterMessageNumber, which keeps what can belong to a number, and ReadMessageNumber turns text
 * into 32 bits; the two Format functions go the other way. The functions keep no state.
 */
#include "panel/core/message_action.h"

#include <cstdio>

namespace nuvix {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexLetter(char16_t c) { return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

std::u16string Ascii(const char* s) {
  std::u16string out;
  for (; *s; ++s) out += char16_t(static_cast<unsigned char>(*s));
  return out;
}

}  // namespace

std::u16string FilterMessageNumber(std::u16string_view text) {
  std::u16string out;
  // The index counts units of the input, dropped ones included, while the limit counts kept units:
  // "0x1fg" gives "0x1F".
  for (size_t i = 0; i < text.size() && out.size() < size_t(kMessageNumberMaxUnits); ++i) {
    const char16_t c = text[i];
    if (IsDigit(c)) {
      out += c;
    } else if (i == 1 && (c == u'x' || c == u'X')) {
      out += u'x';
    } else if (i >= 2 && IsHexLetter(c)) {
      out += c >= u'a' ? char16_t(c - u'a' + u'A') : c;
    }
  }
  return out;
}

uint32_t ReadMessageNumber(std::u16string_view text) {
  bool hex = text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X');
  // One hex letter anywhere makes the whole text hexadecimal: "12" reads as 12, but "1A" as 26.
  for (char16_t c : text) hex = hex || IsHexLetter(c);
  size_t i = 0;
  if (hex && text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) i = 2;
  const uint64_t base = hex ? 16 : 10;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    uint64_t d;
    if (IsDigit(c)) {
      d = uint64_t(c - u'0');
    } else if (hex && c >= u'a' && c <= u'f') {
      d = uint64_t(c - u'a' + 10);
    } else if (hex && c >= u'A' && c <= u'F') {
      d = uint64_t(c - u'A' + 10);
    } else {
      break;
    }
    value = value * base + d;
    // Checking after each digit keeps the 64-bit value from wrapping, however long the text is.
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return uint32_t(value);
}

std::u16string FormatMessageNumber(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", value);
  return Ascii(buffer);
}

std::u16string FormatMessageAction(std::u16string_view text, uint32_t msgId, uint32_t wParam,
                                   uint32_t lParam) {
  // Three numbers of at most 11 characters and the terminator take 34 bytes. The name is joined
  // outside the buffer, so its length doesn't matter.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, ",0x%X,0x%X,0x%X", msgId, wParam, lParam);
  return std::u16string(text) + Ascii(buffer);
}

bool MessageConfigComplete(std::u16string_view name, bool msgIdEnabled, std::u16string_view msgId,
                           std::u16string_view wParam, std::u16string_view lParam) {
  // An empty message number counts as missing only while its field is enabled.
  return !name.empty() && (!msgIdEnabled || !msgId.empty()) && !wParam.empty() && !lParam.empty();
}

}  // namespace nuvix
