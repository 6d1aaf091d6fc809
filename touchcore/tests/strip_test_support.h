#pragma once
// Shared helpers of the StripGeometry tests: an arena on an aligned block, polygons from point
// lists, strips from corners, a validity check and a double-precision reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "touchcore/geometry/strip_geometry.h"

namespace nuvix::striptest {

using Pt = std::pair<int, int>;
using Ring = std::vector<Pt>;

struct Arena {
  explicit Arena(std::size_t bytes = 1 << 16) : words((bytes + 7) / 8), size(bytes) { Reset(); }
  void Reset() {
    arena = CoreArena::Initialise(words.data(), size, 68);
    ctx = CreateStripContext(arena);
  }
  std::vector<uint64_t> words;
  std::size_t size;
  CoreArena* arena = nullptr;
  StripContext* ctx = nullptr;
};

inline StripPolygon* MakePolygon(CoreArena* a, const Ring& pts) {
  StripPolygon* p = NewPolygon(int(pts.size()), a);
  if (!p) return nullptr;
  VertexNode* v = p->ring;
  for (const Pt& q : pts) {
    v->x = int16_t(q.first);
    v->y = int16_t(q.second);
    v = v->next;
  }
  RecomputePolygonBox(p);
  return p;
}

// Vertices starting at the first vertex (the ring vertex's successor).
inline Ring Vertices(const StripPolygon* p) {
  Ring out;
  if (!p || !p->ring) return out;
  const VertexNode* v = p->ring->next;
  do {
    out.emplace_back(v->x, v->y);
    v = v->next;
  } while (v != p->ring->next && out.size() < 1000);
  return out;
}

// The same ring up to rotation.
inline bool SameRing(Ring a, const Ring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t r = 0; r < a.size(); ++r) {
    bool eq = true;
    for (std::size_t i = 0; i < a.size() && eq; ++i) eq = a[(i + r) % a.size()] == b[i];
    if (eq) return true;
  }
  return false;
}

inline double ShoelaceArea(const Ring& r) {
  double s = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const Pt& u = r[i];
    const Pt& v = r[(i + 1) % r.size()];
    s += double(u.first) * v.second - double(v.first) * u.second;
  }
  return s / 2;
}

inline double Perimeter(const Ring& r) {
  double s = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const Pt& u = r[i];
    const Pt& v = r[(i + 1) % r.size()];
    s += std::hypot(double(u.first - v.first), double(u.second - v.second));
  }
  return s;
}

// At least three vertices, counter-clockwise, convex up to the truncation of crossing points,
// no two consecutive vertices closer than the merge distance, and the box encloses the ring.
inline ::testing::AssertionResult Valid(const StripPolygon* p) {
  if (!p) return ::testing::AssertionFailure() << "null polygon";
  Ring r = Vertices(p);
  if (r.size() < 3) return ::testing::AssertionFailure() << r.size() << " vertices";
  if (ShoelaceArea(r) <= 0) return ::testing::AssertionFailure() << "not counter-clockwise";
  for (std::size_t i = 0; i < r.size(); ++i) {
    const Pt& u = r[i];
    const Pt& v = r[(i + 1) % r.size()];
    const Pt& w = r[(i + 2) % r.size()];
    long long ex = v.first - u.first, ey = v.second - u.second;
    long long fx = w.first - v.first, fy = w.second - v.second;
    long long cross = ex * fy - ey * fx;
    long long tol = 2 * (std::llabs(ex) + std::llabs(ey) + std::llabs(fx) + std::llabs(fy)) + 4;
    if (cross < -tol) return ::testing::AssertionFailure() << "concave at vertex " << i + 1;
    if (std::abs(u.first - v.first) + std::abs(u.second - v.second) < 5)
      return ::testing::AssertionFailure() << "vertices " << i << "," << i + 1 << " not merged";
    if (u.first < p->minX || u.first > p->maxX || u.second < p->minY || u.second > p->maxY)
      return ::testing::AssertionFailure() << "vertex " << i << " outside the box";
  }
  return ::testing::AssertionSuccess();
}

// A convex counter-clockwise polygon: n points on an ellipse at well separated angles.
inline Ring RandomConvex(std::mt19937& rng, int cx, int cy, int rx, int ry, int n) {
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  double step = 2 * M_PI / n;
  double phase = jitter(rng) * step;
  Ring r;
  for (int i = 0; i < n; ++i) {
    double t = phase + i * step + (jitter(rng) - 0.5) * step * 0.5;
    r.emplace_back(cx + int(std::lround(rx * std::cos(t))), cy + int(std::lround(ry * std::sin(t))));
  }
  return r;
}

// Sutherland-Hodgman clip of a by the convex counter-clockwise b, in doubles.
inline std::vector<std::pair<double, double>> ClipReference(const Ring& a, const Ring& b) {
  std::vector<std::pair<double, double>> cur;
  for (const Pt& p : a) cur.emplace_back(p.first, p.second);
  for (std::size_t i = 0; i < b.size() && !cur.empty(); ++i) {
    double sx = b[i].first, sy = b[i].second;
    double dx = b[(i + 1) % b.size()].first - sx, dy = b[(i + 1) % b.size()].second - sy;
    auto side = [&](const std::pair<double, double>& p) {
      return (p.second - sy) * dx - (p.first - sx) * dy;
    };
    std::vector<std::pair<double, double>> next;
    for (std::size_t j = 0; j < cur.size(); ++j) {
      auto u = cur[j], v = cur[(j + 1) % cur.size()];
      double su = side(u), sv = side(v);
      if (su >= 0) next.push_back(u);
      if ((su >= 0) != (sv >= 0)) {
        double t = su / (su - sv);
        next.emplace_back(u.first + t * (v.first - u.first), u.second + t * (v.second - u.second));
      }
    }
    cur = std::move(next);
  }
  return cur;
}

inline double AreaOf(const std::vector<std::pair<double, double>>& r) {
  double s = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    auto u = r[i], v = r[(i + 1) % r.size()];
    s += u.first * v.second - v.first * u.second;
  }
  return s / 2;
}

// A strip from its four corners; the stored vectors are A0 - A1 and B1 - B0, the extent the
// low end of edge A and the high end of edge B on the ordering axis (x for x-ordered strips).
inline BeamStrip MakeStrip(Pt a0, Pt a1, Pt b0, Pt b1, bool xOrdered = true) {
  BeamStrip s{};
  s.w[0] = int16_t(a0.first);
  s.w[1] = int16_t(a0.second);
  s.w[2] = int16_t(a1.first);
  s.w[3] = int16_t(a1.second);
  s.w[4] = int16_t(b0.first);
  s.w[5] = int16_t(b0.second);
  s.w[6] = int16_t(b1.first);
  s.w[7] = int16_t(b1.second);
  if (xOrdered) {
    s.w[8] = int16_t(std::min(a0.first, a1.first));
    s.w[9] = int16_t(std::max(b0.first, b1.first));
  } else {
    s.w[8] = int16_t(std::min(a0.second, a1.second));
    s.w[9] = int16_t(std::max(b0.second, b1.second));
  }
  s.w[10] = int16_t(a0.first - a1.first);
  s.w[11] = int16_t(a0.second - a1.second);
  s.w[12] = int16_t(b1.first - b0.first);
  s.w[13] = int16_t(b1.second - b0.second);
  return s;
}

// A strip of an x-ordered beam run: edge A from (xa0, y0) up to (xa1, y1) bounding small x,
// edge B from (xb1, y1) down to (xb0, y0) bounding large x (interior on the left of both).
inline BeamStrip XStrip(int y0, int y1, int xa0, int xa1, int xb0, int xb1) {
  return MakeStrip({xa1, y1}, {xa0, y0}, {xb0, y0}, {xb1, y1}, true);
}
// A strip of a y-ordered beam run between x0 and x1: edge A bounds small y, edge B large y.
inline BeamStrip YStrip(int x0, int x1, int ya0, int ya1, int yb0, int yb1) {
  return MakeStrip({x0, ya0}, {x1, ya1}, {x1, yb1}, {x0, yb0}, false);
}

// Bytes the arena can still hand out: the gap plus every free record.
inline std::size_t Available(const CoreArena* a) {
  const std::size_t sizes[3] = {(sizeof(VertexNode) + 7) & ~7u, (sizeof(StripPolygon) + 7) & ~7u,
                                (sizeof(PolygonEdge) + 7) & ~7u};
  std::size_t n = a->GapBytes();
  for (int k = 0; k < 3; ++k) {
    n += a->FreeListLength(false, ArenaKind(k)) * sizes[k];
    n += a->FreeListLength(true, ArenaKind(k)) * sizes[k];
  }
  return n;
}

inline std::size_t CachedEdgeBytes(const StripContext* c) {
  if (!c->cachedEdges || c->cacheGeneration != c->arena->generation) return 0;
  std::size_t n = 0;
  const PolygonEdge* e = c->cachedEdges;
  do {
    ++n;
    e = e->next;
  } while (e != c->cachedEdges);
  return n * ((sizeof(PolygonEdge) + 7) & ~7u);
}

// A random strip over a span of the plane, slanted up to a quarter and at most a third of the span
// wide at each end; most have edges that are not parallel.
inline BeamStrip RandomStrip(std::mt19937& rng, bool xOrdered, int span) {
  std::uniform_int_distribution<int> at(-span / 2, span + span / 2), width(0, span / 3), lean(-span, span);
  const int a0 = at(rng), a1 = a0 + lean(rng) / 4, w0 = width(rng),
            w1 = width(rng) + (rng() % 3 == 0 ? 0 : 2);
  return xOrdered ? XStrip(-span, 2 * span, a0, a1, a0 + w0, a1 + w1)
                  : YStrip(-span, 2 * span, a0, a1, a0 + w0, a1 + w1);
}

}  // namespace nuvix::striptest
