// The entries of core type 5 as CTouchSystem reaches them.
#include "touchcore/shared/entry_ops.h"
#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/t5/t5_core.h"
#include "touchcore/t5/t5_variant_ops.h"

namespace nuvix {

namespace {

using id_ring::IdRingBase;
using t5::CTouchCoreT5;

IdRingBase* Core(const CoreHandle* h) { return CoreOf<IdRingBase>(h); }

// The working count is the payload length (two bytes a beam): the device thread sizes its
// scan-frame buffer by it.
bool Geometry(const CoreHandle* h, VariantGeometry* out) {
  const IdRingBase* c = Core(h);
  if (!c || !out) return false;
  ReportGeometryHeader(c->header, out);
  out->zoneColumns = out->zoneRows = 0;
  out->workingBeams = c->inputCapacity;
  out->totalBeams = c->beamCount;
  return true;
}

template <void (IdRingBase::*Stage)()>
uint32_t StageEntry(CoreHandle* h) {
  if (IdRingBase* c = Core(h)) (c->*Stage)();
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
  o.feed = IdRingFeed;
  o.stages[0] = StageEntry<&IdRingBase::AgeTracks>;
  o.stages[1] = StageEntry<&IdRingBase::UpdateBeamStatus>;
  o.stages[2] = StageEntry<&IdRingBase::ExtractShadows>;
  o.stages[3] = StageEntry<&IdRingBase::BuildCandidates>;
  o.tail = StageEntry<&IdRingBase::AssociateTracks>;
  o.points = IdRingPoints;
  return o;
}();

}  // namespace

const VariantOps& T5VariantOps() { return kOps; }

}  // namespace nuvix
