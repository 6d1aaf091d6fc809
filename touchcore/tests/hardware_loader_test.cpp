#include "touchcore/hardware_loader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/le_bytes.h"
#include "touchcore/tests/hardware_blob_builder.h"
#include "touchcore/touch_pool.h"

namespace nuvix {
namespace {

using testblob::Blob;
using testblob::BlobSpec;
using testblob::BuildBlob;

bool Loads(const std::vector<uint8_t>& bytes, FrameModel* out = nullptr) {
  static TouchPool pool;  // kept alive so a returned model stays readable
  pool.Clear();
  FrameModel m;
  bool ok = BuildFrameModel(bytes, pool, &m);
  if (out) *out = m;
  return ok;
}

TEST(HardwareLoaderTest, AcceptsTwoThreeAndFourEdgeFramesOfCoreTypes1And2) {
  for (uint8_t type : {uint8_t(1), uint8_t(2)}) {
    for (int edges : {2, 3, 4}) {
      BlobSpec spec;
      spec.coreType = type;
      spec.edges = edges;
      Blob b = BuildBlob(spec);
      FrameModel m;
      ASSERT_TRUE(Loads(b.bytes, &m)) << "type " << int(type) << " edges " << edges;
      const int s = edges == 2 ? 2 * spec.x : edges == 3 ? 2 * spec.x + spec.y : 2 * spec.x + 2 * spec.y;
      EXPECT_EQ(m.nodeCount, s);
      EXPECT_EQ(m.geometry->nodeCount, s);
      EXPECT_EQ(m.geometry->beamCount, b.Beams());
      EXPECT_EQ(m.geometry->workingBeamCount, b.Beams());
      EXPECT_EQ(m.firstY != nullptr, edges >= 3);
      EXPECT_EQ(m.secondY != nullptr, edges == 4);
      // Every beam joins an emitter of the second part to the receiver straight across.
      int beams = 0;
      for (Beam* beam = m.firstBeam; beam; beam = beam->next, ++beams) {
        EXPECT_NE((beam->first->flags ^ beam->second->flags) & kNodeEmitter, 0);
        EXPECT_EQ(beam->first->partner, beam->second->index);
        EXPECT_NE(beam->line, nullptr);
      }
      EXPECT_EQ(beams, b.Beams());
    }
  }
}

TEST(HardwareLoaderTest, GeometryFromTheBoardDescription) {
  Blob b = BuildBlob();  // X 16, Y 10, element 5, gap 0, no margins, no dead nodes
  FrameModel m;
  ASSERT_TRUE(Loads(b.bytes, &m));
  const GeometryRecord& g = *m.geometry;
  // f = (5 * 32767 / 3) / 80 = 682: unit 64, pitch 64.
  EXPECT_EQ(g.unit, 64);
  EXPECT_EQ(g.gap, 0);
  EXPECT_EQ(g.rowXMin, -512);
  EXPECT_EQ(g.rowXMax, 512);
  EXPECT_EQ(g.rowYMin, -320);
  EXPECT_EQ(g.rowYMax, 320);
  EXPECT_EQ(g.width, 1024);
  EXPECT_EQ(g.height, 640);
  EXPECT_EQ(g.physicalWidth, 80);
  EXPECT_EQ(g.zoneColumns * g.zoneRows <= 28, true);
  EXPECT_EQ(m.firstX[3].position, -512 + 3 * 64);

  // The unit: never below 3 nor above 64; f = 9 and 8 give 16, f = 7 gives 14.
  struct Row {
    uint16_t x;
    int unit;
  } rows[] = {{1150, 16}, {1300, 16}, {1400, 14}, {10000, 3}, {10, 64}};
  for (const Row& r : rows) {
    BoardRecord board;
    board.x = r.x;
    board.y = 1;
    board.elementSize = 3;
    board.coreType = 1;
    EXPECT_EQ(GeometryFromBoard(board, 0).unit, r.unit) << r.x;
  }
}

struct Refusal {
  std::string name;
  std::function<void(Blob&)> change;
};

void SetS1(Blob& b, size_t off, uint16_t v) { StoreU16(&b.bytes[b.s1 + off], v); }

TEST(HardwareLoaderTest, MutationTableIsRefused) {
  const Refusal rows[] = {
      {"blob of 30 bytes", [](Blob& b) { b.bytes.resize(30); }},
      {"format mark 6", [](Blob& b) { b.bytes[0] = 6; }},
      {"total past the blob", [](Blob& b) { StoreU32(&b.bytes[2], uint32_t(b.bytes.size() + 1)); }},
      {"section 2 overlaps section 1", [](Blob& b) { StoreU32(&b.bytes[14], uint32_t(b.s2 - 1)); }},
      {"board description of 84 bytes", [](Blob& b) { StoreU32(&b.bytes[10], 84); }},
      {"board byte 0 not 0", [](Blob& b) { b.bytes[b.s1] = 1; }},
      {"board list longer than the section", [](Blob& b) { b.bytes[b.s1 + 84] = 5; }},
      {"X of 0", [](Blob& b) { SetS1(b, 19, 0); }},
      {"Y of 0", [](Blob& b) { SetS1(b, 21, 0); }},
      {"element size 0", [](Blob& b) { b.bytes[b.s1 + 38] = 0; }},
      {"rotation equal to S", [](Blob& b) { SetS1(b, 15, 52); }},
      {"rotation makes a board straddle an edge end", [](Blob& b) { SetS1(b, 15, 1); }},
      {"dead count at 40 equal to X", [](Blob& b) { SetS1(b, 40, 16); }},
      {"corner count at 50 equal to Y", [](Blob& b) { SetS1(b, 50, 10); }},
      {"node count fits no frame shape", [](Blob& b) { b.bytes[b.s1 + 85 + 2] = 9; }},
      {"core type 0", [](Blob& b) { b.bytes[b.s1 + 13] = 0; }},
      {"core type 10", [](Blob& b) { b.bytes[b.s1 + 13] = 10; }},
      {"beam word 0xFFFFFFFF among the counted beams",
       [](Blob& b) { StoreU32(&b.bytes[b.beamTable + 8], 0xFFFFFFFFu); }},
      {"control table not ended by 0",
       [](Blob& b) { StoreU32(&b.bytes[b.controlTable + 4 * size_t(b.Beams())], 1); }},
      {"beam table not ended by 0xFFFFFFFF",
       [](Blob& b) { StoreU32(&b.bytes[b.beamTable + 4 * size_t(b.Beams())], 0); }},
      {"beam table past the section", [](Blob& b) { StoreU32(&b.bytes[b.s2 + 12], 0x7FFFFFF0u); }},
      {"beam table before the control table end", [](Blob& b) { StoreU32(&b.bytes[b.s2 + 12], 20); }},
      {"beam naming no node",
       [](Blob& b) {
         uint32_t w = LoadU32(&b.bytes[b.beamTable]);
         StoreU32(&b.bytes[b.beamTable], (w & ~0x00F80000u) | (31u << 19));
       }},
      {"beam through a dead node", [](Blob& b) { SetS1(b, 40, 1); }},
      {"beam between two corner nodes", [](Blob& b) { SetS1(b, 48, 1); }},
      {"geometry tag not 0xB0", [](Blob& b) { b.bytes[b.s3] = 0xB1; }},
      {"geometry lengths past the section",
       [](Blob& b) { StoreU16(&b.bytes[b.s3 + 2], uint16_t(LoadU16(&b.bytes[b.s3 + 2]) + 0x4000)); }},
      {"short scan-line head without 0xFFFE", [](Blob& b) { StoreU16(&b.bytes[b.firstLine + 8], 0xFFFD); }},
      {"scan line whose first entry is the end mark",
       [](Blob& b) { StoreU16(&b.bytes[b.firstLine + 10], 0xFFFF); }},
      {"beam index out of range", [](Blob& b) { StoreU16(&b.bytes[b.firstLine + 10], 999); }},
      {"side beam where the flags allow none", [](Blob& b) { StoreU16(&b.bytes[b.firstLine + 12], 0x4001); }},
      {"more scan lines than the table holds", [](Blob& b) { b.bytes[b.scanTable + 3] = 9; }},
      {"scan-line table cut short",
       [](Blob& b) {
         // The last line loses its end mark: section 3 and the total shrink by two bytes.
         StoreU32(&b.bytes[26], LoadU32(&b.bytes[26]) - 2);
         StoreU32(&b.bytes[2], LoadU32(&b.bytes[2]) - 2);
         b.bytes.resize(b.bytes.size() - 2);
       }},
  };
  ASSERT_TRUE(Loads(BuildBlob().bytes));
  for (const Refusal& row : rows) {
    Blob b = BuildBlob();
    row.change(b);
    EXPECT_FALSE(Loads(b.bytes)) << row.name;
  }
}

TEST(HardwareLoaderTest, ScanLineRulesTable) {
  using Line = BlobSpec::Line;
  struct Row {
    std::string name;
    std::vector<Line> lines;
    bool accepted;
  };
  // A 2-edge frame of 16 beams (indices 0-15); beams of no line are allowed.
  const uint16_t side = 0x4000;
  const Row rows[] = {
      {"one plain line", {{0, 0, {0, 1, 2}}}, true},
      {"bit 1: one side beam after a step", {{0, 0x02, {0, uint16_t(side | 1), 2}}}, true},
      {"bit 1: two side beams after a step", {{0, 0x02, {0, uint16_t(side | 1), uint16_t(side | 2)}}}, false},
      {"bit 2: two side beams after a step",
       {{0, 0x04, {0, uint16_t(side | 1), uint16_t(side | 2), 3}}},
       true},
      {"bit 2: three side beams",
       {{0, 0x04, {0, uint16_t(side | 1), uint16_t(side | 2), uint16_t(side | 3)}}},
       false},
      {"a line of side beams only", {{0, 0x04, {uint16_t(side | 1), uint16_t(side | 2)}}}, false},
      {"a beam named by two lines", {{0, 0, {0, 1}}, {1, 0, {1, 2}}}, false},
      {"a beam named twice in one line", {{0, 0, {4, 4}}}, false},
      {"other step kinds are steps", {{0, 0, {0, 0x8001, 0xC002}}}, true},
  };
  for (const Row& r : rows) {
    BlobSpec spec;
    spec.edges = 2;
    spec.lines = r.lines;
    EXPECT_EQ(Loads(BuildBlob(spec).bytes), r.accepted) << r.name;
  }
  // Beams of no scan line leave their nodes' beam lists but stay in the list of all beams.
  BlobSpec spec;
  spec.edges = 2;
  spec.lines = {{0, 0, {0}}};
  FrameModel m;
  ASSERT_TRUE(Loads(BuildBlob(spec).bytes, &m));
  int all = 0;
  for (Beam* b = m.firstBeam; b; b = b->next) ++all;
  EXPECT_EQ(all, 16);
  EXPECT_NE(m.firstX[0].beams, nullptr);
  EXPECT_EQ(m.firstX[1].beams, nullptr);
}

TEST(HardwareLoaderTest, ElementThinningMarksOddPositionsBelowXLessThree) {
  BlobSpec spec;
  spec.edges = 2;
  spec.x = 10;
  spec.skipX = {3, 5};  // beams may not use dead nodes
  Blob b = BuildBlob(spec);
  StoreU32(&b.bytes[b.s1 + 9], 1u << 1);  // bits 1-2 = 1
  FrameModel m;
  ASSERT_TRUE(Loads(b.bytes, &m));
  for (int p = 0; p < 10; ++p) {
    bool dead = p == 3 || p == 5;
    EXPECT_EQ((m.firstX[p].flags & kNodeDead) != 0, dead) << p;
    EXPECT_EQ((m.secondX[p].flags & kNodeDead) != 0, dead) << p;
  }
  // Bits 1-2 = 3 thin nothing; core type 3 never thins.
  StoreU32(&b.bytes[b.s1 + 9], 3u << 1);
  ASSERT_TRUE(Loads(b.bytes, &m));
  EXPECT_EQ(m.firstX[3].flags & kNodeDead, 0);
}

TEST(HardwareLoaderTest, EdgeFlagsDeadAndCornerNodes) {
  BlobSpec spec;
  spec.skipX = {0, 15};
  Blob b = BuildBlob(spec);
  SetS1(b, 40, 1);  // first node of each x edge dead
  SetS1(b, 50, 1);  // last node of each x edge a corner node
  FrameModel m;
  ASSERT_TRUE(Loads(b.bytes, &m));
  EXPECT_TRUE(m.firstX[0].flags & kNodeDead);
  EXPECT_TRUE(m.secondX[0].flags & kNodeDead);
  EXPECT_TRUE(m.firstX[15].flags & kNodeCorner);
  EXPECT_EQ(m.firstX[5].flags & (kNodeFirstX | kNodeSecondX), kNodeFirstX);
  EXPECT_EQ(m.secondY[5].flags & 0x0F, kNodeSecondY);
  // The touch area starts one pitch in and ends one pitch short.
  EXPECT_EQ(m.geometry->originX, -512 + 64);
  EXPECT_EQ(m.geometry->width, 1024 - 2 * 64);
}

// Section-2 layouts of the other core types on a two-edge frame of 16 nodes per x edge
// (first x edge: receivers' part; second x edge walked backward). Each accepted row names the
// emitter and receiver the first beam resolves to.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(uint8_t(b));
  return out;
}
void Add16(std::vector<uint8_t>& v, uint16_t x) { testblob::Put16(v, x); }

// Core types 4 and 6: board header {a0..a3, list offset 12}, the list's two lead bytes, one
// 22-byte item, end mark.
std::vector<uint8_t> T46(uint16_t rx, uint16_t tx, bool endMark = true) {
  std::vector<uint8_t> s = Bytes({0, 0, 0, 1, 1, 2, 3, 4});
  testblob::Put32(s, 12);
  Add16(s, 0x5A5A);  // not read
  Add16(s, rx);
  Add16(s, tx);
  for (int i = 0; i < 18; ++i) s.push_back(0);
  if (endMark) Add16(s, 0xFFFF);
  return s;
}
// Core type 8: one descriptor with `count` beams, entries, then a closing entry opening with
// 0xFFFF 0xFFFF of `closingBytes` (a whole entry: 22; 0: none).
std::vector<uint8_t> T8(std::vector<std::pair<uint16_t, uint16_t>> beams, uint8_t descIndex = 0,
                        size_t closingBytes = 22) {
  std::vector<uint8_t> s = Bytes({0, 0, 0, 1, 9, 9, 9, 9});
  Add16(s, uint16_t(beams.size()));
  for (auto [tx, rx] : beams) {
    Add16(s, tx);
    Add16(s, rx);
    s.push_back(0);
    s.push_back(descIndex);
    for (int i = 0; i < 16; ++i) s.push_back(0);
  }
  if (closingBytes >= 4) {
    Add16(s, 0xFFFF);
    Add16(s, 0xFFFF);
    s.resize(s.size() + closingBytes - 4, 0);
  }
  return s;
}
// Core types 3, 5 (entries from offset 2) and 9 (from offset 4), ended by 0xFFFF.
std::vector<uint8_t> U16List(size_t lead, std::vector<uint16_t> entries, bool endMark = true) {
  std::vector<uint8_t> s(lead, 0);
  for (uint16_t e : entries) Add16(s, e);
  if (endMark) Add16(s, 0xFFFF);
  return s;
}

TEST(HardwareLoaderTest, SectionTwoLayoutsOfEveryCoreFamily) {
  struct Row {
    std::string name;
    uint8_t coreType;
    std::vector<uint8_t> boardIds;
    std::vector<uint8_t> section2;
    int beams;
    bool accepted;
    int emitterSecondX = -1, receiverFirstX = -1;  // first beam's nodes (x edge positions)
    int emitterFirstX = -1, receiverSecondX = -1;
    uint16_t deadXStart = 0;
  };
  // Type 3: second x node 0 has u = 15 (group 1, mask 0x40), its partner's board is 0; first x
  // node 0 has u = 0 (receiver bit 0).
  const uint16_t t3 = (1 << 10) | (1 << 7) | 0x40;
  // Type 9 (frame size of no named family, boards 0 and 2): first x node 1 = emitter group 16
  // bit 0; second x node 15 = receiver 2.0.
  const uint16_t t9 = (1 << 11) | (1 << 9);
  // Types 4, 6, board code 0: second x node 1 (u = 1) = element 0, first x node 3 (u = 12) =
  // receiver 0.1; second x node 2 (u = 2) is dead.
  const uint16_t rx46 = 0x0200 | 1, tx46 = 0x8000 | (1 << 6);
  // Type 8: second x node 1 = emitter 0.1 on board 1; first x node 7 = receiver 1.1 on board 0.
  const uint16_t tx8 = (1 << 12) | 1, rx8 = 0x20 | 0x2;
  const Row rows[] = {
      {"type 3", 3, {0, 1}, U16List(2, {t3}), 1, true, 0, 0},
      {"type 5", 5, {0, 1}, U16List(2, {t3}), 1, true, 0, 0},
      {"type 3 without end mark", 3, {0, 1}, U16List(2, {t3}, false), 1, false},
      {"type 3 naming no receiver", 3, {0, 1}, U16List(2, {uint16_t(t3 | (5 << 13))}), 1, false},
      {"type 9", 9, {0, 2}, U16List(4, {t9}), 1, true, -1, -1, 1, 15},
      {"type 9 without end mark", 9, {0, 2}, U16List(4, {t9}, false), 1, false},
      {"type 4", 4, {0, 1}, T46(rx46, tx46), 1, true, 1, 3},
      {"type 6", 6, {0, 1}, T46(rx46, tx46), 1, true, 1, 3},
      {"type 6 receiver without bit 9", 6, {0, 1}, T46(1, tx46), 1, false},
      {"type 6 emitter with bit 9", 6, {0, 1}, T46(rx46, tx46 | 0x0200), 1, false},
      {"type 6 emitter in the wrong part", 6, {0, 1}, T46(rx46, tx46 & 0x7FFF), 1, false},
      {"type 6 naming no node", 6, {0, 1}, T46(rx46, 0x8000 | (1 << 6) | (7 << 3) | 7), 1, false},
      {"type 6 entry past the section", 6, {0, 1}, T46(rx46, tx46, false), 1, false},
      {"type 6 list opening with its end mark", 6, {0, 1}, T46(0xFFFF, 0xFFFF), 1, false},
      {"type 6 list offset past the section",
       6,
       {0, 1},
       [&] {
         auto s = T46(rx46, tx46);
         StoreI32(&s[8], 0x7FFFFFFF);
         return s;
       }(),
       1,
       false},
      {"type 6 negative list offset",
       6,
       {0, 1},
       [&] {
         auto s = T46(rx46, tx46);
         StoreI32(&s[8], -2);
         return s;
       }(),
       1,
       false},
      {"type 6 items read from the offset itself miss",
       6,
       {0, 1},
       [&] {
         auto s = T46(rx46, tx46);
         StoreI32(&s[8], 14);
         return s;
       }(),
       1,
       false},
      {"type 6 beam through a dead-count node revives it",
       6,
       {0, 1},
       T46(rx46, tx46),
       1,
       true,
       1,
       3,
       -1,
       -1,
       4},
      {"type 8", 8, {0, 1}, T8({{tx8, rx8}}), 1, true, 1, 7},
      {"type 8 descriptor index above the count", 8, {0, 1}, T8({{tx8, rx8}}, 2), 1, false},
      {"type 8 descriptor index equal to the count", 8, {0, 1}, T8({{tx8, rx8}}, 1), 1, false},
      {"type 8 closing entry of only its two words", 8, {0, 1}, T8({{tx8, rx8}}, 0, 4), 1, false},
      {"type 8 both addresses 0xFFFF among the beams", 8, {0, 1}, T8({{0xFFFF, 0xFFFF}}), 1, false},
      {"type 8 without end mark", 8, {0, 1}, T8({{tx8, rx8}}, 0, 0), 1, false},
  };
  for (const Row& r : rows) {
    BlobSpec spec;
    spec.coreType = r.coreType;
    spec.edges = 2;
    spec.boardIds = r.boardIds;
    spec.section2 = r.section2;
    spec.beams = r.beams;
    Blob b = BuildBlob(spec);
    if (r.deadXStart) StoreU16(&b.bytes[b.s1 + 40], r.deadXStart);
    FrameModel m;
    ASSERT_EQ(Loads(b.bytes, &m), r.accepted) << r.name;
    if (!r.accepted) continue;
    ASSERT_NE(m.firstBeam, nullptr) << r.name;
    const Node* e = (m.firstBeam->first->flags & kNodeEmitter) ? m.firstBeam->first : m.firstBeam->second;
    const Node* rc = e == m.firstBeam->first ? m.firstBeam->second : m.firstBeam->first;
    if (r.emitterSecondX >= 0) {
      EXPECT_EQ(e, &m.secondX[r.emitterSecondX]) << r.name;
    }
    if (r.receiverFirstX >= 0) {
      EXPECT_EQ(rc, &m.firstX[r.receiverFirstX]) << r.name;
    }
    if (r.emitterFirstX >= 0) {
      EXPECT_EQ(e, &m.firstX[r.emitterFirstX]) << r.name;
    }
    if (r.receiverSecondX >= 0) {
      EXPECT_EQ(rc, &m.secondX[r.receiverSecondX]) << r.name;
    }
    EXPECT_EQ(rc->flags & kNodeDead, 0) << r.name;
    if (r.coreType == 4 || r.coreType == 6) {
      EXPECT_EQ(e->boardId, 1) << "board identifiers keep their low four bits";
      EXPECT_TRUE(m.secondX[2].flags & kNodeDead) << "even positions carry no address";
    }
  }
}

TEST(HardwareLoaderTest, BoardCodeAddressesOfCoreTypes4And6) {
  struct Row {
    uint8_t code, u;
    uint8_t flags, group, bit;
  } rows[] = {
      {0, 12, 0, 0, 1},             // receiver 0.1
      {0, 13, kNodeEmitter, 0, 6},  // element 6
      {0, 10, kNodeDead, 0xFF, 0xFF},
      {5, 51, 0, 0, 4},  // exception over the period-14 rule
      {1, 2, kNodeEmitter, 6, 0},
      {9, 4, kNodeEmitter, 6, 1},
      {8, 84, kNodeDead, 0xFF, 0xFF},
      {3, 15, kNodeEmitter, 0, 7},  // 7q + (r - 1) / 2 = 7 + 0
      {15, 135, 0, 14, 5},
      {15, 136, kNodeEmitter, 8, 7},
      {15, 137, kNodeDead, 0xFF, 0xFF},
      {15, 153, kNodeEmitter, 10, 4},  // element 84
      {14, 17, 0, 0, 1},
      {14, 19, kNodeEmitter, 1, 2},  // element 10
      {14, 91, kNodeEmitter, 5, 2},  // element 42 (range)
      {14, 93, kNodeEmitter, 5, 4},  // element 44: the explicit position wins over the range
      {14, 95, kNodeEmitter, 5, 5},  // element 45, likewise
      {14, 94, kNodeDead, 0xFF, 0xFF},
      {14, 115, kNodeEmitter, 7, 1},  // element 57
  };
  for (const Row& r : rows) {
    uint8_t group = 0, bit = 0;
    uint8_t flags = BoardCodeAddress(r.code, r.u, &group, &bit);
    EXPECT_EQ(flags, r.flags) << int(r.code) << ":" << int(r.u);
    EXPECT_EQ(group, r.group) << int(r.code) << ":" << int(r.u);
    EXPECT_EQ(bit, r.bit) << int(r.code) << ":" << int(r.u);
  }
}

TEST(HardwareLoaderTest, CoreType9Addresses) {
  struct Row {
    uint16_t x, y;
    uint8_t board, m;
    bool emitter;
    uint8_t group, bit;
  } rows[] = {
      {33, 27, 1, 9, false, 1, 5}, {33, 27, 1, 10, true, 5, 0}, {40, 30, 1, 9, false, 5, 0},
      {40, 30, 1, 1, true, 20, 0}, {45, 26, 3, 0, false, 0, 3}, {32, 18, 3, 11, true, 11, 1},
  };
  for (const Row& r : rows) {
    BoardRecord board;
    board.x = r.x;
    board.y = r.y;
    Node n;
    n.boardId = r.board;
    n.boardPosition = r.m;
    n.boardNodes = 45;
    n.flags = kNodeSecondPart;
    AssignNodeAddress(9, board, &n);
    EXPECT_EQ((n.flags & kNodeEmitter) != 0, r.emitter) << r.x << "x" << r.y << " m " << int(r.m);
    EXPECT_EQ(n.flags & kNodeSecondPart, 0);
    EXPECT_EQ(n.group, r.group) << r.x << "x" << r.y << " m " << int(r.m);
    EXPECT_EQ(n.bit, r.bit) << r.x << "x" << r.y << " m " << int(r.m);
  }
}

TEST(HardwareLoaderTest, ReceiverThinningOfCoreType6) {
  // Twelve nodes, live receivers at even positions, emitters between them.
  Node edge[12];
  for (int i = 0; i < 12; ++i) edge[i].flags = (i & 1) ? kNodeEmitter : 0;
  ThinReceiverEdge(edge, 12, false);
  for (int i = 0; i < 12; i += 2) EXPECT_EQ((edge[i].flags & kNodeDead) != 0, i == 2 || i == 8) << i;
  // Walked from its last node, receivers at the odd positions: 9 and 3 become dead.
  Node back[12];
  for (int i = 0; i < 12; ++i) back[i].flags = (i & 1) ? 0 : kNodeEmitter;  // receivers at odd
  ThinReceiverEdge(back, 12, true);
  for (int i = 1; i < 12; i += 2) EXPECT_EQ((back[i].flags & kNodeDead) != 0, i == 9 || i == 3) << i;
}

TEST(HardwareLoaderTest, BoardCountAbove128IsCut) {
  // A board count byte of 200 with room for 200 entries: only 128 are copied, and the ring
  // uses the boards up to the first zero node count.
  Blob b = BuildBlob();
  std::vector<uint8_t> extra(3 * (200 - 4), 0);
  b.bytes.insert(b.bytes.begin() + long(b.s2), extra.begin(), extra.end());
  auto grow = [&](size_t at) { StoreU32(&b.bytes[at], LoadU32(&b.bytes[at]) + uint32_t(extra.size())); };
  grow(2);
  grow(10);
  grow(14);
  grow(22);
  b.bytes[b.s1 + 84] = 200;
  FrameModel m;
  ASSERT_TRUE(Loads(b.bytes, &m));
  EXPECT_EQ(m.board->usedBoards, 4);
}

}  // namespace
}  // namespace nuvix
