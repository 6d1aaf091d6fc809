// The entries of core type 8 as CTouchSystem reaches them. Its Tracks are not collected.
#include "touchcore/t8/t8_core.h"
#include "touchcore/t8/t8_variant_ops.h"

namespace nuvix {

namespace {

using t8::CTouchCoreT8;

CTouchCoreT8* Core(const CoreHandle* h) { return h ? static_cast<CTouchCoreT8*>(h->variant) : nullptr; }

uint32_t ResetEntry(CoreHandle* h) {
  CTouchCoreT8* c = Core(h);
  return c ? c->Reset() : 0;
}

void AfterFailedConfigure(CoreHandle* h) {
  if (CTouchCoreT8* c = Core(h)) c->maxTouches = h->maxTouches;
}

bool Geometry(const CoreHandle* h, VariantGeometry* out) {
  const CTouchCoreT8* c = Core(h);
  if (!c || !out) return false;
  out->pitchTenthsMm = c->pitchTenthsMm;
  out->beamPitch = c->beamPitch;
  out->beamWidth = c->beamWidth;
  for (int i = 0; i < 8; ++i) out->extents[i] = c->geo[i];
  out->extents[8] = c->originX;
  out->extents[9] = c->originY;
  out->extents[10] = c->width;
  out->extents[11] = c->height;
  out->zoneColumns = c->zoneColumns;
  out->zoneRows = c->zoneRows;
  out->workingBeams = out->totalBeams = c->beamCount;
  return true;
}

uint16_t InputCapacity(const CoreHandle* h) {
  const CTouchCoreT8* c = Core(h);
  return c ? c->inputCapacity : 0;
}

void Feed(CoreHandle* h, FeedReply* reply) {
  CTouchCoreT8* c = Core(h);
  if (!c || !h->currentInput) return;
  const CoreInputFrame& in = *h->currentInput;
  UpdateFrameTiming(c->frameTick, c->frameInterval, in.frameValue);
  c->beamData = in.data;
  c->scannedByte = in.modeByte;
  for (int i = 0; i < 4; ++i) c->scannedWords[i] = in.scanWords[i];
  if (reply) {
    reply->modeByte = c->requestByte;
    for (int i = 0; i < 4; ++i) reply->words[i] = c->requestWords[i];
  }
}

const VariantOps kOps = [] {
  VariantOps o;
  o.name = "CTouchCoreT8";
  o.create = &CTouchCoreT8::Create;
  o.configure = &CTouchCoreT8::Configure;
  o.reset = ResetEntry;
  o.afterFailedConfigure = AfterFailedConfigure;
  o.geometry = Geometry;
  o.inputCapacity = InputCapacity;
  o.feedKind = FeedKind::ZoneMask;
  o.feed = Feed;
  o.tail = &CTouchCoreT8::FrameStep;
  o.points = nullptr;  // frames of core type 8 yield no touch points
  return o;
}();

}  // namespace

const VariantOps& T8VariantOps() { return kOps; }

}  // namespace nuvix
