// The entries of core types 1 and 2 as CTouchSystem reaches them.
#include "touchcore/t12/t12_core.h"
#include "touchcore/t12/t12_variant_ops.h"

namespace nuvix {

namespace {

using namespace t12;

CTouchCoreT12* Core(const CoreHandle* h) { return h ? static_cast<CTouchCoreT12*>(h->variant) : nullptr; }

uint32_t ResetEntry(CoreHandle* h) {
  CTouchCoreT12* c = Core(h);
  return c ? c->Reset() : 0;
}

void AfterFailedConfigure(CoreHandle* h) {
  if (CTouchCoreT12* c = Core(h)) c->maxTouches = h->maxTouches;
}

bool Geometry(const CoreHandle* h, VariantGeometry* out) {
  const CTouchCoreT12* c = Core(h);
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
  const CTouchCoreT12* c = Core(h);
  return c ? c->inputCapacity : 0;
}

void Feed(CoreHandle* h, FeedReply* reply) {
  CTouchCoreT12* c = Core(h);
  if (!c || !h->currentInput) return;
  const CoreInputFrame& in = *h->currentInput;
  UpdateFrameTiming(c->frameTick, c->frameInterval, in.frameValue);
  c->beamData = in.data;
  c->scannedLevel = in.scanWords[0] & 0xE0000000u;
  c->scannedZones = in.scanWords[0] & 0x1FFFFFFEu;
  if (reply) reply->words[0] = c->scanModeWord;
}

TrackReport* NextTrack(void*, TrackReport* r) {
  Track* t = reinterpret_cast<Track*>(r)->next;
  return t ? &t->report : nullptr;
}

// A Track's points carry the outline's vertex ring as their trail, oldest vertex first.
void ForEachOutlineNode(void*, const TrackReport* r, void* context, TrailVisit visit) {
  const Track* t = reinterpret_cast<const Track*>(r);
  if (!t->outline || !t->outline->ring) return;
  const VertexNode* newest = t->outline->ring;
  const VertexNode* v = newest->next;
  for (;;) {
    if (!visit(context, v->x, v->y)) return;
    if (v == newest) return;
    v = v->next;
  }
}

bool Points(CoreHandle* h, PointView* view) {
  CTouchCoreT12* c = Core(h);
  if (!c || !view) return false;
  view->reportFlags = &c->reportFlags;
  view->originX = c->originX;
  view->originY = c->originY;
  view->first = c->tracks ? &c->tracks->report : nullptr;
  view->next = NextTrack;
  view->forEachTrailNode = ForEachOutlineNode;
  return true;
}

const VariantOps kOps = [] {
  VariantOps o;
  o.name = "CTouchCoreT12";
  o.create = &CTouchCoreT12::Create;
  o.configure = &CTouchCoreT12::Configure;
  o.reset = ResetEntry;
  o.afterFailedConfigure = AfterFailedConfigure;
  o.geometry = Geometry;
  o.inputCapacity = InputCapacity;
  o.feedKind = FeedKind::ScanWord;
  o.feed = Feed;
  o.tail = &CTouchCoreT12::FrameStep;
  o.points = Points;
  return o;
}();

}  // namespace

static_assert(offsetof(t12::Track, report) == 0, "CollectPoints walks Tracks through their report");

const VariantOps& T12VariantOps() { return kOps; }

}  // namespace nuvix
