// Where a touch can lie in a core-type-9 frame: a grid whose cells record which active lines
// have a Shadow whose strip comes near them. A candidate that no line misses lies inside a
// strip of every active line, so it lies in a cell that every line comes near (a full cell).
// Two Shadows whose strips share no full cell can only give candidates with misses.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace nuvix::t9 {

struct ScanLine;
struct Shadow;
struct LineEdges;

// count (at most 64) bits of a set of PairCover::kShadowWords words from bit first, as one word.
uint64_t BitsAt(const uint64_t* words, int first, int count);

class PairCover {
 public:
  static constexpr int kCells = 64;     // cells along each axis
  static constexpr int kFullWords = 4;  // up to 256 full cells
  static constexpr int kShadows = 512;  // Shadows of the frame it can hold
  static constexpr int kShadowWords = kShadows / 64;
  static constexpr int kLines = 64;  // active lines
  // Grown onto every strip: the cut polygons' vertices are rounded to whole units.
  static constexpr int32_t kMargin = 16;

  // Gathers the cover of the frame's active lines; false (and not usable) when the frame has
  // more lines or Shadows than it holds or no extent.
  bool Build(const ScanLine* activeLines, int32_t originX, int32_t originY, int32_t extentX, int32_t extentY);

  bool Usable() const { return usable_; }
  void Drop() { usable_ = false; }

  // The frame index of a line's first Shadow (lines in active-list order).
  int FirstOf(int lineIndex) const { return lineFirst_[lineIndex]; }
  const uint16_t* LineFirsts() const { return lineFirst_; }

  // True when the strips of the two Shadows (frame indices) meet in no full cell, so that
  // every candidate formed from them has a miss.
  bool Apart(int q, int p) const {
    if (!known_[q] || !known_[p]) return false;
    for (int w = 0; w < kFullWords; ++w)
      if (mask_[q][w] & mask_[p][w]) return false;
    return true;
  }

  // The first Shadow (frame index) in [from, end) that is not Apart from q, else end; from
  // when q's strip leaves the grid.
  int NextPartner(int q, int from, int end) {
    if (!known_[q]) return from;
    if (!partnersReady_[q]) {
      Gather(q, partners_[q]);
      partnersReady_[q] = true;
    }
    const uint64_t* bits = partners_[q];
    for (int k = from; k < end;) {
      const uint64_t word = bits[k >> 6] & (~uint64_t(0) << (k & 63));
      if (word) return std::min(end, (k & ~63) + std::countr_zero(word));
      k = (k & ~63) + 64;
    }
    return end;
  }

  // The Shadows [first, first + count) (count at most 64) not Apart from q, one bit each from bit 0.
  uint64_t PartnerWord(int q, int first, int count) {
    const uint64_t all = count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    if (!known_[q]) return all;
    if (!partnersReady_[q]) {
      Gather(q, partners_[q]);
      partnersReady_[q] = true;
    }
    return BitsAt(partners_[q], first, count) & all;
  }

  // Whether the mask of a Shadow holds (its strip stays inside the grid).
  bool Known(int k) const { return known_[k]; }

  // The Shadows near a pair, a word at a time: those whose strips share a full cell with both q
  // and p (both Known), and those whose strips leave the grid; a cut by any other Shadow gives a
  // piece with a miss. SharedCells lists the full cells the strips of q and p share (indices
  // into out, at most kFullWords * 64 of them; their count returned), NearPairWord gives word w
  // of the set (frame indices, one bit each) from them.
  int SharedCells(int q, int p, uint8_t* out) const;
  uint64_t NearPairWord(const uint8_t* cells, int count, int w) const {
    if (w >= (shadowCount_ + 63) >> 6) return 0;
    uint64_t bits = unknown_[w];
    for (int i = 0; i < count; ++i) bits |= nearFull_[cells[i]][w];
    return bits;
  }

  // The Shadows whose strips come near a box (frame indices, one bit each, kShadowWords words)
  // and the lines they are on (one bit each); a Shadow left out is clear of every polygon inside
  // the box. False when the box leaves the grid.
  bool NearBox(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY, uint64_t* near, uint64_t* lines) const;

  // False when a box lies wholly inside the grid and meets no full cell, so that every
  // candidate inside it has a miss.
  bool MeetsFull(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) const;

  int FullCells() const { return fullCount_; }
  int ShadowCount() const { return shadowCount_; }

 private:
  // The cells along a strip in one row of cells: [first, last] (first > last: none).
  struct Span {
    uint8_t first, last;
  };
  // A line's edge factors at the two outer bounds of each row of cells, grown by kMargin.
  struct RowFactors {
    double a0[kCells], a1[kCells], b0[kCells], b1[kCells];
    double alongOrigin, alongEnd, inverseCell;
  };
  void Factors(const LineEdges& e, bool g1, RowFactors* out) const;
  // The spans of one Shadow's strip in every row; false when it leaves the grid in some row.
  static bool Spans(const Shadow& sh, const RowFactors& f, Span* out);
  void Gather(int q, uint64_t* out) const;

  bool usable_ = false;
  int32_t x0_ = 0, y0_ = 0, cellW_ = 1, cellH_ = 1;
  int lineCount_ = 0, shadowCount_ = 0, fullCount_ = 0;
  bool lineAcross_[kLines] = {};  // a line between the edges: its rows are rows of y
  uint16_t lineFirst_[kLines + 1] = {};
  uint64_t fullRow_[kCells];                          // the full cells of each row of y, one bit a column
  uint64_t fullCol_[kCells];                          // the same by column of x, one bit a row
  uint8_t fullBefore_[kCells][kCells];                // index of each full cell (valid for full cells)
  Span spans_[kShadows][kCells];                      // each Shadow's cells, row by row of its line
  bool inside_[kShadows];                             // its strip stays inside the grid in every row
  uint64_t mask_[kShadows][kFullWords];               // the full cells near each Shadow
  bool known_[kShadows];                              // its mask holds
  uint64_t unknown_[kShadowWords];                    // the Shadows whose mask does not hold
  uint64_t nearFull_[kFullWords * 64][kShadowWords];  // the Shadows near each full cell
  bool partnersReady_[kShadows];                      // partners_ gathered for the Shadow
  uint64_t partners_[kShadows][kShadowWords];         // the Shadows not Apart from each
};

}  // namespace nuvix::t9
