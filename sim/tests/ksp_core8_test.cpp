// KSP files of core type 8: the beam table with its board entries and 22-byte beam records
// reads back to the same beams, and the touch core's loader resolves every one of them.
#include <gtest/gtest.h>

#include "common/le_bytes.h"
#include "sim/ksp/beam_model.h"
#include "sim/ksp/ksp_generator.h"
#include "touchcore/hardware_loader.h"
#include "touchcore/touch_pool.h"

namespace nuvix::sim {
namespace {

TEST(KspCore8, BeamRecordsReadBackAndLoad) {
  for (uint8_t edges : {uint8_t(2), uint8_t(4)}) {
    KspProfile p;
    p.coreType = 8;
    p.edges = edges;
    const KspResult k = GenerateKsp(p);
    ASSERT_TRUE(k.ok) << k.error;
    std::string err;
    auto read = ReadBeamModel(k.blob, &err);
    ASSERT_TRUE(read) << err;
    ASSERT_EQ(read->beams.size(), k.model.beams.size());
    for (size_t i = 0; i < read->beams.size(); ++i) {
      EXPECT_EQ(read->beams[i].emitterNode, k.model.beams[i].emitterNode) << i;
      EXPECT_EQ(read->beams[i].receiverNode, k.model.beams[i].receiverNode) << i;
    }
    // Section 2: one entry per scan line, records, then the closing record.
    const size_t s2 = LoadU32(&k.blob[14]), s2len = LoadU32(&k.blob[18]);
    const size_t entries = k.blob[s2 + 3];
    EXPECT_EQ(entries, k.model.lines.size());
    EXPECT_EQ(s2len, 4 + 6 * entries + 22 * (k.model.beams.size() + 1));
    EXPECT_EQ(LoadU32(&k.blob[s2 + s2len - 22]), 0xFFFFFFFFu);

    TouchPool pool;
    FrameModel m;
    EXPECT_TRUE(BuildFrameModel(k.blob, pool, &m)) << int(edges);
  }
}

}  // namespace
}  // namespace nuvix::sim
