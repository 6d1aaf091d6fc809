// The entries of core type 6 as CTouchSystem reaches them.
#include <cstddef>

#include "touchcore/shared/entry_ops.h"
#include "touchcore/t6/t6_core.h"
#include "touchcore/t6/t6_variant_ops.h"

namespace nuvix {

namespace {

using t6::Track;

// Fills one VariantOps table with plain functions that take a CoreHandle, find the CTouchCoreT6
// behind it and call its members. Feed brings a frame's input into the core and hands out the scan
// request the core holds, the stage slots run the steps from ageing Tracks to smoothing them, and
// the tail finishes the frame.
CTouchCoreT6* Core(const CoreHandle* h) { return CoreOf<CTouchCoreT6>(h); }

// The frame's scanned lines and zones come in; the request of the last frame goes back in the
// record that was current, and to the frame.
void Feed(CoreHandle* h, FeedReply* reply) {
  CTouchCoreT6* c = Core(h);
  // Without a core or a current input nothing is copied, and the reply keeps what it held.
  if (!c || !h->currentInput) return;
  const CoreInputFrame& in = *h->currentInput;
  UpdateFrameTiming(c->lastTick, c->frameInterval, in.frameValue);
  c->beamData = in.data;
  c->scannedLineBits = in.modeByte;
  for (int i = 0; i < 4; ++i) c->scannedZoneMask[i] = in.scanWords[i];
  // The spare record and the reply are each optional and receive the same request.
  if (CoreInputFrame* out = h->spareInput) {
    out->modeByte = c->scanRequestByte;
    for (int i = 0; i < 4; ++i) out->scanWords[i] = c->scanZoneMask[i];
  }
  if (reply) {
    reply->modeByte = c->scanRequestByte;
    for (int i = 0; i < 4; ++i) reply->words[i] = c->scanZoneMask[i];
  }
}

// The member is a template argument, so each stage becomes a function of its own that fits a slot
// of the table. It returns 0 whether or not a core was found.
template <void (CTouchCoreT6::*Stage)()>
uint32_t StageEntry(CoreHandle* h) {
  if (CTouchCoreT6* c = Core(h)) (c->*Stage)();
  return 0;
}

const VariantOps kOps = [] {
  VariantOps o;
  o.name = "CTouchCoreT6";
  o.create = &CTouchCoreT6::Create;
  o.configure = &CTouchCoreT6::Configure;
  o.reset = ResetEntry<CTouchCoreT6>;
  o.afterFailedConfigure = AfterFailedConfigureEntry<CTouchCoreT6>;
  o.geometry = GeometryEntry<CTouchCoreT6>;
  o.inputCapacity = InputCapacityEntry<CTouchCoreT6>;
  o.feedKind = FeedKind::ZoneMask;
  o.feed = Feed;
  o.stages[0] = StageEntry<&CTouchCoreT6::AgeTracks>;
  o.stages[1] = StageEntry<&CTouchCoreT6::UpdateBeamStatus>;
  o.stages[2] = StageEntry<&CTouchCoreT6::FindTouches>;
  o.stages[3] = StageEntry<&CTouchCoreT6::AssociateTracks>;
  o.stages[4] = StageEntry<&CTouchCoreT6::SmoothTracks>;
  o.tail = StageEntry<&CTouchCoreT6::FinishFrame>;
  o.points = PointsEntry<CTouchCoreT6, &CTouchCoreT6::collectFlags, &CTouchCoreT6::tracks,
                         OutlineTrailEntry<Track, &Track::outline>>;
  return o;
}();

}  // namespace

static_assert(offsetof(t6::Track, report) == 0, "CollectPoints walks Tracks through their report");

const VariantOps& T6VariantOps() { return kOps; }

}  // namespace nuvix
