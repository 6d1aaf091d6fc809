// The entries of core type 5 as CTouchSystem reaches them.
#include <cstddef>

#include "touchcore/shared/entry_ops.h"
#include "touchcore/t5/t5_core.h"
#include "touchcore/t5/t5_variant_ops.h"

namespace nuvix {

namespace {

using t5::CTouchCoreT5;

// Every variant of the family stands on T5Base: the feed and the points read only its fields.
t5::T5Base* Core(const CoreHandle* h) { return CoreOf<t5::T5Base>(h); }

// The frame's levels stay in the input record; only the timing and the pointer change.
void Feed(CoreHandle* h, FeedReply*) {
  t5::T5Base* c = Core(h);
  if (!c || !h->currentInput) return;
  UpdateFrameTiming(c->frameTick, c->frameInterval, h->currentInput->frameValue);
  c->beamLevels = h->currentInput->data;
}

// The working count is the payload length (two bytes a beam): the device thread sizes its
// scan-frame buffer by it.
bool Geometry(const CoreHandle* h, VariantGeometry* out) {
  const t5::T5Base* c = Core(h);
  if (!c || !out) return false;
  out->pitchTenthsMm = c->pitchTenthsMm;
  out->beamPitch = c->beamPitch;
  out->beamWidth = c->beamWidth;
  for (int i = 0; i < 8; ++i) out->extents[i] = c->geo[i];
  out->extents[8] = c->originX;
  out->extents[9] = c->originY;
  out->extents[10] = c->width;
  out->extents[11] = c->height;
  out->zoneColumns = out->zoneRows = 0;
  out->workingBeams = c->inputCapacity;
  out->totalBeams = c->beamCount;
  return true;
}

template <void (t5::T5Base::*Stage)()>
uint32_t StageEntry(CoreHandle* h) {
  if (t5::T5Base* c = Core(h)) (c->*Stage)();
  return 0;
}

const VariantOps kOps = [] {
  VariantOps o;
  o.name = "CTouchCoreT5";
  o.create = &CTouchCoreT5::Create;
  o.configure = &CTouchCoreT5::Configure;
  o.reset = ResetEntry<CTouchCoreT5>;
  o.geometry = Geometry;
  o.inputCapacity = InputCapacityEntry<CTouchCoreT5>;
  o.feedKind = FeedKind::LengthOnly;
  o.wholePayload = true;
  o.feed = Feed;
  o.stages[0] = StageEntry<&t5::T5Base::AgeTracks>;
  o.stages[1] = StageEntry<&t5::T5Base::UpdateBeamStatus>;
  o.stages[2] = StageEntry<&t5::T5Base::ExtractShadows>;
  o.stages[3] = StageEntry<&t5::T5Base::BuildCandidates>;
  o.tail = StageEntry<&t5::T5Base::AssociateTracks>;
  o.points = T5FamilyPoints;
  return o;
}();

}  // namespace

static_assert(offsetof(t5::Track, report) == 0, "CollectPoints walks Tracks through their report");

const VariantOps& T5VariantOps() { return kOps; }

void T5FamilyFeed(CoreHandle* h, FeedReply* reply) { Feed(h, reply); }
bool T5FamilyPoints(CoreHandle* h, PointView* view) {
  return PointsEntry<t5::T5Base, &t5::T5Base::reportFlags, &t5::T5Base::tracks, TrajectoryTrailEntry>(h,
                                                                                                      view);
}

}  // namespace nuvix
