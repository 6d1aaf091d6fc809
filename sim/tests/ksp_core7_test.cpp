// KSP files of core type 7: the built-in frames read back to the same beams and lines (extra
// beams at their position's slot, between the same elements), carry a zone descriptor per
// cell, and the touch core's loader resolves every beam.
#include <gtest/gtest.h>

#include "common/le_bytes.h"
#include "sim/ksp/beam_model.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "touchcore/hardware_loader.h"
#include "touchcore/touch_pool.h"

namespace nuvix::sim {
namespace {

TEST(KspCore7, BuiltInsReadBackAndLoad) {
  for (const char* name : {"t7-2edge", "t7-3edge", "t7-4edge", "t7-large"}) {
    SCOPED_TRACE(name);
    KspProfile p;
    std::string err;
    ASSERT_TRUE(LoadKspProfile(name, &p, &err)) << err;
    const KspResult k = GenerateKsp(p);
    ASSERT_TRUE(k.ok) << k.error;
    auto read = ReadBeamModel(k.blob, &err);
    ASSERT_TRUE(read) << err;
    EXPECT_EQ(read->coreType, 7);
    ASSERT_EQ(read->beams.size(), k.model.beams.size());
    for (size_t i = 0; i < read->beams.size(); ++i) {
      EXPECT_EQ(read->beams[i].emitterNode, k.model.beams[i].emitterNode) << i;
      EXPECT_EQ(read->beams[i].receiverNode, k.model.beams[i].receiverNode) << i;
      EXPECT_EQ(read->beams[i].slot, k.model.beams[i].slot) << i;
    }
    // One line with one and one with two extra beams per position.
    int flagged[2] = {0, 0};
    for (const ModelLine& l : read->lines) {
      if (l.flags == 0x02) ++flagged[0];
      if (l.flags == 0x04) ++flagged[1];
      EXPECT_LE(l.level, 2);
    }
    EXPECT_GE(flagged[0], 1);
    EXPECT_GE(flagged[1], 1);
    // Zone descriptors behind the tables: mask 1 << k and the cell of zone bit 2 << k.
    const size_t s3 = LoadU32(&k.blob[22]);
    const size_t body = s3 + 4 + k.blob[s3 + 1];
    const size_t bodyLength = LoadU16(&k.blob[s3 + 2]);
    ASSERT_EQ(bodyLength, 346u + 32u * size_t(k.model.ZoneCount()));
    for (int z = 0; z < k.model.ZoneCount(); ++z) {
      const uint8_t* d = &k.blob[body + 346 + 32 * size_t(z)];
      EXPECT_EQ(LoadU32(d), 1u << z);
      const RectD cell = k.model.ZoneCell(z);
      EXPECT_EQ(LoadI16(d + 24), int16_t(cell.left));
      EXPECT_EQ(LoadI16(d + 30), int16_t(cell.bottom));
    }
    TouchPool pool;
    FrameModel m;
    EXPECT_TRUE(BuildFrameModel(k.blob, pool, &m));
  }
  // About 2,500 beams on the large frame.
  KspProfile p;
  std::string err;
  ASSERT_TRUE(LoadKspProfile("t7-large", &p, &err));
  const KspResult large = GenerateKsp(p);
  EXPECT_GT(large.model.beams.size(), 2300u);
  EXPECT_LT(large.model.beams.size(), 2700u);
}

TEST(KspCore7, ExtraLinesAreCoreSevenOnly) {
  KspProfile p;
  std::string err;
  EXPECT_TRUE(ApplyKspProfileWord("extra-line", "1:0:2:2", &p, &err));
  EXPECT_FALSE(GenerateKsp(p).ok);  // core type 1
  p.coreType = 7;
  EXPECT_TRUE(GenerateKsp(p).ok);
  for (const char* bad : {"1:0:2", "1:0:2:3", "3:0:2:1", "1:x:2:1", "1:0:8:1"})
    EXPECT_FALSE(ApplyKspProfileWord("extra-line", bad, &p, &err)) << bad;
}

}  // namespace
}  // namespace nuvix::sim
