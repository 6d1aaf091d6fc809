// Section 2 of core types 4 and 6: a 4-byte head (three kept bytes, the board count), 8-byte
// board headers at 4 + 8k {four bytes at most 8, 8, 32, 32; u32 list offset}, and per board a
// list of 22-byte items from its offset + 2 up to a u16 0xFFFF. The table must also have room
// for 4 + 16 bytes per board, which every table with a list per board has.
#include <new>

#include "common/le_bytes.h"
#include "touchcore/t6/t6_core.h"

namespace nuvix::t6 {

namespace {

constexpr int64_t kItemBytes = 22;

// The board record kept in the handle.
struct BoardRecord {
  uint8_t byte0, byte1, byte3, byte2;  // the last two in swapped order
  uint16_t itemCount;
  const uint8_t* items;
  uint32_t* extra;  // (count + 1) words when the handle asks for per-board arrays
};

}  // namespace

uint32_t ParseBoardTable(const uint8_t* s, int64_t length, CoreHandle* h, CoreArena* arena,
                         uint16_t* beamTotal) {
  using namespace t6_result;
  *beamTotal = 0;
  if (!s || length < 4) return kBadLayout;
  for (int i = 0; i < 3; ++i) h->boardHeader[i] = s[i];
  const int boards = s[3];
  if (4 + 16 * int64_t(boards) > length) return kBadLayout;
  auto* records =
      static_cast<BoardRecord*>(arena->CarveKept(sizeof(BoardRecord) * size_t(boards ? boards : 1)));
  if (!records) return kArenaFull;
  h->boards = records;

  uint32_t total = 0;
  int sides[2] = {-1, -1};
  const bool splitSides = (h->identityByte & 0x10) != 0;
  for (int k = 0; k < boards; ++k) {
    const uint8_t* b = s + 4 + 8 * k;
    if (b[0] > 8 || b[1] > 8 || b[2] > 32 || b[3] > 32) return kBadLayout;
    const int64_t from = int64_t(LoadU32(b + 4)) + 2;
    int64_t at = from;
    uint32_t count = 0;
    for (;;) {
      if (at + 2 > length) return kBadLayout;
      if (LoadU16(s + at) == 0xFFFF) break;
      if (at + kItemBytes > length) return kBadLayout;
      at += kItemBytes;
      ++count;
    }
    if (count == 0) return kBadLayout;
    BoardRecord* r =
        new (&records[k]) BoardRecord{b[0], b[1], b[3], b[2], uint16_t(count), s + from, nullptr};
    if (h->boardFlags & 0x01) {
      r->extra = static_cast<uint32_t*>(arena->CarveKept(4 * (size_t(count) + 1)));
      if (!r->extra) return kArenaFull;
    }
    total += count;
    if (total > 0xFFFF) return kBadLayout;  // beam indices and payload lengths are 16 bits
    if (splitSides) {
      if (sides[0] < 0 || sides[0] == b[1]) {
        sides[0] = b[1];
        r->byte1 = 0;
      } else if (sides[1] < 0 || sides[1] == b[1]) {
        sides[1] = b[1];
        r->byte1 = 1;
      } else {
        return kBadLayout;
      }
    }
  }
  if (splitSides && sides[0] >= 0) {
    const int second = sides[1] >= 0 ? sides[1] : sides[0];
    h->boardHeader[0] = uint8_t((sides[0] & 0x0F) | ((second & 0x0F) << 4));
  }
  *beamTotal = uint16_t(total);
  return kOk;
}

}  // namespace nuvix::t6
