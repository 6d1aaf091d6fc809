// The entries of core types 1 and 2 as CTouchSystem reaches them.
#include "touchcore/scan_frame.h"
#include "touchcore/shared/entry_ops.h"
#include "touchcore/t12/t12_core.h"
#include "touchcore/t12/t12_variant_ops.h"

namespace nuvix {

namespace {

using namespace t12;

CTouchCoreT12* Core(const CoreHandle* h) { return CoreOf<CTouchCoreT12>(h); }

void Feed(CoreHandle* h, FeedReply* reply) {
  CTouchCoreT12* c = Core(h);
  if (!c || !h->currentInput) return;
  const CoreInputFrame& in = *h->currentInput;
  UpdateFrameTiming(c->frameTick, c->frameInterval, in.frameValue);
  c->beamData = in.data;
  c->scannedLevel = ScanLevelOf(in.scanWords[0]);
  c->scannedZones = ScanZonesOf(in.scanWords[0]);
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

bool Points(CoreHandle* h, PointView* view) { return T12PointView(Core(h), view); }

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
  o.points = Points;
  return o;
}();

}  // namespace

bool T12PointView(t12::T12Base* c, PointView* view) {
  if (!c || !view) return false;
  view->reportFlags = &c->reportFlags;
  view->originX = c->originX;
  view->originY = c->originY;
  view->first = c->tracks ? &c->tracks->report : nullptr;
  view->next = NextTrack;
  view->forEachTrailNode = ForEachOutlineNode;
  return true;
}

static_assert(offsetof(t12::Track, report) == 0, "CollectPoints walks Tracks through their report");

const VariantOps& T12VariantOps() { return kOps; }

}  // namespace nuvix
