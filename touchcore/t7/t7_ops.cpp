// The entries of core type 7 as CTouchSystem reaches them. Frames carry one level byte per
// beam and the scan word of what the frame lit; the reply is the variant's next scan word.
// Per frame: Track ageing, beam status, candidates (with the shadows and the matching),
// association, smoothing, then the scan-mode request; the Tracks become touch points.
#include <cstddef>

#include "touchcore/scan_frame.h"
#include "touchcore/shared/entry_ops.h"
#include "touchcore/t7/t7_core.h"
#include "touchcore/t7/t7_variant_ops.h"

namespace nuvix {

namespace {

using t7::CTouchCoreT7;

void Feed(CoreHandle* h, FeedReply* reply) {
  CTouchCoreT7* c = CoreOf<CTouchCoreT7>(h);
  if (!c || !h->currentInput) return;
  const CoreInputFrame& in = *h->currentInput;
  UpdateFrameTiming(c->lastTick, c->frameInterval, in.frameValue);
  c->levels = in.data;
  c->frameScanMode = ScanLevelOf(in.scanWords[0]);
  c->frameZones = ScanZonesOf(in.scanWords[0]);
  if (reply) reply->words[0] = c->scanMode | c->zoneRequest;
}

template <void (CTouchCoreT7::*Stage)()>
uint32_t StageEntry(CoreHandle* h) {
  if (auto* c = CoreOf<CTouchCoreT7>(h)) (c->*Stage)();
  return 0;
}

const VariantOps kOps = [] {
  VariantOps o;
  o.name = "CTouchCoreT7";
  o.create = &CTouchCoreT7::Create;
  o.configure = &CTouchCoreT7::Configure;
  o.reset = ResetEntry<CTouchCoreT7>;
  o.afterFailedConfigure = AfterFailedConfigureEntry<CTouchCoreT7>;
  o.geometry = &t7::T7Geometry;
  o.inputCapacity = InputCapacityEntry<CTouchCoreT7>;
  o.feedKind = FeedKind::ScanWord;
  o.feed = Feed;
  o.stages[0] = &CTouchCoreT7::AgeTracksEntry;
  o.stages[1] = &CTouchCoreT7::UpdateBeamStatusEntry;
  o.stages[2] = StageEntry<&CTouchCoreT7::BuildCandidates>;
  o.stages[3] = StageEntry<&CTouchCoreT7::AssociateTracks>;
  o.stages[4] = StageEntry<&CTouchCoreT7::SmoothTracks>;
  o.tail = StageEntry<&CTouchCoreT7::UpdateScanMode>;
  // Core type 7's points carry no trail.
  o.points = PointsEntry<CTouchCoreT7, &CTouchCoreT7::outputFlags, &CTouchCoreT7::tracks, nullptr>;
  return o;
}();

}  // namespace

static_assert(offsetof(t7::Track, report) == 0, "CollectPoints walks Tracks through their report");

const VariantOps& T7VariantOps() { return kOps; }

}  // namespace nuvix

namespace nuvix::t7 {

uint32_t CTouchCoreT7::AgeTracksEntry(CoreHandle* h) {
  if (auto* c = CoreOf<CTouchCoreT7>(h)) c->AgeTracks();
  return 0;
}

uint32_t CTouchCoreT7::UpdateBeamStatusEntry(CoreHandle* h) {
  if (auto* c = CoreOf<CTouchCoreT7>(h)) c->UpdateBeamStatus();
  return 0;
}

uint32_t CTouchCoreT7::ExtractShadowsEntry(CoreHandle* h) {
  if (auto* c = CoreOf<CTouchCoreT7>(h)) c->ExtractShadows();
  return 0;
}

}  // namespace nuvix::t7
