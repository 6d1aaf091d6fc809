// Creation, configuration, restart and input swap of core type 4 on hand-built blobs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "touchcore/t4/t4_variant_ops.h"
#include "touchcore/tests/t4_support.h"
#include "touchcore/touch_system.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

using t4test::Blob4;
using t4test::BuildBlob4;
using t4test::CTouchCoreT4;
using t4test::Rig4;
using t4test::Spec4;

// Follows one default blob through creation: tables first, then the thresholds, then the state the
// restart leaves. The 32 beams are split 20 and 12 over two boards and likewise over the two line
// groups; the grid has 4 columns and 2 rows on an 800 x 480 area.
TEST(T4Create, BlobGivesBoardsZonesAndLines) {
  Blob4 b = BuildBlob4();
  Rig4 rig(b.bytes);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT4* c = rig.Core();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->beamCount, 32);
  EXPECT_EQ(c->inputLength, 32);
  auto* boards = static_cast<BoardTableRecord*>(rig.handle.boards);
  ASSERT_EQ(boards, c->boards);
  EXPECT_EQ(boards[0].itemCount, 20);
  EXPECT_EQ(boards[1].itemCount, 12);
  // Bytes in the order 0, 1, 3, 2; items from the list offset + 2.
  EXPECT_EQ(boards[1].bytes[0], 1);
  EXPECT_EQ(boards[1].bytes[1], 1);
  EXPECT_EQ(boards[1].bytes[2], 3);
  EXPECT_EQ(boards[1].bytes[3], 2);
  EXPECT_EQ(LoadU16(boards[0].items), 0x0200);
  EXPECT_EQ(boards[0].scratch, nullptr);
  // Zones numbered row by row; marks rows first.
  EXPECT_EQ(c->zoneCount, 8);
  ASSERT_NE(c->zoneCells, nullptr);
  // Zone blocks are not copied: the cell points into the rig's own blob, which must outlive the
  // core. Blocks of 32 bytes follow the first 346 bytes of the body.
  EXPECT_EQ(c->zoneCells[5].block, rig.blob.data() + b.body + 346 + 32 * 5);
  // Zone 5 is row 1, column 1 (5 = 1 x 4 + 1), so its row mark is the second and its column mark
  // comes after the 2 row marks.
  EXPECT_EQ(c->zoneCells[5].rowMark, c->zoneMarks + 1);
  EXPECT_EQ(c->zoneCells[5].columnMark, c->zoneMarks + 2 + 1);
  // The span is 8 although 2 rows and 4 columns need only 6 marks, so it is not the number of
  // marks.
  EXPECT_EQ(c->zoneMarksEnd - c->zoneMarks, 8);
  EXPECT_EQ(c->zoneCells[5].Mask(0), 1u << 5);
  EXPECT_EQ(c->zoneCells[5].MinX(), 200);
  EXPECT_EQ(c->zoneCells[5].MaxY(), 480);
  ASSERT_NE(c->scanLines1, nullptr);
  ASSERT_NE(c->scanLines2, nullptr);
  EXPECT_EQ(c->scanLines1->beamTotal, 20);
  EXPECT_EQ(c->scanLines2->beamTotal, 12);
  EXPECT_EQ(c->beamStatusFirst[0] & t4::beam4::kNoLine, 0u);
  // Thresholds and the restart's full request.
  EXPECT_EQ(c->shadowWiden, 20);
  EXPECT_EQ(c->marginMinY, 160);  // 200 x 40 / 50
  EXPECT_EQ(c->innerMaxX, 800 - 600);
  EXPECT_EQ(c->scanRequestByte, 255);
  EXPECT_EQ(c->edgeFlag, 255);
  EXPECT_EQ(c->scanHold, 5000);
  for (uint32_t w : c->scanZoneMask) EXPECT_EQ(w, 0xFFFFFFFFu);
  EXPECT_EQ(c->beamStatusFirst[3], t4::beam4::kReadapt);
  // The two buffers trade places at each swap, so both must be prepared with the full request.
  for (CoreInputFrame* f : {rig.handle.currentInput, rig.handle.spareInput}) {
    EXPECT_EQ(f->marker, kInputFrameMarker);
    EXPECT_EQ(f->length, 32);
    EXPECT_EQ(f->modeByte, 255);
  }
}

// Each row damages one thing and expects a result code; 3 and 4 are refusals, and the accepted 16
// x 8 row shows that its neighbour fails only for the missing block.
TEST(T4Create, DamagedTablesAreRefused) {
  struct Row {
    std::string name;
    uint32_t result;
    // Runs before the blob is built, so the builder lays out a consistent blob around the bad
    // value; bytes runs afterwards and damages the finished blob without adjusting any length or
    // offset.
    std::function<void(Spec4&)> spec;
    std::function<void(Blob4&)> bytes;
  };
  auto lineKind = [](Blob4& b) { b.bytes[b.lineAt[0]] = 0x7F; };
  const Row rows[] = {
      {"board bytes 9, 0, 0, 0", 4,
       [](Spec4& s) {
         s.boardBytes = {{9, 0, 0, 0}};
       },
       nullptr},
      {"board byte 2 above 32", 4,
       [](Spec4& s) {
         // 33 is the first value past the limit, next to a 32 that is still allowed.
         s.boardBytes = {{8, 8, 33, 32}};
       },
       nullptr},
      {"list opening with 0xFFFF", 4, nullptr,
       [](Blob4& b) { StoreU16(&b.bytes[b.s2 + 4 + 16 + 2], 0xFFFF); }},
      {"list offset past the section", 4, nullptr,
       [](Blob4& b) { StoreI32(&b.bytes[b.s2 + 8], 0x7FFFFFF0); }},
      {"negative list offset", 4, nullptr, [](Blob4& b) { StoreI32(&b.bytes[b.s2 + 8], -4); }},
      {"list without its end item", 4, nullptr,
       [](Blob4& b) { StoreI32(&b.bytes[b.s2 + 16], int32_t(b.s3 - b.s2 - 10)); }},
      {"board count past the headers", 4, nullptr, [](Blob4& b) { b.bytes[b.s2 + 3] = 200; }},
      {"table count off the item sum", 4, nullptr, [](Blob4& b) { StoreU16(&b.bytes[b.scanTable], 31); }},
      {"kind below 0x80", 4, nullptr, lineKind},
      {"angle class 8", 4, nullptr, [](Blob4& b) { b.bytes[b.lineAt[0] + 1] = 8; }},
      {"open mark not 0xFFFE", 4, nullptr, [](Blob4& b) { StoreU16(&b.bytes[b.lineAt[0] + 18], 0); }},
      {"beam index past the count", 4, nullptr,
       [](Blob4& b) { StoreU16(&b.bytes[b.lineAt[0] + 20 + 14], 32); }},
      {"line without beams", 4, nullptr, [](Blob4& b) { StoreU16(&b.bytes[b.lineAt[0] + 20 + 14], 0xFFFF); }},
      {"more lines than the table holds", 4, nullptr, [](Blob4& b) { b.bytes[b.scanTable + 3] = 2; }},
      {"coinciding y bars", 4, [](Spec4& s) { s.edge1Y = s.edge2Y; }, nullptr},
      {"coinciding x bars", 4, [](Spec4& s) { s.edge2X = s.edge1X; }, nullptr},
      {"geometry tag", 3, nullptr, [](Blob4& b) { b.bytes[b.s3] = 0xB1; }},
      {"body mark", 3, nullptr, [](Blob4& b) { b.bytes[b.body] = 0; }},
      {"16 x 8 with 127 zone blocks", 4,
       [](Spec4& s) {
         s.zoneColumns = 16;
         s.zoneRows = 8;
         // One block short: 16 x 8 zones need 128.
         s.bodyZoneBlocks = 127;
       },
       nullptr},
      {"16 x 8 with 128 zone blocks", 0,
       [](Spec4& s) {
         s.zoneColumns = 16;
         s.zoneRows = 8;
       },
       nullptr},
      {"format mark", 3, nullptr, [](Blob4& b) { b.bytes[0] = 6; }},
  };
  for (const Row& r : rows) {
    Spec4 spec;
    if (r.spec) r.spec(spec);
    Blob4 b = BuildBlob4(spec);
    if (r.bytes) r.bytes(b);
    Rig4 rig(b.bytes);
    EXPECT_EQ(rig.Create() & 0xFF, r.result) << r.name;
    // A refused blob must leave no core behind on the handle.
    EXPECT_EQ(rig.Core() != nullptr, r.result == 0) << r.name;
  }
}

TEST(T4Create, SixteenByEightNeedsItsWholeBody) {
  Spec4 spec;
  spec.zoneColumns = 16;
  spec.zoneRows = 8;
  Blob4 b = BuildBlob4(spec);
  // The stored geometry length covers every zone block: 346 + 128 x 32 = 4442.
  EXPECT_EQ(LoadU16(&b.bytes[b.s3 + 2]), 4442);
  Rig4 rig(b.bytes);
  ASSERT_EQ(rig.Create(), 0u);
  EXPECT_EQ(rig.Core()->zoneCount, 128);
  // The last zone takes the last bit of the four mask words: 127 = 3 x 32 + 31.
  EXPECT_EQ(rig.Core()->zoneCells[127].Mask(3), 1u << 31);
}

TEST(T4Create, GridsBeyondTheMaskReadAsNoGrid) {
  // The true product decides: 17 x 16 would pass an 8-bit count as 16 zones.
  const std::pair<int, int> grids[] = {{16, 9}, {17, 16}, {16, 16}, {0, 5}, {5, 0}};
  for (auto [cols, rows] : grids) {
    Spec4 spec;
    spec.zoneColumns = uint8_t(cols);
    spec.zoneRows = uint8_t(rows);
    // No zone blocks are supplied, so creation succeeds only if the grid is really dropped.
    spec.bodyZoneBlocks = 0;
    Rig4 rig(BuildBlob4(spec).bytes);
    ASSERT_EQ(rig.Create(), 0u) << cols << " x " << rows;
    CTouchCoreT4* c = rig.Core();
    EXPECT_EQ(c->zoneCount, 0);
    EXPECT_EQ(c->zoneCells, nullptr);
    // Only an oversized grid has its header fields zeroed; for a zero product the test makes no
    // demand on them.
    if (cols * rows > 128) {
      EXPECT_EQ(c->header.zoneColumns, 0);
      EXPECT_EQ(c->header.zoneRows, 0);
    }
  }
}

// With the split on, the second board byte is a side value. Distinct values are numbered as they
// first appear, so 5, 7, 5 become sides 0, 1, 0, and both originals are kept in boardHeader[0] as
// 5 + 7 x 16 = 117.
TEST(T4Create, BoardsSplitIntoTwoSidesAtMost) {
  Spec4 spec;
  spec.boardItems = {10, 10, 12};
  spec.boardBytes = {{1, 5, 0, 0}, {1, 7, 0, 0}, {1, 5, 0, 0}};
  {
    Rig4 rig(BuildBlob4(spec).bytes);
    // Must be set before Create, which decides on the split while it reads the boards.
    rig.handle.identityByte = 0x10;
    rig.handle.boardFlags = 0x01;
    ASSERT_EQ(rig.Create(), 0u);
    auto* boards = static_cast<BoardTableRecord*>(rig.handle.boards);
    EXPECT_EQ(boards[0].bytes[1], 0);
    EXPECT_EQ(boards[1].bytes[1], 1);
    EXPECT_EQ(boards[2].bytes[1], 0);
    EXPECT_EQ(rig.handle.boardHeader[0], 5 | (7 << 4));
    ASSERT_NE(boards[2].scratch, nullptr);
  }
  spec.boardBytes[2] = {1, 6, 0, 0};
  Rig4 rig(BuildBlob4(spec).bytes);
  rig.handle.identityByte = 0x10;
  EXPECT_EQ(rig.Create(), 4u) << "a third side value";
  // The same rig and blob are created again, so the identity byte alone makes the difference
  // between refusal and success.
  rig.handle.identityByte = 0;
  EXPECT_EQ(rig.Create(), 0u) << "without the split the values are only bytes";
}

TEST(T4Create, OpenFlagsOfLaterLines) {
  Spec4 spec;
  spec.boardItems = {20, 18, 12};
  // Second group-1 line, slanted: its first beam starts inside the area on edge B and its
  // last ends inside it on edge A.
  t4test::Line4 slant = t4test::StraightLine(1, 0, 18, 40, 0, 20);
  // Shifting only edge B by 80, two pitches, tilts each beam.
  for (auto& beam : slant.beams) {
    beam.startB = int16_t(beam.startB + 80);
    beam.endB = int16_t(beam.endB + 80);
  }
  spec.lines = {t4test::StraightLine(1, 0, 20, 40, 0, 0), slant, t4test::StraightLine(2, 4, 12, 40, 0, 38)};
  Rig4 rig(BuildBlob4(spec).bytes);
  ASSERT_EQ(rig.Create(), 0u);
  const t4::ScanLine* first = rig.Core()->scanLines1;
  EXPECT_EQ(first->startFlags | first->endFlags, 0) << "the first line of a group";
  EXPECT_EQ(first->next->startFlags, 0x40);
  EXPECT_EQ(first->next->endFlags, 0x80);
  // Group 2 has a single line, which is also its first and so has no open flags.
  EXPECT_EQ(rig.Core()->scanLines2->startFlags | rig.Core()->scanLines2->endFlags, 0);
}

// ---------------------------------------------------------------------------------------
// Configuration.

TEST(T4Configure, GradesEnablesAndItems) {
  Rig4 rig(BuildBlob4().bytes);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT4* c = rig.Core();
  struct Grade {
    uint8_t grade, expected;
  } grades[] = {{90, 76}, {5, 38}, {10, 32}, {11, 14}, {89, 113}, {91, 38}, {0, 38}};
  for (const Grade& g : grades) {
    auto cfg = coretest::DefaultConfig();
    cfg->SensitivityGrade = g.grade;
    cfg->SensitivityGradeEx = g.grade;
    ASSERT_EQ(rig.Configure(*cfg) & 0xFF, 0u);
    EXPECT_EQ(c->blockThreshold, g.expected) << int(g.grade);
    EXPECT_EQ(c->gapAttenuationThreshold, g.expected) << int(g.grade);
  }
  for (int bit : {8, 9, 10, 0}) {
    auto cfg = coretest::DefaultConfig();
    // Clears the bit under test together with three fixed ones; bit 24 has to be clear for the
    // lift radius of 80 checked below, and is set again later to get 0.
    cfg->FunSettings = 0xFFFFFFFFu & ~(1u << bit) & ~(1u << 11) & ~(1u << 24) & ~(1u << 20);
    ASSERT_EQ(rig.Configure(*cfg) & 0xFF, 0u);
    EXPECT_EQ(c->requestEnable, bit == 8 ? 0 : 255) << bit;
    EXPECT_EQ(c->scanZoneEnable, bit == 9 ? 0 : 255) << bit;
    // A clear bit 10 stores the all-ones hold, which turns re-baselining off; otherwise a
    // configuration starts a hold of 5000.
    EXPECT_EQ(c->rebaselineHold, bit == 10 ? 0xFFFFFFFFu : 5000u) << bit;
    EXPECT_EQ(c->unnamedEnable, bit == 0 ? 0 : 255) << bit;
    EXPECT_EQ(c->quickConfirm, 1);
    EXPECT_EQ(c->liftRadius, 80);
  }
  auto cfg = coretest::DefaultConfig();
  cfg->FunSettings |= 1u << 24;
  cfg->MinPointSizeMM = 2;
  ASSERT_EQ(rig.Configure(*cfg) & 0xFF, 0u);
  EXPECT_EQ(c->liftRadius, 0);
  // s = 2: d = 2 x 40 x 10 / 50 = 16, MinArea = 16 x 40 x 10 / 50 = 128 < 1600.
  EXPECT_EQ(c->minArea, 128);
  // Twice minArea.
  EXPECT_EQ(c->minIdArea, 256);
  EXPECT_EQ(c->maxTouches, 10);
  ASSERT_NE(c->idRing, nullptr);
  // The ring starts with the ids in order from 1, one per allowed touch, so its tenth entry is 10.
  EXPECT_EQ(c->idRing[9], 10);
}

TEST(T4Configure, BadBlocksAndCalRects) {
  Rig4 rig(BuildBlob4().bytes);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT4* c = rig.Core();
  std::vector<uint8_t> block = coretest::Block(*coretest::DefaultConfig());
  // Passes raw bytes straight to Configure, because a config struct could not express this damage.
  // The handle is pointed at rig.block, not at b, which is destroyed when the lambda returns.
  auto run = [&](std::vector<uint8_t> b) {
    rig.block = b;
    rig.handle.configBlock = rig.block.data();
    rig.handle.configBlockLength = uint32_t(rig.block.size());
    return CTouchCoreT4::Configure(&rig.handle) & 0xFF;
  };
  // Each case damages its own copy, so the faults do not add up.
  auto tagged = block;
  tagged[2] = 0xB3;
  EXPECT_EQ(run(tagged), 101u);
  auto counts = block;
  counts[25] = 33;
  EXPECT_EQ(run(counts), 103u);
  // Item 2 sets the kill time; a long item (0x81, 16-bit length) holding the bytes 02 02 ..
  // is skipped whole.
  auto items = block;
  // The block's first 16 bits give where its items end; new items must go there, not at the end of
  // the vector.
  const size_t end = LoadU16(items.data());
  // The long item has length 4 and body 2, 2, 9, 9, which would read as an item 2 of its own if
  // the parser stepped inside. The real one follows: item 2, length 2, value 3, giving 3000.
  const uint8_t extra[] = {0x81, 4, 0, 2, 2, 9, 9, 2, 2, 3, 0};
  items.insert(items.begin() + long(end), std::begin(extra), std::end(extra));
  // The stored length grows by the 11 added bytes; otherwise the parser would stop before reaching
  // them.
  StoreU16(items.data(), uint16_t(end + sizeof(extra)));
  EXPECT_EQ(run(items), 0u);
  EXPECT_EQ(c->deadContactsKillTime, 3000u);

  // A CalRect with a zero-length axis, and one whose half axis scales to 0.
  auto cfg = coretest::DefaultConfig();
  cfg->FunSettings |= 1u << 11;
  cfg->CalRectCount = 2;
  for (auto& r : cfg->CalRects) {
    r.MonitorVirtualWidth = r.MonitorVirtualHeight = 1920;
    r.VirtualCoordinateWidth = r.VirtualCoordinateHeight = 1920;
    r.TouchCoordinateX = r.TouchCoordinateY = 16000;
    r.TouchHorCoordinateDx = 8000;
    r.TouchVerCoordinateDy = 8000;
  }
  // Both rectangles are usable first, which gives a list of two for the next call to discard.
  EXPECT_EQ(rig.Configure(*cfg) & 0xFF, 0u);
  EXPECT_NE(c->touchZoneList, nullptr);
  EXPECT_NE(c->touchZoneList->next, nullptr);
  cfg->CalRects[0].TouchHorCoordinateDx = 0;
  cfg->CalRects[1].TouchVerCoordinateDy = 1;  // 2 x 480 / 32767 = 0
  EXPECT_EQ(rig.Configure(*cfg) & 0xFF, 102u);
  // The earlier list must not survive a configuration whose rectangles are all rejected.
  EXPECT_EQ(c->touchZoneList, nullptr);
}

// Creation builds the core first and configures it afterwards. When only the second step runs out
// of memory, the result is 5, but the core stays and is restarted, so both frames still ask for a
// full scan.
TEST(T4Create, ArenaFullConfigureStillRestarts) {
  Blob4 b = BuildBlob4();
  size_t used = 0;
  {
    Rig4 big(b.bytes);
    ASSERT_EQ(big.Create(), 0u);
    // Measures on a roomy arena how many bytes creation keeps, so the tight arena below follows
    // any change in table sizes.
    used = size_t(big.Core()->arena->End() - big.Core()->arena->keptTop);
  }
  // 64 spare bytes let the core itself fit but not the storage for 200 touches; the sum is rounded
  // up to a multiple of 8.
  const size_t bytes = (CoreArena::HeaderBytes() + used + 64 + 7) & ~size_t(7);
  Rig4 rig(b.bytes, bytes, 200);
  EXPECT_EQ(rig.Create(), 5u);
  CTouchCoreT4* c = rig.Core();
  ASSERT_NE(c, nullptr);
  for (CoreInputFrame* f : {rig.handle.currentInput, rig.handle.spareInput}) {
    EXPECT_EQ(f->modeByte, 255);
    for (uint32_t w : f->scanWords) EXPECT_EQ(w, 0xFFFFFFFFu);
  }
  EXPECT_EQ(c->beamStatusFirst[0], t4::beam4::kReadapt);
  EXPECT_EQ(c->idRingCount, 0) << "no ring was carved";
}

// ---------------------------------------------------------------------------------------
// Input swap.

TEST(T4Swap, RequestGoesOutWithTheNextFrame) {
  // A swap makes the filled spare frame current and takes its scan words as the zones just
  // scanned. The core's pending request goes to the caller and into the frame released for
  // filling.
  Rig4 rig(BuildBlob4().bytes);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT4* c = rig.Core();
  CoreInputFrame* fresh = rig.handle.spareInput;
  CoreInputFrame* old = rig.handle.currentInput;
  fresh->frameValue = 1000;
  fresh->scanWords[0] = 0x0F;
  fresh->scanWords[1] = fresh->scanWords[2] = fresh->scanWords[3] = 0;
  // Creation leaves the edge flag at 255, which would override the request byte 2 set next.
  c->edgeFlag = 0;
  c->scanRequestByte = 2;
  c->scanZoneMask[0] = 0x30;
  uint8_t mode = 0;
  uint32_t words[4] = {};
  CTouchCoreT4::SwapInputFrames(&rig.handle, &mode, words);
  EXPECT_EQ(rig.handle.currentInput, fresh);
  EXPECT_EQ(rig.handle.spareInput, old);
  EXPECT_EQ(c->beamLevels, fresh->data);
  EXPECT_EQ(c->scannedZoneMask[0], 0x0Fu);
  EXPECT_EQ(c->frameInterval, 10) << "1000 ms since tick 0 is no interval";
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(old->modeByte, 2);
  EXPECT_EQ(words[0], 0x30u);
  // The edge flag sends 255 whatever the request byte; a tick not above the last keeps the
  // interval.
  c->edgeFlag = 255;
  // The buffers change roles with each swap: old is the spare frame now, and fresh will be again
  // after this call.
  old->frameValue = 1016;
  CTouchCoreT4::SwapInputFrames(&rig.handle, &mode, words);
  EXPECT_EQ(mode, 255);
  EXPECT_EQ(c->frameInterval, 16);
  fresh->frameValue = 1016;
  CTouchCoreT4::SwapInputFrames(&rig.handle, &mode, words);
  EXPECT_EQ(c->frameInterval, 16);
  // A tick running backwards must not yield a huge unsigned difference, so the interval stays 16.
  old->frameValue = 900;
  CTouchCoreT4::SwapInputFrames(&rig.handle, &mode, words);
  EXPECT_EQ(c->frameInterval, 16);
}

// A loader-valid two-edge frame of core type 4 with one beam (second x node 1 to first x
// node 3, board code 0) on one long-form line.
std::vector<uint8_t> LoadableBlob() {
  testblob::BlobSpec spec;
  spec.coreType = 4;
  spec.edges = 2;
  spec.boardIds = {0, 1};
  spec.beams = 1;
  spec.zoneColumns = spec.zoneRows = 0;
  std::vector<uint8_t> s2 = {0, 0, 0, 1, 1, 2, 3, 4};
  // The item list starts at offset 12 of the section: 4 header bytes, 4 board bytes and this
  // 4-byte offset come before it.
  testblob::Put32(s2, 12);
  testblob::Put16(s2, 0);
  testblob::Put16(s2, 0x0201);
  testblob::Put16(s2, 0x8040);
  s2.resize(s2.size() + 18, 0);
  testblob::Put16(s2, 0xFFFF);
  spec.section2 = s2;
  testblob::Blob b = testblob::BuildBlob(spec);
  // The beam total 1 in 16 bits, one line in group 1 and none in group 2, then the line's kind
  // 0x80 and angle class 1.
  std::vector<uint8_t> table = {1, 0, 1, 0, 0x80, 1};
  // Pads the line to its offset 18, where the open mark 0xFFFE has to stand.
  table.resize(table.size() + 16, 0);
  testblob::Put16(table, 0xFFFE);
  for (int v : {0, 0, 40, 40}) testblob::Put16(table, uint16_t(v));
  for (int i = 0; i < 4; ++i) table.push_back(40);
  testblob::Put16(table, 0);
  testblob::Put16(table, 0);  // beam 0
  table.resize(table.size() + 14, 0);
  testblob::Put16(table, 0xFFFF);
  // Keeps the builder's output up to its scan table and puts the hand-made table in its place.
  std::vector<uint8_t> out(b.bytes.begin(), b.bytes.begin() + long(b.scanTable));
  out.insert(out.end(), table.begin(), table.end());
  // Both lengths, from the geometry section to the end and of the whole blob, depend on the new
  // table and can only be stored once it is appended.
  StoreI32(&out[26], int32_t(out.size() - b.s3));
  StoreI32(&out[2], int32_t(out.size()));
  return out;
}

TEST(T4TouchSystem, FeedCarriesTheRequestBack) {
  // Has to come before Load, which needs the registered variant to create the core.
  RegisterVariant(4, &T4VariantOps());
  // A guard object, so the registry is also reset when an ASSERT leaves the test early. It is
  // declared before ts and therefore destroyed after it.
  struct Unregister {
    ~Unregister() { ResetRegisteredVariants(); }
  } unregister;
  CTouchSystem ts;
  CoreSettings settings;
  settings.maxTouches = 10;
  const std::vector<uint8_t> blob = LoadableBlob();
  ASSERT_TRUE(ts.Load(blob.data(), blob.size(), &settings));
  auto* c = static_cast<CTouchCoreT4*>(ts.Handle()->variant);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->beamCount, 1);
  uint8_t payload[1] = {200};
  ScanFrame f;
  f.payload = payload;
  f.payloadLength = 1;
  f.frameValue = 5;
  // Used in both directions: on entry the zones this frame scanned, on return the zones wanted
  // next.
  f.scanRequest = {1, 0, 0, 0};
  ASSERT_TRUE(ts.FeedFrameT4(f));
  EXPECT_EQ(c->scannedZoneMask[0], 1u);
  EXPECT_EQ(c->beamLevels[0], 200);
  EXPECT_EQ(f.sequence, 255) << "the restart's edge flag";
  for (uint32_t w : f.scanRequest) EXPECT_EQ(w, 0xFFFFFFFFu);
  EXPECT_EQ(ts.ProcessFrame(), 0u);
  EXPECT_EQ(c->outputFlags, 0xFFFF);
}

}  // namespace
}  // namespace nuvix
