// The entries of core types 1 and 2 as CTouchSystem reaches them.
#include "touchcore/scan_frame.h"
#include "touchcore/shared/entry_ops.h"
#include "touchcore/t12/t12_core.h"
#include "touchcore/t12/t12_variant_ops.h"

namespace nuvix {

namespace {

using namespace t12;

// Adapts these core types to the table of entries the system calls. Feed has to run ahead of the
// frame step: it takes timing, beam data and the scanned level and zones from the current input,
// and FrameStep, listed as the tail, works from them. The scan word made by one frame step goes
// out in the reply to a later Feed.
CTouchCoreT12* Core(const CoreHandle* h) { return CoreOf<CTouchCoreT12>(h); }

void Feed(CoreHandle* h, FeedReply* reply) {
  CTouchCoreT12* c = Core(h);
  if (!c || !h->currentInput) return;
  const CoreInputFrame& in = *h->currentInput;
  UpdateFrameTiming(c->frameTick, c->frameInterval, in.frameValue);
  c->beamData = in.data;
  // Level and zones come from the input's own word, not from the last request, which this frame
  // may not follow yet.
  c->scannedLevel = ScanLevelOf(in.scanWords[0]);
  c->scannedZones = ScanZonesOf(in.scanWords[0]);
  if (reply) reply->words[0] = c->scanModeWord;
}

const VariantOps kOps = [] {
  VariantOps o;
  o.name = "CTouchCoreT12";
  o.create = &CTouchCoreT12::Create;
  o.configure = &CTouchCoreT12::Configure;
  o.reset = ResetEntry<CTouchCoreT12>;
  o.afterFailedConfigure = AfterFailedConfigureEntry<CTouchCoreT12>;
  o.geometry = GeometryEntry<CTouchCoreT12>;
  o.inputCapacity = InputCapacityEntry<CTouchCoreT12>;
  o.feedKind = FeedKind::ScanWord;
  o.feed = Feed;
  o.tail = &CTouchCoreT12::FrameStep;
  o.points = ScanLevelPoints<CTouchCoreT12>;
  return o;
}();

}  // namespace

static_assert(offsetof(t12::Track, report) == 0, "CollectPoints walks Tracks through their report");

const VariantOps& T12VariantOps() { return kOps; }

}  // namespace nuvix
