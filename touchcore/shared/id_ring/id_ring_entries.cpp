// The feed and points entries of the variants on the identifier-ring base (core types 5 and 3).
#include <cstddef>

#include "touchcore/shared/entry_ops.h"
#include "touchcore/shared/id_ring/id_ring_base.h"

namespace nuvix {

// Every variant of the family stands on IdRingBase: the feed and the points read only its fields.
using id_ring::IdRingBase;

static_assert(offsetof(id_ring::Track, report) == 0, "CollectPoints walks Tracks through their report");

// The frame's levels stay in the input record; only the timing and the pointer change.
void IdRingFeed(CoreHandle* h, FeedReply*) {
  IdRingBase* c = CoreOf<IdRingBase>(h);
  if (!c || !h->currentInput) return;
  UpdateFrameTiming(c->frameTick, c->frameInterval, h->currentInput->frameValue);
  c->beamLevels = h->currentInput->data;
}

bool IdRingPoints(CoreHandle* h, PointView* view) {
  return PointsEntry<IdRingBase, &IdRingBase::reportFlags, &IdRingBase::tracks, TrajectoryTrailEntry>(h,
                                                                                                      view);
}

}  // namespace nuvix
