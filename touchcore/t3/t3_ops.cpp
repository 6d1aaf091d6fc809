// The entries of core type 3 as CTouchSystem reaches them: the family's feed and points, this
// variant's beam and shadow stages between the family's ageing and candidate stages.
#include "touchcore/shared/entry_ops.h"
#include "touchcore/shared/id_ring_core_base.h"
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
  o.feed = T5FamilyFeed;
  o.stages[0] = StageEntry<t5::T5Base, &t5::T5Base::AgeTracks>;
  o.stages[1] = StageEntry<CTouchCoreT3, &CTouchCoreT3::UpdateBeamStatus>;
  o.stages[2] = StageEntry<t5::T5Base, &t5::T5Base::ExtractShadows>;
  o.stages[3] = StageEntry<t5::T5Base, &t5::T5Base::BuildCandidates>;
  o.tail = StageEntry<t5::T5Base, &t5::T5Base::AssociateTracks>;
  o.points = T5FamilyPoints;
  return o;
}();

}  // namespace

const VariantOps& T3VariantOps() { return kOps; }

}  // namespace nuvix
