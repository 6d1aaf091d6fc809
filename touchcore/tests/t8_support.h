#pragma once
// Core type 8 on the rig: a CTouchCoreT8 on a generated blob of core type 8.
#include <cstdint>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "touchcore/t8/t8_core.h"
#include "touchcore/tests/core_rig.h"
#include "touchcore/tests/scan_level/scan_level_support.h"

namespace nuvix::t8test {

using coretest::BlobMap;
using Rig8 = coretest::CoreRig<CTouchCoreT8>;

inline sim::KspProfile Profile8(int xNodes = 24, int yNodes = 16) {
  sim::KspProfile p;
  p.coreType = 8;
  p.xNodes = uint16_t(xNodes);
  p.yNodes = uint16_t(yNodes);
  return p;
}

inline std::vector<uint8_t> Blob8(const sim::KspProfile& p = Profile8()) { return sim::GenerateKsp(p).blob; }

}  // namespace nuvix::t8test
