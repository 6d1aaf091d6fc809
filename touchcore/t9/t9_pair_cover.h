// Where a touch can lie in a core-type-9 frame: a grid whose cells record which active lines
// have a Shadow whose strip comes near them. A candidate that no line misses lies inside a
// strip of every active line, so it lies in a cell that every line comes near (a full cell).
// Two Shadows whose strips share no full cell can only give candidates with misses.
#pragma once

#include <cstdint>

namespace nuvix::t9 {

struct ScanLine;
struct Shadow;
struct LineEdges;

class PairCover {
 public:
  static constexpr int kCells = 64;     // cells along each axis
  static constexpr int kFullWords = 4;  // up to 256 full cells
  static constexpr int kShadows = 512;  // Shadows of the frame it can hold
  static constexpr int kLines = 64;     // active lines, one bit each
  // Grown onto every strip: the cut polygons' vertices are rounded to whole units.
  static constexpr int32_t kMargin = 16;

  // Gathers the cover of the frame's active lines; false (and not usable) when the frame has
  // more lines or Shadows than it holds or no extent.
  bool Build(const ScanLine* activeLines, int32_t originX, int32_t originY, int32_t extentX, int32_t extentY);

  bool Usable() const { return usable_; }

  // The frame index of a line's first Shadow (lines in active-list order).
  int FirstOf(int lineIndex) const { return lineFirst_[lineIndex]; }

  // True when the strips of the two Shadows (frame indices) meet in no full cell, so that
  // every candidate formed from them has a miss.
  bool Apart(int q, int p) const {
    if (!known_[q] || !known_[p]) return false;
    for (int w = 0; w < kFullWords; ++w)
      if (mask_[q][w] & mask_[p][w]) return false;
    return true;
  }

  int FullCells() const { return fullCount_; }

 private:
  // The cells along a strip in one row of cells: [first, last] (first > last: none), and
  // whether the strip stays inside the grid there.
  struct Span {
    int first, last;
    bool inside;
  };
  void SpanOf(const Shadow& sh, int row, const double* edge, Span* out) const;
  // A line's edges and the grid's rows and cells along it, as SpanOf reads them: baseA, inverseA,
  // baseB, inverseB, row origin, row size, origin along, cell size along.
  void EdgeFrame(const LineEdges& e, bool g1, double* edge) const;

  bool usable_ = false;
  int32_t x0_ = 0, y0_ = 0, cellW_ = 1, cellH_ = 1;
  int lineCount_ = 0, shadowCount_ = 0, fullCount_ = 0;
  uint16_t lineFirst_[kLines] = {};
  uint64_t lineBits_[kCells * kCells];   // cell (row of y, column of x) at y * kCells + x
  uint64_t fullRow_[kCells];             // the full cells of each row of y, one bit a column
  uint8_t fullBefore_[kCells][kCells];   // index of each full cell (valid for full cells)
  uint64_t mask_[kShadows][kFullWords];  // the full cells near each Shadow
  bool known_[kShadows];                 // its strip stays inside the grid: its mask holds
};

}  // namespace nuvix::t9
