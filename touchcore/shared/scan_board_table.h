#pragma once
// Section 2 of the scan-word core types (1, 2 and 7): three header bytes, the board count and
// one 16-byte entry per board naming its two u32 lists (list A closed by 0, list B by
// 0xFFFFFFFF, each count + 1 values).
#include <cstdint>

#include "touchcore/core_arena.h"
#include "touchcore/core_types.h"

namespace nuvix {

// One board of the table as the variants keep it.
struct ScanBoardRecord {
  uint8_t byte0;
  uint8_t byte1;  // side flag 0/1 when the boards are split into sides
  uint8_t byte3;  // the entry's last two bytes, swapped
  uint8_t byte2;
  uint16_t beamCount;
  const uint8_t* firstTable;   // list A
  const uint8_t* secondTable;  // list B
  uint32_t* extra;             // beam count + 1 words, only when the handle asks for it
};

// Parses the board table into board records kept in the arena (handle->boards), with the
// per-board arrays when handle->boardFlags bit 0 asks for them and the side assignment when
// handle->identityByte bit 0x10 does. *beamCount receives the boards' beam total.
// Returns 0, 4 (layout) or 5 (arena exhausted).
[[nodiscard]] CoreResult ParseScanBoardTable(CoreHandle* handle, CoreArena* arena, const uint8_t* section,
                                             int32_t length, uint16_t* beamCount);

}  // namespace nuvix
