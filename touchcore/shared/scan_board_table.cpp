/*
 * Checks a board table against the section's length and turns it into one arena record per board.
 * The lists are not copied: each record points into the section, whose bytes must stay in place
 * while the records are used. The first bad entry ends the parse with *beamCount still 0, so the
 * records count as complete only after kOk.
 */
#include "touchcore/shared/scan_board_table.h"

#include <new>

#include "common/le_bytes.h"
#include "touchcore/shared/kept_array.h"

namespace nuvix {

namespace {

// Beam words name their beam in 14 bits.
constexpr uint32_t kMostBeams = 0x4000;

}  // namespace

CoreResult ParseScanBoardTable(CoreHandle* h, CoreArena* arena, const uint8_t* s, int32_t length,
                               uint16_t* beamCount) {
  using enum CoreResult;
  *beamCount = 0;
  if (!s || length < 4) return kBadLayout;
  for (int i = 0; i < 4; ++i) h->boardHeader[i] = s[i];
  const int boards = s[3];
  const int64_t tablesFrom = 16 * int64_t(boards) + 4;
  if (length < tablesFrom) return kBadLayout;
  ScanBoardRecord* records = CarveKeptArray<ScanBoardRecord>(arena, size_t(boards));
  if (!records) return kArenaFull;
  h->boards = records;

  uint32_t total = 0;
  int sides[2] = {-1, -1};
  const bool splitSides = (h->identityByte & 0x10) != 0;
  for (int i = 0; i < boards; ++i) {
    const uint8_t* e = s + 4 + 16 * i;
    if (e[0] > 8 || e[1] > 8 || e[2] > 32 || e[3] > 32) return kBadLayout;
    const int64_t first = LoadI32(e + 4);
    const int64_t second = LoadI32(e + 8);
    const uint16_t k = LoadU16(e + 12);
    // The closing word makes each list one longer than its count: k = 3 takes 16 bytes, closed at
    // byte 12.
    const int64_t tableBytes = 4 * (int64_t(k) + 1);
    if (first < tablesFrom || first + tableBytes > length) return kBadLayout;
    if (second < first + tableBytes || second + tableBytes > length) return kBadLayout;
    if (LoadU32(s + first + 4 * int64_t(k)) != 0) return kBadLayout;
    if (LoadU32(s + second + 4 * int64_t(k)) != 0xFFFFFFFFu) return kBadLayout;
    ScanBoardRecord& r = records[i];
    r.byte0 = e[0];
    r.byte1 = e[1];
    r.byte3 = e[3];
    r.byte2 = e[2];
    r.beamCount = k;
    r.firstTable = s + first;
    r.secondTable = s + second;
    r.extra = nullptr;
    if (h->boardFlags & 0x01) {
      r.extra = CarveKeptArray<uint32_t>(arena, size_t(k) + 1);
      if (!r.extra) return kArenaFull;
    }
    total += k;
    // Byte 1 values become sides 0 and 1 in order of first appearance, -1 meaning not seen yet: 5,
    // 2, 5 gives 0, 1, 0, and a third value fails.
    if (splitSides) {
      if (sides[0] < 0 || sides[0] == e[1]) {
        sides[0] = e[1];
        r.byte1 = 0;
      } else if (sides[1] < 0 || sides[1] == e[1]) {
        sides[1] = e[1];
        r.byte1 = 1;
      } else {
        return kBadLayout;
      }
    }
  }
  // Beam indexes are 14 bits wide; a table naming more beams cannot be addressed.
  if (total > kMostBeams) return kBadLayout;
  *beamCount = uint16_t(total);
  // First side in the low four bits, second in the high: 5 then 2 gives 0x25, 5 alone 0x55.
  if (splitSides && sides[0] >= 0) {
    int second = sides[1] >= 0 ? sides[1] : sides[0];
    h->boardHeader[0] = uint8_t((sides[0] & 0x0F) | ((second & 0x0F) << 4));
  }
  return kOk;
}

}  // namespace nuvix
