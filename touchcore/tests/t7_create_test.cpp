// Creation of core type 7 on generated frames and on damaged copies of them.
#include <gtest/gtest.h>

#include <functional>

#include "touchcore/tests/t7_support.h"

namespace nuvix {
namespace {

using t7test::Generate;
using t7test::LinesOf;
using t7test::Rig7;

// Creates cores from simulated frames and compares them with the model each frame was generated
// from. The generated blob goes into a rig, Create parses it, and the tests then read the core and
// the handle. Damage is applied to the bytes before the rig is built, since Create is what checks
// them. A damaged blob either leaves no core or, for some zone grids, a core without zones, while
// a wrong config block tag still leaves a working core.
TEST(T7Create, BuiltInFramesGiveUsableCores) {
  for (const char* name : {"t7-2edge", "t7-3edge", "t7-4edge", "t7-large"}) {
    SCOPED_TRACE(name);
    const sim::KspResult k = Generate(name);
    ASSERT_TRUE(k.ok) << k.error;
    Rig7 rig(k.blob);
    ASSERT_EQ(rig.Create(), 0u);
    const CTouchCoreT7* c = rig.Core();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->beamCount, k.model.beams.size());
    EXPECT_EQ(c->ZoneCount(), k.model.ZoneCount());
    // The whole word is compared, so baseline and minimum must both start at 0 beside the re-adapt
    // bit.
    for (uint16_t i = 0; i < c->beamCount; ++i) ASSERT_EQ(c->beamStatus[i], t7::beam::kReadapt) << i;
    for (CoreInputFrame* f : {rig.handle.currentInput, rig.handle.spareInput}) {
      EXPECT_EQ(f->marker, 0x7B);
      EXPECT_EQ(f->length, c->beamCount);
      EXPECT_EQ(f->scanWords[0], 0xFFFFFFFEu);
    }
    // The first scan word joins these two values: 0xE0000000 | 0x1FFFFFFE = 0xFFFFFFFE. The
    // request fills bits 1 to 28, one for each of at most 28 zones.
    EXPECT_EQ(c->scanMode, 0xE0000000u);
    EXPECT_EQ(c->zoneRequest, 0x1FFFFFFEu);
  }
}

// Damaged copies of t7-4edge, each refused with its result (or, for the grid, read as none).
TEST(T7Create, DamagedFramesAreRefused) {
  const sim::KspResult k = Generate("t7-4edge");
  ASSERT_TRUE(k.ok);
  const std::vector<uint8_t>& good = k.blob;
  const coretest::BlobMap map(good);
  const std::vector<t7test::LineAt> lines = LinesOf(good);
  // The lines with one (flag bit 1) and two (bit 2) extra beams per position.
  const t7test::LineAt* one = nullptr;
  const t7test::LineAt* two = nullptr;
  for (const auto& l : lines) {
    if (good[l.head] == 0x02) one = &l;
    if (good[l.head] == 0x04) two = &l;
  }
  ASSERT_TRUE(one && two);
  // The first board record follows a 4-byte lead. Its list offsets, at bytes 4 and 8, count from
  // the start of the section, and the beam count is at byte 12. Both lists have 4-byte entries, so
  // the closing entry sits at 4 x count.
  const size_t board0 = map.s2 + 4;
  const uint16_t board0Beams = LoadU16(&good[board0 + 12]);
  const size_t listA = map.s2 + LoadU32(&good[board0 + 4]);
  const size_t listB = map.s2 + LoadU32(&good[board0 + 8]);
  auto setWord = [](std::vector<uint8_t>& b, size_t at, uint16_t v) { StoreU16(&b[at], v); };
  // Reads the intact blob, not the copy being damaged, so a case can build its new word from the
  // original one.
  auto word = [&](size_t at) { return LoadU16(&good[at]); };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint32_t result;
    int zones;  // zones of the created core (-1: not created)
  };
  // A line word holds the beam index in its low 14 bits, and 01 in the top two marks an extra
  // beam. The intact row comes first to show that an undamaged copy passes the same path.
  const Case cases[] = {
      {"intact", [](auto&) {}, 0, 28},
      {"list A not closed by 0", [&](auto& b) { StoreU32(&b[listA + 4 * board0Beams], 1); }, 4, -1},
      {"list B not closed by all ones", [&](auto& b) { StoreU32(&b[listB + 4 * board0Beams], 0); }, 4, -1},
      {"board byte above 8", [&](auto& b) { b[board0] = 9; }, 4, -1},
      {"board byte above 32", [&](auto& b) { b[board0 + 2] = 33; }, 4, -1},
      // A bit-2 position with one extra word: its second becomes a position of its own.
      {"one of two extra beams", [&](auto& b) { setWord(b, two->words[2], word(two->words[2]) & 0x3FFF); }, 4,
       -1},
      {"extra beam where none is due",
       [&](auto& b) { setWord(b, lines[0].words[1], word(lines[0].words[1]) | 0x4000); }, 4, -1},
      {"extra beam after a 10 word",
       [&](auto& b) { setWord(b, one->words[0], (word(one->words[0]) & 0x3FFF) | 0x8000); }, 4, -1},
      {"extra beam first", [&](auto& b) { setWord(b, one->words[0], word(one->words[1])); }, 4, -1},
      {"line flag bit 7", [&](auto& b) { b[lines[0].head] |= 0x80; }, 4, -1},
      {"kind 11", [&](auto& b) { b[lines[0].head + 1] = 11; }, 4, -1},
      {"class 8", [&](auto& b) { b[lines[0].head + 2] = 8; }, 4, -1},
      {"line not opened by 0xFFFE", [&](auto& b) { setWord(b, lines[0].head + 8, 0xFFFD); }, 4, -1},
      {"beam index out of range",
       [&](auto& b) { setWord(b, lines[0].words[0], uint16_t(k.model.beams.size())); }, 4, -1},
      {"beam count differs", [&](auto& b) { setWord(b, map.scanTable, word(map.scanTable) + 1); }, 4, -1},
      {"section tag", [&](auto& b) { b[map.s3] = 0xB1; }, 3, -1},
      {"body marker", [&](auto& b) { b[map.body] = 0; }, 3, -1},
      {"version byte", [](auto& b) { b[1] = 2; }, 3, -1},
      {"pitch 1", [&](auto& b) { b[map.header + 1] = 1; }, 4, -1},
      {"unit divisor 0", [&](auto& b) { b[map.header] = 0; }, 4, -1},
      {"29 zones",
       [&](auto& b) {
         // 29 x 1 is one more than the 28 zones allowed, and creation stops with 4.
         b[map.header + 28] = 29;
         b[map.header + 29] = 1;
       },
       4, -1},
      {"7 x 4 zones",
       [&](auto& b) {
         b[map.header + 28] = 4;
         b[map.header + 29] = 7;
       },
       0, 28},
      {"16 x 16 zones: no grid",
       [&](auto& b) {
         // 16 x 16 = 256 is not refused as 29 is: the core is created and simply has no zones.
         b[map.header + 28] = 16;
         b[map.header + 29] = 16;
       },
       0, 0},
      {"16 x 17 zones: no grid",
       [&](auto& b) {
         // Cut to one byte, 272 would read as 16, a permitted count; the expected 0 rules that
         // out.
         b[map.header + 28] = 16;
         b[map.header + 29] = 17;
       },
       0, 0},
      {"no zones", [&](auto& b) { b[map.header + 28] = 0; }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, so no damage carries over to the next.
    std::vector<uint8_t> blob = good;
    c.damage(blob);
    Rig7 rig(blob);
    // Only the low byte is the result compared here; the higher bits are left open.
    EXPECT_EQ(rig.Create() & 0xFF, c.result);
    if (c.zones < 0) {
      EXPECT_EQ(rig.Core(), nullptr);
      continue;
    }
    ASSERT_NE(rig.Core(), nullptr);
    EXPECT_EQ(rig.Core()->ZoneCount(), c.zones);
    VariantGeometry g;
    // The geometry read through the handle must agree with the core, also when the grid was
    // dropped.
    ASSERT_TRUE(t7::T7Geometry(&rig.handle, &g));
    EXPECT_EQ(g.zoneColumns * g.zoneRows, c.zones);
  }
}

TEST(T7Create, LinesZonesAndUnlistedBeams) {
  const sim::KspResult k = Generate("t7-4edge");
  ASSERT_TRUE(k.ok);
  std::vector<uint8_t> blob = k.blob;
  const std::vector<t7test::LineAt> lines = LinesOf(blob);
  // The second word of the first line names the first beam again: beam 1 is on no line.
  const uint16_t unlisted = LoadU16(&blob[lines[0].words[1]]);
  // Naming a beam twice is accepted; what changes is the status word of the beam left out.
  StoreU16(&blob[lines[0].words[1]], LoadU16(&blob[lines[0].words[0]]));
  Rig7 rig(blob);
  ASSERT_EQ(rig.Create(), 0u);
  const CTouchCoreT7* c = rig.Core();
  EXPECT_EQ(c->beamStatus[unlisted], t7::beam::kNoLine | t7::beam::kReadapt);
  EXPECT_EQ(*c->lastBeamStatus, t7::beam::kReadapt);

  // Line records in table order: kinds, classes, steps and positions.
  int n = 0;
  for (const t7::ScanLine* l = c->group1Lines; l; l = l->nextInGroup, ++n) {
    const sim::ModelLine& ml = k.model.lines[size_t(n)];
    EXPECT_EQ(l->kind, ml.angleClass);
    // The class fills the top three bits, which is why class 8 is refused above. The highest class
    // here is 2: 2 << 29 = 0x40000000.
    EXPECT_EQ(l->classBits, uint32_t(ml.level) << 29);
    const int extras = ml.flags == 0x04 ? 2 : ml.flags == 0x02 ? 1 : 0;
    const int positions = int(ml.beams.size()) / (extras + 1);
    // One or two extra beams both double the count: 300 beams with two extras are 100 positions
    // and give 200.
    EXPECT_EQ(l->positionCount, positions * (extras ? 2 : 1)) << n;
    EXPECT_EQ(l->advance + l->widthPart, c->header.beamPitch);
    // Lines with extra beams are offset by a quarter pitch, 10 for a pitch of 40; plain lines by
    // nothing.
    EXPECT_EQ(l->offset, extras ? (c->header.beamPitch / 2) / 2 : 0);
    EXPECT_EQ(l->startFlags & 0x0F, l->kind);
  }
  EXPECT_EQ(c->highestClass, 0x40000000u);
  // The kind-10 corner line runs its start1 end backwards: open at the start, open at the end.
  bool corner = false;
  for (const t7::ScanLine* l = c->group1Lines; l; l = l->nextInGroup)
    if (l->kind == 10) {
      corner = true;
      EXPECT_EQ(l->endFlags, 10 | 0x80);
    }
  EXPECT_TRUE(corner);

  // Zone k: row flag r, column flag c, the k-th descriptor with mask 1 << k.
  ASSERT_EQ(c->ZoneCount(), 28);
  for (int z = 0; z < 28; ++z) {
    const ScanZone& s = c->zones[z];
    EXPECT_EQ(LoadU32(s.descriptor), 1u << z);
    // Row flags come first in the shared array and column flags follow. In a grid of 4 rows and 7
    // columns, zone 9 is row 1 and column 2, so it uses flags 1 and 4 + 2 = 6.
    EXPECT_EQ(s.rowFlag, c->zoneFlags + z / c->header.zoneColumns);
    EXPECT_EQ(s.columnFlag, c->zoneFlags + c->header.zoneRows + z % c->header.zoneColumns);
  }
  EXPECT_EQ(c->centreMinX, c->header.rowXMin + 10 * c->header.beamPitch);
  EXPECT_EQ(c->innerMaxY, c->header.rowYMax - c->header.beamPitch / 2);
}

TEST(T7Create, WrongBlockTagKeepsAWorkingCore) {
  const sim::KspResult k = Generate("t7-2edge");
  Rig7 rig(k.blob);
  rig.block[2] = 0xB1;
  // Unlike results 3 and 4 for a damaged frame, 101 concerns only the config block, so the core
  // exists and keeps its default threshold.
  EXPECT_EQ(rig.Create() & 0xFF, 101u);
  ASSERT_NE(rig.Core(), nullptr);
  EXPECT_EQ(rig.Core()->sensitivity, 64);
  EXPECT_EQ(rig.handle.currentInput->scanWords[0], 0xFFFFFFFEu);
  // A small arena: no core, result 5.
  Rig7 tight(k.blob, 4096);
  EXPECT_EQ(tight.Create() & 0xFF, 5u);
}

}  // namespace
}  // namespace nuvix
