// The entries of core type 7 as CTouchSystem reaches them. Frames carry one level byte per
// beam and the scan word of what the frame lit; the reply is the variant's next scan word.
// The stages run so far are the Track ageing, the beam status and the shadows; the Tracks are
// not collected into touch points yet.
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
  o.stages[2] = &CTouchCoreT7::ExtractShadowsEntry;
  o.points = nullptr;
  return o;
}();

}  // namespace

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
