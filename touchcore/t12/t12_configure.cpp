// Configuration of core types 1 and 2: Reset and the DeviceConfigBlock read with the
// ButtonRect pages.
#include "touchcore/shared/configure_opening.h"
#include "touchcore/shared/scan_level/config.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

using scan_level::BuildButtonZone;

uint32_t CTouchCoreT12::Reset() {
  ResetThresholds(*this);
  return 0xFFFF;
}

uint32_t CTouchCoreT12::Configure(CoreHandle* h) {
  const auto open = BeginConfigure<CTouchCoreT12>(h);
  if (open.Failed()) return ResultWord(open.result);
  CTouchCoreT12* c = open.core;
  return ResultWord(
      ConfigureFromBlock(*c, open.view, open.units, c->profile->readButtonPages ? BuildButtonZone : nullptr));
}

}  // namespace nuvix::t12
