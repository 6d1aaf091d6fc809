#include "touchcore/loader/board_section.h"

#include <algorithm>

#include "common/le_bytes.h"

namespace nuvix::loader {

namespace {

// Frame shape: number of edges (2, 3 or 4), 0 when S fits none.
int FrameEdges(const BoardRecord& b, int s) {
  if (s == 2 * b.x) return 2;
  if (s == 2 * b.x + b.y) return 3;
  if (s == 2 * b.x + 2 * b.y) return 4;
  return 0;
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

}  // namespace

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

int BoardNodeSum(const BoardRecord& b) {
  int s = 0;
  for (int i = 0; i < b.usedBoards; ++i) s += b.boards[i].nodeCount;
  return s;
}

bool ValidateBoardLayout(const BoardRecord& b, int* edgesOut) {
  int s = BoardNodeSum(b);
  if (s == 0 || b.x == 0 || b.y == 0) return false;
  if (b.elementSize == 0) return false;  // the element size divides every physical conversion
  if (b.ringRotation >= s) return false;
  if (b.deadXStart >= b.x || b.deadXEnd >= b.x || b.cornerXStart >= b.x || b.cornerXEnd >= b.x) return false;
  int edges = FrameEdges(b, s);
  if (edges == 0) return false;
  if (edges >= 3 &&
      (b.deadYStart >= b.y || b.deadYEnd >= b.y || b.cornerXStart >= b.y || b.cornerXEnd >= b.y))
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

}  // namespace nuvix::loader
