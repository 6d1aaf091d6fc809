#pragma once
// Windows virtual-key codes (as shortcut actions carry them) to X keysyms.
#include <cstdint>

namespace nuvix {

// The keysym of a virtual-key code, 0 for a code without one.
unsigned long KeysymForVirtualKey(uint8_t virtualKey);

}  // namespace nuvix
