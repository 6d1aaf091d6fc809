// Boxes and points against strips.
#include <gtest/gtest.h>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/tests/strip_test_support.h"

namespace nuvix {
namespace {

using namespace striptest;

StripPolygon Box(int x0, int y0, int x1, int y1) {
  return StripPolygon{int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1), nullptr};
}

const BeamStrip kUpright = XStrip(0, 100, 40, 40, 60, 60);  // x 40..60
const BeamStrip kSlanted = XStrip(0, 100, 20, 60, 40, 80);  // x 20+0.4y .. 40+0.4y
const BeamStrip kFlat = YStrip(0, 100, 30, 30, 50, 50);     // y 30..50

TEST(StripBox, PointDistances) {
  struct Case {
    const BeamStrip* s;
    bool x;
    int px, py, d;
  };
  const Case cases[] = {
      {&kUpright, true, 50, 50, -10},                                // midway in a strip 20 wide
      {&kUpright, true, 42, 50, -18},                                // 2 inside edge A
      {&kUpright, true, 30, 50, 10},                                 // beyond edge A
      {&kUpright, true, 75, 0, 15},                                  // beyond edge B
      {&kSlanted, true, 50, 50, -10}, {&kSlanted, true, 50, 0, 10},  // edge B at y 0 is x 40
      {&kFlat, false, 10, 40, -10},   {&kFlat, false, 10, 20, 10},  {&kFlat, false, 10, 53, 3},
  };
  for (const Case& c : cases) {
    int16_t d = c.x ? PointStripDistanceX(int16_t(c.px), int16_t(c.py), c.s)
                    : PointStripDistanceY(int16_t(c.px), int16_t(c.py), c.s);
    EXPECT_EQ(d, c.d) << c.px << "," << c.py;
  }
}

TEST(StripBox, SideCodes) {
  struct Case {
    const BeamStrip* s;
    StripPolygon box;
    uint8_t side, sideA, sideB;
  };
  const Case x[] = {
      {&kUpright, Box(20, 10, 40, 20), kSideBeyondA, kSideBeyondA, kSideInStrip},  // max x = extent low
      {&kUpright, Box(60, 10, 70, 20), kSideBeyondB, kSideInStrip, kSideBeyondB},  // min x = extent high
      {&kUpright, Box(45, 10, 55, 20), kSideInStrip, kSideInStrip, kSideInStrip},
      {&kUpright, Box(30, 10, 50, 20), kSideInStrip, kSideInStrip, kSideInStrip},
      {&kSlanted, Box(0, 60, 40, 80), kSideBeyondA, kSideBeyondA, kSideInStrip},  // left of the slant
      {&kSlanted, Box(45, 0, 55, 10), kSideBeyondB, kSideInStrip, kSideBeyondB},
  };
  for (const Case& c : x) {
    EXPECT_EQ(BoxSideX(&c.box, c.s), c.side) << c.box.minX;
    EXPECT_EQ(BoxSideXEdgeA(&c.box, c.s), c.sideA) << c.box.minX;
    EXPECT_EQ(BoxSideXEdgeB(&c.box, c.s), c.sideB) << c.box.minX;
  }
  const Case y[] = {
      {&kFlat, Box(10, 20, 20, 30), kSideBeyondA, kSideBeyondA, kSideInStrip},
      {&kFlat, Box(10, 50, 20, 60), kSideBeyondB, kSideInStrip, kSideBeyondB},
      {&kFlat, Box(10, 35, 20, 45), kSideInStrip, kSideInStrip, kSideInStrip},
  };
  for (const Case& c : y) {
    EXPECT_EQ(BoxSideY(&c.box, c.s), c.side) << c.box.minY;
    EXPECT_EQ(BoxSideYEdgeA(&c.box, c.s), c.sideA) << c.box.minY;
    EXPECT_EQ(BoxSideYEdgeB(&c.box, c.s), c.sideB) << c.box.minY;
  }
}

TEST(StripBox, Gaps) {
  struct Case {
    const BeamStrip* s;
    StripPolygon box;
    int gap, gapB;
  };
  const Case x[] = {
      {&kUpright, Box(70, 10, 80, 20), 10, 10},
      {&kUpright, Box(10, 10, 20, 20), 20, 0},
      {&kUpright, Box(45, 10, 55, 20), 0, 0},
      {&kSlanted, Box(0, 80, 30, 90), 22, 0},  // edge A at the box's lower row y 80 is x 52
  };
  for (const Case& c : x) {
    EXPECT_EQ(BoxStripGapX(&c.box, c.s), c.gap) << c.box.minX;
    EXPECT_EQ(BoxStripGapXEdgeB(&c.box, c.s), c.gapB) << c.box.minX;
  }
  const Case y[] = {
      {&kFlat, Box(10, 60, 20, 70), 10, 10},
      {&kFlat, Box(10, 0, 20, 10), 20, 0},
      {&kFlat, Box(10, 35, 20, 45), 0, 0},
  };
  for (const Case& c : y) {
    EXPECT_EQ(BoxStripGapY(&c.box, c.s), c.gap) << c.box.minY;
    EXPECT_EQ(BoxStripGapYEdgeB(&c.box, c.s), c.gapB) << c.box.minY;
  }
}

TEST(StripBox, Overlaps) {
  struct Case {
    StripPolygon box;
    int result, depth;    // both edges
    int resultA, depthA;  // edge A alone
    int resultB, depthB;  // edge B alone
  };
  const Case x[] = {
      {Box(45, 10, 55, 20), 0, 0, 0, 0, 0, 0},        // wholly inside
      {Box(30, 10, 45, 20), -5, -10, -5, -10, 0, 0},  // reaching past edge A
      {Box(10, 10, 30, 20), 10, -30, 10, -30, 0, 0},  // wholly beyond edge A
      {Box(55, 10, 70, 20), -5, 10, 0, 0, -5, 10},    // reaching past edge B
      {Box(65, 10, 80, 20), 5, 20, 0, 0, 5, 20},      // wholly beyond edge B
  };
  for (const Case& c : x) {
    int16_t d = 99;
    EXPECT_EQ(BoxStripOverlapX(&c.box, &kUpright, &d), c.result) << c.box.minX;
    EXPECT_EQ(d, c.depth) << c.box.minX;
    EXPECT_EQ(BoxStripOverlapXEdgeA(&c.box, &kUpright, &d), c.resultA) << c.box.minX;
    EXPECT_EQ(d, c.depthA) << c.box.minX;
    EXPECT_EQ(BoxStripOverlapXEdgeB(&c.box, &kUpright, &d), c.resultB) << c.box.minX;
    EXPECT_EQ(d, c.depthB) << c.box.minX;
  }
  const Case y[] = {
      {Box(10, 35, 20, 45), 0, 0, 0, 0, 0, 0},
      {Box(10, 20, 20, 35), -5, -10, -5, -10, 0, 0},
      {Box(10, 45, 20, 60), -5, 10, 0, 0, -5, 10},
  };
  for (const Case& c : y) {
    int16_t d = 99;
    EXPECT_EQ(BoxStripOverlapY(&c.box, &kFlat, &d), c.result) << c.box.minY;
    EXPECT_EQ(d, c.depth) << c.box.minY;
    EXPECT_EQ(BoxStripOverlapYEdgeA(&c.box, &kFlat, &d), c.resultA) << c.box.minY;
    EXPECT_EQ(d, c.depthA) << c.box.minY;
    EXPECT_EQ(BoxStripOverlapYEdgeB(&c.box, &kFlat, &d), c.resultB) << c.box.minY;
    EXPECT_EQ(d, c.depthB) << c.box.minY;
  }
}

// A strip evaluated along an axis its edges are parallel to (a y-ordered strip given to the x
// forms, a collapsed strip) has zero divisors: every test gives a defined answer, no trap.
TEST(StripBox, DegenerateStripsAreDefined) {
  const BeamStrip collapsed = MakeStrip({5, 5}, {5, 5}, {5, 5}, {5, 5});
  for (const BeamStrip* s : {&kFlat, &collapsed}) {
    StripPolygon b = Box(0, 0, 10, 10);
    int16_t d;
    EXPECT_EQ(PointStripDistanceX(3, 3, s), PointStripDistanceX(3, 3, s));
    BoxStripGapX(&b, s);
    BoxStripGapXEdgeB(&b, s);
    BoxStripOverlapX(&b, s, &d);
    BoxStripOverlapXEdgeA(&b, s, &d);
    BoxStripOverlapXEdgeB(&b, s, &d);
    BoxSideX(&b, s);
  }
  for (const BeamStrip* s : {&kUpright, &collapsed}) {
    StripPolygon b = Box(0, 0, 10, 10);
    int16_t d;
    PointStripDistanceY(3, 3, s);
    BoxStripGapY(&b, s);
    BoxStripOverlapY(&b, s, &d);
    BoxStripOverlapYEdgeA(&b, s, &d);
    BoxStripOverlapYEdgeB(&b, s, &d);
    BoxSideY(&b, s);
  }
  // The flat strip's edges are taken at their corners by the x forms: y 30 and y 50 edges lie
  // at x 100 (A1) and x 100 (B0).
  EXPECT_EQ(PointStripDistanceX(90, 40, &kFlat), 10);
}

}  // namespace
}  // namespace nuvix
