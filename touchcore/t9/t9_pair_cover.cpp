// The cover of a core-type-9 frame: which active lines come near each cell of a grid over the
// frame, and for each Shadow the full cells its strip meets.
#include "touchcore/t9/t9_pair_cover.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "touchcore/t9/t9_core.h"
#include "touchcore/t9/t9_line_edges.h"

namespace nuvix::t9 {

namespace {

// The rows a line's strip polygon reaches: its points grown by a fifth of their spread, as the
// polygon of a strip is built.
void StripRows(const ScanLine& a, double* low, double* high) {
  const BeamStrip& w = *a.strip;
  const int o = a.group == 0 ? 1 : 0;  // the fixed coordinate of the strip's points
  const double r[4] = {double(w[BeamStrip::kA0x + o]), double(w[BeamStrip::kA1x + o]),
                       double(w[BeamStrip::kB0x + o]), double(w[BeamStrip::kB1x + o])};
  // With points between 100 and 600 along the row coordinate the spread is 500, a fifth of it 100,
  // and the reach becomes 0 to 700.
  const double lo = std::min({r[0], r[1], r[2], r[3]}), hi = std::max({r[0], r[1], r[2], r[3]});
  *low = lo - (hi - lo) / 5;
  *high = hi + (hi - lo) / 5;
}

// Bits first to last of a word (first and last in 0..63; none when first > last).
uint64_t Run(int first, int last) { return (~uint64_t(0) >> (63 - last)) & (~uint64_t(0) << first); }

// out[j] bit i = in[i] bit j.
void Transpose(const uint64_t* in, uint64_t* out) {
  for (int j = 0; j < 64; ++j) out[j] = 0;
  // Walks only the set bits of each word, so a sparse grid costs little. out must not alias in,
  // since it is cleared first.
  for (int i = 0; i < 64; ++i)
    for (uint64_t b = in[i]; b; b &= b - 1) out[std::countr_zero(b)] |= uint64_t(1) << i;
}

// Stands in for the open side of a start or end Shadow. Grid coordinates stay within 30000 of
// zero, so such a side fails the inside test in Spans.
constexpr double kFar = 1e9;

}  // namespace

uint64_t BitsAt(const uint64_t* words, int first, int count) {
  const int w = first >> 6, o = first & 63;
  uint64_t bits = words[w] >> o;
  // The second word is read only when the range straddles a boundary: first 60 and count 10 take 4
  // bits from word 0 and the rest from word 1 shifted up by 4. With o at 0 the shift would be by
  // 64, which is undefined; the last test keeps the read inside the set.
  if (o && count > 64 - o && w + 1 < PairCover::kShadowWords) bits |= words[w + 1] << (64 - o);
  return count >= 64 ? bits : bits & ((uint64_t(1) << count) - 1);
}

void PairCover::Factors(const LineEdges& e, bool g1, RowFactors* out) const {
  const double rowOrigin = g1 ? y0_ : x0_, rowSize = g1 ? cellH_ : cellW_;
  for (int row = 0; row < kCells; ++row) {
    const double r0 = rowOrigin + row * rowSize - kMargin, r1 = rowOrigin + (row + 1) * rowSize + kMargin;
    // The fraction of the edge's length at which it crosses this bound: with baseA 100 and a
    // length of 500, a bound at 350 gives 0.5. The factors depend only on the line, so Build
    // computes them once and each Shadow merely scales them. An edge of zero length has inverse 0,
    // which is why Build skips lines that are not valid.
    out->a0[row] = (r0 - e.baseA) * e.inverseA;
    out->a1[row] = (r1 - e.baseA) * e.inverseA;
    out->b0[row] = (r0 - e.baseB) * e.inverseB;
    out->b1[row] = (r1 - e.baseB) * e.inverseB;
  }
  const double cell = g1 ? cellW_ : cellH_;
  out->alongOrigin = g1 ? x0_ : y0_;
  out->alongEnd = out->alongOrigin + kCells * cell;
  out->inverseCell = 1.0 / cell;
}

bool PairCover::Spans(const Shadow& sh, const RowFactors& f, Span* out) {
  // The differences are reduced to 16 bits, so a distance beyond that range wraps around.
  const double dA = int16_t(sh.lowB - sh.lowA), dB = int16_t(sh.highB - sh.highA);
  const double lowA = sh.lowA, highA = sh.highA;
  // The strip's reach along each row first (in one pass for each kind of Shadow), then its cells.
  double low[kCells], high[kCells];
  if (sh.flags < kShadowEdge) {
    for (int row = 0; row < kCells; ++row) {
      const double xa0 = lowA + dA * f.a0[row], xa1 = lowA + dA * f.a1[row];
      const double xb0 = highA + dB * f.b0[row], xb1 = highA + dB * f.b1[row];
      // Edges are straight, so within a row their extremes lie at the row's two bounds; four
      // values therefore bound the whole strip there.
      low[row] = std::min(std::min(xa0, xa1), std::min(xb0, xb1)) - kMargin;
      high[row] = std::max(std::max(xa0, xa1), std::max(xb0, xb1)) + kMargin;
    }
  } else if (sh.flags >= kEndsInside) {
    for (int row = 0; row < kCells; ++row) {
      const double xa0 = lowA + dA * f.a0[row], xa1 = lowA + dA * f.a1[row];
      low[row] = std::min(xa0, xa1) - kMargin;  // an end Shadow: beyond its low edge
      high[row] = kFar;
    }
  } else {
    for (int row = 0; row < kCells; ++row) {
      const double xb0 = highA + dB * f.b0[row], xb1 = highA + dB * f.b1[row];
      low[row] = -kFar;  // a start Shadow: before its high edge
      high[row] = std::max(xb0, xb1) + kMargin;
    }
  }
  bool inside = true;
  for (int row = 0; row < kCells; ++row) {
    const double lo = low[row], hi = high[row];
    // Must come before the early exit below, so that a row whose reach lies wholly off the grid
    // also makes the result false.
    inside = inside && lo >= f.alongOrigin && hi <= f.alongEnd;
    if (hi < f.alongOrigin || lo >= f.alongEnd) {
      // The empty span: Run(1, 0) gives no bits, and NearBox rejects it by first > last.
      out[row] = Span{1, 0};
      continue;
    }
    // Values beyond the grid are settled before the conversion to int, and the rest are not
    // negative, so truncation rounds down. The clamp to the last cell catches a product that
    // rounds up to 64 just below the grid's end.
    const int first =
        lo <= f.alongOrigin ? 0 : std::min(kCells - 1, int((lo - f.alongOrigin) * f.inverseCell));
    const int last =
        hi >= f.alongEnd ? kCells - 1 : std::min(kCells - 1, int((hi - f.alongOrigin) * f.inverseCell));
    out[row] = Span{uint8_t(first), uint8_t(last)};
  }
  return inside;
}

bool PairCover::Build(const ScanLine* activeLines, int32_t originX, int32_t originY, int32_t extentX,
                      int32_t extentY) {
  // Cleared first, so each early return below leaves the cover unusable even though some of its
  // fields are already overwritten.
  usable_ = false;
  lineCount_ = shadowCount_ = fullCount_ = 0;
  for (const ScanLine* a = activeLines; a; a = a->nextActive) {
    if (lineCount_ == kLines) return false;
    lineFirst_[lineCount_++] = uint16_t(shadowCount_);
    shadowCount_ += a->shadowCount;
    if (shadowCount_ > kShadows) return false;
  }
  // One entry past the last line, so that line l owns the Shadows from lineFirst_[l] up to but
  // excluding lineFirst_[l + 1], even for the last line.
  lineFirst_[lineCount_] = uint16_t(shadowCount_);
  if (extentX <= 0 || extentY <= 0 || !lineCount_) return false;
  // The grid reaches three tenths of the frame beyond each side, where strips that run from one
  // side to the other still cross; coordinates stay well inside 16 bits.
  const auto Axis = [](int32_t origin, int32_t extent, int32_t* start, int32_t* size) {
    // For origin 0 and extent 1000 the axis runs from -300 to 1300, in 64 cells of 25 units. The
    // size is rounded up so the cells reach the far end, and it is at least 1, so the box queries
    // can divide by it.
    const int32_t lo = std::max(origin - extent * 3 / 10, int32_t(-30000));
    const int32_t hi = std::min(origin + extent + extent * 3 / 10, int32_t(30000));
    if (hi <= lo) return false;
    *start = lo;
    *size = (hi - lo + kCells - 1) / kCells;
    return true;
  };
  if (!Axis(originX, extentX, &x0_, &cellW_) || !Axis(originY, extentY, &y0_, &cellH_)) return false;

  // The cells every line comes near: those of lines between the edges by row of y, those of
  // lines between the sides by column of x.
  uint64_t byRow[kCells], byColumn[kCells];
  // Starts with every cell set, because each line then removes the cells it does not come near.
  for (int i = 0; i < kCells; ++i) byRow[i] = byColumn[i] = ~uint64_t(0);
  RowFactors factors;
  int index = 0;
  for (const ScanLine* a = activeLines; a; a = a->nextActive, ++index) {
    const LineEdges e(*a);
    const bool g1 = a->group == 0;
    lineAcross_[index] = g1;
    uint64_t* cells = g1 ? byRow : byColumn;
    const int first = lineFirst_[index];
    if (!a->shadowCount) {
      // A line without Shadows is missed by every candidate, so no cell can be full.
      for (int row = 0; row < kCells; ++row) cells[row] = 0;
      continue;
    }
    if (!e.valid) {
      // Strips it cannot follow row by row come near every cell.
      for (uint16_t i = 0; i < a->shadowCount; ++i) inside_[first + i] = false;
      continue;
    }
    Factors(e, g1, &factors);
    uint64_t near[kCells] = {};
    for (uint16_t i = 0; i < a->shadowCount; ++i) {
      Span* s = spans_[first + i];
      inside_[first + i] = Spans(a->firstShadow[i], factors, s);
      for (int row = 0; row < kCells; ++row) near[row] |= Run(s[row].first, s[row].last);
    }
    // Shadows of one line are joined by OR, since any of them satisfies the line; lines are joined
    // by AND, since a full cell needs them all.
    for (int row = 0; row < kCells; ++row) cells[row] &= near[row];
  }
  uint64_t columns[kCells];
  Transpose(byColumn, columns);
  for (int y = 0; y < kCells; ++y) {
    // byColumn has one word per x with a bit per y. Transposed, it has the layout of byRow, and
    // the two can be intersected.
    fullRow_[y] = byRow[y] & columns[y];
    for (uint64_t b = fullRow_[y]; b; b &= b - 1) {
      // The cap of 256 also keeps each index within the uint8_t of fullBefore_ and of SharedCells'
      // output.
      if (fullCount_ == kFullWords * 64) return false;
      fullBefore_[y][std::countr_zero(b)] = uint8_t(fullCount_++);
    }
  }
  Transpose(fullRow_, fullCol_);
  std::memset(nearFull_, 0, sizeof(nearFull_[0]) * size_t(fullCount_));
  // Partner sets are gathered on demand, so clearing these flags is what discards the sets of the
  // previous frame.
  std::memset(partnersReady_, 0, sizeof(partnersReady_[0]) * size_t(shadowCount_));
  for (uint64_t& w : unknown_) w = 0;

  // A second pass, because masks are written in full-cell indices, which exist only once every
  // line has been intersected.
  index = 0;
  for (const ScanLine* a = activeLines; a; a = a->nextActive, ++index) {
    const LineEdges e(*a);
    const bool g1 = a->group == 0;
    const double rowStart = g1 ? y0_ : x0_, rowEnd = rowStart + kCells * double(g1 ? cellH_ : cellW_);
    double rowLow, rowHigh;
    StripRows(*a, &rowLow, &rowHigh);
    const bool rowsInside = e.valid && rowLow - kMargin >= rowStart && rowHigh + kMargin <= rowEnd;
    const uint64_t* full = g1 ? fullRow_ : fullCol_;
    for (uint16_t i = 0; i < a->shadowCount; ++i) {
      const int k = lineFirst_[index] + i;
      const Shadow& sh = a->firstShadow[i];
      for (uint64_t& w : mask_[k]) w = 0;
      // A mask is trusted to rule pairs out only if the strip stays in the grid in both
      // directions. Otherwise two strips could meet outside it, and Apart would wrongly report
      // them as separate.
      known_[k] = rowsInside && sh.flags < kShadowEdge && inside_[k];
      if (!known_[k]) {
        unknown_[k >> 6] |= uint64_t(1) << (k & 63);
        continue;
      }
      const Span* s = spans_[k];
      for (int row = 0; row < kCells; ++row) {
        if (!full[row]) continue;
        for (uint64_t b = Run(s[row].first, s[row].last) & full[row]; b; b &= b - 1) {
          const int c = std::countr_zero(b);
          // Rows of a line across are rows of y, those of the other lines columns of x, so the two
          // subscripts swap.
          const int f = g1 ? fullBefore_[row][c] : fullBefore_[c][row];
          mask_[k][f >> 6] |= uint64_t(1) << (f & 63);
          nearFull_[f][k >> 6] |= uint64_t(1) << (k & 63);
        }
      }
    }
  }
  usable_ = true;
  return true;
}

void PairCover::Gather(int q, uint64_t* out) const {
  // Words past the frame's Shadows stay clear.
  const int words = (shadowCount_ + 63) >> 6;
  // Shadows without a mask are partners of every q, as nothing rules them out.
  for (int w = 0; w < kShadowWords; ++w) out[w] = unknown_[w];
  for (int w = 0; w < kFullWords; ++w) {
    for (uint64_t b = mask_[q][w]; b; b &= b - 1) {
      const uint64_t* near = nearFull_[(w << 6) + std::countr_zero(b)];
      for (int j = 0; j < words; ++j) out[j] |= near[j];
    }
  }
}

int PairCover::SharedCells(int q, int p, uint8_t* out) const {
  int n = 0;
  for (int w = 0; w < kFullWords; ++w)
    for (uint64_t b = mask_[q][w] & mask_[p][w]; b; b &= b - 1)
      out[n++] = uint8_t((w << 6) + std::countr_zero(b));
  return n;
}

bool PairCover::NearBox(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY, uint64_t* near,
                        uint64_t* lines) const {
  if (!usable_ || maxX < minX || maxY < minY) return false;
  const int32_t x0 = minX - x0_, x1 = maxX - x0_, y0 = minY - y0_, y1 = maxY - y0_;
  // Tested before dividing, because integer division rounds toward zero: -5 / 25 is 0 and would
  // pass as the first cell.
  if (x0 < 0 || y0 < 0) return false;
  const int cx0 = x0 / cellW_, cx1 = x1 / cellW_, cy0 = y0 / cellH_, cy1 = y1 / cellH_;
  if (cx1 >= kCells || cy1 >= kCells) return false;
  for (int w = 0; w < kShadowWords; ++w) near[w] = 0;
  *lines = 0;
  for (int l = 0; l < lineCount_; ++l) {
    const bool g1 = lineAcross_[l];
    const int r0 = g1 ? cy0 : cx0, r1 = g1 ? cy1 : cx1, a0 = g1 ? cx0 : cy0, a1 = g1 ? cx1 : cy1;
    for (int k = lineFirst_[l]; k < lineFirst_[l + 1]; ++k) {
      bool hit = !inside_[k];
      for (int r = r0; r <= r1 && !hit; ++r) {
        const Span& span = spans_[k][r];
        // The first test matters: the empty span {1, 0} would otherwise overlap a box over cells 0
        // to 5.
        hit = span.first <= span.last && span.first <= a1 && span.last >= a0;
      }
      if (!hit) continue;
      near[k >> 6] |= uint64_t(1) << (k & 63);
      *lines |= uint64_t(1) << l;
    }
  }
  return true;
}

bool PairCover::MeetsFull(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) const {
  // Whatever the grid cannot decide answers true here, so the caller keeps the candidate; NearBox
  // answers false in the same cases.
  if (!usable_ || maxX < minX || maxY < minY) return true;
  const int32_t x0 = minX - x0_, x1 = maxX - x0_, y0 = minY - y0_, y1 = maxY - y0_;
  if (x0 < 0 || y0 < 0) return true;
  const int cx0 = x0 / cellW_, cx1 = x1 / cellW_, cy0 = y0 / cellH_, cy1 = y1 / cellH_;
  if (cx1 >= kCells || cy1 >= kCells) return true;
  // Cells 2 to 4 give the bits 0x1C, so one AND tests a whole row of the box.
  const uint64_t columns = Run(cx0, cx1);
  for (int y = cy0; y <= cy1; ++y)
    if (fullRow_[y] & columns) return true;
  return false;
}

}  // namespace nuvix::t9
