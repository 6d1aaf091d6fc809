#pragma once
// Polygons held in place, in a fixed array, for the clips a caller only needs to look at: the
// same integer steps as the arena polygons of StripGeometry (crossings, merged points, vertex
// order, boxes and areas come out identical), without taking or giving back any record.
//
// A FlatPolygon lists its ring from the first vertex to the last; the last is the vertex an
// arena polygon's ring names. Its box holds every vertex (the clips read it as a bound).
#include <cstdint>

#include "touchcore/geometry/strip_records.h"

namespace nuvix {

inline constexpr int kFlatVertices = 24;

struct FlatPolygon {
  int16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  int n = 0;
  int16_t x[kFlatVertices];
  int16_t y[kFlatVertices];
};

// The flat form of an arena polygon; false when it has more vertices than the array holds.
bool FlatFrom(const StripPolygon* p, FlatPolygon* out);
// A polygon header with the flat polygon's box (no ring), for the box tests.
StripPolygon FlatBox(const FlatPolygon& p);

// What a flat routine gives: no polygon (where the arena routine returns null), a polygon in
// *out, or too many vertices for the array (nothing can be said).
enum class FlatResult : uint8_t { kNone, kPolygon, kTooMany };

// Each mirrors the arena routine of the same name.
FlatResult FlatClipPolygonToStrip(const BeamStrip* s, const FlatPolygon& p, FlatPolygon* out);
FlatResult FlatClipPolygonByEdgeA(const BeamStrip* s, const FlatPolygon& p, FlatPolygon* out);
FlatResult FlatClipPolygonByEdgeB(const BeamStrip* s, const FlatPolygon& p, FlatPolygon* out);
FlatResult FlatClipStripByStrip(const BeamStrip* s, const BeamStrip* t, FlatPolygon* out);
// Its two steps, for a strip clipped by several others: the polygon of strip t, and that
// polygon clipped by strip s.
FlatResult FlatStripPolygon(const BeamStrip* t, FlatPolygon* out);
FlatResult FlatClipStripPolygon(const BeamStrip* s, const FlatPolygon& strip, FlatPolygon* out);
// The arena polygon of a flat one (scratch records, the same ring and box); null without room.
StripPolygon* PolygonFromFlat(const FlatPolygon& p, CoreArena* arena);
FlatResult FlatStripCrossing(const BeamStrip* s, const BeamStrip* t, FlatPolygon* out);
uint32_t FlatPolygonArea(const FlatPolygon& p);

}  // namespace nuvix
