/*
 * Translates a node's place on its board into the address the beam table later names it by: group,
 * bit and whether it emits, receives or is dead. AssignNodeAddress finds the addressing rule of a
 * core type and AssignAddress carries it out on the node; BoardCodeAddress answers from the same
 * board-code rules without a node. Board fields and the second-part flag must be set beforehand.
 * Some rules clear that flag or shorten boardId, so a node is to be addressed once after they are
 * set.
 */
#include "touchcore/loader/board_node_addresses.h"

#include "touchcore/loader/node_flags.h"

namespace nuvix {

namespace loader {

namespace {

// The address a rule gives: kind, group and bit.
enum class Addr : uint8_t { Dead, Receiver, Emitter };
// A result kept apart from the node, so that ApplyRule can write it and BoardCodeAddress can
// merely report it.
struct AddrRule {
  Addr kind;
  int group, bit;
};

AddrRule Rx(int g, int b) { return {Addr::Receiver, g, b}; }
AddrRule Tx(int g, int b) { return {Addr::Emitter, g, b}; }
// Elements are numbered straight through, eight to a group: element 43 is group 5, bit 3.
AddrRule Element(int v) { return {Addr::Emitter, v / 8, v % 8}; }
AddrRule Dead() { return {Addr::Dead, 0xFF, 0xFF}; }

// Emitter elements are numbered without a break as u rises: 0 to 42 come from the ranges, 43 to 56
// from the switch and 57 onwards from u = 115. A change to one part must keep the others in step.
AddrRule BoardCode14(int u) {
  // Explicit positions first: they win over the ranges that also reach them.
  switch (u) {
    case 0:
      return Rx(0, 0);
    case 17:
      return Rx(0, 1);
    case 33:
      return Rx(0, 2);
    case 49:
      return Rx(0, 3);
    case 65:
      return Rx(0, 4);
    case 81:
      return Rx(0, 5);
    case 97:
      return Rx(0, 6);
    case 114:
      return Rx(0, 7);
    case 92:
      return Element(43);
    case 93:
      return Element(44);
    case 95:
      return Element(45);
    case 99:
      return Element(46);
    case 101:
      return Element(47);
    case 102:
    case 103:
    case 104:
      return Element(48 + (u - 102));
    case 106:
      return Element(51);
    case 108:
      return Element(52);
    case 109:
      return Element(53);
    case 111:
    case 112:
    case 113:
      return Element(54 + (u - 111));
    default:
      break;
  }
  if (u >= 1 && u <= 5) return Element(u - 1);
  if (u >= 7 && u <= 15 && (u & 1)) return Element((u + 3) / 2);
  if (u >= 115) return Element(u - 58);
  // Five runs on odd u, each opening two places after a receiver: u = 19 gives element 10 and u =
  // 35 element 17. The last run would also reach u = 95 and give 44, where the switch has already
  // answered 45.
  for (int j = 0; j <= 4; ++j) {
    int i2 = u - 17 - 16 * j;  // = 2i
    if (i2 >= 2 && i2 <= 14 && (i2 % 2) == 0) return Element(9 + 7 * j + i2 / 2);
  }
  return Dead();
}

// Counted as group x 8 + bit, the emitters run from 0 at u = 1 to 103 at u = 189 without a gap.
// The Tx cases fill what the ranges leave out: u = 131 is 67, u = 132 is Tx(8, 4) = 68, u = 144 is
// 77 and u = 146 goes on with 78.
AddrRule BoardCode15(int u) {
  switch (u) {
    case 0:
      return Rx(14, 0);
    case 28:
      return Rx(14, 1);
    case 56:
      return Rx(14, 2);
    case 84:
      return Rx(14, 3);
    case 112:
      return Rx(14, 4);
    case 135:
      return Rx(14, 5);
    case 162:
      return Rx(14, 6);
    case 188:
      return Rx(14, 7);
    case 132:
    case 133:
    case 134:
      return Tx(8, 4 + (u - 132));
    case 136:
      return Tx(8, 7);
    case 138:
    case 139:
    case 140:
    case 141:
    case 142:
      return Tx(9, u - 138);
    case 144:
      return Tx(9, 5);
    case 185:
    case 186:
    case 187:
      return Tx(12, 4 + (u - 185));
    case 189:
      return Tx(12, 7);
    default:
      break;
  }
  if (u >= 1 && u <= 5) return Element(u - 1);
  if (u >= 7 && u <= 131 && (u & 1)) return Element((u + 3) / 2);
  if (u >= 146 && u <= 151) return Element(u - 68);
  if (u >= 153 && u <= 183 && (u & 1)) return Element(84 + (u - 153) / 2);
  return Dead();
}

// Exceptions of board codes 1 to 13 besides u = 2 and u = 4; false when u is not one.
bool BoardCodeException(int code, int u, AddrRule* out) {
  struct Ex {
    uint8_t code, u;
    AddrRule rule;
  };
  // These entries replace what the periodic rule would give. For code 8, u = 84 would be receiver
  // bit 6 and is dead instead; for code 7, u = 40 would be dead and is an emitter.
  static const Ex kExceptions[] = {
      {1, 62, Tx(6, 2)},  {1, 64, Tx(6, 3)},  {1, 65, Rx(0, 5)},  {1, 66, Tx(6, 4)},  {2, 86, Tx(6, 2)},
      {2, 88, Rx(0, 7)},  {3, 86, Tx(6, 4)},  {3, 88, Rx(0, 7)},  {4, 62, Tx(6, 2)},  {4, 64, Rx(0, 5)},
      {4, 66, Tx(6, 3)},  {5, 48, Tx(6, 2)},  {5, 50, Tx(6, 3)},  {5, 51, Rx(0, 4)},  {5, 52, Tx(6, 4)},
      {6, 50, Tx(6, 2)},  {6, 52, Tx(6, 3)},  {6, 53, Rx(0, 4)},  {6, 54, Tx(6, 4)},  {7, 40, Tx(6, 2)},
      {7, 44, Tx(6, 3)},  {8, 84, Dead()},    {8, 86, Tx(6, 2)},  {8, 88, Rx(0, 7)},  {9, 38, Tx(6, 2)},
      {9, 40, Tx(6, 3)},  {9, 41, Rx(0, 3)},  {9, 42, Tx(6, 4)},  {10, 26, Tx(6, 2)}, {11, 64, Tx(6, 2)},
      {11, 66, Tx(6, 3)}, {11, 68, Rx(0, 5)}, {12, 86, Tx(6, 2)}, {13, 26, Tx(6, 2)}, {13, 27, Rx(0, 2)},
      {13, 28, Tx(6, 3)},
  };
  for (const Ex& e : kExceptions) {
    if (e.code == code && e.u == u) {
      *out = e.rule;
      return true;
    }
  }
  return false;
}

AddrRule BoardCodeRule(int code, int u) {
  if (code == 14) return BoardCode14(u);
  if (code == 15) return BoardCode15(u);
  if (code >= 1 && code <= 13) {
    // Even places inside a period are otherwise dead, so these two have to be answered before the
    // periodic rule.
    if (u == 2) return Tx(6, 0);
    if (u == 4) return Tx(6, 1);
    AddrRule ex;
    if (BoardCodeException(code, u, &ex)) return ex;
  }
  // A period is one receiver followed by emitters on the odd places. With period 14, u = 28 is
  // receiver bit 2, and u = 17 has q = 1 and r = 3, giving element 7 + 1 = 8, which is group 1,
  // bit 0.
  int period = code == 0 ? 12 : 14;
  int half = code == 0 ? 6 : 7;
  int r = u % period, q = u / period;
  if (r == 0) return Rx(0, q);
  if (r & 1) return Element(half * q + (r - 1) / 2);
  return Dead();
}

void ApplyRule(Node* n, const AddrRule& r) {
  switch (r.kind) {
    case Addr::Dead:
      SetDead(n);
      break;
    case Addr::Receiver:
      SetReceiver(n, r.group, r.bit);
      break;
    case Addr::Emitter:
      SetEmitter(n, r.group, r.bit);
      break;
  }
}

// Nine nodes a step: the frame's X x Y and the board identifier give the receiver of each step
// and the group of its eight emitters.
void FrameShapeAddress(const BoardRecord& board, Node* n) {
  // Position 20 is step 2, place 2: the emitter with bit 1 of that step's group. Place 0 of a step
  // is its receiver.
  int q = n->boardPosition / 9, r = n->boardPosition % 9;
  int id = n->boardId;
  int x = board.x, y = board.y;
  int rg = 0, rb = 0, eg = 0;
  auto row = [&](int g0, int b0, int e0) {
    rg = g0;
    rb = b0;
    eg = e0;
  };
  // Identifiers other than 0, 1 and 2 take the last row. On a 33 x 27 frame, board 2 at position
  // 20 gets emitter group 10, bit 1.
  if ((x == 33 && y == 27) || (x == 36 && y == 30)) {
    if (id == 0)
      row(0, q + 4, q);
    else if (id == 1)
      row(1, q + 4, q + 4);
    else if (id == 2)
      row(0, q, q + 8);
    else
      row(1, q, q + 12);
  } else if ((x == 45 && y == 26) || (x == 44 && y == 27) || (x == 39 && y == 25)) {
    // Boards 1 and 3 put their first step in receiver group 0 and the later ones in group 1: on
    // board 1, q = 0 gives bit 7 of group 0 and q = 1 gives bit 4 of group 1.
    if (id == 0)
      row(0, q + 4, q);
    else if (id == 1)
      q == 0 ? row(0, 7, q + 3) : row(1, q + 3, q + 3);
    else if (id == 2)
      row(0, q, q + 8);
    else
      q == 0 ? row(0, 3, q + 11) : row(1, q - 1, q + 11);
  } else if (x == 32 && y == 18) {
    if (id == 0)
      row(0, q + 4, q);
    else if (id == 1)
      row(1, q + 4, q + 2);
    else if (id == 2)
      row(0, q, q + 8);
    else
      row(1, q, q + 10);
  } else {
    // Sizes not listed above land here. Emitter groups carry an added 16 on boards 0 and 2 and in
    // the first step of the others, so q = 2 on board 0 is group 18.
    if (id == 0)
      row(4, q, q | 16);
    else if (id == 1)
      q == 0 ? row(4, 4, 20) : row(5, q - 1, q - 1);
    else if (id == 2)
      row(2, q, (q + 8) | 16);
    else
      q == 0 ? row(2, 4, 28) : row(3, q - 1, q + 7);
  }
  // With the part flag gone, these nodes are found under the first-part masks wherever they lie on
  // the ring.
  n->flags &= uint8_t(~kNodeSecondPart);
  if (r == 0)
    SetReceiver(n, rg, rb);
  else
    SetEmitter(n, eg, r - 1);
}

}  // namespace

void AssignAddress(NodeAddressing addressing, const BoardRecord& board, Node* n) {
  const int m = n->boardPosition, o = n->boardOffset, k = n->boardNodes;
  const bool second = (n->flags & kNodeSecondPart) != 0;
  switch (addressing) {
    case NodeAddressing::ByteGroups: {
      // The second part counts from the far end of the board: with o = 0 and k = 24, position 0 is
      // u = 23, group 2, bit 7.
      int u = second ? o + (k - m - 1) : o + m;
      if (second)
        SetEmitter(n, u / 8, u % 8);
      else
        SetReceiver(n, u / 8, u % 8);
      break;
    }
    case NodeAddressing::SixBitReceivers:
      if (second) {
        int u = o + (k - m - 1);
        SetEmitter(n, u / 8, u % 8);
      } else {
        int u = o + m;
        // Receivers come six to a group here, emitters eight: u = 13 is receiver group 2, bit 1.
        SetReceiver(n, u / 6, u % 6);
      }
      break;
    case NodeAddressing::BitMasks: {
      int u = o + m;
      n->flags &= uint8_t(~kNodeSecondPart);
      if (u % 8 == 0)
        SetReceiver(n, 0, u / 8);
      else
        SetEmitter(n, u / 8, 1 << (u % 8 - 1));
      break;
    }
    case NodeAddressing::BoardCodes: {
      uint8_t u = uint8_t(o + (k - m - 1));
      // boardId holds the code in its upper half and the board number in its lower: 0xE3 is code
      // 14, board 3. The code must be taken out before the mask, and the beam lookup then compares
      // the board number alone.
      uint8_t code = n->boardId >> 4;
      n->boardId &= 0x0F;
      ApplyRule(n, BoardCodeRule(code, u));
      break;
    }
    case NodeAddressing::FrameShapes:
      FrameShapeAddress(board, n);
      break;
  }
}

}  // namespace loader

void AssignNodeAddress(uint8_t coreType, const BoardRecord& board, Node* n) {
  const CoreTypeInfo* info = FindCoreType(coreType);
  // An unknown core type leaves the node as it was.
  if (info) loader::AssignAddress(info->loader.addressing, board, n);
}

uint8_t BoardCodeAddress(uint8_t boardCode, uint8_t u, uint8_t* group, uint8_t* bit) {
  using loader::Addr;
  const loader::AddrRule r = loader::BoardCodeRule(boardCode & 0x0F, u);
  *group = uint8_t(r.group);
  *bit = uint8_t(r.bit);
  // A receiver is reported as 0; for a dead place group and bit both come back as 0xFF.
  return r.kind == Addr::Dead ? kNodeDead : r.kind == Addr::Emitter ? kNodeEmitter : 0;
}

}  // namespace nuvix
