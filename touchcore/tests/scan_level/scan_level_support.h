#pragma once
// Core types 1 and 2 on the rig: a CTouchCoreT12 on a small generated frame.
#include <cstdint>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "touchcore/t12/t12_core.h"
#include "touchcore/tests/core_rig.h"

namespace nuvix::t12test {

using namespace nuvix::t12;
using namespace nuvix::scan_level;
using coretest::BlobMap;
using coretest::Block;
using coretest::DefaultConfig;
using Rig = coretest::CoreRig<CTouchCoreT12>;

// A small four-edge frame of core type 1 from the generator.
inline sim::KspProfile SmallProfile() {
  sim::KspProfile p;
  p.coreType = 1;
  p.xNodes = 24;
  p.yNodes = 16;
  return p;
}

inline std::vector<uint8_t> SmallBlob() {
  sim::KspResult r = sim::GenerateKsp(SmallProfile());
  return r.blob;
}

}  // namespace nuvix::t12test
