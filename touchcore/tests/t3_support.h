#pragma once
// Core type 3 on the rig: a CTouchCoreT3 on a generated blob of core type 3 (beams spaced
// BeamPitch + BeamWidth, the beam-group trailer), and the variant installed for touch-system
// runs (it is not built in yet).
#include <cstdint>
#include <memory>
#include <vector>

#include "common/hardware_dev_config.h"
#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "touchcore/core_types.h"
#include "touchcore/t3/t3_core.h"
#include "touchcore/t3/t3_variant_ops.h"
#include "touchcore/tests/core_rig.h"
#include "touchcore/variant_table.h"

namespace nuvix::t3test {

using coretest::BlobMap;
using Rig3 = coretest::CoreRig<CTouchCoreT3>;

inline sim::KspProfile Profile3(int xNodes = 24, int yNodes = 16, uint8_t beamWidth = 4) {
  sim::KspProfile p;
  p.coreType = 3;
  p.xNodes = uint16_t(xNodes);
  p.yNodes = uint16_t(yNodes);
  p.beamWidth = beamWidth;
  return p;
}

inline std::vector<uint8_t> Blob3(const sim::KspProfile& p = Profile3()) { return sim::GenerateKsp(p).blob; }

// The default configuration of a core type 3 frame (FunSettings 0x305F05).
inline std::unique_ptr<HardwareDevConfig> Config3() {
  return std::make_unique<HardwareDevConfig>(DefaultConfigOfCoreType(3));
}

// A rig whose Create runs on the core type 3 configuration.
inline Rig3 MakeRig3(std::vector<uint8_t> blob = Blob3(), size_t arenaBytes = 1 << 20,
                     uint8_t maxTouches = 10) {
  Rig3 rig(std::move(blob), arenaBytes, maxTouches);
  rig.block = coretest::Block(*Config3());
  return rig;
}

struct InstallT3 {
  InstallT3() {
    if (!FindVariant(3)) RegisterVariant(3, &T3VariantOps());
  }
  ~InstallT3() { ResetRegisteredVariants(); }
};

}  // namespace nuvix::t3test
