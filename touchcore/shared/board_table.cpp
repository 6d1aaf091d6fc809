/*
 * Reads two kinds of table straight from their raw bytes and hands out pointers into them without
 * copying, so the bytes must outlive the records and walks. ParseBoardTable fetches each board's
 * header through ReadBoardHeader, has CountBoardItems measure its list, and fills the record only
 * after both succeed. WalkLongLine works apart from these on one scan line, and its caller moves
 * on through the returned next offset.
 */
#include "touchcore/shared/board_table.h"

#include <new>

#include "common/le_bytes.h"
#include "touchcore/shared/kept_array.h"

namespace nuvix {

bool ReadBoardHeader(std::span<const uint8_t> s, int k, BoardHeader* out) {
  // Header 2 starts at 4 + 8 * 2 = 20, so the section must hold at least 28 bytes.
  const int64_t at = 4 + kBoardHeaderBytes * int64_t(k);
  if (k < 0 || at + kBoardHeaderBytes > int64_t(s.size())) return false;
  for (int i = 0; i < 4; ++i) out->bytes[i] = s[size_t(at) + i];
  out->listOffset = LoadI32(s.data() + at + 4);
  return true;
}

int64_t CountBoardItems(std::span<const uint8_t> s, int64_t listOffset) {
  const int64_t len = int64_t(s.size());
  if (listOffset < 0) return -1;
  int64_t at = listOffset + kBoardListLead;
  for (int64_t n = 0;; ++n, at += kBoardItemBytes) {
    // The end mark needs just two bytes, so it is looked for before a whole item is demanded; a
    // list whose mark is the section's last two bytes still counts.
    if (at + 2 > len) return -1;
    if (LoadU16(s.data() + at) == kBoardListEnd) return n;
    if (at + kBoardItemBytes > len) return -1;
  }
}

CoreResult ParseBoardTable(CoreHandle* h, CoreArena* arena, std::span<const uint8_t> s,
                           BoardTableRecord** recordsOut, uint16_t* beamCount, const BoardTableForm& form) {
  *beamCount = 0;
  *recordsOut = nullptr;
  if (s.size() < 4) return CoreResult::kBadLayout;
  for (int i = 0; i < form.headBytes && i < 4; ++i) h->boardHeader[i] = s[i];
  const int boards = s[3];
  // Every valid table passes this: 8-byte headers and at least one 22-byte item per board.
  if (int64_t(s.size()) < 4 + 16 * int64_t(boards)) return CoreResult::kBadLayout;
  BoardTableRecord* records = CarveKeptArray<BoardTableRecord>(arena, size_t(boards));
  if (!records) return CoreResult::kArenaFull;
  // Set before the boards are checked: a later failure leaves these pointers on partly filled
  // records, while *beamCount stays 0.
  h->boards = records;
  *recordsOut = records;

  uint32_t total = 0;
  int sides[2] = {-1, -1};
  const bool splitSides = (h->identityByte & 0x10) != 0;
  for (int i = 0; i < boards; ++i) {
    BoardHeader head;
    if (!ReadBoardHeader(s, i, &head)) return CoreResult::kBadLayout;
    for (int k = 0; k < 4; ++k)
      if (head.bytes[k] > kBoardByteLimits[k]) return CoreResult::kBadLayout;
    const int64_t items = CountBoardItems(s, head.listOffset);
    if (items <= 0) return CoreResult::kBadLayout;
    // A list above 0xFFFF items adds 0x10000, enough to fail the next test, so the sum cannot wrap
    // and itemCount below is never truncated.
    total += uint32_t(items > 0xFFFF ? 0x10000 : items);
    if (total > 0xFFFF) return CoreResult::kBadLayout;
    BoardTableRecord& r = records[i];
    r.bytes[0] = head.bytes[0];
    r.bytes[1] = head.bytes[1];
    r.bytes[2] = head.bytes[3];
    r.bytes[3] = head.bytes[2];
    r.itemCount = uint16_t(items);
    r.items = s.data() + head.listOffset + kBoardListLead;
    if (h->boardFlags & 0x01) {
      r.scratch = CarveKeptArray<uint32_t>(arena, size_t(items) + 1);
      if (!r.scratch) return CoreResult::kArenaFull;
    }
    if (splitSides) {
      const int v = head.bytes[1];
      // Sides are numbered by first appearance: second bytes 5, 2, 5 become 0, 1, 0, and a further
      // value such as 7 is refused.
      if (sides[0] < 0 || sides[0] == v) {
        sides[0] = v;
        r.bytes[1] = 0;
      } else if (sides[1] < 0 || sides[1] == v) {
        sides[1] = v;
        r.bytes[1] = 1;
      } else {
        return CoreResult::kBadLayout;
      }
    }
  }
  if (splitSides) {
    if (sides[0] < 0) {
      if (form.clearSideByteWithoutBoards) h->boardHeader[0] = 0;
    } else {
      const int second = sides[1] >= 0 ? sides[1] : sides[0];
      // Sides 5 and 2 pack to 0x25, and side 5 alone to 0x55; the limit of 8 on this byte keeps
      // each within its four bits.
      h->boardHeader[0] = uint8_t((sides[0] & 0x0F) | ((second & 0x0F) << 4));
    }
  }
  *beamCount = uint16_t(total);
  return CoreResult::kOk;
}

bool WalkLongLine(std::span<const uint8_t> t, int64_t at, uint16_t beamCount, LongLineWalk* out,
                  void (*visit)(void*, uint16_t), void* context) {
  const int64_t len = int64_t(t.size());
  if (at < 0 || at + kLongLineHeadBytes + kScanBeamBytes > len) return false;
  const uint8_t* head = t.data() + at;
  if (LoadU16(head + 18) != kLongLineOpen) return false;
  int64_t pos = at + kLongLineHeadBytes;
  uint32_t beams = 0;
  for (;;) {
    if (pos + kScanBeamBytes > len) return false;
    const uint16_t index = LoadU16(t.data() + pos + 14);
    if (index == kScanBeamEnd) break;
    if (index >= beamCount) return false;
    // Runs before the rest of the line is checked, so a false return can follow visits already
    // made.
    if (visit) visit(context, index);
    ++beams;
    pos += kScanBeamBytes;
  }
  if (beams == 0 || beams > 0xFFFF) return false;
  out->head = head;
  out->firstBeam = head + kLongLineHeadBytes;
  // pos is on the end entry here, and the test for zero beams keeps this step back from landing in
  // the head.
  out->lastBeam = t.data() + pos - kScanBeamBytes;
  out->beams = uint16_t(beams);
  out->next = pos + kScanBeamBytes;
  return true;
}

}  // namespace nuvix
