#pragma once
// Entries that variants share as CTouchSystem reaches them through a CoreHandle; each takes
// the variant's own class, so its Reset and fields are the ones used.
#include <cstddef>
#include <type_traits>

#include "touchcore/geometry/strip_records.h"
#include "touchcore/hardware_data.h"
#include "touchcore/variant_table.h"

namespace nuvix {

template <class Core>
Core* CoreOf(const CoreHandle* h) {
  return h ? static_cast<Core*>(h->variant) : nullptr;
}

template <class Core>
uint32_t ResetEntry(CoreHandle* h) {
  Core* c = CoreOf<Core>(h);
  return c ? c->Reset() : 0;
}

template <class Core>
void AfterFailedConfigureEntry(CoreHandle* h) {
  if (Core* c = CoreOf<Core>(h)) c->maxTouches = h->maxTouches;
}

// The geometry header as the geometry record reports it: the pitches, the twelve extents in
// the record's order and the zone grid size. The beam counts are the variant's own.
inline void ReportGeometryHeader(const GeometryHeader& g, VariantGeometry* out) {
  out->pitchTenthsMm = g.pitchTenthsMm;
  out->beamPitch = g.beamPitch;
  out->beamWidth = g.beamWidth;
  const int16_t e[12] = {g.outerYMin, g.outerYMax, g.outerXMin, g.outerXMax, g.rowYMin, g.rowYMax,
                         g.rowXMin,   g.rowXMax,   g.originX,   g.originY,   g.width,   g.height};
  for (int i = 0; i < 12; ++i) out->extents[i] = e[i];
  out->zoneColumns = g.zoneColumns;
  out->zoneRows = g.zoneRows;
}

// For a variant that keeps the geometry header (its `header`) with its zone grid, and one
// beam count.
template <class Core>
bool GeometryEntry(const CoreHandle* h, VariantGeometry* out) {
  const Core* c = CoreOf<Core>(h);
  if (!c || !out) return false;
  ReportGeometryHeader(c->header, out);
  out->workingBeams = out->totalBeams = c->beamCount;
  return true;
}

template <class Core>
uint16_t InputCapacityEntry(const CoreHandle* h) {
  const Core* c = CoreOf<Core>(h);
  return c ? c->inputCapacity : 0;
}

// The Track record around the report it embeds.
template <class Track>
Track* TrackOfReport(TrackReport* r) {
  return reinterpret_cast<Track*>(reinterpret_cast<unsigned char*>(r) - offsetof(Track, report));
}
template <class Track>
const Track* TrackOfReport(const TrackReport* r) {
  return TrackOfReport<Track>(const_cast<TrackReport*>(r));
}

// PointView::next over Tracks chained through `next`.
template <class Track>
TrackReport* NextTrackEntry(void*, TrackReport* r) {
  Track* t = TrackOfReport<Track>(r)->next;
  return t ? &t->report : nullptr;
}

// A trail of the report's trajectory ring, oldest node first.
inline void TrajectoryTrailEntry(void*, const TrackReport* r, void* context, TrailVisit visit) {
  const TrailNode* newest = r->newest;
  if (!newest) return;
  for (const TrailNode* n = newest->next;; n = n->next)
    if (!visit(context, n->x, n->y) || n == newest) return;
}

// A trail of the vertex ring of a polygon the Track keeps (its outline), oldest vertex first.
template <class Track, StripPolygon* Track::*Outline>
void OutlineTrailEntry(void*, const TrackReport* r, void* context, TrailVisit visit) {
  const StripPolygon* outline = TrackOfReport<Track>(r)->*Outline;
  if (!outline || !outline->ring) return;
  const VertexNode* newest = outline->ring;
  for (const VertexNode* v = newest->next;; v = v->next)
    if (!visit(context, v->x, v->y) || v == newest) return;
}

// The variant's points entry: its report-flags word, touch-area origin, first Track (a list
// chained through `next`) and trail walk (null: no trails).
template <class Core, auto Flags, auto Tracks, void (*Trail)(void*, const TrackReport*, void*, TrailVisit)>
bool PointsEntry(CoreHandle* h, PointView* view) {
  Core* c = CoreOf<Core>(h);
  if (!c || !view) return false;
  auto* first = c->*Tracks;
  using Track = std::remove_pointer_t<decltype(first)>;
  view->reportFlags = &(c->*Flags);
  view->originX = c->header.originX;
  view->originY = c->header.originY;
  view->first = first ? &first->report : nullptr;
  view->next = NextTrackEntry<Track>;
  view->forEachTrailNode = Trail;
  return true;
}

}  // namespace nuvix
