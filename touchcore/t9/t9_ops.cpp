// The entries of core type 9 as CTouchSystem reaches them. Frames carry one level byte per
// beam and no request; the variant runs all its stages in RunFrame. Its Tracks are collected
// by the rules of core type 7: the report each Track embeds, its trajectory as the points and
// its polygon as the trail.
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
  // A point's trail is the polygon of the Track, oldest vertex first.
  o.points = PointsEntry<CTouchCoreT9, &CTouchCoreT9::reportFlags, &CTouchCoreT9::tracks,
                         OutlineTrailEntry<t9::Track, &t9::Track::polygon>>;
  return o;
}();

}  // namespace

const VariantOps& T9VariantOps() { return kOps; }

}  // namespace nuvix
