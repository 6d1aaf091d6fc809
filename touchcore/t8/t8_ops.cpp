// The entries of core type 8 as CTouchSystem reaches them. Its Tracks have the layout of core
// types 1 and 2 and are collected as theirs.
#include "touchcore/shared/entry_ops.h"
#include "touchcore/t8/t8_core.h"
#include "touchcore/t8/t8_variant_ops.h"

namespace nuvix {

namespace {

using t8::CTouchCoreT8;

CTouchCoreT8* Core(const CoreHandle* h) { return CoreOf<CTouchCoreT8>(h); }

void Feed(CoreHandle* h, FeedReply* reply) {
  CTouchCoreT8* c = Core(h);
  if (!c || !h->currentInput) return;
  const CoreInputFrame& in = *h->currentInput;
  UpdateFrameTiming(c->frameTick, c->frameInterval, in.frameValue);
  c->beamData = in.data;
  c->scannedByte = in.modeByte;
  for (int i = 0; i < 4; ++i) c->scannedWords[i] = in.scanWords[i];
  if (reply) {
    reply->modeByte = c->outgoingMode;
    for (int i = 0; i < 4; ++i) reply->words[i] = c->requestWords[i];
  }
}

const VariantOps kOps = [] {
  VariantOps o;
  o.name = "CTouchCoreT8";
  o.create = &CTouchCoreT8::Create;
  o.configure = &CTouchCoreT8::Configure;
  o.reset = ResetEntry<CTouchCoreT8>;
  o.afterFailedConfigure = AfterFailedConfigureEntry<CTouchCoreT8>;
  o.geometry = GeometryEntry<CTouchCoreT8>;
  o.inputCapacity = InputCapacityEntry<CTouchCoreT8>;
  o.feedKind = FeedKind::ZoneMask;
  o.feed = Feed;
  o.tail = &CTouchCoreT8::FrameStep;
  o.points = ScanLevelPoints<CTouchCoreT8>;
  return o;
}();

}  // namespace

const VariantOps& T8VariantOps() { return kOps; }

}  // namespace nuvix
