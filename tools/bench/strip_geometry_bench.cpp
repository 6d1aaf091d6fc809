// StripGeometry on the shapes of one generated frame: the shadow strips that a few touches cast
// across a 16:9 frame along beams of several slopes, their polygons, their pairwise cuts and the
// intersections of the candidate areas. One operation per iteration: the time is ns per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "touchcore/core_arena.h"
#include "touchcore/geometry/strip_geometry.h"

namespace nuvix {
namespace {

constexpr int kWidth = 8000, kHeight = 4500;  // device units

struct Touch {
  double x, y, r;
};
const Touch kTouches[] = {
    {1200, 900, 60}, {4100, 2300, 80}, {6300, 1200, 50}, {2500, 3600, 70}, {7000, 3900, 55}};
const double kSlopes[] = {-0.6, -0.3, 0.0, 0.3, 0.6};

// Shadow of a disc along beams x = x0 + k y (x-ordered, crossing from y 0 to y H).
BeamStrip XShadow(const Touch& t, double k) {
  double half = t.r * std::sqrt(1 + k * k);
  double lo = t.x - k * t.y - half, hi = t.x - k * t.y + half;
  auto at = [&](double x0, double y) { return int16_t(std::lround(x0 + k * y)); };
  BeamStrip s{};
  int16_t a0x = at(lo, kHeight), a1x = at(lo, 0), b0x = at(hi, 0), b1x = at(hi, kHeight);
  int16_t w[14] = {a0x,
                   kHeight,
                   a1x,
                   0,
                   b0x,
                   0,
                   b1x,
                   kHeight,
                   int16_t(std::min(a0x, a1x)),
                   int16_t(std::max(b0x, b1x)),
                   int16_t(a0x - a1x),
                   int16_t(kHeight),
                   int16_t(b1x - b0x),
                   int16_t(kHeight)};
  for (int i = 0; i < 14; ++i) s.w[i] = w[i];
  return s;
}

// Shadow of a disc along beams y = y0 + k x (y-ordered, crossing from x 0 to x W).
BeamStrip YShadow(const Touch& t, double k) {
  double half = t.r * std::sqrt(1 + k * k);
  double lo = t.y - k * t.x - half, hi = t.y - k * t.x + half;
  auto at = [&](double y0, double x) { return int16_t(std::lround(y0 + k * x)); };
  BeamStrip s{};
  int16_t a0y = at(lo, 0), a1y = at(lo, kWidth), b0y = at(hi, kWidth), b1y = at(hi, 0);
  int16_t w[14] = {0,
                   a0y,
                   kWidth,
                   a1y,
                   kWidth,
                   b0y,
                   0,
                   b1y,
                   int16_t(std::min(a0y, a1y)),
                   int16_t(std::max(b0y, b1y)),
                   int16_t(-kWidth),
                   int16_t(a0y - a1y),
                   int16_t(-kWidth),
                   int16_t(b1y - b0y)};
  for (int i = 0; i < 14; ++i) s.w[i] = w[i];
  return s;
}

struct Frame {
  Frame() : block((1 << 22) / 8) {
    arena = CoreArena::Initialise(block.data(), block.size() * 8, 68);
    ctx = CreateStripContext(arena);
    for (const Touch& t : kTouches)
      for (double k : kSlopes) {
        xs.push_back(XShadow(t, k));
        ys.push_back(YShadow(t, k * 0.5));
      }
    // Candidate areas of each axis group, kept in the low region: every x strip cut by the
    // level y strip of every touch (true touches and ghosts alike), and the same the other way.
    for (std::size_t i = 0; i < xs.size(); ++i)
      for (std::size_t j = 2; j < ys.size(); j += 5) {
        if (StripPolygon* p = ClipStripByStrip(&ys[j], &xs[i], ctx))
          groupX.push_back(CopyPolygonLow(p, arena));
        if (StripPolygon* p = ClipStripByStrip(&xs[j], &ys[i], ctx))
          groupY.push_back(CopyPolygonLow(p, arena));
      }
    arena->RewindScratch();
  }
  // Scratch is rewound every so often, as a frame would.
  void Tick(std::size_t& n) {
    if (++n % 512 == 0) arena->RewindScratch();
  }
  std::vector<uint64_t> block;
  CoreArena* arena;
  StripContext* ctx;
  std::vector<BeamStrip> xs, ys;
  std::vector<StripPolygon*> groupX, groupY;
};

Frame& TheFrame() {
  static Frame f;
  return f;
}

void BM_BuildStripPolygon(benchmark::State& state) {
  Frame& f = TheFrame();
  std::size_t n = 0;
  for (auto _ : state) {
    const BeamStrip& s = f.xs[n % f.xs.size()];
    benchmark::DoNotOptimize(BuildStripPolygon(&s, f.ctx));
    f.Tick(n);
  }
}
BENCHMARK(BM_BuildStripPolygon);

void BM_ClipStripByStrip(benchmark::State& state) {
  Frame& f = TheFrame();
  std::size_t n = 0, pairs = f.xs.size() * f.ys.size();
  for (auto _ : state) {
    std::size_t k = n % pairs;
    benchmark::DoNotOptimize(ClipStripByStrip(&f.ys[k % f.ys.size()], &f.xs[k / f.ys.size()], f.ctx));
    f.Tick(n);
  }
}
BENCHMARK(BM_ClipStripByStrip);

void BM_StripCrossing(benchmark::State& state) {
  Frame& f = TheFrame();
  std::size_t n = 0, pairs = f.xs.size() * f.ys.size();
  for (auto _ : state) {
    std::size_t k = n % pairs;
    benchmark::DoNotOptimize(StripCrossing(&f.ys[k % f.ys.size()], &f.xs[k / f.ys.size()], f.ctx));
    f.Tick(n);
  }
}
BENCHMARK(BM_StripCrossing);

// Every candidate of one group against every candidate of the other, the second argument
// changing slowest (as point resolution does, so the edge cycle cache is used).
void BM_IntersectPolygons(benchmark::State& state) {
  Frame& f = TheFrame();
  std::size_t n = 0, pairs = f.groupX.size() * f.groupY.size();
  std::size_t hits = 0;
  for (auto _ : state) {
    std::size_t k = n % pairs;
    StripPolygon* r = IntersectPolygons(f.groupX[k % f.groupX.size()], f.groupY[k / f.groupX.size()], f.ctx);
    hits += r != nullptr;
    benchmark::DoNotOptimize(r);
    f.Tick(n);
  }
  state.counters["overlapping"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_IntersectPolygons);

// Only the pairs whose boxes overlap: the walk itself.
void BM_IntersectPolygonsOverlapping(benchmark::State& state) {
  Frame& f = TheFrame();
  std::vector<std::pair<StripPolygon*, StripPolygon*>> pairs;
  for (StripPolygon* b : f.groupY)
    for (StripPolygon* a : f.groupX)
      if (!(a->minX > b->maxX || a->maxX < b->minX || a->minY > b->maxY || a->maxY < b->minY))
        pairs.emplace_back(a, b);
  if (pairs.empty()) {
    state.SkipWithError("no overlapping pairs");
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    auto [a, b] = pairs[n % pairs.size()];
    benchmark::DoNotOptimize(IntersectPolygons(a, b, f.ctx));
    f.Tick(n);
  }
  state.counters["pairs"] = double(pairs.size());
}
BENCHMARK(BM_IntersectPolygonsOverlapping);

}  // namespace
}  // namespace nuvix

BENCHMARK_MAIN();
