#pragma once
// The tagged items at the end of a DeviceConfigBlock: a type byte, a length and that many
// bytes. Types 0x80 and above carry a 16-bit length (ButtonRect pages run past 255 bytes), the
// others one byte. The walk stops at the first item that does not fit the block's size.
#include <cstdint>

#include "common/le_bytes.h"

namespace nuvix {

template <class Fn>
void WalkConfigItems(const uint8_t* block, uint32_t offset, uint32_t size, Fn&& visit) {
  while (offset + 2 <= size) {
    const uint8_t tag = block[offset];
    uint32_t head = 2, length = block[offset + 1];
    if (tag >= 0x80) {
      if (offset + 3 > size) return;
      head = 3;
      length = LoadU16(block + offset + 1);
    }
    if (offset + head + length > size) return;
    visit(tag, block + offset + head, length);
    offset += head + length;
  }
}

}  // namespace nuvix
