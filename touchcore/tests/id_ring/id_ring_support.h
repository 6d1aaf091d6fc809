#pragma once
// Core type 5 on the rig: a CTouchCoreT5 on a generated blob of core type 5, and its table
// installed for touch-system runs (the built-in one, named for the test's life).
#include <cstdint>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "touchcore/t5/t5_core.h"
#include "touchcore/t5/t5_variant_ops.h"
#include "touchcore/tests/core_rig.h"
#include "touchcore/variant_table.h"

namespace nuvix::t5test {

using coretest::BlobMap;
using coretest::DefaultConfig;
using Rig5 = coretest::CoreRig<CTouchCoreT5>;

inline sim::KspProfile Profile5(int xNodes = 24, int yNodes = 16) {
  sim::KspProfile p;
  p.coreType = 5;
  p.xNodes = uint16_t(xNodes);
  p.yNodes = uint16_t(yNodes);
  return p;
}

inline std::vector<uint8_t> Blob5(const sim::KspProfile& p = Profile5()) { return sim::GenerateKsp(p).blob; }

// Appends bytes to section 3 (the last section), growing its length and the total size.
inline void AppendToGeometry(std::vector<uint8_t>& b, const std::vector<uint8_t>& tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  StoreI32(&b[2], LoadI32(&b[2]) + int32_t(tail.size()));
  StoreI32(&b[26], LoadI32(&b[26]) + int32_t(tail.size()));
}

// Installs core type 5's table for the test's life.
struct InstallT5 {
  InstallT5() { RegisterVariant(5, &T5VariantOps()); }
  ~InstallT5() { ResetRegisteredVariants(); }
};

}  // namespace nuvix::t5test
