// The core-6 family of the generator and how the simulated frame answers a core-6 request.
#include <gtest/gtest.h>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/scene_player.h"
#include "touchcore/t6/t6_core.h"
#include "touchcore/t6/t6_variant_ops.h"
#include "touchcore/variant_table.h"

namespace nuvix::sim {
namespace {

KspProfile Profile6(int edges) {
  KspProfile p;
  p.coreType = 6;
  p.edges = uint8_t(edges);
  return p;
}

TEST(T6Ksp, GeneratedBlobsReadBackWithTheirLineBits) {
  for (int edges : {2, 3, 4}) {
    const KspResult g = GenerateKsp(Profile6(edges));
    ASSERT_TRUE(g.ok) << g.error;
    std::string err;
    auto m = ReadBeamModel(g.blob, &err);
    ASSERT_TRUE(m) << err;
    EXPECT_EQ(m->coreType, 6);
    EXPECT_EQ(m->layout.edges, edges);
    ASSERT_EQ(m->beams.size(), g.model.beams.size());
    ASSERT_EQ(m->lines.size(), size_t(edges == 2 ? 3 : edges == 3 ? 4 : 7));
    std::vector<uint8_t> bits, kinds;
    for (const ModelLine& l : m->lines) {
      bits.push_back(l.lineBit);
      kinds.push_back(l.angleClass);
    }
    if (edges == 4) {
      EXPECT_EQ(bits, (std::vector<uint8_t>{1, 2, 4, 8, 0x10, 0x20, 0x40}));
      EXPECT_EQ(kinds, (std::vector<uint8_t>{1, 2, 3, 10, 4, 5, 6}));
    }
    for (const ModelBeam& b : m->beams) {
      ASSERT_GE(b.line, 0);
      // Straight beams of group 1 run from the top edge to the bottom one at one x.
      if (m->lines[size_t(b.line)].angleClass == 1) {
        EXPECT_EQ(b.receiver.x, b.emitter.x);
        EXPECT_EQ(b.receiver.y, m->geometry.outerY[0]);
        EXPECT_EQ(b.emitter.y, m->geometry.outerY[1]);
      }
      // Group-2 beams run from edge A on the right (x max) to edge B on the left, so their
      // strips turn the same way as those of group 1.
      if (m->lines[size_t(b.line)].group == 2) {
        EXPECT_EQ(b.receiver.x, m->geometry.outerX[1]);
        EXPECT_EQ(b.emitter.x, m->geometry.outerX[0]);
        EXPECT_GT(m->geometry.outerX[1], m->geometry.outerX[0]);
      }
    }
    // Section 2: one board per line, 22-byte items from each list offset + 2.
    const uint32_t s2 = LoadU32(&g.blob[14]);
    EXPECT_EQ(g.blob[s2 + 3], m->lines.size());
    const uint32_t list = LoadU32(&g.blob[s2 + 8]);
    EXPECT_EQ(LoadU16(&g.blob[s2 + list + 2 + 22 * m->lines[0].beams.size()]), 0xFFFF);
  }
}

TEST(T6Ksp, ProfilesTheFamilyRefuses) {
  KspProfile p = Profile6(4);
  p.lines = {{1, 3, 0}, {1, 0, 0}};
  EXPECT_FALSE(GenerateKsp(p).ok);  // the first line of a group must be straight
  p.lines = {{1, 0, 0}, {1, 2, 0}, {1, -2, 0}, {1, 4, 0}, {1, -4, 0}};
  EXPECT_FALSE(GenerateKsp(p).ok);  // five lines in a group
  p = Profile6(3);
  p.lines = {{1, 0, 0}, {2, 0, 0}};
  EXPECT_FALSE(GenerateKsp(p).ok);  // group 2 needs four edges
  p = Profile6(4);
  p.cornerKind = 8;
  EXPECT_FALSE(GenerateKsp(p).ok);
}

TEST(T6Ksp, TheFrameLightsTheRequestedLinesAndZones) {
  const KspResult g = GenerateKsp(Profile6(4));
  ASSERT_TRUE(g.ok);
  ScenePlayer player(g.model, Scene{});
  std::vector<uint8_t> payload(player.PayloadLength());
  uint8_t words[16];
  std::fill(std::begin(words), std::end(words), uint8_t(0xFF));
  const BeamModel& m = player.Model();
  auto lit = [&](const ModelBeam& b) { return payload[b.index] != 0; };

  ASSERT_EQ(player.RenderFrame(0, 0x12, words, payload), payload.size());
  for (const ModelBeam& b : m.beams) {
    const uint8_t bit = m.lines[size_t(b.line)].lineBit;
    EXPECT_EQ(lit(b), bit == 0x02 || bit == 0x10) << b.index;
  }
  ASSERT_EQ(player.RenderFrame(0, 0xFF, words, payload), payload.size());
  for (const ModelBeam& b : m.beams) EXPECT_TRUE(lit(b)) << b.index;

  // One zone: the first line of each group in full, the others where they cross it.
  std::fill(std::begin(words), std::end(words), uint8_t(0));
  const int zone = m.geometry.zoneColumns + 3;
  StoreU32(words + 4 * (zone / 32), 1u << (zone % 32));
  ASSERT_EQ(player.RenderFrame(0, 0xFF, words, payload), payload.size());
  int litOthers = 0, darkOthers = 0;
  for (const ModelBeam& b : m.beams) {
    const bool first = b.line == 0 || m.lines[size_t(b.line)].group != m.lines[size_t(b.line) - 1].group;
    const bool crosses = (b.zoneWords[zone / 32] >> (zone % 32)) & 1;
    EXPECT_EQ(lit(b), first || crosses) << b.index;
    if (!first) (crosses ? litOthers : darkOthers)++;
  }
  EXPECT_GT(litOthers, 0);
  EXPECT_GT(darkOthers, 0);
}

TEST(T6Ksp, TheDriverRendersForTheRequestTheCoreHandsBack) {
  RegisterVariant(6, &T6VariantOps());
  const KspResult g = GenerateKsp(Profile6(3));
  ASSERT_TRUE(g.ok);
  CoreSceneDriver driver;
  std::string err;
  const bool loaded = driver.Load(g.blob, Scene{}, CoreSceneOptions{}, &err);
  ASSERT_TRUE(loaded) << err;
  auto* core = driver.CoreAs<CTouchCoreT6>();
  ASSERT_NE(core, nullptr);
  core->scanRequestByte = 0x01;  // as a request stage would: only the straight line
  ASSERT_TRUE(driver.Feed());
  driver.Step();
  ASSERT_TRUE(driver.Feed());  // rendered for 0x01, the request the first feed handed back
  EXPECT_EQ(core->scannedLineBits, 0x01);
  for (const ModelBeam& b : g.model.beams)
    EXPECT_EQ(driver.Handle()->currentInput->data[b.index] != 0, b.line == 0) << b.index;
  ResetRegisteredVariants();
}

}  // namespace
}  // namespace nuvix::sim
