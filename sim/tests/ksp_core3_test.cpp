// KSP files of core type 3: the core-5 layout with beams spaced BeamPitch + BeamWidth and the
// 'S' 0x01 beam-group trailer after the lines; frames of one level byte per beam, none of a
// lit beam reading 0.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/beam_model.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_families.h"
#include "sim/scene/scene.h"
#include "sim/scene/scene_player.h"
#include "touchcore/hardware_loader.h"
#include "touchcore/touch_pool.h"

namespace nuvix::sim {
namespace {

TEST(KspCore3, SpacedBeamsReadBackAndLoad) {
  for (const KspProfile& p : {FamilyProfile({"type3_4edge", 3, 4, 0}), LargeFrameProfile(3)}) {
    const KspResult k = GenerateKsp(p);
    ASSERT_TRUE(k.ok) << k.error;
    const GeometryHeader& g = k.model.geometry;
    // With a width of 0 the spacing check below would also pass for beams set only BeamPitch
    // apart.
    EXPECT_GT(g.beamWidth, 0);
    std::string err;
    auto read = ReadBeamModel(k.blob, &err);
    ASSERT_TRUE(read) << err;
    EXPECT_EQ(read->coreType, 3);
    ASSERT_EQ(read->beams.size(), k.model.beams.size());
    for (size_t i = 0; i < read->beams.size(); ++i) {
      EXPECT_NEAR(read->beams[i].emitter.x, k.model.beams[i].emitter.x, 1.0) << i;
      EXPECT_NEAR(read->beams[i].receiver.y, k.model.beams[i].receiver.y, 1.0) << i;
    }
    // Neighbours on a straight line lie BeamPitch + BeamWidth apart.
    const ModelLine& straight = read->lines[0];
    // A line's beams are indexes into the model's beam list, in order along the line. The signed
    // difference below needs lines[0] to have its receivers spread along x, in rising order.
    const ModelBeam& b0 = read->beams[straight.beams[0]];
    const ModelBeam& b1 = read->beams[straight.beams[1]];
    EXPECT_NEAR(b1.receiver.x - b0.receiver.x, g.beamPitch + g.beamWidth, 1.0);
    TouchPool pool;
    FrameModel m;
    EXPECT_TRUE(BuildFrameModel(k.blob, pool, &m));
  }
}

TEST(KspCore3, TrailerListsRunsOfConsecutiveBeamsOfALine) {
  const KspResult k = GenerateKsp(FamilyProfile({"type3_4edge", 3, 4, 0}));
  ASSERT_TRUE(k.ok) << k.error;
  // The section 3 offset and length stand in the file header as u32 values at bytes 22 and 26.
  const size_t s3 = LoadU32(&k.blob[22]), s3len = LoadU32(&k.blob[26]);
  // The line table follows a 4-byte section head and two blocks, whose lengths the head holds as a
  // u8 and a u16.
  const size_t table = s3 + 4 + k.blob[s3 + 1] + LoadU16(&k.blob[s3 + 2]);
  // Walk the lines to the trailer, noting where each line's entries stand.
  size_t at = table + 4;
  std::vector<std::pair<size_t, size_t>> lines;  // first and last entry, from the table
  const int count = k.blob[table + 2] + k.blob[table + 3];
  for (int i = 0; i < count; ++i) {
    // A line is a 10-byte head, then u16 entries up to the mark 0xFFFF.
    size_t e = at + 10;
    while (LoadU16(&k.blob[e]) != 0xFFFF) e += 2;
    // e rests on the end mark, so the last entry is 2 bytes before it. A first line of three
    // entries has them at 14, 16 and 18 from the table and its mark at 20, giving the pair {14,
    // 18}.
    lines.push_back({at + 10 - table, e - 2 - table});
    at = e + 2;
  }
  ASSERT_LT(at + 4, s3 + s3len);
  EXPECT_EQ(k.blob[at], 'S');
  EXPECT_EQ(k.blob[at + 1], 0x01);
  const uint16_t entries = LoadU16(&k.blob[at + 2]);
  // A group stays within one line, so there must be at least as many groups as lines.
  EXPECT_GT(entries, count - 1);
  size_t e = at + 4;
  std::set<size_t> listed;
  for (uint16_t i = 0; i < entries; ++i) {
    const int c = k.blob[e + 1];
    // A group of 0 would have no first entry to read, and c - 1 below would turn negative.
    ASSERT_GT(c, 0);
    const size_t first = LoadU16(&k.blob[e + 2]);
    bool inLine = false;
    // c entries span 2 * (c - 1) bytes: three from 14 end at 18, which just fits the pair {14,
    // 18}; four would reach 20 and fail.
    for (const auto& [lo, hi] : lines) inLine |= first >= lo && first + 2 * (c - 1) <= hi;
    EXPECT_TRUE(inLine) << "entry " << i;
    for (int j = 0; j < c; ++j) {
      EXPECT_EQ(LoadU16(&k.blob[e + 2 + 2 * j]), first + 2 * j) << "entry " << i;
      // The set keeps distinct offsets, so a repeated entry can't make up for a missing one in the
      // final count.
      listed.insert(first + 2 * j);
    }
    // Two leading bytes and c entries of two bytes each: a group of three takes 8 bytes.
    e += 2 + 2 * c;
  }
  EXPECT_EQ(e, s3 + s3len) << "the trailer ends the section";
  EXPECT_EQ(listed.size(), k.model.beams.size()) << "every beam in one group";
}

TEST(KspCore3, FramesCarryOneLevelBytePerBeamAndLitBeamsNeverReadZero) {
  const KspResult k = GenerateKsp(FamilyProfile({"type3_4edge", 3, 4, 0}));
  ASSERT_TRUE(k.ok) << k.error;
  Scene scene;
  std::string err;
  ASSERT_TRUE(LoadScene("hold", &scene, &err)) << err;
  // At this ambient a fully covered beam falls well below 1, so only a floor on the level keeps
  // its byte from becoming 0.
  scene.settings.ambient = 1;  // the dimmest light there is
  ScenePlayer player(k.model, scene);
  EXPECT_EQ(player.PayloadLength(), k.model.beams.size());
  // The buffer starts zeroed, so a beam left unwritten in the first frame fails the check as well.
  std::vector<uint8_t> payload(player.PayloadLength());
  for (uint32_t f : {0u, 250u}) {
    ASSERT_EQ(player.RenderFrame(f, {}, payload), payload.size());
    for (size_t i = 0; i < payload.size(); ++i) EXPECT_GE(payload[i], 1) << "frame " << f << ", beam " << i;
  }
}

}  // namespace
}  // namespace nuvix::sim
