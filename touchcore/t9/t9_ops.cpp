// The entries of core type 9 as CTouchSystem reaches them. Frames carry one level byte per
// beam and no request; the variant runs all its stages in RunFrame. Its Tracks are collected
// by the rules of core type 7: the report each Track embeds, its trajectory as the points and
// its polygon as the trail.
#include <cstddef>

#include "touchcore/shared/entry_ops.h"
#include "touchcore/t9/t9_core.h"
#include "touchcore/t9/t9_variant_ops.h"

namespace nuvix {

namespace {

using t9::CTouchCoreT9;

void Feed(CoreHandle* h, FeedReply*) {
  CTouchCoreT9* c = CoreOf<CTouchCoreT9>(h);
  if (!c || !h->currentInput) return;
  UpdateFrameTiming(c->lastTick, c->frameInterval, h->currentInput->frameValue);
  c->levels = h->currentInput->data;
}

t9::Track* TrackOf(TrackReport* r) {
  return reinterpret_cast<t9::Track*>(reinterpret_cast<unsigned char*>(r) - offsetof(t9::Track, report));
}

TrackReport* NextTrack(void*, TrackReport* r) {
  t9::Track* t = TrackOf(r)->next;
  return t ? &t->report : nullptr;
}

// A point's trail is the polygon of the Track, oldest vertex first.
void ForEachPolygonVertex(void*, const TrackReport* r, void* context, TrailVisit visit) {
  const t9::Track* t = TrackOf(const_cast<TrackReport*>(r));
  if (!t->polygon || !t->polygon->ring) return;
  const VertexNode* newest = t->polygon->ring;
  for (const VertexNode* v = newest->next;; v = v->next)
    if (!visit(context, v->x, v->y) || v == newest) return;
}

bool Points(CoreHandle* h, PointView* view) {
  CTouchCoreT9* c = CoreOf<CTouchCoreT9>(h);
  if (!c || !view) return false;
  view->reportFlags = &c->reportFlags;
  view->originX = c->originX;
  view->originY = c->originY;
  view->first = c->tracks ? &c->tracks->report : nullptr;
  view->next = NextTrack;
  view->forEachTrailNode = ForEachPolygonVertex;
  return true;
}

const VariantOps kOps = [] {
  VariantOps o;
  o.name = "CTouchCoreT9";
  o.create = &CTouchCoreT9::Create;
  o.configure = &CTouchCoreT9::Configure;
  o.reset = ResetEntry<CTouchCoreT9>;
  o.afterFailedConfigure = AfterFailedConfigureEntry<CTouchCoreT9>;
  o.geometry = &t9::T9Geometry;
  o.inputCapacity = InputCapacityEntry<CTouchCoreT9>;
  o.feedKind = FeedKind::LengthOnly;
  o.feed = Feed;
  o.tail = &CTouchCoreT9::RunFrame;
  o.points = Points;
  return o;
}();

}  // namespace

const VariantOps& T9VariantOps() { return kOps; }

}  // namespace nuvix
