// Output of core type 7: with smoothing off every measured position goes out in order; with it on
// a reported Track's curve starts only on enough positions, rejects a single outlier and a
// Track without an identifier is never armed for the collector.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "touchcore/tests/t7_support.h"

namespace nuvix {
namespace {

using t7::Track;
using t7test::Generate;
using t7test::Rig7;
using Point = std::pair<int, int>;

struct Smoothed {
  Rig7 rig{Generate("t7-2edge").blob};
  uint32_t created = rig.Create();
  CTouchCoreT7& c = *rig.Core();

  Track* Add(uint8_t state) {
    void* mem = c.arena->TakeLow(ArenaKind::Record, sizeof(Track));
    auto* t = new (mem) Track{};
    t->State() = state;
    t->Id() = state > t7::state::kValid ? 1 : 0;
    t->smoothCount = 255;
    t->next = c.tracks;
    c.tracks = t;
    return t;
  }
  // One measured position, as association records it.
  void Measure(Track& t, int x, int y, uint16_t dt, uint8_t axisFlags = 0) {
    t.report.x = int16_t(x);
    t.report.y = int16_t(y);
    t.sinceUpdate = dt;
    t.axisFlags = axisFlags;
    c.PushHistory(t);
  }
  // The points the collector would take this frame (from the re-armed node to the newest).
  static std::vector<Point> Armed(const Track& t) {
    std::vector<Point> out;
    const TrailNode* n = t.report.rearm;
    if (!n) return out;
    for (;; n = n->next) {
      out.emplace_back(n->x, n->y);
      if (n == t.report.newest) break;
    }
    return out;
  }
  // Every point of the output ring, oldest first, without the repeated first point.
  static std::vector<Point> Output(const Track& t) {
    std::vector<Point> out;
    const TrailNode* newest = t.report.newest;
    if (!newest) return out;
    for (const TrailNode* n = newest->next;; n = n->next) {
      if (out.empty() || out.back() != Point{n->x, n->y}) out.emplace_back(n->x, n->y);
      if (n == newest) break;
    }
    return out;
  }
};

TEST(T7Smooth, SmoothingOffReportsEveryPositionInOrder) {
  Smoothed s;
  ASSERT_EQ(s.created, 0u);
  s.c.smoothing = 0;
  Track* t = s.Add(t7::state::kReported);
  const std::vector<Point> moved = {{1000, 200}, {1040, 210}, {1090, 230}};
  for (auto [x, y] : moved) s.Measure(*t, x, y, 3);
  s.c.SmoothTracks();
  EXPECT_EQ(Smoothed::Output(*t), moved);
  EXPECT_FALSE(Smoothed::Armed(*t).empty());
  EXPECT_EQ(t->history, nullptr);
  s.c.tracks = nullptr;
}

TEST(T7Smooth, CurveStartsOnMoreThanThreeSamplesAndMoreThan32Ms) {
  // A steadily moving Track measured every dt ms: the first output comes with the sample that
  // makes both counts true (its first sample is 0 ms after the Track's creation).
  const struct {
    uint16_t dt;
    int firstOutput;  // index of the sample
  } table[] = {{10, 4}, {20, 3}, {40, 3}, {5, 7}};
  for (auto [dt, firstOutput] : table) {
    Smoothed s;
    ASSERT_EQ(s.created, 0u);
    Track* t = s.Add(t7::state::kReported);
    const int step = s.c.curveGate;  // far beyond the still-touch range over four samples
    for (int k = 0; k <= firstOutput; ++k) {
      s.Measure(*t, 500 + k * step, 3000, k == 0 ? 0 : dt);
      s.c.SmoothTracks();
      if (k < firstOutput) {
        EXPECT_EQ(t->report.newest, nullptr) << "dt " << dt << " sample " << k;
        EXPECT_EQ(t->smoothCount, 255) << "dt " << dt << " sample " << k;
      } else {
        EXPECT_NE(t->report.newest, nullptr) << "dt " << dt << " sample " << k;
        EXPECT_NE(t->smoothCount, 255) << "dt " << dt;
      }
    }
    s.c.tracks = nullptr;
  }
}

TEST(T7Smooth, SingleOutlierOffAStraightPathIsDropped) {
  Smoothed s;
  ASSERT_EQ(s.created, 0u);
  Track* t = s.Add(t7::state::kReported);
  const int y0 = 0, step = s.c.len100 / 5;  // 20 units per 10 ms
  const int off = s.c.len100 * 3 / 2;       // 150 units
  int x = -1200;                            // on the touch area, whose points a Track keeps
  for (int k = 0; k < 40; ++k, x += step) {
    s.Measure(*t, x, k == 20 ? y0 + off : y0, k == 0 ? 0 : 10);
    s.c.SmoothTracks();
  }
  const std::vector<Point> out = Smoothed::Output(*t);
  ASSERT_GT(out.size(), 20u);
  int worst = 0;
  for (auto [px, py] : out) worst = std::max(worst, std::abs(py - y0));
  // The outlier is never followed: only its third in the mean with the next sample, filtered.
  EXPECT_LT(worst, off / 8) << worst;
  EXPECT_LE(std::abs(out.back().second - y0), s.c.len100 / 20);  // back on the path
  // The trajectory still runs forward along the path.
  for (size_t k = 1; k < out.size(); ++k) EXPECT_GE(out[k].first, out[k - 1].first) << k;
  s.c.tracks = nullptr;
}

TEST(T7Smooth, TrackWithoutIdentifierIsNeverArmed) {
  for (uint8_t smoothing : {uint8_t(0), uint8_t(6)}) {
    Smoothed s;
    ASSERT_EQ(s.created, 0u);
    s.c.smoothing = smoothing;
    Track* t = s.Add(t7::state::kValid);
    for (int k = 0; k < 12; ++k) {
      s.Measure(*t, 800 + 30 * k, 1500, k == 0 ? 0 : 10);
      s.c.SmoothTracks();
      EXPECT_EQ(t->report.rearm, nullptr) << int(smoothing);
      EXPECT_EQ(t->report.newest, nullptr) << int(smoothing);
      EXPECT_EQ(t->history, nullptr) << int(smoothing);
    }
    s.c.tracks = nullptr;
  }
}

}  // namespace
}  // namespace nuvix
