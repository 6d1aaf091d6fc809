#pragma once
// StripGeometry: wide arithmetic, lines, polygons, clipping, strips, the intersection of two
// polygons and the tests of boxes and points against strips.
//
// Every polygon comes from the context's (or the given) CoreArena: scratch polygons from the
// scratch region (they last until the variant rewinds it at its next frame), kept polygons from
// the low region. No call allocates anywhere else; a call that runs out of arena gives back
// every record it took and returns null. Input polygons are never changed, except by
// ClipPolygonByLineInPlace.
#include <cstdint>

#include "touchcore/geometry/strip_records.h"

namespace nuvix {

// ---------------------------------------------------------------------------------------------
// Context

// Carves a context from the kept end of the arena (a variant's Create); null when exhausted.
StripContext* CreateStripContext(CoreArena* arena);
void InitStripContext(StripContext* ctx, CoreArena* arena);
// Drops the cached edge cycle without giving its records back (they went with a rewind).
void ForgetEdgeCache(StripContext* ctx);
// The variant's frame reset of the context: per-frame list heads and edge cache cleared.
void ResetStripFrame(StripContext* ctx);

// ---------------------------------------------------------------------------------------------
// Wide arithmetic (exact to 48 bits)

void WideMul(int32_t a, int32_t b, WideValue* out);  // exact while |b| <= 0xFFFF
void WideAdd(const WideValue* a, WideValue* b);      // b = a + b
void WideDiv(WideValue* w, int32_t d, int32_t* q);   // q = w / d truncated; d != 0

// ---------------------------------------------------------------------------------------------
// Lines

// The crossing of the line through p1, p2 with the line through p3, p4 (infinite lines),
// truncated toward zero. False, `out` untouched, when they are parallel or a line is a point.
bool IntersectLines(PackedPoint* out, PackedPoint p1, PackedPoint p2, PackedPoint p3, PackedPoint p4);

// Sets the context line and its segment box, width and height.
void SetContextLine(StripContext* ctx, PackedPoint start, PackedPoint end);
// True when p lies ahead of q along the context line (ties: ahead for a positive direction).
bool AheadOnLine(const StripContext* ctx, PackedPoint p, PackedPoint q);
// The context's crossing point := the crossing of the context line with the line through
// (px, py) and q. Parallel lines: false, and the crossing point is the line start.
bool IntersectWithContextLine(int16_t px, int16_t py, PackedPoint q, StripContext* ctx);
// The spare crossing record holding the crossing of the context line with the edge from -> to
// (vertex = from). Null for an edge parallel to the line.
LineCrossing* EdgeLineCrossing(VertexNode* from, VertexNode* to, StripContext* ctx);
// How the context segment meets the line through (px, py) and q: 0 not at all, 1 at the
// segment's start, 3 at its end, 2 in between (crossing point set for 1, 2, 3).
uint8_t CrossSegmentWithLine(int16_t px, int16_t py, PackedPoint q, StripContext* ctx);

// ---------------------------------------------------------------------------------------------
// Polygons

// Scratch header with a ring of n (1..255) uninitialised nodes; ring = the first node taken,
// the nodes following it in the order taken. Box not set.
StripPolygon* NewPolygon(int n, CoreArena* arena);
// Scratch (CopyPolygon) or kept (CopyPolygonLow) copy with the same box; the copy's first
// vertex is the copy of the source's ring vertex.
StripPolygon* CopyPolygon(const StripPolygon* p, CoreArena* arena);
StripPolygon* CopyPolygonLow(const StripPolygon* p, CoreArena* arena);
// Gives a polygon's header and nodes back to the free lists of the region they lie in.
void ReleasePolygon(StripPolygon* p, CoreArena* arena);
// Appends a scratch vertex after the last one and grows the box; null (nothing changed) when
// within Manhattan 4 of the last or the first vertex, or when the arena is exhausted.
VertexNode* AppendVertex(int16_t x, int16_t y, StripPolygon* p, CoreArena* arena);
// Box from the ring; true when the ring has at least three vertices.
bool RecomputePolygonBox(StripPolygon* p);
int PolygonVertexCount(const StripPolygon* p);
// Sum over the fan from the ring vertex of |cross| / 2 per triangle, each truncated.
uint32_t PolygonArea(const StripPolygon* p);
// 1 inside, 0 outside, 2 on the boundary.
uint8_t PointInPolygon(int16_t x, int16_t y, const StripPolygon* p);
// Manhattan distance from the point to the polygon's box (0 inside).
int32_t PointBoxDistance(int16_t x, int16_t y, const StripPolygon* p);

// ---------------------------------------------------------------------------------------------
// Clipping (against the context line, or a strip's edge lines)

inline constexpr uint8_t kClassOutside = 1;
inline constexpr uint8_t kClassInside = 2;
inline constexpr uint8_t kClassCut = 3;
// 1 outside, 2 inside, 3 cut; fills the context's crossing list.
uint8_t ClassifyAgainstLine(const StripPolygon* p, StripContext* ctx);
// New scratch polygon: the part on the positive side of the context line, or null.
StripPolygon* ClipPolygonByLine(const StripPolygon* p, StripContext* ctx);
// Cuts *p itself; *p becomes null when nothing (or fewer than three vertices) is left.
// recomputeBox 1: the box is recomputed; 0: it is left as it was (it still encloses).
void ClipPolygonByLineInPlace(StripPolygon** p, int recomputeBox, StripContext* ctx);
StripPolygon* ClipPolygonToStrip(const BeamStrip* s, const StripPolygon* p, StripContext* ctx);
StripPolygon* ClipPolygonByEdgeA(const BeamStrip* s, const StripPolygon* p, StripContext* ctx);
StripPolygon* ClipPolygonByEdgeB(const BeamStrip* s, const StripPolygon* p, StripContext* ctx);

// ---------------------------------------------------------------------------------------------
// Strips

// The strip's polygon with both edges lengthened by a fifth beyond each end, or null.
StripPolygon* BuildStripPolygon(const BeamStrip* s, StripContext* ctx);
// T's lengthened polygon cut by both edges of S, or null.
StripPolygon* ClipStripByStrip(const BeamStrip* s, const BeamStrip* t, StripContext* ctx);
// The quadrilateral bounded by the four edge lines of S and T (strips of different
// directions), or null (also for parallel edges).
StripPolygon* StripCrossing(const BeamStrip* s, const BeamStrip* t, StripContext* ctx);

// ---------------------------------------------------------------------------------------------
// Intersection of two convex polygons: a scratch polygon, or null when their boxes do not
// overlap or nothing remains. The edge cycle of b is cached in the context.
StripPolygon* IntersectPolygons(const StripPolygon* a, const StripPolygon* b, StripContext* ctx);

// ---------------------------------------------------------------------------------------------
// Boxes and points against strips (x forms for x-ordered strips, y forms for y-ordered ones).
// A strip edge parallel to the axis it is evaluated along is taken at its corner.

inline constexpr uint8_t kSideInStrip = 1;
inline constexpr uint8_t kSideBeyondA = 2;
inline constexpr uint8_t kSideBeyondB = 3;

int16_t BoxStripGapX(const StripPolygon* box, const BeamStrip* s);
int16_t BoxStripGapXEdgeB(const StripPolygon* box, const BeamStrip* s);
int16_t BoxStripGapY(const StripPolygon* box, const BeamStrip* s);
int16_t BoxStripGapYEdgeB(const StripPolygon* box, const BeamStrip* s);
int16_t PointStripDistanceX(int16_t x, int16_t y, const BeamStrip* s);
int16_t PointStripDistanceY(int16_t x, int16_t y, const BeamStrip* s);
uint8_t BoxSideXEdgeA(const StripPolygon* box, const BeamStrip* s);
uint8_t BoxSideXEdgeB(const StripPolygon* box, const BeamStrip* s);
uint8_t BoxSideX(const StripPolygon* box, const BeamStrip* s);
uint8_t BoxSideYEdgeA(const StripPolygon* box, const BeamStrip* s);
uint8_t BoxSideYEdgeB(const StripPolygon* box, const BeamStrip* s);
uint8_t BoxSideY(const StripPolygon* box, const BeamStrip* s);
// Result and, through depth, the signed depth by which the box crosses the strip's edges
// (both 0 when it lies within). Callers clip only when the result is 0 or less.
int16_t BoxStripOverlapX(const StripPolygon* box, const BeamStrip* s, int16_t* depth);
int16_t BoxStripOverlapXEdgeA(const StripPolygon* box, const BeamStrip* s, int16_t* depth);
int16_t BoxStripOverlapXEdgeB(const StripPolygon* box, const BeamStrip* s, int16_t* depth);
int16_t BoxStripOverlapY(const StripPolygon* box, const BeamStrip* s, int16_t* depth);
int16_t BoxStripOverlapYEdgeA(const StripPolygon* box, const BeamStrip* s, int16_t* depth);
int16_t BoxStripOverlapYEdgeB(const StripPolygon* box, const BeamStrip* s, int16_t* depth);

}  // namespace nuvix
