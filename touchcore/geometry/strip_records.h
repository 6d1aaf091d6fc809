#pragma once
// Records of StripGeometry, the fixed-point polygon library every core variant stands on.
//
// Coordinates are signed 16-bit device units. A blocked run of beams casts a BeamStrip across
// the touch area; touches lie where strips of different scan directions overlap. Those areas are
// convex StripPolygons with integer vertices, counter-clockwise (y up): the interior lies on the
// positive side of every directed edge. Every record lives in the device's CoreArena.
#include <cstdint>

#include "touchcore/core_arena.h"

namespace nuvix {

// A point in one 32-bit word: x in the low 16 bits, y in the high 16 bits, both signed.
using PackedPoint = uint32_t;
inline constexpr PackedPoint PackPoint(int16_t x, int16_t y) {
  return uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16);
}
inline constexpr int16_t PointX(PackedPoint p) { return int16_t(uint16_t(p & 0xFFFF)); }
inline constexpr int16_t PointY(PackedPoint p) { return int16_t(uint16_t(p >> 16)); }

// A signed 48-bit magnitude: sign x (high * 65536 + low), low holding only 16 bits.
// Zero may carry either sign.
struct WideValue {
  uint32_t low;
  uint32_t high;
  uint32_t sign;  // 1 plus, 2 minus
};
inline constexpr uint32_t kWidePlus = 1;
inline constexpr uint32_t kWideMinus = 2;

// One vertex of a polygon ring (a cycle).
struct VertexNode {
  int16_t x, y;
  VertexNode* next;
};

// A convex polygon: its box and its ring. `ring` designates the vertex appended last; its
// successor is the first vertex. An empty polygon has a null ring.
struct StripPolygon {
  int16_t minX, minY, maxX, maxY;
  VertexNode* ring;
};

// One edge of the second polygon of an intersection, as a cycle of scratch records.
struct PolygonEdge {
  int16_t sx, sy;  // start
  int16_t ex, ey;  // end
  int32_t dx, dy;  // end - start
  int16_t minX, minY, maxX, maxY;
  PolygonEdge* next;
};

// Fourteen 16-bit words, numbered as the variants fill them:
//   0..7 corners A0, A1, B0, B1 (x then y), 8 extent low, 9 extent high,
//   10..13 dxA, dyA, dxB, dyB.
// Edge A runs A0 -> A1, edge B runs B0 -> B1; the interior lies on the positive side of both,
// so A0, A1, B0, B1 is the strip's outline. The stored vectors are (dxA, dyA) = A0 - A1 taken
// at A1 and (dxB, dyB) = B1 - B0 taken at B0. For an x-ordered strip (axis group 1) the extent
// is the low x of edge A and the high x of edge B and edge A bounds the small-x side; for a
// y-ordered strip likewise in y.
struct BeamStrip {
  enum Word : int {
    kA0x = 0,
    kA0y,
    kA1x,
    kA1y,
    kB0x,
    kB0y,
    kB1x,
    kB1y,
    kExtentLow,
    kExtentHigh,
    kDxA,
    kDyA,
    kDxB,
    kDyB,
  };
  int16_t w[14];

  int16_t& operator[](int i) { return w[i]; }
  int16_t operator[](int i) const { return w[i]; }
  PackedPoint A0() const { return PackPoint(w[kA0x], w[kA0y]); }
  PackedPoint A1() const { return PackPoint(w[kA1x], w[kA1y]); }
  PackedPoint B0() const { return PackPoint(w[kB0x], w[kB0y]); }
  PackedPoint B1() const { return PackPoint(w[kB1x], w[kB1y]); }
};

// Crossing kinds.
inline constexpr uint8_t kCrossTouch = 0;  // at a vertex or touching
inline constexpr uint8_t kCrossEnter = 1;  // the line enters the other polygon
inline constexpr uint8_t kCrossLeave = 2;  // the line leaves it

struct LineCrossing {
  int16_t x, y;
  uint8_t kind;
  VertexNode* vertex;  // the vertex at the start of the edge the crossing lies on
  PolygonEdge* edge;   // the edge of the other polygon it lies on
  LineCrossing* next;
};

// The work record of one variant object: the current line ("context line") and segment, the
// crossing records, the cached edge cycle of the last second polygon, and the arena.
// The six crossing records are held in place: a spare that the next crossing is written into,
// a second spare, the two-entry crossing list (rear first) and the two holding slots of an
// intersection walk (first crossing found, last crossing of the previous edge).
struct StripContext {
  int16_t sx, sy, ex, ey;  // line start and end
  int16_t crossX, crossY;  // crossing point of the line helpers
  int32_t dx, dy;          // end - start
  int16_t segMinX, segMinY, segMaxX, segMaxY;
  int32_t segWidth, segHeight;  // maximum - minimum
  int16_t overlapMinX, overlapMinY, overlapMaxX, overlapMaxY;
  uint8_t crossingCount;      // entries of `crossings`
  LineCrossing crossings[2];  // the crossing list, in order along the line
  LineCrossing spare;
  LineCrossing spare2;
  LineCrossing first;  // holding slots of IntersectPolygons
  LineCrossing last;
  PolygonEdge* stopEdge;
  // Edge cycle built for `cachedFor`; valid only while the arena has not been rewound since
  // (cacheGeneration) and the polygon still has the vertices the cycle was built from.
  PolygonEdge* cachedEdges;
  const StripPolygon* cachedFor;
  uint32_t cacheGeneration;
  // Two per-frame list heads a variant keeps here; cleared at its frame reset.
  void* frameLists[2];
  CoreArena* arena;
};

// The name the type 6, 7 and 9 variants use for the same record.
using StripWorkContext = StripContext;

// On-line tolerance of the side value, and the merge distance.
inline constexpr int32_t kOnLineTolerance = 9;  // |side| <= 9 lies on the line
inline constexpr int32_t kMergeDistance = 4;    // Manhattan <= 4 merges two points

// Side value of P against the directed line from S with direction (dx, dy); positive = inside.
// Formed in 64 bits so that no coordinate pair overflows.
inline int64_t SideValue(int32_t px, int32_t py, int32_t sx, int32_t sy, int32_t dx, int32_t dy) {
  return int64_t(py - sy) * dx - int64_t(px - sx) * dy;
}
inline bool OnLine(int64_t side) { return side >= -kOnLineTolerance && side <= kOnLineTolerance; }
// Where a box lies against the line of SideValue: 1 when every point of it is inside beyond the
// on-line band, -1 when every one is outside beyond it, else 0. The side value is extreme at
// box corners.
inline int BoxSideOfLine(int16_t minX, int16_t minY, int16_t maxX, int16_t maxY, int32_t sx, int32_t sy,
                         int32_t dx, int32_t dy) {
  const int64_t least =
      int64_t((dx >= 0 ? minY : maxY) - sy) * dx - int64_t((dy >= 0 ? maxX : minX) - sx) * dy;
  if (least > kOnLineTolerance) return 1;
  const int64_t most =
      int64_t((dx >= 0 ? maxY : minY) - sy) * dx - int64_t((dy >= 0 ? minX : maxX) - sx) * dy;
  return most < -kOnLineTolerance ? -1 : 0;
}
inline int32_t Manhattan(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  int32_t dx = ax - bx, dy = ay - by;
  return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

}  // namespace nuvix
