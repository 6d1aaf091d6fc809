// The entries of core type 3 as CTouchSystem reaches them: the family's feed, points and stages
// but for this variant's beam stage (its line walk is a hook of the family's shadow driver).
#include "touchcore/shared/entry_ops.h"
#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/t3/t3_core.h"
#include "touchcore/t3/t3_variant_ops.h"

namespace nuvix {

namespace {

using t3::CTouchCoreT3;

template <class Core, void (Core::*Stage)()>
uint32_t StageEntry(CoreHandle* h) {
  if (Core* c = CoreOf<Core>(h)) (c->*Stage)();
  return 0;
}

const VariantOps kOps = [] {
  VariantOps o;
  o.name = "CTouchCoreT3";
  o.create = &CTouchCoreT3::Create;
  o.configure = &CTouchCoreT3::Configure;
  o.reset = ResetEntry<CTouchCoreT3>;
  o.geometry = GeometryEntry<CTouchCoreT3>;
  o.inputCapacity = InputCapacityEntry<CTouchCoreT3>;
  o.feedKind = FeedKind::LengthOnly;
  // A short frame's missing levels read 0, which this core takes as beams not read.
  o.wholePayload = false;
  o.feed = IdRingFeed;
  o.stages[0] = StageEntry<id_ring::IdRingBase, &id_ring::IdRingBase::AgeTracks>;
  o.stages[1] = StageEntry<CTouchCoreT3, &CTouchCoreT3::UpdateBeamStatus>;
  o.stages[2] = StageEntry<id_ring::IdRingBase, &id_ring::IdRingBase::ExtractShadows>;
  o.stages[3] = StageEntry<id_ring::IdRingBase, &id_ring::IdRingBase::BuildCandidates>;
  o.tail = StageEntry<id_ring::IdRingBase, &id_ring::IdRingBase::AssociateTracks>;
  o.points = IdRingPoints;
  return o;
}();

}  // namespace

const VariantOps& T3VariantOps() { return kOps; }

}  // namespace nuvix
