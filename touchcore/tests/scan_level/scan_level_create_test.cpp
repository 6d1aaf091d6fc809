// Creation of core types 1 and 2 on generated HardwareData and its mutations.
#include <gtest/gtest.h>

#include <functional>

#include "touchcore/tests/scan_level/scan_level_support.h"

namespace nuvix {
namespace {

using namespace t12;
using namespace scan_level;

using t12test::BlobMap;
using t12test::Rig;

// The tests create a core from a generated blob, or from a copy with chosen bytes changed, and
// check the result code and what the new core holds. A mutation case pairs an edit with the code
// it must cause, and BlobMap supplies the offsets that the edit writes to. Results 3 and 4 reject
// the hardware data and leave no core, and 5 reports an arena that is too small. A configuration
// failure such as 102 differs from these, because the core still exists afterwards.
struct Mutation {
  const char* name;
  std::function<void(std::vector<uint8_t>&, const BlobMap&)> apply;
  uint32_t result;
};

TEST(T12Create, ResultsOfMutatedBlobs) {
  const std::vector<uint8_t> base = t12test::SmallBlob();
  ASSERT_FALSE(base.empty());
  const Mutation cases[] = {
      {"unchanged", [](auto&, auto&) {}, 0},
      {"version byte not 1", [](auto& b, auto&) { b[1] = 2; }, 3},
      {"geometry tag not 0xB0", [](auto& b, auto& m) { b[m.s3] = 0xB1; }, 3},
      {"body without 0xB0B0", [](auto& b, auto& m) { b[m.body] = 0; }, 3},
      {"body of 345 bytes", [](auto& b, auto& m) { StoreU16(&b[m.s3 + 2], 345); }, 4},
      {"section 2 shorter than 4", [](auto& b, auto&) { StoreU32(&b[18], 3); }, 4},
      {"geometry header of 29 bytes", [](auto& b, auto& m) { b[m.s3 + 1] = 29; }, 4},
      {"zone grid of 29 cells",
       [](auto& b, auto& m) {
         // One cell more than the 7 x 4 grid, which a later test shows is accepted.
         b[m.header + 28] = 29;
         b[m.header + 29] = 1;
       },
       4},
      {"zone grid 16 x 16",
       [](auto& b, auto& m) {
         // 256 cells would wrap to 0 in an 8-bit product and look like no grid at all, so the
         // count has to be formed in a wider type.
         b[m.header + 28] = 16;
         b[m.header + 29] = 16;
       },
       4},
      // The header's checks come before the body's.
      {"5 x 6 grid and no 0xB0B0",
       [](auto& b, auto& m) {
         // Two faults at once: the 30 cells call for 4 and the missing 0xB0B0 alone gives 3.
         // Getting 4 shows which check ran first.
         b[m.header + 28] = 5;
         b[m.header + 29] = 6;
         b[m.body] = 0;
       },
       4},
      {"header of 29 bytes and no 0xB0B0",
       [](auto& b, auto& m) {
         b[m.s3 + 1] = 29;
         b[m.body] = 0;
       },
       4},
      {"scan table beam count off by one",
       [](auto& b, auto& m) { StoreU16(&b[m.scanTable], uint16_t(LoadU16(&b[m.scanTable]) + 1)); }, 4},
      {"scan line without its 0xFFFE", [](auto& b, auto& m) { StoreU16(&b[m.scanTable + 4 + 8], 0x1234); },
       4},
      {"long-form scan line", [](auto& b, auto& m) { b[m.scanTable + 4] |= 0x80; }, 4},
      {"beam index past the table",
       [](auto& b, auto& m) { StoreU16(&b[m.scanTable + 4 + 10], LoadU16(&b[m.scanTable])); }, 4},
      {"board header byte above 8", [](auto& b, auto& m) { b[m.s2 + 4] = 9; }, 4},
  };
  for (const Mutation& c : cases) {
    // Each case edits its own copy, so no mutation carries over to the next.
    std::vector<uint8_t> blob = base;
    // The map is built before the edit runs, so its offsets come from the intact blob even when
    // the edit spoils a length or a tag.
    c.apply(blob, BlobMap(blob));
    Rig rig(blob);
    // Only the low byte is compared; the higher bits of a failure code are not checked here.
    EXPECT_EQ(rig.Create() & 0xFF, c.result) << c.name;
    if (c.result == 0) {
      EXPECT_NE(rig.Core(), nullptr) << c.name;
    } else {
      EXPECT_EQ(rig.Core(), nullptr) << c.name;
    }
  }
}

TEST(T12Create, ArenaTooSmallGivesFive) {
  const std::vector<uint8_t> blob = t12test::SmallBlob();
  // The second argument sets the arena size. The blob itself is good, so only the lack of room can
  // cause the failure.
  for (size_t bytes : {size_t(64), size_t(1024)}) {
    Rig rig(blob, bytes);
    EXPECT_EQ(rig.Create() & 0xFF, 5u) << bytes;
  }
}

TEST(T12Create, ParsesGeometryLinesAndZoneGrid) {
  Rig rig(t12test::SmallBlob());
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT12* c = rig.Core();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->inputCapacity, c->beamCount);
  EXPECT_GT(c->beamCount, 0);
  EXPECT_EQ(rig.handle.currentInput->marker, 0x7B);
  EXPECT_EQ(rig.handle.spareInput->marker, 0x7B);
  // After creation: the full-scan request and every beam learning.
  EXPECT_EQ(rig.handle.currentInput->scanWords[0], 0xFFFFFFFFu);
  EXPECT_EQ(c->scanModeWord, 0xFFFFFFFFu);
  EXPECT_EQ(c->frameInterval, 10);
  int lines = 0;
  for (int g = 0; g < 2; ++g)
    for (ScanLine* l = c->scanLines[g]; l; l = l->next) {
      ++lines;
      EXPECT_GT(l->beamCount, 0);
      // Each line points at a record inside itself, so copying a ScanLine by value would leave the
      // copy pointing into the original.
      EXPECT_EQ(l->strip, &l->stripRecord);
    }
  EXPECT_GT(lines, 2);
  int inLines = 0;
  for (int i = 0; i < c->beamCount; ++i) {
    EXPECT_TRUE(c->beamStatus[i] & beam::kLearning);
    // A beam may belong to no scan line, so the test asks only that some beams are in one.
    if (!(c->beamStatus[i] & beam::kNoLine)) ++inLines;
  }
  EXPECT_GT(inLines, 0);
  // The zone grid covers the touch area, widened by 10P on every side.
  const int cells = c->header.zoneColumns * c->header.zoneRows;
  ASSERT_GT(cells, 0);
  ASSERT_EQ(c->zoneGridEnd - c->zoneGrid, cells);
  // Cell i owns bit i + 1 and bit 0 belongs to no cell. With 28 cells the last one is bit 28,
  // which still fits the 32-bit word.
  EXPECT_EQ(c->zoneGrid[0].zoneBit, 2u);
  EXPECT_EQ(c->zoneGrid[cells - 1].zoneBit, 2u << (cells - 1));
  EXPECT_EQ(c->zoneGrid[0].left, c->header.originX - 10 * c->header.beamPitch);
  EXPECT_EQ(c->zoneGrid[cells - 1].right, c->header.originX + c->header.width + 10 * c->header.beamPitch);
  EXPECT_EQ(c->zoneGrid[cells - 1].bottom, c->header.originY + c->header.height + 10 * c->header.beamPitch);
}

TEST(T12Create, SevenByFourZoneGridAndNoGrid) {
  const std::vector<uint8_t> base = t12test::SmallBlob();
  struct {
    // A zero in either dimension means no grid, whatever the other one says.
    uint8_t columns, rows;
    int cells;
  } cases[] = {{7, 4, 28}, {0, 4, 0}, {5, 0, 0}};
  for (auto c : cases) {
    std::vector<uint8_t> blob = base;
    BlobMap m(blob);
    blob[m.header + 28] = c.columns;
    blob[m.header + 29] = c.rows;
    Rig rig(blob);
    ASSERT_EQ(rig.Create(), 0u);
    // Subtracting two null pointers gives 0 in C++, so this also holds when there is no grid.
    EXPECT_EQ(rig.Core()->zoneGridEnd - rig.Core()->zoneGrid, c.cells);
    EXPECT_EQ(rig.Core()->zoneGrid == nullptr, c.cells == 0);
  }
}

// A plain entry whose step bits are set still names its beam by the low 14 bits only.
TEST(T12Create, EntryStepBitsNeverReachTheBeamIndex) {
  std::vector<uint8_t> blob = t12test::SmallBlob();
  BlobMap m(blob);
  // Skips the 4-byte table head and the first line's 10-byte head, whose last two bytes are the
  // 0xFFFE mark, to reach that line's first entry.
  const size_t first = m.scanTable + 4 + 10;
  const uint16_t e = LoadU16(&blob[first]);
  StoreU16(&blob[first], uint16_t((e & kEntryIndexMask) | kEntryFirstOnly));
  Rig rig(blob);
  ASSERT_EQ(rig.Create(), 0u);
  // If the step bit leaked into the index, another position would be marked and this beam would
  // keep kNoLine.
  EXPECT_FALSE(rig.Core()->beamStatus[e & kEntryIndexMask] & beam::kNoLine);
}

// A configuration that fails still leaves a working core whose input frames carry the
// full-scan request, never the arena's fill pattern.
TEST(T12Create, FailedConfigureStillPreparesInputFrames) {
  auto cfg = t12test::DefaultConfig();
  // Without this bit the bad rectangle below would never be read and creation would return 0.
  cfg->FunSettings |= 1u << 11;
  cfg->CalRectCount = 1;
  cfg->CalRects[0].MonitorRotate = 4;  // invalid
  Rig rig(t12test::SmallBlob());
  // Set before Create, which runs the configuration itself.
  rig.block = t12test::Block(*cfg);
  EXPECT_EQ(rig.Create() & 0xFF, 102u);
  ASSERT_NE(rig.Core(), nullptr);
  // Both frames are checked because the failure must not leave either of them unprepared.
  for (CoreInputFrame* f : {rig.handle.currentInput, rig.handle.spareInput}) {
    EXPECT_EQ(f->scanWords[0], 0xFFFFFFFFu);
    EXPECT_EQ(f->length, rig.Core()->inputCapacity);
    EXPECT_EQ(f->data[0], 0);
  }
  EXPECT_EQ(rig.Core()->blockingThreshold, 64);  // defaults of Reset
}

}  // namespace
}  // namespace nuvix
