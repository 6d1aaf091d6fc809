/*
 * Decodes the beam table layouts of section 2. Each reader checks that an entry fits the section,
 * unpacks an emitter and a receiver address from its bits, looks both up in the NodeIndex and
 * passes the nodes to BeamBuilder::Add. An address without a node reaches Add as null, which
 * refuses it and ends the reading. Beams added before a refusal stay linked in the model, so a
 * false result leaves it partly filled.
 */
#include "touchcore/loader/beam_table_layouts.h"

#include "common/le_bytes.h"
#include "touchcore/shared/board_table.h"

namespace nuvix::loader {

// Group headers with control and beam tables; packed: 4-bit boards and 3-bit groups.
bool ResolveGroupTables(std::span<const uint8_t> s2, bool packed, const NodeIndex& idx, BeamBuilder& out) {
  if (s2.size() < 4) return false;
  const int64_t len = int64_t(s2.size());
  const int g = s2[3];
  const int64_t headersEnd = 4 + 16 * int64_t(g);
  if (headersEnd > len) return false;
  for (int gi = 0; gi < g; ++gi) {
    const uint8_t* h = s2.data() + 4 + 16 * gi;
    int64_t control = LoadI32(h + 4);
    int64_t table = LoadI32(h + 8);
    int64_t n = LoadU16(h + 12);
    // Both tables hold n words and a closing one, hence n + 1. With g = 1 and n = 2 the headers
    // end at 20, so control may span 20 to 32 and the beam table 32 to 44. Gaps between them are
    // accepted, overlaps are not.
    int64_t controlEnd = control + 4 * (n + 1);
    int64_t tableEnd = table + 4 * (n + 1);
    // The offsets were loaded as signed values, so a negative one fails here before it is used as
    // an address.
    if (control < headersEnd || table < controlEnd || tableEnd > len) return false;
    if (LoadU32(s2.data() + control + 4 * n) != 0) return false;
    if (LoadU32(s2.data() + table + 4 * n) != 0xFFFFFFFFu) return false;
    for (int64_t i = 0; i < n; ++i) {
      uint32_t w = LoadU32(s2.data() + table + 4 * i);
      uint32_t c = LoadU32(s2.data() + control + 4 * i);
      if (w == 0xFFFFFFFFu) return false;
      int eb, eg, ebit, rb, rg, rbit;
      if (packed) {
        // For w = 0x00480009 this gives emitter board 1, group 1, bit 0 and receiver board 0,
        // group 1, bit 1.
        eb = (w >> 22) & 0xF;
        eg = (w >> 19) & 0x7;
        ebit = (w >> 16) & 0x7;
        rb = (w >> 6) & 0xF;
        rg = (w >> 3) & 0x7;
        rbit = w & 0x7;
      } else {
        eb = (w >> 24) & 0xFF;
        eg = (w >> 19) & 0x1F;
        ebit = (w >> 16) & 0x7;
        rb = (w >> 8) & 0xFF;
        rg = (w >> 3) & 0x1F;
        rbit = w & 0x7;
        // Board 0xFF asks for a match on any board. The packed form has no such value; its 15 is
        // an ordinary board number.
        if (eb == 0xFF) eb = -1;
        if (rb == 0xFF) rb = -1;
      }
      Node* e = idx.Match(kMaskEmitterSecond, eb, uint8_t(eg), uint8_t(ebit));
      Node* r = idx.Match(kMaskReceiverFirst, rb, uint8_t(rg), uint8_t(rbit));
      // The first four header bytes go to every beam of the group, and the lowest bit of the
      // control word is dropped.
      if (!out.Add(e, r, h, c & 0xFFFFFFFEu)) return false;
    }
  }
  return true;
}

// u16 entries from offset 2 up to 0xFFFF; the receiver lies on the board of the emitter's
// partner.
bool ResolveEmitterWords(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out) {
  const FrameModel& m = *out.model;
  // The section's first two bytes are handed to all beams; the other two group bytes stay 0
  // because entries start at offset 2.
  uint8_t kept[4] = {0, 0, 0, 0};
  if (s2.size() >= 2) {
    kept[0] = s2[0];
    kept[1] = s2[1];
  }
  for (size_t at = 2;; at += 2) {
    // There is no entry count, so running out of bytes before 0xFFFF refuses the table.
    if (at + 2 > s2.size()) return false;
    uint16_t v = LoadU16(s2.data() + at);
    if (v == 0xFFFF) return true;
    // The low seven bits are compared whole with the node's bit field, which suits BitMasks
    // addressing, where that field holds a one-bit mask. v = 0x2481 gives board 1, group 1, mask 1
    // and receiver bit 1.
    int eb = (v >> 10) & 0x7, eg = (v >> 7) & 0x7, emask = v & 0x7F;
    int rbit = (v >> 13) & 0x7;
    Node* e = idx.Match(kMaskEmitterFirst, eb, uint8_t(eg), uint8_t(emask));
    // Tested here and not left to Add, because the partner is read from e first.
    if (!e) return false;
    uint8_t partnerBoard = m.nodes[e->partner].boardId;
    Node* r = idx.Match(kMaskReceiverFirst, partnerBoard == 0xFF ? -1 : partnerBoard, 0, uint8_t(rbit));
    if (!out.Add(e, r, kept, v)) return false;
  }
}

// u16 entries from offset 4 up to 0xFFFF; boards not compared.
bool ResolveBoardlessWords(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out) {
  uint8_t kept[4] = {0, 0, 0, 0};
  if (s2.size() >= 4) {
    // Bytes 2 and 3 keep their own places in the group bytes; the first two stay 0.
    kept[2] = s2[2];
    kept[3] = s2[3];
  }
  for (size_t at = 4;; at += 2) {
    if (at + 2 > s2.size()) return false;
    uint16_t v = LoadU16(s2.data() + at);
    if (v == 0xFFFF) return true;
    // Both group numbers are put together from separated bits. v = 0x0A1A gives emitter group 16 +
    // 3 = 19, bit 2, and receiver group 2, bit 0.
    int eg = ((v >> 9) & 1) * 16 + ((v >> 3) & 0xF), ebit = v & 0x7;
    int rg = ((v >> 11) & 0x3) * 2 + ((v >> 7) & 1), rbit = (v >> 13) & 0x7;
    Node* e = idx.Match(kMaskEmitterFirst, -1, uint8_t(eg), uint8_t(ebit));
    Node* r = idx.Match(kMaskReceiverFirst, -1, uint8_t(rg), uint8_t(rbit));
    if (!out.Add(e, r, kept, v)) return false;
  }
}

// The board table of touchcore/shared/board_table.h (8-byte board headers,
// 22-byte items from the list offset + 2 up to a u16 0xFFFF).
bool ResolveBoardItems(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out) {
  if (s2.size() < 4) return false;
  const int64_t len = int64_t(s2.size());
  const int g = s2[3];
  if (4 + kBoardHeaderBytes * int64_t(g) > len) return false;
  for (int gi = 0; gi < g; ++gi) {
    BoardHeader board;
    if (!ReadBoardHeader(s2, gi, &board)) return false;
    const uint8_t* h = s2.data() + 4 + kBoardHeaderBytes * gi;
    if (board.listOffset < 0) return false;
    int64_t at = board.listOffset + kBoardListLead;
    for (bool first = true;; first = false) {
      // The end mark is two bytes long, so it is looked for before a whole item is required to
      // fit.
      if (at + 2 > len) return false;
      uint16_t rx = LoadU16(s2.data() + at);
      if (rx == kBoardListEnd) {
        if (first) return false;  // every board lists at least one item
        break;
      }
      if (at + kBoardItemBytes > len) return false;
      uint16_t tx = LoadU16(s2.data() + at + 2);
      // Bit 0x0200 tells the two words apart: set in the receiver word, clear in the emitter word.
      if (!(rx & 0x0200) || (tx & 0x0200)) return false;
      // 0x02D3 unpacks to board 3, group 2, bit 3.
      auto fields = [](uint16_t a, int* board, int* group, int* bit) {
        *board = (a >> 6) & 0x7;
        *group = (a >> 3) & 0x7;
        *bit = a & 0x7;
      };
      int eb, eg, ebit, rb, rg, rbit;
      fields(tx, &eb, &eg, &ebit);
      fields(rx, &rb, &rg, &rbit);
      // The top bit of each word chooses the part of the ring its node is sought in, so a beam may
      // join nodes of the same part.
      Node* e =
          idx.Match((tx & 0x8000) ? kMaskEmitterSecond : kMaskEmitterFirst, eb, uint8_t(eg), uint8_t(ebit));
      Node* r =
          idx.Match((rx & 0x8000) ? kMaskReceiverSecond : kMaskReceiverFirst, rb, uint8_t(rg), uint8_t(rbit));
      if (!out.Add(e, r, h, s2[size_t(at) + 4])) return false;
      at += kBoardItemBytes;
    }
  }
  return true;
}

// 6-byte descriptors, then 22-byte entries descriptor after descriptor, ended by
// a whole 22-byte entry opening with 0xFFFF 0xFFFF. Descriptors count from 0, so an entry's
// descriptor index is below the count.
bool ResolveDescriptors(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out) {
  if (s2.size() < 4) return false;
  const int64_t len = int64_t(s2.size());
  const int d = s2[3];
  // at runs on from one descriptor to the next and is not reset, since the entries form one
  // sequence.
  int64_t at = 4 + 6 * int64_t(d);
  if (at > len) return false;
  auto bit = [](uint16_t v, int b) { return (v >> b) & 1; };
  for (int di = 0; di < d; ++di) {
    const uint8_t* desc = s2.data() + 4 + 6 * di;
    int n = LoadU16(desc + 4);
    for (int i = 0; i < n; ++i) {
      if (at + 22 > len) return false;
      const uint8_t* p = s2.data() + at;
      uint16_t tx = LoadU16(p), rx = LoadU16(p + 2);
      // The end mark may not turn up while a descriptor still has entries to come.
      if (tx == 0xFFFF && rx == 0xFFFF) return false;
      if (p[5] >= d) return false;
      // The address bits lie scattered in the word: tx = 0x1480 has bits 12, 10 and 7 set and
      // gives board 8 + 4 + 1 = 13, group 0, bit 0.
      int eb = bit(tx, 10) * 8 + bit(tx, 7) * 4 + bit(tx, 14) * 2 + bit(tx, 12);
      int eg = ((tx >> 8) & 3) * 4 + bit(tx, 6) * 2 + bit(tx, 4);
      int ebit = ((tx >> 2) & 3) * 2 + bit(tx, 0);
      int rb = ((rx >> 10) & 3) * 4 + bit(rx, 14) * 2 + bit(rx, 12);
      int rg = ((rx >> 8) & 3) * 4 + ((rx >> 5) & 3);
      int rbit = (rx >> 1) & 7;
      Node* e = idx.Match(kMaskEmitterSecond, eb, uint8_t(eg), uint8_t(ebit));
      Node* r = idx.Match(kMaskReceiverFirst, rb, uint8_t(rg), uint8_t(rbit));
      if (!out.Add(e, r, desc, p[4])) return false;
      at += 22;
    }
  }
  // The closing entry must be present in full although four of its bytes are compared; bytes after
  // it are not looked at.
  if (at + 22 > len) return false;
  return LoadU16(s2.data() + at) == 0xFFFF && LoadU16(s2.data() + at + 2) == 0xFFFF;
}

}  // namespace nuvix::loader
