// The cover of a core-type-9 frame: which active lines come near each cell of a grid over the
// frame, and for each Shadow the full cells its strip meets.
#include "touchcore/t9/t9_pair_cover.h"

#include <algorithm>
#include <cmath>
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
  const double lo = std::min({r[0], r[1], r[2], r[3]}), hi = std::max({r[0], r[1], r[2], r[3]});
  *low = lo - (hi - lo) / 5;
  *high = hi + (hi - lo) / 5;
}

constexpr double kFar = 1e9;

}  // namespace

void PairCover::SpanOf(const Shadow& sh, int row, const double* edge, Span* out) const {
  // edge: baseA, inverseA, baseB, inverseB, rowOrigin, rowSize, alongOrigin, alongSize
  const double r0 = edge[4] + row * edge[5] - kMargin, r1 = edge[4] + (row + 1) * edge[5] + kMargin;
  const double dA = int16_t(sh.lowB - sh.lowA), dB = int16_t(sh.highB - sh.highA);
  const double xa0 = sh.lowA + dA * ((r0 - edge[0]) * edge[1]);
  const double xa1 = sh.lowA + dA * ((r1 - edge[0]) * edge[1]);
  const double xb0 = sh.highA + dB * ((r0 - edge[2]) * edge[3]);
  const double xb1 = sh.highA + dB * ((r1 - edge[2]) * edge[3]);
  double lo, hi;
  if (sh.flags < kShadowEdge) {
    lo = std::min({xa0, xa1, xb0, xb1}) - kMargin;
    hi = std::max({xa0, xa1, xb0, xb1}) + kMargin;
  } else if (sh.flags >= kEndsInside) {
    lo = std::min(xa0, xa1) - kMargin;  // an end Shadow: beyond its low edge
    hi = kFar;
  } else {
    lo = -kFar;  // a start Shadow: before its high edge
    hi = std::max(xb0, xb1) + kMargin;
  }
  const double end = edge[6] + kCells * edge[7];
  out->inside = lo >= edge[6] && hi <= end;
  if (hi < edge[6] || lo >= end) {
    out->first = 1;
    out->last = 0;
    return;
  }
  out->first = lo <= edge[6] ? 0 : std::min(kCells - 1, int((lo - edge[6]) / edge[7]));
  out->last = hi >= end ? kCells - 1 : std::min(kCells - 1, int((hi - edge[6]) / edge[7]));
}

void PairCover::EdgeFrame(const LineEdges& e, bool g1, double* edge) const {
  const double frame[8] = {double(e.baseA),        e.inverseA,
                           double(e.baseB),        e.inverseB,
                           double(g1 ? y0_ : x0_), double(g1 ? cellH_ : cellW_),
                           double(g1 ? x0_ : y0_), double(g1 ? cellW_ : cellH_)};
  std::copy(frame, frame + 8, edge);
}

bool PairCover::Build(const ScanLine* activeLines, int32_t originX, int32_t originY, int32_t extentX,
                      int32_t extentY) {
  usable_ = false;
  lineCount_ = shadowCount_ = fullCount_ = 0;
  for (const ScanLine* a = activeLines; a; a = a->nextActive) {
    if (lineCount_ == kLines) return false;
    lineFirst_[lineCount_++] = uint16_t(shadowCount_);
    shadowCount_ += a->shadowCount;
    if (shadowCount_ > kShadows) return false;
  }
  if (extentX <= 0 || extentY <= 0 || !lineCount_) return false;
  // The grid reaches three tenths of the frame beyond each side, where strips that run from one
  // side to the other still cross; coordinates stay well inside 16 bits.
  const auto Axis = [](int32_t origin, int32_t extent, int32_t* start, int32_t* size) {
    const int32_t lo = std::max(origin - extent * 3 / 10, int32_t(-30000));
    const int32_t hi = std::min(origin + extent + extent * 3 / 10, int32_t(30000));
    if (hi <= lo) return false;
    *start = lo;
    *size = (hi - lo + kCells - 1) / kCells;
    return true;
  };
  if (!Axis(originX, extentX, &x0_, &cellW_) || !Axis(originY, extentY, &y0_, &cellH_)) return false;
  std::memset(lineBits_, 0, sizeof lineBits_);

  int index = 0;
  for (const ScanLine* a = activeLines; a; a = a->nextActive, ++index) {
    const uint64_t bit = uint64_t(1) << index;
    const LineEdges e(*a);
    const bool g1 = a->group == 0;
    if (!e.valid) {
      // Strips it cannot follow row by row come near every cell.
      if (a->shadowCount)
        for (uint64_t& cell : lineBits_) cell |= bit;
      continue;
    }
    double edge[8];
    EdgeFrame(e, g1, edge);
    for (uint16_t i = 0; i < a->shadowCount; ++i) {
      const Shadow& sh = a->firstShadow[i];
      for (int row = 0; row < kCells; ++row) {
        Span s;
        SpanOf(sh, row, edge, &s);
        if (g1) {
          uint64_t* cells = lineBits_ + row * kCells;
          for (int c = s.first; c <= s.last; ++c) cells[c] |= bit;
        } else {
          for (int c = s.first; c <= s.last; ++c) lineBits_[c * kCells + row] |= bit;
        }
      }
    }
  }

  const uint64_t all = lineCount_ == 64 ? ~uint64_t(0) : (uint64_t(1) << lineCount_) - 1;
  for (int y = 0; y < kCells; ++y) {
    fullRow_[y] = 0;
    for (int x = 0; x < kCells; ++x) {
      if ((lineBits_[y * kCells + x] & all) != all) continue;
      if (fullCount_ == kFullWords * 64) return false;
      fullRow_[y] |= uint64_t(1) << x;
      fullBefore_[y][x] = uint8_t(fullCount_++);
    }
  }

  index = 0;
  for (const ScanLine* a = activeLines; a; a = a->nextActive, ++index) {
    const LineEdges e(*a);
    const bool g1 = a->group == 0;
    const double rowStart = g1 ? y0_ : x0_, rowEnd = rowStart + kCells * double(g1 ? cellH_ : cellW_);
    double rowLow, rowHigh;
    StripRows(*a, &rowLow, &rowHigh);
    const bool rowsInside = e.valid && rowLow - kMargin >= rowStart && rowHigh + kMargin <= rowEnd;
    double edge[8];
    EdgeFrame(e, g1, edge);
    for (uint16_t i = 0; i < a->shadowCount; ++i) {
      const int k = lineFirst_[index] + i;
      const Shadow& sh = a->firstShadow[i];
      known_[k] = false;
      for (uint64_t& w : mask_[k]) w = 0;
      if (!rowsInside || sh.flags >= kShadowEdge) continue;
      bool inside = true;
      for (int row = 0; row < kCells && inside; ++row) {
        Span s;
        SpanOf(sh, row, edge, &s);
        inside = s.inside;
        for (int c = s.first; c <= s.last; ++c) {
          const int y = g1 ? row : c, x = g1 ? c : row;
          if (!(fullRow_[y] >> x & 1)) continue;
          const int f = fullBefore_[y][x];
          mask_[k][f >> 6] |= uint64_t(1) << (f & 63);
        }
      }
      known_[k] = inside;
    }
  }
  usable_ = true;
  return true;
}

}  // namespace nuvix::t9
