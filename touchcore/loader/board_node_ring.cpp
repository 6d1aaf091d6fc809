/*
 * Creates the frame's nodes and joins them into a ring. BuildNodeRing lays the nodes out edge by
 * edge in one array, orders them around the frame, pairs opposite ones, walks the ring to hand out
 * board data and addresses, and last thins and marks the edges. Edge pointers and ring positions
 * lead to the same nodes. AssignBoardData sets flags outright, so it must come before the steps
 * that add dead, corner or edge flags, and thinning needs the emitter flags that addressing sets.
 */
#include "touchcore/loader/board_node_ring.h"

#include <algorithm>
#include <cstdlib>

#include "touchcore/loader/board_node_addresses.h"
#include "touchcore/loader/board_section.h"
#include "touchcore/loader/node_flags.h"
#include "touchcore/touch_pool.h"

namespace nuvix {

namespace loader {

namespace {

void MarkEnds(Node* edge, int n, int start, int end, uint8_t flag) {
  // Clipped to the edge, so large counts flag the whole edge and do not run past it. With n = 10,
  // start 2 and end 3 flag places 0, 1, 7, 8 and 9.
  start = std::min(start, n);
  end = std::min(end, n);
  for (int i = 0; i < start; ++i) edge[i].flags |= flag;
  for (int i = 0; i < end; ++i) edge[n - 1 - i].flags |= flag;
}

// The node array: (first y, (second y),) first x, second x.
bool LayOutNodeArray(const BoardRecord& b, int edges, int s, TouchPool& pool, FrameModel* m, Ring* ring) {
  const int x = b.x, y = b.y;
  Node* nodes = pool.NewArray<Node>(size_t(s));
  ring->order = pool.NewArray<Node*>(size_t(s));
  ring->ringPos = pool.NewArray<int>(size_t(s));
  if (!nodes || !ring->order || !ring->ringPos) return false;
  // A node's index is its place in this array; partner and ringPos both rely on it.
  for (int i = 0; i < s; ++i) nodes[i].index = uint16_t(i);
  m->nodes = nodes;
  m->nodeCount = s;
  ring->edges = edges;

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
  return true;
}

// Ring order from the unrotated start: first y (last to first), first x (first to last),
// second y (first to last), second x (last to first); the ring starts at the rotation.
bool OrderRing(const BoardRecord& b, int edges, int s, TouchPool& pool, FrameModel* m, Ring* ring) {
  const int x = b.x, y = b.y;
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
    // With s = 100 and a rotation of 30, ring position 0 is the sequence's node 30 and position 70
    // its node 0.
    Node* node = seq[(k + b.ringRotation) % s];
    ring->order[k] = node;
    // The inverse of order, from which a beam's ring offset is worked out.
    ring->ringPos[node->index] = k;
  }
  for (int k = 0; k < s; ++k) {
    ring->order[k]->ringNext = ring->order[(k + 1) % s];
    // Adding s keeps the index from going negative at k = 0, where the previous node is the last
    // one.
    ring->order[k]->ringPrev = ring->order[(k + s - 1) % s];
  }
  m->ringStart = ring->order[0];
  return true;
}

void PairPartners(const BoardRecord& b, int edges, FrameModel* m) {
  const int x = b.x, y = b.y;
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
    // A three-edge frame has nothing opposite the first y edge, so its nodes all share the last
    // first-x node as partner. Readers that follow partner to a board get that node's board.
    for (int i = 0; i < y; ++i) m->firstY[i].partner = m->firstX[x - 1].index;
  }
}

// Ring position where the second part starts; section 1's value unless it is 0.
int SplitIndex(const BoardRecord& b, int edges, int s) {
  const int x = b.x, y = b.y;
  int split = b.splitIndex;
  if (split == 0) {
    // With three edges the split is the ring position of the first second-x node. For x = 10, y =
    // 5 and s = 25, a rotation of 3 gives 12; a rotation of 20 has passed that node, so s is added
    // and the result is 20.
    if (edges == 2)
      split = x;
    else if (edges == 4)
      split = s / 2;
    else
      split = b.ringRotation < x + y ? x + y - b.ringRotation : x + y + s - b.ringRotation;
  }
  return split;
}

// Board data and addresses, walking the ring from its start.
bool AssignBoardData(const BoardRecord& b, const CoreLoaderRules* rules, int s, int split, Ring* ring) {
  int board = 0, m0 = 0;
  int ordinal[2] = {-1, -1};
  int lastBoardInPart[2] = {-1, -1};
  for (int k = 0; k < s; ++k) {
    // A loop and not a single test, so boards without nodes are skipped.
    while (board < b.usedBoards && m0 >= b.boards[board].nodeCount) {
      ++board;
      m0 = 0;
    }
    if (board >= b.usedBoards) return false;  // cannot happen: the boards sum to S
    const BoardEntry& e = b.boards[board];
    Node* node = ring->order[k];
    int part = k < split ? 0 : 1;
    // Boards are counted separately in each part, and one that straddles the split counts in both.
    // With boards of 10 nodes and a split at 15, board 1 has ordinal 1 before the split and 0
    // after it.
    if (lastBoardInPart[part] != board) {
      lastBoardInPart[part] = board;
      ++ordinal[part];
    }
    node->boardPosition = uint8_t(m0);
    node->boardId = e.id;
    node->boardOffset = e.addressOffset;
    node->boardNodes = e.nodeCount;
    node->boardOrdinal = uint8_t(ordinal[part]);
    // This overwrites earlier flags and must precede AssignAddress, which reads the part flag to
    // choose the counting direction.
    node->flags = part ? kNodeSecondPart : 0;
    if (rules) AssignAddress(rules->addressing, b, node);
    ++m0;
  }
  return true;
}

// Receiver thinning of every edge the frame has, each in its own walking direction.
void ThinEdgeReceivers(const BoardRecord& b, int edges, FrameModel* m) {
  const int x = b.x, y = b.y;
  ThinReceivers(m->firstX, x, true);
  ThinReceivers(m->secondX, x, false);
  if (edges == 4) ThinReceivers(m->secondY, y, true);
  if (edges >= 3) ThinReceivers(m->firstY, y, false);
}

// Element thinning from the section-1 thinning word: every other element of both edges of an
// axis dead.
void ThinElements(const BoardRecord& b, int edges, FrameModel* m) {
  const int x = b.x, y = b.y;
  if (((b.thinning >> 1) & 3u) == 1u) {
    // The first three places and at least the last three are spared: x = 12 loses 3, 5 and 7.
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
void MarkEdges(const BoardRecord& b, int edges, FrameModel* m) {
  const int x = b.x, y = b.y;
  for (int i = 0; i < x; ++i) {
    // The edge flags occupy the low four bits that BeamBuilder::Add compares to decide which node
    // of a beam comes first.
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
}

}  // namespace

// Thins receivers that stand fewer than 6 places apart. The walk remembers the last receiver kept
// (prev) and the last gap, and looks one receiver ahead (k) before it drops one. Receivers at 0,
// 8, 12 and 20 lose 12: it is 4 from 8, and its distance of 8 to 20 does not exceed the last gap
// of 8. With 0, 6, 10 and 20, the distance of 10 exceeds the last gap of 6, so 6 is dropped
// instead.
void ThinReceivers(Node* edge, int n, bool backward) {
  if (!edge || n <= 0) return;
  auto at = [&](int i) { return backward ? n - 1 - i : i; };  // walk index -> position
  auto live = [&](int p) { return (edge[p].flags & (kNodeEmitter | kNodeDead)) == 0; };
  auto dead = [&](int p) { return (edge[p].flags & kNodeDead) != 0; };
  int i = 0;
  while (i < n && !live(at(i))) ++i;
  if (i >= n) return;
  int prev = at(i);
  // Large enough for a close pair at the start of the walk to pass the gap test.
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
    // The last receiver has nothing beyond it to compare with and is kept.
    if (i == n - 1) return;
    int ik = i + 1;
    while (ik < n && !live(at(ik))) ++ik;
    if (ik >= n) return;
    int k = at(ik);
    // A node is dropped only if both neighbours exist and are not dead, so thinning makes no two
    // adjacent dead nodes and spares the edge's ends.
    if (std::abs(j - k) <= lastgap && j > 0 && j + 1 < n && !dead(j - 1) && !dead(j + 1)) {
      SetDead(&edge[j]);
    } else if (prev > 0 && prev + 1 < n && !dead(prev) && !dead(prev + 1)) {
      SetDead(&edge[prev]);
      lastgap = std::abs(prev - k);
      prev = j;
    } else {
      // Neither could be dropped, so both stay and the walk goes on from k.
      lastgap = std::abs(prev - k);
      prev = k;
    }
    // k has served as the look-ahead and is passed over, even where prev was not moved to it.
    i = ik + 1;
  }
}

bool BuildNodeRing(const BoardRecord& b, const CoreLoaderRules* rules, int edges, TouchPool& pool,
                   FrameModel* m, Ring* ring) {
  const int s = BoardNodeSum(b);
  if (!LayOutNodeArray(b, edges, s, pool, m, ring)) return false;
  if (!OrderRing(b, edges, s, pool, m, ring)) return false;
  PairPartners(b, edges, m);
  if (!AssignBoardData(b, rules, s, SplitIndex(b, edges, s), ring)) return false;
  // Receiver thinning comes ahead of element thinning and end marking, so its neighbour tests see
  // dead nodes from addressing and from its own work alone. Moving it later would change which
  // receivers survive.
  if (rules && rules->receiverThinning) ThinEdgeReceivers(b, edges, m);
  if (rules && rules->elementThinning) ThinElements(b, edges, m);
  MarkEdges(b, edges, m);
  return true;
}

}  // namespace loader

void ThinReceiverEdge(Node* edge, int n, bool backward) { loader::ThinReceivers(edge, n, backward); }

}  // namespace nuvix
