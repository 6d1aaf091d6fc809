#pragma once
// The keyboard-layout translations of the shortcut keys, for the US layout: virtual-key code
// to scan code (set 1 make codes) and character to virtual key.
#include <cstdint>

namespace nuvix {

// Scan code of a virtual key; 0 for a key the layout does not have.
uint8_t VirtualKeyToScanCode(uint8_t virtualKey);
// Virtual key typing the character (low byte); digits and capital letters are their own
// virtual keys. 0 for a character the layout cannot type.
uint8_t CharToVirtualKey(uint8_t character);

}  // namespace nuvix
