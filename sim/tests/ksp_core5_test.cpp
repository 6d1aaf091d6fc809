// KSP files of core type 5: section 2 holds exactly one u16 entry per beam between its two
// leading bytes and the end mark, the touch core's loader resolves every entry, and the beam
// model read back places every beam where the generator put it.
#include <gtest/gtest.h>

#include <cmath>

#include "common/le_bytes.h"
#include "sim/ksp/beam_model.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_families.h"
#include "touchcore/hardware_loader.h"
#include "touchcore/touch_pool.h"

namespace nuvix::sim {
namespace {

TEST(KspCore5, BeamTableReadsBackAndLoads) {
  for (const KspProfile& p : {FamilyProfile({"type5_4edge", 5, 4, 0}), LargeFrameProfile(5)}) {
    const KspResult k = GenerateKsp(p);
    ASSERT_TRUE(k.ok) << k.error;
    const size_t s2 = LoadU32(&k.blob[14]), s2len = LoadU32(&k.blob[18]);
    EXPECT_EQ(s2len, 2 * k.model.beams.size() + 4);
    EXPECT_EQ(LoadU16(&k.blob[s2 + s2len - 2]), 0xFFFF);
    std::string err;
    auto read = ReadBeamModel(k.blob, &err);
    ASSERT_TRUE(read) << err;
    ASSERT_EQ(read->beams.size(), k.model.beams.size());
    for (size_t i = 0; i < read->beams.size(); ++i) {
      const ModelBeam &a = read->beams[i], &b = k.model.beams[i];
      EXPECT_EQ(a.line, b.line) << i;
      EXPECT_NEAR(a.emitter.x, b.emitter.x, 1.0) << i;
      EXPECT_NEAR(a.emitter.y, b.emitter.y, 1.0) << i;
      EXPECT_NEAR(a.receiver.x, b.receiver.x, 1.0) << i;
      EXPECT_NEAR(a.receiver.y, b.receiver.y, 1.0) << i;
    }
    for (const ModelLine& l : read->lines) EXPECT_TRUE(l.angleClass <= 6) << int(l.angleClass);
    TouchPool pool;
    FrameModel m;
    EXPECT_TRUE(BuildFrameModel(k.blob, pool, &m));
  }
  EXPECT_GT(GenerateKsp(LargeFrameProfile(5)).model.beams.size(), 2300u);
}

TEST(KspCore5, FramesWithoutBothAxisGroupsAreRefused) {
  for (uint8_t edges : {uint8_t(2), uint8_t(3)}) {
    KspProfile p;
    p.coreType = 5;
    p.edges = edges;
    const KspResult k = GenerateKsp(p);
    EXPECT_FALSE(k.ok);
    EXPECT_NE(k.error.find("four edges"), std::string::npos) << k.error;
  }
}

}  // namespace
}  // namespace nuvix::sim
