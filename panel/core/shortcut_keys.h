#pragma once
// The keys a shortcut icon can fire: the table of virtual-key codes with their names, and
// the text that shows a key combination ("Ctrl+Shift+F5").
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace nuvix {

struct ShortcutKeyName {
  uint8_t code;            // virtual-key code
  const char16_t* name;    // "A"
  const char16_t* joined;  // "+A", used when something precedes it
};

// The 103 keys in the order they are searched (a code may appear twice; the first wins).
std::span<const ShortcutKeyName> ShortcutKeyTable();
// The entry of a code; nullptr when the table does not hold it.
const ShortcutKeyName* FindShortcutKey(int code);

// Appends a key's name, with "+" when text is not empty; a code outside the table adds
// nothing.
void AppendShortcutKey(std::u16string& text, int code);

// "Ctrl", "Alt", "Shift" (in that order, from the KeyConfig bits 0x10, 0x40, 0x20) and the
// names of the two keys, joined by "+".
std::u16string ShortcutKeyText(uint8_t keyConfig, int key1, int key2);

// A key combination taken from a key-down: the modifiers held, the first key of the table
// that is down and the key of the message when it is another key of the table.
struct CapturedKeys {
  uint8_t flags = 0;  // KeyConfig: 0x01 with the modifier bits
  uint16_t key1 = 0;
  uint16_t key2 = 0;
  std::u16string text;
};
CapturedKeys CaptureShortcutKeys(bool ctrl, bool alt, bool shift, const std::function<bool(int code)>& isDown,
                                 int keyDownCode);

}  // namespace nuvix
