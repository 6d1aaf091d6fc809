#pragma once
// The section-2 board table of core types 4 and 6, and the long-form scan lines of their
// section-3 tables.
//
// Board table: byte 3 the board count b; b board headers of 8 bytes from offset 4 {four bytes
// at most 8, 8, 32, 32; i32 offset of the board's item list in the section}. An item list
// opens with two bytes not read, then 22-byte items up to an item whose first u16 is 0xFFFF;
// every board has at least one item. An item: u16 receiver address, u16 emitter address, one
// byte kept with the beam, one byte not read, 16 bytes kept with the beam.
//
// Long-form scan line: a 20-byte head {kind (bit 7 set), angle class, ..., u16 0xFFFE at 18},
// then 16-byte ScanBeams up to one whose beam index (u16 at its offset 14) is 0xFFFF.
//
// Every offset is taken from the wire and combined in 64-bit arithmetic before it is used.
#include <cstdint>
#include <span>

#include "touchcore/core_arena.h"
#include "touchcore/core_types.h"

namespace nuvix {

inline constexpr int64_t kBoardHeaderBytes = 8;
inline constexpr int64_t kBoardItemBytes = 22;
inline constexpr int64_t kBoardListLead = 2;  // bytes before a list's first item
inline constexpr uint16_t kBoardListEnd = 0xFFFF;
inline constexpr uint8_t kBoardByteLimits[4] = {8, 8, 32, 32};

struct BoardHeader {
  uint8_t bytes[4] = {};
  int64_t listOffset = 0;  // offset of the item list in the section (as read; may be bad)
};

// Header k of the table; false when it does not lie in the section.
bool ReadBoardHeader(std::span<const uint8_t> section, int k, BoardHeader* out);

// Number of items of the list at listOffset (the end item not counted), or -1 when the list
// does not start in the section, an item runs past it or the end item is missing.
int64_t CountBoardItems(std::span<const uint8_t> section, int64_t listOffset);

// The board record a core keeps per board: its four header bytes in the order 0, 1, 3, 2 (the
// second one rewritten to its side, 0 or 1, when the boards are split into sides), the item
// count, the first item and a scratch block of one word per item plus one (or null).
struct BoardTableRecord {
  uint8_t bytes[4] = {};
  uint16_t itemCount = 0;
  const uint8_t* items = nullptr;
  uint32_t* scratch = nullptr;
};

// What the core types differ in when they keep the table's head in the handle.
struct BoardTableForm {
  int headBytes = 4;  // leading section bytes copied into handle->boardHeader (type 6: 3)
  // With the boards split into sides but no board, boardHeader[0] is cleared (type 4) or
  // keeps the section's byte (type 6).
  bool clearSideByteWithoutBoards = true;
};

// Parses the table into b board records carved for the arena's life and sets the handle's
// board-header bytes (as `form` says) and board pointer. Checks: the section holds 4 + 16b bytes, each header
// lies in it with its bytes within their limits, each list holds at least one item and its
// items and end item lie in the section; with identityByte bit 4 the boards split into at most
// two sides by their second byte. Scratch blocks are carved when the handle's boardFlags bit 0
// is set. beamCount receives the sum of the item counts; a sum above 0xFFFF fails (beam indexes
// and payload lengths are 16-bit). Returns 0, 4 (layout) or 5 (arena).
[[nodiscard]] CoreResult ParseBoardTable(CoreHandle* handle, CoreArena* arena,
                                         std::span<const uint8_t> section, BoardTableRecord** records,
                                         uint16_t* beamCount, const BoardTableForm& form = {});

// ---------------------------------------------------------------------------------------
inline constexpr int64_t kLongLineHeadBytes = 20;
inline constexpr int64_t kScanBeamBytes = 16;
inline constexpr uint16_t kLongLineOpen = 0xFFFE;
inline constexpr uint16_t kScanBeamEnd = 0xFFFF;

// One long-form line as walked: where its head and beams lie in the table and where the next
// line starts.
struct LongLineWalk {
  const uint8_t* head = nullptr;
  const uint8_t* firstBeam = nullptr;
  const uint8_t* lastBeam = nullptr;  // the beam before the end entry
  uint16_t beams = 0;
  int64_t next = 0;  // table offset after the end entry
};

// Walks the line whose head is at table offset `at` (its kind and class are the caller's to
// check). Fails (false) when the head with its first beam or a later beam runs past the table,
// the open mark is not 0xFFFE, the line has no beam before its end entry, or a beam index is
// not below beamCount. `visit`, when given, is
// called with every beam index in order.
bool WalkLongLine(std::span<const uint8_t> table, int64_t at, uint16_t beamCount, LongLineWalk* out,
                  void (*visit)(void* context, uint16_t beamIndex) = nullptr, void* context = nullptr);

}  // namespace nuvix
