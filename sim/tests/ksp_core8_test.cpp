// KSP files of core type 8: the beam table with its board entries and 22-byte beam records
// reads back to the same beams, and the touch core's loader resolves every one of them.
#include <gtest/gtest.h>

#include "common/le_bytes.h"
#include "sim/ksp/beam_model.h"
#include "sim/ksp/ksp_generator.h"
#include "touchcore/hardware_loader.h"
#include "touchcore/touch_pool.h"
#include "touchcore/touch_system.h"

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

// Descriptors count from 0 and the closing record is a whole 22-byte record: the loader, the
// core and the beam-model reader refuse a generated blob that breaks either rule.
TEST(KspCore8, DescriptorIndexAndClosingRecordMutations) {
  KspProfile p;
  p.coreType = 8;
  const KspResult k = GenerateKsp(p);
  ASSERT_TRUE(k.ok) << k.error;
  const size_t s2 = LoadU32(&k.blob[14]), s2len = LoadU32(&k.blob[18]);
  const uint8_t entries = k.blob[s2 + 3];
  const size_t firstRecord = s2 + 4 + 6 * size_t(entries);
  struct Mutation {
    const char* what;
    void (*apply)(std::vector<uint8_t>& blob, size_t s2, size_t s2len, size_t firstRecord, uint8_t entries);
  };
  const Mutation cases[] = {
      {"first record's descriptor index equal to the count",
       [](auto& b, size_t, size_t, size_t first, uint8_t n) { b[first + 5] = n; }},
      {"closing record cut to its two words",
       [](auto& b, size_t, size_t len, size_t, uint8_t) { StoreU32(&b[18], uint32_t(len - 18)); }},
  };
  for (const Mutation& m : cases) {
    std::vector<uint8_t> blob = k.blob;
    m.apply(blob, s2, s2len, firstRecord, entries);
    TouchPool pool;
    FrameModel fm;
    EXPECT_FALSE(BuildFrameModel(blob, pool, &fm)) << m.what;
    CTouchSystem ts;
    EXPECT_FALSE(ts.Load(blob, nullptr)) << m.what;
    std::string err;
    EXPECT_FALSE(ReadBeamModel(blob, &err).has_value()) << m.what;
  }
}

}  // namespace
}  // namespace nuvix::sim
