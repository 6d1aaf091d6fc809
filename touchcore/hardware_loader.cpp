#include "touchcore/hardware_loader.h"

#include <algorithm>
#include <cstdlib>

#include "common/le_bytes.h"
#include "touchcore/core_types.h"
#include "touchcore/shared/board_table.h"
#include "touchcore/touch_pool.h"

namespace nuvix {

void AssignAddress(NodeAddressing addressing, const BoardRecord& board, Node* n);

namespace {

// ---------------------------------------------------------------------------------------
// Board description

bool ReadBoardRecord(std::span<const uint8_t> s1, BoardRecord* b) {
  if (s1.size() < kBoardSectionMinBytes) return false;
  const uint8_t* p = s1.data();
  if (p[0] != 0) return false;
  size_t count = p[84];
  if (3 * count > s1.size() - kBoardSectionMinBytes) return false;
  b->zero = p[0];
  b->kept1 = LoadU32(p + 1);
  b->kept5 = LoadU32(p + 5);
  b->thinning = LoadU32(p + 9);
  b->coreType = p[13];
  b->kept14 = p[14];
  b->ringRotation = LoadU16(p + 15);
  b->splitIndex = LoadU16(p + 17);
  b->x = LoadU16(p + 19);
  b->y = LoadU16(p + 21);
  b->kept23 = p[23];
  b->kept24 = p[24];
  b->kept25 = LoadU16(p + 25);
  b->kept27 = LoadU16(p + 27);
  for (int i = 0; i < 9; ++i) b->kept29[i] = p[29 + i];
  b->elementSize = p[38];
  b->elementGap = p[39];
  b->deadXStart = LoadU16(p + 40);
  b->deadXEnd = LoadU16(p + 42);
  b->deadYStart = LoadU16(p + 44);
  b->deadYEnd = LoadU16(p + 46);
  b->cornerXStart = LoadU16(p + 48);
  b->cornerXEnd = LoadU16(p + 50);
  b->cornerYStart = LoadU16(p + 52);
  b->cornerYEnd = LoadU16(p + 54);
  for (int i = 0; i < 8; ++i) b->kept56[i] = LoadU16(p + 56 + 2 * i);
  for (int i = 0; i < 4; ++i) b->kept72[i] = p[72 + i];
  b->marginYBefore = LoadU16(p + 76);
  b->marginYAfter = LoadU16(p + 78);
  b->marginXBefore = LoadU16(p + 80);
  b->marginXAfter = LoadU16(p + 82);
  b->boardCount = uint8_t(count);
  // The record holds 128 boards; a larger count is cut (the ring never uses more).
  size_t kept = std::min<size_t>(count, kMaxBoards);
  b->usedBoards = 0;
  for (size_t i = 0; i < kept; ++i) {
    BoardEntry e{p[85 + 3 * i], p[86 + 3 * i], p[87 + 3 * i]};
    b->boards[i] = e;
    if (b->usedBoards == int(i) && e.nodeCount != 0) b->usedBoards = int(i) + 1;
  }
  return true;
}

// Frame shape: number of edges (2, 3 or 4), 0 when S fits none.
int FrameEdges(const BoardRecord& b, int s) {
  if (s == 2 * b.x) return 2;
  if (s == 2 * b.x + b.y) return 3;
  if (s == 2 * b.x + 2 * b.y) return 4;
  return 0;
}

int BoardNodeSum(const BoardRecord& b) {
  int s = 0;
  for (int i = 0; i < b.usedBoards; ++i) s += b.boards[i].nodeCount;
  return s;
}

// Segments of the ring in order from its unrotated start: (first y,) first x, (second y,)
// second x. Returns their count.
int RingSegments(const BoardRecord& b, int edges, int lengths[4]) {
  int n = 0;
  if (edges >= 3) lengths[n++] = b.y;
  lengths[n++] = b.x;
  if (edges == 4) lengths[n++] = b.y;
  lengths[n++] = b.x;
  return n;
}

bool ValidateBoardLayout(const BoardRecord& b, int* edgesOut) {
  int s = BoardNodeSum(b);
  if (s == 0 || b.x == 0 || b.y == 0) return false;
  if (b.elementSize == 0) return false;  // the element size divides every physical conversion
  if (b.ringRotation >= s) return false;
  if (b.deadXStart >= b.x || b.deadXEnd >= b.x || b.cornerXStart >= b.x || b.cornerXEnd >= b.x)
    return false;
  int edges = FrameEdges(b, s);
  if (edges == 0) return false;
  if (edges >= 3 && (b.deadYStart >= b.y || b.deadYEnd >= b.y || b.cornerXStart >= b.y ||
                     b.cornerXEnd >= b.y))
    return false;
  // Lay the boards along the ring from the rotated start; none may cross an edge end.
  int lengths[4];
  int segments = RingSegments(b, edges, lengths);
  int seg = 0, at = b.ringRotation;
  while (at >= lengths[seg]) {
    at -= lengths[seg];
    seg = (seg + 1) % segments;
  }
  int remaining = lengths[seg] - at;
  for (int i = 0; i < b.usedBoards; ++i) {
    int k = b.boards[i].nodeCount;
    if (k > remaining) return false;
    remaining -= k;
    if (remaining == 0) {
      seg = (seg + 1) % segments;
      remaining = lengths[seg];
    }
  }
  *edgesOut = edges;
  return true;
}

// ---------------------------------------------------------------------------------------
// Node addresses

void SetReceiver(Node* n, int group, int bit) {
  n->group = uint8_t(group);
  n->bit = uint8_t(bit);
  n->flags &= uint8_t(~kNodeEmitter);
}

void SetEmitter(Node* n, int group, int bit) {
  n->group = uint8_t(group);
  n->bit = uint8_t(bit);
  n->flags |= kNodeEmitter;
}

void SetDead(Node* n) {
  n->group = 0xFF;
  n->bit = 0xFF;
  n->flags |= kNodeDead;
}

enum class Addr : uint8_t { Dead, Receiver, Emitter };
struct AddrRule {
  Addr kind;
  int group, bit;
};

AddrRule Rx(int g, int b) { return {Addr::Receiver, g, b}; }
AddrRule Tx(int g, int b) { return {Addr::Emitter, g, b}; }
AddrRule Element(int v) { return {Addr::Emitter, v / 8, v % 8}; }
AddrRule Dead() { return {Addr::Dead, 0xFF, 0xFF}; }

AddrRule BoardCode14(int u) {
  // Explicit positions first: they win over the ranges that also reach them.
  switch (u) {
    case 0: return Rx(0, 0);
    case 17: return Rx(0, 1);
    case 33: return Rx(0, 2);
    case 49: return Rx(0, 3);
    case 65: return Rx(0, 4);
    case 81: return Rx(0, 5);
    case 97: return Rx(0, 6);
    case 114: return Rx(0, 7);
    case 92: return Element(43);
    case 93: return Element(44);
    case 95: return Element(45);
    case 99: return Element(46);
    case 101: return Element(47);
    case 102: case 103: case 104: return Element(48 + (u - 102));
    case 106: return Element(51);
    case 108: return Element(52);
    case 109: return Element(53);
    case 111: case 112: case 113: return Element(54 + (u - 111));
    default: break;
  }
  if (u >= 1 && u <= 5) return Element(u - 1);
  if (u >= 7 && u <= 15 && (u & 1)) return Element((u + 3) / 2);
  if (u >= 115) return Element(u - 58);
  for (int j = 0; j <= 4; ++j) {
    int i2 = u - 17 - 16 * j;  // = 2i
    if (i2 >= 2 && i2 <= 14 && (i2 % 2) == 0) return Element(9 + 7 * j + i2 / 2);
  }
  return Dead();
}

AddrRule BoardCode15(int u) {
  switch (u) {
    case 0: return Rx(14, 0);
    case 28: return Rx(14, 1);
    case 56: return Rx(14, 2);
    case 84: return Rx(14, 3);
    case 112: return Rx(14, 4);
    case 135: return Rx(14, 5);
    case 162: return Rx(14, 6);
    case 188: return Rx(14, 7);
    case 132: case 133: case 134: return Tx(8, 4 + (u - 132));
    case 136: return Tx(8, 7);
    case 138: case 139: case 140: case 141: case 142: return Tx(9, u - 138);
    case 144: return Tx(9, 5);
    case 185: case 186: case 187: return Tx(12, 4 + (u - 185));
    case 189: return Tx(12, 7);
    default: break;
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
  static const Ex kExceptions[] = {
      {1, 62, Tx(6, 2)},  {1, 64, Tx(6, 3)},  {1, 65, Rx(0, 5)},  {1, 66, Tx(6, 4)},
      {2, 86, Tx(6, 2)},  {2, 88, Rx(0, 7)},
      {3, 86, Tx(6, 4)},  {3, 88, Rx(0, 7)},
      {4, 62, Tx(6, 2)},  {4, 64, Rx(0, 5)},  {4, 66, Tx(6, 3)},
      {5, 48, Tx(6, 2)},  {5, 50, Tx(6, 3)},  {5, 51, Rx(0, 4)},  {5, 52, Tx(6, 4)},
      {6, 50, Tx(6, 2)},  {6, 52, Tx(6, 3)},  {6, 53, Rx(0, 4)},  {6, 54, Tx(6, 4)},
      {7, 40, Tx(6, 2)},  {7, 44, Tx(6, 3)},
      {8, 84, Dead()},    {8, 86, Tx(6, 2)},  {8, 88, Rx(0, 7)},
      {9, 38, Tx(6, 2)},  {9, 40, Tx(6, 3)},  {9, 41, Rx(0, 3)},  {9, 42, Tx(6, 4)},
      {10, 26, Tx(6, 2)},
      {11, 64, Tx(6, 2)}, {11, 66, Tx(6, 3)}, {11, 68, Rx(0, 5)},
      {12, 86, Tx(6, 2)},
      {13, 26, Tx(6, 2)}, {13, 27, Rx(0, 2)}, {13, 28, Tx(6, 3)},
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
    if (u == 2) return Tx(6, 0);
    if (u == 4) return Tx(6, 1);
    AddrRule ex;
    if (BoardCodeException(code, u, &ex)) return ex;
  }
  int period = code == 0 ? 12 : 14;
  int half = code == 0 ? 6 : 7;
  int r = u % period, q = u / period;
  if (r == 0) return Rx(0, q);
  if (r & 1) return Element(half * q + (r - 1) / 2);
  return Dead();
}

void ApplyRule(Node* n, const AddrRule& r) {
  switch (r.kind) {
    case Addr::Dead: SetDead(n); break;
    case Addr::Receiver: SetReceiver(n, r.group, r.bit); break;
    case Addr::Emitter: SetEmitter(n, r.group, r.bit); break;
  }
}

void AssignT9Address(const BoardRecord& board, Node* n) {
  int q = n->boardPosition / 9, r = n->boardPosition % 9;
  int id = n->boardId;
  int x = board.x, y = board.y;
  int rg = 0, rb = 0, eg = 0;
  auto row = [&](int g0, int b0, int e0) {
    rg = g0;
    rb = b0;
    eg = e0;
  };
  if ((x == 33 && y == 27) || (x == 36 && y == 30)) {
    if (id == 0) row(0, q + 4, q);
    else if (id == 1) row(1, q + 4, q + 4);
    else if (id == 2) row(0, q, q + 8);
    else row(1, q, q + 12);
  } else if ((x == 45 && y == 26) || (x == 44 && y == 27) || (x == 39 && y == 25)) {
    if (id == 0) row(0, q + 4, q);
    else if (id == 1) q == 0 ? row(0, 7, q + 3) : row(1, q + 3, q + 3);
    else if (id == 2) row(0, q, q + 8);
    else q == 0 ? row(0, 3, q + 11) : row(1, q - 1, q + 11);
  } else if (x == 32 && y == 18) {
    if (id == 0) row(0, q + 4, q);
    else if (id == 1) row(1, q + 4, q + 2);
    else if (id == 2) row(0, q, q + 8);
    else row(1, q, q + 10);
  } else {
    if (id == 0) row(4, q, q | 16);
    else if (id == 1) q == 0 ? row(4, 4, 20) : row(5, q - 1, q - 1);
    else if (id == 2) row(2, q, (q + 8) | 16);
    else q == 0 ? row(2, 4, 28) : row(3, q - 1, q + 7);
  }
  n->flags &= uint8_t(~kNodeSecondPart);
  if (r == 0) SetReceiver(n, rg, rb);
  else SetEmitter(n, eg, r - 1);
}

// ---------------------------------------------------------------------------------------
// Node ring

struct Ring {
  Node** order = nullptr;  // ring order from the ring start
  int* ringPos = nullptr;  // ring position of every node index
  int edges = 0;
  int edgeLength[4] = {};  // firstX, secondX, firstY, secondY
  Node* edgeStart[4] = {};
};

enum EdgeId { kFirstX = 0, kSecondX = 1, kFirstY = 2, kSecondY = 3 };

// Receiver thinning of core type 6 over one edge, walked forward or backward.
void ThinReceivers(Node* edge, int n, bool backward) {
  if (!edge || n <= 0) return;
  auto at = [&](int i) { return backward ? n - 1 - i : i; };  // walk index -> position
  auto live = [&](int p) { return (edge[p].flags & (kNodeEmitter | kNodeDead)) == 0; };
  auto dead = [&](int p) { return (edge[p].flags & kNodeDead) != 0; };
  int i = 0;
  while (i < n && !live(at(i))) ++i;
  if (i >= n) return;
  int prev = at(i);
  int lastgap = 65535;
  ++i;
  while (i < n) {
    int j = at(i);
    if (!live(j)) {
      ++i;
      continue;
    }
    int d = std::abs(prev - j);
    if (d >= 6) {
      lastgap = d;
      prev = j;
      ++i;
      continue;
    }
    if (i == n - 1) return;
    int ik = i + 1;
    while (ik < n && !live(at(ik))) ++ik;
    if (ik >= n) return;
    int k = at(ik);
    if (std::abs(j - k) <= lastgap && j > 0 && j + 1 < n && !dead(j - 1) && !dead(j + 1)) {
      SetDead(&edge[j]);
    } else if (prev > 0 && prev + 1 < n && !dead(prev) && !dead(prev + 1)) {
      SetDead(&edge[prev]);
      lastgap = std::abs(prev - k);
      prev = j;
    } else {
      lastgap = std::abs(prev - k);
      prev = k;
    }
    i = ik + 1;
  }
}

void MarkEnds(Node* edge, int n, int start, int end, uint8_t flag) {
  start = std::min(start, n);
  end = std::min(end, n);
  for (int i = 0; i < start; ++i) edge[i].flags |= flag;
  for (int i = 0; i < end; ++i) edge[n - 1 - i].flags |= flag;
}

bool BuildNodeRing(const BoardRecord& b, int edges, TouchPool& pool, FrameModel* m, Ring* ring) {
  const CoreTypeInfo* info = FindCoreType(b.coreType);
  const int s = BoardNodeSum(b);
  const int x = b.x, y = b.y;
  Node* nodes = pool.NewArray<Node>(size_t(s));
  ring->order = pool.NewArray<Node*>(size_t(s));
  ring->ringPos = pool.NewArray<int>(size_t(s));
  if (!nodes || !ring->order || !ring->ringPos) return false;
  for (int i = 0; i < s; ++i) nodes[i].index = uint16_t(i);
  m->nodes = nodes;
  m->nodeCount = s;
  ring->edges = edges;

  // Node array: (first y, (second y),) first x, second x.
  int at = 0;
  if (edges >= 3) {
    m->firstY = nodes + at;
    at += y;
  }
  if (edges == 4) {
    m->secondY = nodes + at;
    at += y;
  }
  m->firstX = nodes + at;
  at += x;
  m->secondX = nodes + at;
  ring->edgeStart[kFirstX] = m->firstX;
  ring->edgeStart[kSecondX] = m->secondX;
  ring->edgeStart[kFirstY] = m->firstY;
  ring->edgeStart[kSecondY] = m->secondY;
  ring->edgeLength[kFirstX] = x;
  ring->edgeLength[kSecondX] = x;
  ring->edgeLength[kFirstY] = edges >= 3 ? y : 0;
  ring->edgeLength[kSecondY] = edges == 4 ? y : 0;

  // Ring order from the unrotated start: first y (last to first), first x (first to last),
  // second y (first to last), second x (last to first).
  Node** seq = pool.NewArray<Node*>(size_t(s));
  if (!seq) return false;
  int n = 0;
  if (edges >= 3)
    for (int i = y - 1; i >= 0; --i) seq[n++] = m->firstY + i;
  for (int i = 0; i < x; ++i) seq[n++] = m->firstX + i;
  if (edges == 4)
    for (int i = 0; i < y; ++i) seq[n++] = m->secondY + i;
  for (int i = x - 1; i >= 0; --i) seq[n++] = m->secondX + i;
  for (int k = 0; k < s; ++k) {
    Node* node = seq[(k + b.ringRotation) % s];
    ring->order[k] = node;
    ring->ringPos[node->index] = k;
  }
  for (int k = 0; k < s; ++k) {
    ring->order[k]->ringNext = ring->order[(k + 1) % s];
    ring->order[k]->ringPrev = ring->order[(k + s - 1) % s];
  }
  m->ringStart = ring->order[0];

  // Partners.
  for (int i = 0; i < x; ++i) {
    m->firstX[i].partner = m->secondX[i].index;
    m->secondX[i].partner = m->firstX[i].index;
  }
  if (edges == 4) {
    for (int i = 0; i < y; ++i) {
      m->firstY[i].partner = m->secondY[i].index;
      m->secondY[i].partner = m->firstY[i].index;
    }
  } else if (edges == 3) {
    for (int i = 0; i < y; ++i) m->firstY[i].partner = m->firstX[x - 1].index;
  }

  // Split index.
  int split = b.splitIndex;
  if (split == 0) {
    if (edges == 2) split = x;
    else if (edges == 4) split = s / 2;
    else split = b.ringRotation < x + y ? x + y - b.ringRotation : x + y + s - b.ringRotation;
  }

  // Board data and addresses, walking the ring from its start.
  int board = 0, m0 = 0;
  int ordinal[2] = {-1, -1};
  int lastBoardInPart[2] = {-1, -1};
  for (int k = 0; k < s; ++k) {
    while (board < b.usedBoards && m0 >= b.boards[board].nodeCount) {
      ++board;
      m0 = 0;
    }
    if (board >= b.usedBoards) return false;  // cannot happen: the boards sum to S
    const BoardEntry& e = b.boards[board];
    Node* node = ring->order[k];
    int part = k < split ? 0 : 1;
    if (lastBoardInPart[part] != board) {
      lastBoardInPart[part] = board;
      ++ordinal[part];
    }
    node->boardPosition = uint8_t(m0);
    node->boardId = e.id;
    node->boardOffset = e.addressOffset;
    node->boardNodes = e.nodeCount;
    node->boardOrdinal = uint8_t(ordinal[part]);
    node->flags = part ? kNodeSecondPart : 0;
    if (info) AssignAddress(info->loader.addressing, b, node);
    ++m0;
  }

  // Receiver thinning (core type 6).
  if (info && info->loader.receiverThinning) {
    ThinReceivers(m->firstX, x, true);
    ThinReceivers(m->secondX, x, false);
    if (edges == 4) ThinReceivers(m->secondY, y, true);
    if (edges >= 3) ThinReceivers(m->firstY, y, false);
  }

  // Element thinning (core types 1, 2, 6, 7, 8).
  if (info && info->loader.elementThinning) {
    if (((b.thinning >> 1) & 3u) == 1u) {
      for (int p = 3; p < x - 3; p += 2) {
        SetDead(&m->firstX[p]);
        SetDead(&m->secondX[p]);
      }
    }
    if (edges == 4 && ((b.thinning >> 3) & 3u) == 1u) {
      for (int p = 3; p < y - 3; p += 2) {
        SetDead(&m->firstY[p]);
        SetDead(&m->secondY[p]);
      }
    }
  }

  // Edge flags, dead and corner nodes.
  for (int i = 0; i < x; ++i) {
    m->firstX[i].flags |= kNodeFirstX;
    m->secondX[i].flags |= kNodeSecondX;
  }
  for (Node* e : {m->firstX, m->secondX}) {
    MarkEnds(e, x, b.deadXStart, b.deadXEnd, kNodeDead);
    MarkEnds(e, x, b.cornerXStart, b.cornerXEnd, kNodeCorner);
  }
  if (edges >= 3) {
    for (int i = 0; i < y; ++i) m->firstY[i].flags |= kNodeFirstY;
    if (edges == 4)
      for (int i = 0; i < y; ++i) m->secondY[i].flags |= kNodeSecondY;
    for (Node* e : {m->firstY, m->secondY}) {
      if (!e) continue;
      MarkEnds(e, y, b.deadYStart, b.deadYEnd, kNodeDead);
      MarkEnds(e, y, b.cornerYStart, b.cornerYEnd, kNodeCorner);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Beam resolution

// Address lookup: the first node along the ring from its start with a given part/emitter
// mask value, board, group and bit. Keys sort by value, then ring position.
struct AddressKey {
  uint32_t key;
  int ringPos;
};

uint32_t MakeKey(uint8_t mask, uint8_t board, uint8_t group, uint8_t bit) {
  return (uint32_t(mask) << 24) | (uint32_t(board) << 16) | (uint32_t(group) << 8) | bit;
}

struct NodeIndex {
  AddressKey* withBoard = nullptr;
  AddressKey* anyBoard = nullptr;
  int count = 0;
  const Ring* ring = nullptr;

  Node* Find(const AddressKey* keys, uint32_t key) const {
    const AddressKey* end = keys + count;
    const AddressKey* it = std::lower_bound(keys, end, key, [](const AddressKey& a, uint32_t k) {
      return a.key < k;
    });
    if (it == end || it->key != key) return nullptr;
    return ring->order[it->ringPos];
  }
  // board < 0: any board.
  Node* Match(uint8_t mask, int board, uint8_t group, uint8_t bit) const {
    if (board < 0) return Find(anyBoard, MakeKey(mask, 0, group, bit));
    return Find(withBoard, MakeKey(mask, uint8_t(board), group, bit));
  }
};

bool BuildNodeIndex(const FrameModel& m, const Ring& ring, TouchPool& pool, NodeIndex* index) {
  int s = m.nodeCount;
  index->withBoard = pool.NewArray<AddressKey>(size_t(s));
  index->anyBoard = pool.NewArray<AddressKey>(size_t(s));
  if (!index->withBoard || !index->anyBoard) return false;
  for (int k = 0; k < s; ++k) {
    const Node* n = ring.order[k];
    uint8_t mask = n->flags & (kNodeEmitter | kNodeSecondPart);
    index->withBoard[k] = {MakeKey(mask, n->boardId, n->group, n->bit), k};
    index->anyBoard[k] = {MakeKey(mask, 0, n->group, n->bit), k};
  }
  auto less = [](const AddressKey& a, const AddressKey& b) {
    return a.key != b.key ? a.key < b.key : a.ringPos < b.ringPos;
  };
  std::sort(index->withBoard, index->withBoard + s, less);
  std::sort(index->anyBoard, index->anyBoard + s, less);
  index->count = s;
  index->ring = &ring;
  return true;
}

struct BeamBuilder {
  FrameModel* model;
  const Ring* ring;
  TouchPool* pool;
  bool reviveDead;  // core types 4 and 6: a dead node a beam names loses its dead flag
  int count = 0;

  bool Add(Node* emitter, Node* receiver, const uint8_t groupBytes[4], uint32_t control) {
    if (!emitter || !receiver) return false;
    if (count >= 0xFFFF) return false;  // beam indices and payload lengths are 16-bit
    if (reviveDead) {
      emitter->flags &= uint8_t(~kNodeDead);
      receiver->flags &= uint8_t(~kNodeDead);
    }
    if ((emitter->flags | receiver->flags) & kNodeDead) return false;
    if ((emitter->flags & receiver->flags) & kNodeCorner) return false;
    if (((emitter->flags ^ receiver->flags) & kNodeEmitter) == 0) return false;
    Beam* beam = pool->New<Beam>();
    if (!beam) return false;
    // Order fixed by the edges: the node on the lower edge flag first.
    Node* a = emitter;
    Node* b = receiver;
    if ((b->flags & 0x0F) < (a->flags & 0x0F)) std::swap(a, b);
    beam->first = a;
    beam->second = b;
    beam->ringOffset = int16_t(ring->ringPos[b->index] - ring->ringPos[a->index]);
    for (int i = 0; i < 4; ++i) beam->groupBytes[i] = groupBytes ? groupBytes[i] : 0;
    beam->control = control;
    beam->index = uint16_t(count);
    beam->links[0].beam = beam;
    beam->links[0].next = a->beams;
    a->beams = &beam->links[0];
    beam->links[1].beam = beam;
    beam->links[1].next = b->beams;
    b->beams = &beam->links[1];
    if (model->lastBeam) model->lastBeam->next = beam;
    else model->firstBeam = beam;
    model->lastBeam = beam;
    model->beams = model->firstBeam;
    ++count;
    return true;
  }
};

constexpr uint8_t kMaskEmitterSecond = kNodeEmitter | kNodeSecondPart;  // 0x30
constexpr uint8_t kMaskEmitterFirst = kNodeEmitter;                     // 0x10
constexpr uint8_t kMaskReceiverSecond = kNodeSecondPart;                // 0x20
constexpr uint8_t kMaskReceiverFirst = 0;

// Core types 1, 2, 7: group headers with control and beam tables.
bool ResolveGroupTables(std::span<const uint8_t> s2, bool packed, const NodeIndex& idx,
                        BeamBuilder& out) {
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
    int64_t controlEnd = control + 4 * (n + 1);
    int64_t tableEnd = table + 4 * (n + 1);
    if (control < headersEnd || table < controlEnd || tableEnd > len) return false;
    if (LoadU32(s2.data() + control + 4 * n) != 0) return false;
    if (LoadU32(s2.data() + table + 4 * n) != 0xFFFFFFFFu) return false;
    for (int64_t i = 0; i < n; ++i) {
      uint32_t w = LoadU32(s2.data() + table + 4 * i);
      uint32_t c = LoadU32(s2.data() + control + 4 * i);
      if (w == 0xFFFFFFFFu) return false;
      int eb, eg, ebit, rb, rg, rbit;
      if (packed) {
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
        if (eb == 0xFF) eb = -1;
        if (rb == 0xFF) rb = -1;
      }
      Node* e = idx.Match(kMaskEmitterSecond, eb, uint8_t(eg), uint8_t(ebit));
      Node* r = idx.Match(kMaskReceiverFirst, rb, uint8_t(rg), uint8_t(rbit));
      if (!out.Add(e, r, h, c & 0xFFFFFFFEu)) return false;
    }
  }
  return true;
}

// Core types 3, 5: u16 entries from offset 2 up to 0xFFFF.
bool ResolveT35(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out) {
  const FrameModel& m = *out.model;
  uint8_t kept[4] = {0, 0, 0, 0};
  if (s2.size() >= 2) {
    kept[0] = s2[0];
    kept[1] = s2[1];
  }
  for (size_t at = 2;; at += 2) {
    if (at + 2 > s2.size()) return false;
    uint16_t v = LoadU16(s2.data() + at);
    if (v == 0xFFFF) return true;
    int eb = (v >> 10) & 0x7, eg = (v >> 7) & 0x7, emask = v & 0x7F;
    int rbit = (v >> 13) & 0x7;
    Node* e = idx.Match(kMaskEmitterFirst, eb, uint8_t(eg), uint8_t(emask));
    if (!e) return false;
    uint8_t partnerBoard = m.nodes[e->partner].boardId;
    Node* r = idx.Match(kMaskReceiverFirst, partnerBoard == 0xFF ? -1 : partnerBoard, 0,
                        uint8_t(rbit));
    if (!out.Add(e, r, kept, v)) return false;
  }
}

// Core type 9: u16 entries from offset 4 up to 0xFFFF; boards not compared.
bool ResolveT9(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out) {
  uint8_t kept[4] = {0, 0, 0, 0};
  if (s2.size() >= 4) {
    kept[2] = s2[2];
    kept[3] = s2[3];
  }
  for (size_t at = 4;; at += 2) {
    if (at + 2 > s2.size()) return false;
    uint16_t v = LoadU16(s2.data() + at);
    if (v == 0xFFFF) return true;
    int eg = ((v >> 9) & 1) * 16 + ((v >> 3) & 0xF), ebit = v & 0x7;
    int rg = ((v >> 11) & 0x3) * 2 + ((v >> 7) & 1), rbit = (v >> 13) & 0x7;
    Node* e = idx.Match(kMaskEmitterFirst, -1, uint8_t(eg), uint8_t(ebit));
    Node* r = idx.Match(kMaskReceiverFirst, -1, uint8_t(rg), uint8_t(rbit));
    if (!out.Add(e, r, kept, v)) return false;
  }
}

// Core types 4, 6: the board table of touchcore/shared/board_table.h (8-byte board headers,
// 22-byte items from the list offset + 2 up to a u16 0xFFFF).
bool ResolveT46(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out) {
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
      if (at + 2 > len) return false;
      uint16_t rx = LoadU16(s2.data() + at);
      if (rx == kBoardListEnd) {
        if (first) return false;  // every board lists at least one item
        break;
      }
      if (at + kBoardItemBytes > len) return false;
      uint16_t tx = LoadU16(s2.data() + at + 2);
      if (!(rx & 0x0200) || (tx & 0x0200)) return false;
      auto fields = [](uint16_t a, int* board, int* group, int* bit) {
        *board = (a >> 6) & 0x7;
        *group = (a >> 3) & 0x7;
        *bit = a & 0x7;
      };
      int eb, eg, ebit, rb, rg, rbit;
      fields(tx, &eb, &eg, &ebit);
      fields(rx, &rb, &rg, &rbit);
      Node* e = idx.Match((tx & 0x8000) ? kMaskEmitterSecond : kMaskEmitterFirst, eb,
                          uint8_t(eg), uint8_t(ebit));
      Node* r = idx.Match((rx & 0x8000) ? kMaskReceiverSecond : kMaskReceiverFirst, rb,
                          uint8_t(rg), uint8_t(rbit));
      if (!out.Add(e, r, h, s2[size_t(at) + 4])) return false;
      at += kBoardItemBytes;
    }
  }
  return true;
}

// Core type 8: 6-byte descriptors, then 22-byte entries descriptor after descriptor, ended by
// a whole 22-byte entry opening with 0xFFFF 0xFFFF. Descriptors count from 0, so an entry's
// descriptor index is below the count.
bool ResolveT8(std::span<const uint8_t> s2, const NodeIndex& idx, BeamBuilder& out) {
  if (s2.size() < 4) return false;
  const int64_t len = int64_t(s2.size());
  const int d = s2[3];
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
      if (tx == 0xFFFF && rx == 0xFFFF) return false;
      if (p[5] >= d) return false;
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
  if (at + 22 > len) return false;
  return LoadU16(s2.data() + at) == 0xFFFF && LoadU16(s2.data() + at + 2) == 0xFFFF;
}

// ---------------------------------------------------------------------------------------
// Scan lines

bool ValidateScanLines(std::span<const uint8_t> s3, TouchPool& pool, FrameModel* m) {
  // Head of the section: tag and the header and body lengths within it.
  if (s3.size() < 4 || s3[0] != kGeometryTag) return false;
  const size_t headerLength = s3[1];
  const size_t bodyLength = LoadU16(s3.data() + 2);
  const size_t tableStart = 4 + headerLength + bodyLength;
  if (tableStart > s3.size()) return false;
  const uint8_t* base = s3.data() + tableStart;
  const size_t len = s3.size() - tableStart;
  if (len < 4) return false;
  const int groups[2] = {base[2], base[3]};
  size_t at = 4;
  ScanLine* lastAll = nullptr;
  for (int axis = 0; axis < 2; ++axis) {
    ScanLine* lastInGroup = nullptr;
    for (int li = 0; li < groups[axis]; ++li) {
      if (at + 1 > len) return false;
      const bool longForm = (base[at] & 0x80) != 0;
      const size_t head = longForm ? 20 : 10;
      if (at + head > len) return false;
      const uint8_t* h = base + at;
      if (LoadU16(h + (longForm ? 18 : 8)) != 0xFFFE) return false;
      ScanLine* line = pool.New<ScanLine>();
      if (!line) return false;
      line->flags = h[0];
      line->kind = h[1];
      line->scanGroup = h[2];
      const int sideLimit = (line->flags & 0x02) ? 1 : (line->flags & 0x04) ? 2 : 0;
      at += head;
      const size_t entry = longForm ? 16 : 2;
      int entries = 0, sideRun = 0, steps = 0;
      Beam* lastBeam = nullptr;
      for (;;) {
        if (at + entry > len) return false;
        const uint8_t* e = base + at;
        uint16_t index;
        uint8_t stepKind;
        bool end;
        if (longForm) {
          index = LoadU16(e + 14);
          stepKind = e[12];
          end = index == 0xFFFF;
        } else {
          uint16_t v = LoadU16(e);
          end = v == 0xFFFF;
          index = v & 0x3FFF;
          stepKind = uint8_t(v >> 14);
        }
        at += entry;
        if (end) break;
        if (index >= m->beamIndexCount) return false;
        Beam* beam = m->beamByIndex[index];
        if (!beam || beam->line) return false;
        beam->line = line;
        beam->stepKind = stepKind;
        if (stepKind == 1) {
          if (++sideRun > sideLimit) return false;
        } else {
          sideRun = 0;
          ++steps;
        }
        if (lastBeam) lastBeam->lineNext = beam;
        else line->beams = beam;
        lastBeam = beam;
        ++entries;
      }
      if (entries == 0 || steps == 0) return false;
      if (lastInGroup) lastInGroup->groupNext = line;
      else (axis == 0 ? m->linesA : m->linesB) = line;
      lastInGroup = line;
      if (lastAll) lastAll->next = line;
      else m->lines = line;
      lastAll = line;
    }
  }
  // Beams of no scan line leave their nodes' beam lists (they stay in the list of all beams).
  for (int i = 0; i < m->nodeCount; ++i) {
    BeamLink** link = &m->nodes[i].beams;
    while (*link) {
      if (!(*link)->beam->line) *link = (*link)->next;
      else link = &(*link)->next;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------

void AssignAddress(NodeAddressing addressing, const BoardRecord& board, Node* n) {
  const int m = n->boardPosition, o = n->boardOffset, k = n->boardNodes;
  const bool second = (n->flags & kNodeSecondPart) != 0;
  switch (addressing) {
    case NodeAddressing::ByteGroups: {
      int u = second ? o + (k - m - 1) : o + m;
      if (second) SetEmitter(n, u / 8, u % 8);
      else SetReceiver(n, u / 8, u % 8);
      break;
    }
    case NodeAddressing::SixBitReceivers:
      if (second) {
        int u = o + (k - m - 1);
        SetEmitter(n, u / 8, u % 8);
      } else {
        int u = o + m;
        SetReceiver(n, u / 6, u % 6);
      }
      break;
    case NodeAddressing::BitMasks: {
      int u = o + m;
      n->flags &= uint8_t(~kNodeSecondPart);
      if (u % 8 == 0) SetReceiver(n, 0, u / 8);
      else SetEmitter(n, u / 8, 1 << (u % 8 - 1));
      break;
    }
    case NodeAddressing::BoardCodes: {
      uint8_t u = uint8_t(o + (k - m - 1));
      uint8_t code = n->boardId >> 4;
      n->boardId &= 0x0F;
      ApplyRule(n, BoardCodeRule(code, u));
      break;
    }
    case NodeAddressing::FrameShapes:
      AssignT9Address(board, n);
      break;
  }
}

void AssignNodeAddress(uint8_t coreType, const BoardRecord& board, Node* n) {
  if (const CoreTypeInfo* info = FindCoreType(coreType)) AssignAddress(info->loader.addressing, board, n);
}

void ThinReceiverEdge(Node* edge, int n, bool backward) { ThinReceivers(edge, n, backward); }

uint8_t BoardCodeAddress(uint8_t boardCode, uint8_t u, uint8_t* group, uint8_t* bit) {
  AddrRule r = BoardCodeRule(boardCode & 0x0F, u);
  *group = uint8_t(r.group);
  *bit = uint8_t(r.bit);
  return r.kind == Addr::Dead ? kNodeDead : r.kind == Addr::Emitter ? kNodeEmitter : 0;
}

GeometryRecord GeometryFromBoard(const BoardRecord& b, uint16_t nodeCount) {
  GeometryRecord g;
  g.nodeCount = nodeCount;
  // Wider arithmetic throughout: the blob's 16-bit counts and margins cannot overflow here.
  const int64_t c = b.elementSize ? b.elementSize : 1, gapPhys = b.elementGap;
  const int64_t ex = int64_t(b.x) * (c + gapPhys) - gapPhys + b.marginXBefore + b.marginXAfter;
  const int64_t ey = int64_t(b.y) * (c + gapPhys) - gapPhys + b.marginYBefore + b.marginYAfter;
  const int64_t extent = std::max<int64_t>(std::max(ex, ey), 1);
  const int64_t f = (c * 32767 / 3) / extent;
  int64_t u;
  if (f > 64) u = 64;
  else if (f >= 16) u = f;
  else u = 2 * f > 16 ? 16 : 2 * f;
  if (u < 3) u = 3;
  const int64_t gap = gapPhys * u / c;
  const int64_t p = u + gap;
  g.unit = uint8_t(u);
  g.gap = uint8_t(gap);
  const int16_t dx = int16_t(int64_t(b.x) * p - gap);
  const int16_t dy = int16_t(int64_t(b.y) * p - gap);
  g.rowXMin = int16_t(-(dx / 2));
  g.rowXMax = int16_t(g.rowXMin + dx);
  g.rowYMin = int16_t(-(dy / 2));
  g.rowYMax = int16_t(g.rowYMin + dy);
  g.outerYMin = int16_t(g.rowYMin - int64_t(b.marginYBefore) * u / c);
  g.outerYMax = int16_t(g.rowYMax + int64_t(b.marginYAfter) * u / c);
  g.outerXMin = int16_t(g.rowXMin - int64_t(b.marginXBefore) * u / c);
  g.outerXMax = int16_t(g.rowXMax + int64_t(b.marginXAfter) * u / c);
  const int64_t startX = std::max(b.deadXStart, b.cornerXStart);
  const int64_t startY = std::max(b.deadYStart, b.cornerYStart);
  const int64_t endX = std::max(b.deadXEnd, b.cornerXEnd);
  const int64_t endY = std::max(b.deadYEnd, b.cornerYEnd);
  g.originX = int16_t(g.rowXMin + p * startX);
  g.originY = int16_t(g.rowYMin + p * startY);
  g.width = int16_t(g.rowXMax - p * endX - g.originX);
  g.height = int16_t(g.rowYMax - p * endY - g.originY);
  g.physicalWidth = int32_t(int64_t(g.width) * c / u);
  g.physicalHeight = int32_t(int64_t(g.height) * c / u);
  const CoreTypeInfo* info = FindCoreType(b.coreType);
  const int base = info ? info->loader.scanZoneBase : 0;
  if (base) {
    int columns = base, rows = 1;
    while (g.width / columns <= g.height / rows && base / (rows + 1) > 1) {
      ++rows;
      columns = base / rows;
    }
    g.zoneColumns = uint8_t(columns);
    g.zoneRows = uint8_t(rows);
  }
  return g;
}

bool BuildFrameModel(std::span<const uint8_t> blob, TouchPool& pool, FrameModel* m) {
  *m = FrameModel{};
  HardwareContainer c;
  if (!CheckContainerForLoader(blob, &c)) return false;

  BoardRecord* board = pool.New<BoardRecord>();
  if (!board) return false;
  m->board = board;
  if (!ReadBoardRecord(SectionBytes(blob, c, 0), board)) return false;
  int edges = 0;
  if (!ValidateBoardLayout(*board, &edges)) return false;

  Ring* ring = pool.New<Ring>();
  if (!ring || !BuildNodeRing(*board, edges, pool, m, ring)) return false;

  m->geometry = pool.New<GeometryRecord>();
  if (!m->geometry) return false;
  *m->geometry = GeometryFromBoard(*board, uint16_t(m->nodeCount));

  // Node positions along their edges.
  const int pitch = m->geometry->unit + m->geometry->gap;
  for (int i = 0; i < board->x; ++i) {
    m->firstX[i].position = int16_t(m->geometry->rowXMin + i * pitch);
    m->secondX[i].position = int16_t(m->geometry->rowXMin + i * pitch);
  }
  for (Node* e : {m->firstY, m->secondY})
    if (e)
      for (int i = 0; i < board->y; ++i) e[i].position = int16_t(m->geometry->rowYMin + i * pitch);

  NodeIndex index;
  if (!BuildNodeIndex(*m, *ring, pool, &index)) return false;
  const CoreTypeInfo* info = FindCoreType(board->coreType);
  if (!info) return false;  // no core for the type, so no beam table either
  BeamBuilder builder{m, ring, &pool, info->loader.beamsReviveNodes};
  std::span<const uint8_t> s2 = SectionBytes(blob, c, 1);
  bool ok = false;
  switch (info->loader.beamTable) {
    case BeamTable::GroupTables: ok = ResolveGroupTables(s2, false, index, builder); break;
    case BeamTable::PackedGroupTables: ok = ResolveGroupTables(s2, true, index, builder); break;
    case BeamTable::EmitterWords: ok = ResolveT35(s2, index, builder); break;
    case BeamTable::BoardItems: ok = ResolveT46(s2, index, builder); break;
    case BeamTable::Descriptors: ok = ResolveT8(s2, index, builder); break;
    case BeamTable::BoardlessWords: ok = ResolveT9(s2, index, builder); break;
  }
  if (!ok) return false;
  m->geometry->beamCount = uint16_t(builder.count);
  m->geometry->workingBeamCount = uint16_t(builder.count);
  m->beamIndexCount = builder.count;
  m->beamByIndex = pool.NewArray<Beam*>(size_t(builder.count));
  if (!m->beamByIndex) return false;
  int i = 0;
  for (Beam* b = m->firstBeam; b; b = b->next) m->beamByIndex[i++] = b;

  return ValidateScanLines(SectionBytes(blob, c, 2), pool, m);
}

}  // namespace nuvix
