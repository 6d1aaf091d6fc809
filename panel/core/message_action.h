#pragma once
// The message action of a shortcut icon while it is edited, and the rules of its number
// fields: what may be typed, how a number is read and how it is shown.
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvix {

// A message name or window caption holds at most 31 units: the icon's text field keeps a
// zero unit after it.
inline constexpr int kMessageNameMaxUnits = 31;
inline constexpr int kMessageNumberMaxUnits = 10;

// The action of one icon row of the shortcut dialog.
struct IconActionRecord {
  uint8_t configured = 0;  // 1 once a message was entered
  uint8_t flags = 0;       // KeyConfig: 0x01 keys, 0x02 broadcast, 0x04 window message, modifiers
  std::u16string text;     // message name or window caption
  uint32_t msgId = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
  uint16_t key1 = 0;
  uint16_t key2 = 0;

  bool operator==(const IconActionRecord&) const = default;
};

// What a number field keeps of a text: digits anywhere, an x or X at the second position
// (as x), the letters a-f and A-F from the third position on (as A-F); at most 10 units.
std::u16string FilterMessageNumber(std::u16string_view text);

// Hexadecimal when the text holds a letter a-f/A-F or begins with "0x", else decimal; the
// reading stops at the first unit that does not fit and saturates at 0xFFFFFFFF.
uint32_t ReadMessageNumber(std::u16string_view text);

// "0x%08X".
std::u16string FormatMessageNumber(uint32_t value);
// "%s,0x%X,0x%X,0x%X": what an icon's action field shows of a message.
std::u16string FormatMessageAction(std::u16string_view text, uint32_t msgId, uint32_t wParam,
                                   uint32_t lParam);

// OK of the message dialog: a name, a message number unless its field is off, WPARAM and
// LPARAM.
bool MessageConfigComplete(std::u16string_view name, bool msgIdEnabled, std::u16string_view msgId,
                           std::u16string_view wParam, std::u16string_view lParam);

}  // namespace nuvix
