// Creation and configuration of core type 8 on generated and damaged blobs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "touchcore/shared/scan_level/config.h"
#include "touchcore/tests/t8_support.h"

namespace nuvix {
namespace {

using t8test::Blob8;
using t8test::BlobMap;
using t8test::Profile8;
using t8test::Rig8;

// Checks sizes and pointers derived from the blob first, then that a fresh core starts with
// full-scan requests and every beam learning.
TEST(T8Create, GeneratedBlobGivesACoreOnFullScan) {
  sim::KspResult k = sim::GenerateKsp(Profile8());
  ASSERT_TRUE(k.ok);
  Rig8 rig(k.blob);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT8* c = rig.Core();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->beamCount, k.model.beams.size());
  EXPECT_EQ(c->inputCapacity, c->beamCount);
  // Beams divided by 60, rounded up, plus one extra block: 60 beams give 2, 61 give 3.
  EXPECT_EQ(c->handleBlockCount, (c->beamCount + 59) / 60 + 1);
  // Without this guard a blob with no zone grid would satisfy the count below as 0 == 0, and the
  // cell lookups would have nothing to look at.
  ASSERT_GT(c->header.zoneColumns * c->header.zoneRows, 0);
  EXPECT_EQ(c->zoneMaskCount, c->header.zoneColumns * c->header.zoneRows);
  // The map is taken over the rig's own blob because the zone records are compared by address: the
  // core points into that buffer instead of holding copies, so the buffer must outlive it.
  BlobMap map(rig.blob);
  const uint8_t* body = rig.blob.data() + map.body;
  // Zone records start 346 bytes into the body and take 32 bytes each, so cell 3 lies at 346 + 96
  // = 442.
  EXPECT_EQ(c->zoneMaskCells[3].zoneRecord, body + 346 + 32 * 3);
  // Cells run row by row, so the cell at index zoneColumns is the first of the second row and uses
  // the second mark.
  EXPECT_EQ(c->zoneMaskCells[c->header.zoneColumns].rowMark, c->zoneMaskMarks + 1);
  // Thresholds of this variant: 5P match distance, 20P gate.
  EXPECT_EQ(c->matchDistance, 5 * c->header.beamPitch);
  EXPECT_EQ(c->gateDistance, 20 * c->header.beamPitch);
  // Every request that goes back asks for a full scan.
  EXPECT_EQ(c->requestByte, 255);
  for (uint32_t w : c->requestWords) EXPECT_EQ(w, 0xFFFFFFFFu);
  for (CoreInputFrame* f : {rig.handle.currentInput, rig.handle.spareInput}) {
    EXPECT_EQ(f->modeByte, 255);
    for (uint32_t w : f->scanWords) EXPECT_EQ(w, 0xFFFFFFFFu);
  }
  // Every beam starts learning.
  for (uint16_t i = 0; i < c->beamCount; ++i) EXPECT_TRUE(c->beamStatus[i] & scan_level::beam::kLearning);
}

TEST(T8Create, DamagedSectionsAreRefused) {
  const std::vector<uint8_t> good = Blob8();
  const BlobMap map(good);
  const size_t boards = good[map.s2 + 3];
  uint32_t beams = 0;
  // A board entry takes 6 bytes and holds its beam count in the last two. The sum over the boards
  // locates everything behind them: with 2 boards the beam records start at s2 + 4 + 12, and the
  // closing record follows the last 22-byte beam record.
  for (size_t i = 0; i < boards; ++i) beams += LoadU16(&good[map.s2 + 4 + 6 * i + 4]);
  const size_t records = map.s2 + 4 + 6 * boards;
  const size_t closing = records + 22 * beams;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint32_t result;
  };
  // The offsets come from the undamaged blob, so each damage must start from a fresh copy. Several
  // values sit just past their limit: boards are numbered from 0, so the board count itself is the
  // first number that names none.
  const Case cases[] = {
      {"closing record missing", [&](auto& b) { StoreU16(&b[closing], 0x1234); }, 4},
      {"closing record cut to its two words", [&](auto& b) { StoreU32(&b[18], LoadU32(&b[18]) - 18); }, 4},
      {"board entry first value above 8", [&](auto& b) { b[map.s2 + 4] = 9; }, 4},
      {"board entry third value above 32", [&](auto& b) { b[map.s2 + 4 + 2] = 33; }, 4},
      {"beam record names a missing board", [&](auto& b) { b[records + 22 * 2 + 5] = uint8_t(boards); }, 4},
      {"end mark among the counted records", [&](auto& b) { StoreU32(&b[records + 22], 0xFFFFFFFFu); }, 4},
      {"geometry body not opened by 0xB0B0", [&](auto& b) { b[map.body] = 0; }, 3},
      {"zone grid above 128 cells",
       [&](auto& b) {
         // 13 x 10 = 130 cells, just over the limit of 128.
         b[map.header + 28] = 13;
         b[map.header + 29] = 10;
       },
       4},
      {"long line kind accepted", [&](auto& b) { b[map.scanTable + 4] |= 0x80; }, 0},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> b = good;
    k.damage(b);
    Rig8 rig(b);
    // Only the low byte of the return value carries the result code compared here.
    EXPECT_EQ(rig.Create() & 0xFF, k.result) << k.name;
  }
  // Core types 1 and 2 refuse the long line.
  std::vector<uint8_t> b = t12test::SmallBlob();
  b[BlobMap(b).scanTable + 4] |= 0x80;
  t12test::Rig t12rig(b);
  EXPECT_EQ(t12rig.Create() & 0xFF, 4u);
}

TEST(T8Create, ZoneRecordsMustFitTheBody) {
  sim::KspProfile p = Profile8();
  // With automatic zones off, the body length follows the columns and rows set below: 16 records
  // of 32 bytes add 512, and none leave the bare 346.
  p.autoZones = false;
  p.zoneColumns = 4;
  p.zoneRows = 4;
  Rig8 sixteen(Blob8(p));
  ASSERT_EQ(BlobMap(sixteen.blob).bodyLength, 346u + 512u);
  ASSERT_EQ(sixteen.Create(), 0u);
  EXPECT_EQ(sixteen.Core()->zoneMaskCount, 16);

  p.zoneColumns = p.zoneRows = 0;
  std::vector<uint8_t> bare = Blob8(p);
  const BlobMap map(bare);
  ASSERT_EQ(map.bodyLength, 346u);
  // The header now claims 16 cells while the body ends where their records would begin, so
  // creation must refuse it before any cell points past the body.
  bare[map.header + 28] = 4;
  bare[map.header + 29] = 4;
  Rig8 rig(bare);
  EXPECT_EQ(rig.Create() & 0xFF, 4u);
}

// An arena that runs out in Configure (its TouchZones and TouchRectAreas come last) gives 5,
// and the input frames are still prepared: every request that goes back asks for a full scan
// and every beam learns, as after any other result.
TEST(T8Create, ArenaFullInConfigureStillPreparesTheInputFrames) {
  // Eight entries of each kind make Configure take more of the arena, which widens the range of
  // arena sizes that run out inside it.
  auto cfg = t12test::DefaultConfig();
  cfg->CalRectCount = 8;
  for (int i = 0; i < 8; ++i) {
    CalRect& r = cfg->CalRects[i];
    r.MonitorVirtualWidth = 1920;
    r.MonitorVirtualHeight = 1080;
    r.VirtualCoordinateWidth = 32767;
    r.VirtualCoordinateHeight = 32767;
  }
  cfg->TouchRectCount = 8;
  for (int i = 0; i < 8; ++i) cfg->TouchRects[i] = {0, 0x7FFF, 0, 0x7FFF, 3};
  const std::vector<uint8_t> blob = Blob8();
  // Each call builds a new rig with the given arena size and sets the configuration before Create,
  // so one result covers creation and configuration together. The rig is handed back so the caller
  // can inspect a core whose creation failed.
  auto create = [&](size_t bytes, uint32_t* result) {
    auto rig = std::make_unique<Rig8>(blob, bytes);
    rig->block = coretest::Block(*cfg);
    *result = rig->Create() & 0xFF;
    return rig;
  };
  // The smallest arena that takes the whole configuration, then the arenas just below it.
  size_t lo = 1024, hi = size_t(1) << 20;
  uint32_t r = 0;
  // Bisection in steps of 8 bytes: hi stands for a size that works, lo for one that fails. The
  // starting bounds are assumed, not tried. Both stay multiples of 8, so a gap of 16 or more
  // always puts mid strictly between them and the loop ends with a gap of exactly 8.
  while (hi - lo > 8) {
    const size_t mid = (lo + hi) / 2 / 8 * 8;
    create(mid, &r);
    (r == 0 ? hi : lo) = mid;
  }
  std::unique_ptr<Rig8> rig;
  // Tries up to 511 sizes downwards from the largest failing one. The bound is written as an
  // addition because hi - 4096 would wrap around for a small hi.
  for (size_t bytes = hi - 8; bytes + 4096 > hi; bytes -= 8) {
    rig = create(bytes, &r);
    // Result 5 alone could also come from an arena too small for the core itself; a core that
    // exists shows that the arena ran out later. Sizes that do not qualify are reset, so a null
    // rig after the loop means none was found.
    if (r == 5 && rig->Core() != nullptr) break;
    rig.reset();
  }
  ASSERT_NE(rig, nullptr) << "no arena size ends in Configure";
  CTouchCoreT8* c = rig->Core();
  for (CoreInputFrame* f : {rig->handle.currentInput, rig->handle.spareInput}) {
    EXPECT_EQ(f->modeByte, 255);
    for (uint32_t w : f->scanWords) EXPECT_EQ(w, 0xFFFFFFFFu);
  }
  for (uint16_t i = 0; i < c->beamCount; ++i)
    EXPECT_TRUE(c->beamStatus[i] & scan_level::beam::kLearning) << i;
  EXPECT_EQ(c->frameInterval, 10);
}

TEST(T8Configure, CalRectsNeedNoAxesAndButtonPagesAreSkipped) {
  Rig8 rig(Blob8());
  ASSERT_EQ(rig.Create(), 0u);
  auto cfg = t12test::DefaultConfig();
  cfg->CalRectCount = 2;
  for (int i = 0; i < 2; ++i) {
    CalRect& r = cfg->CalRects[i];
    r.MonitorVirtualWidth = 1920;
    r.MonitorVirtualHeight = 1080;
    r.VirtualCoordinateWidth = 32767;
    r.VirtualCoordinateHeight = 32767;
    r.TouchCoordinateX = 16384;
    r.TouchCoordinateY = 16384;
  }
  // Only entry 0 gets axis vectors, which is why two accepted entries yield a single TouchZone
  // below.
  cfg->CalRects[0].TouchHorCoordinateDx = 16000;
  cfg->CalRects[0].TouchVerCoordinateDy = 16000;
  // Entry 1 has all axis vectors 0: valid here, though it maps nothing.
  cfg->ButtonRectCount = 1;
  cfg->ButtonRects[0].ButtonWidth = 40;  // a page core types 1 and 2 would refuse
  // Read back below as 3000, a thousand times the configured value.
  cfg->DeadContactsKillTime = 3;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  CTouchCoreT8* c = rig.Core();
  int zones = 0;
  for (scan_level::TouchZone* z = c->touchZones; z; z = z->next) ++zones;
  EXPECT_EQ(zones, 1);
  EXPECT_EQ(c->buttonZones, nullptr);
  EXPECT_EQ(c->deadContactTime, 3000u);  // the item after the pages is still read

  // Each bad value is tried alone: the rotation goes back to 0 before the height is spoiled, so
  // the second 102 can only come from the height.
  cfg->CalRects[1].MonitorRotate = 4;
  EXPECT_EQ(rig.Configure(*cfg), 102u);
  cfg->CalRects[1].MonitorRotate = 0;
  cfg->CalRects[1].VirtualCoordinateHeight = 49;
  EXPECT_EQ(rig.Configure(*cfg), 102u);

  // The same entries on core types 1 and 2: the axis-less one is refused.
  t12test::Rig t12rig(t12test::SmallBlob());
  ASSERT_EQ(t12rig.Create(), 0u);
  // Height and button page are put back to acceptable values first, since either would be refused
  // here too and hide the reason under test.
  cfg->CalRects[1].VirtualCoordinateHeight = 32767;
  cfg->ButtonRectCount = 0;
  EXPECT_EQ(t12rig.Configure(*cfg), 102u);
}

TEST(T8Configure, TouchRectanglesAreScaledIntoTheTouchArea) {
  Rig8 rig(Blob8());
  ASSERT_EQ(rig.Create(), 0u);
  auto cfg = t12test::DefaultConfig();
  cfg->TouchRectCount = 2;
  // The full range 0 to 0x7FFF must land exactly on the touch area's edges, origin included: left
  // on originX, right on originX + width.
  cfg->TouchRects[0] = {0, 0x7FFF, 0, 0x7FFF, 3};
  cfg->TouchRects[1] = {100, 50, 0, 10, 1};  // left not below right: not usable
  ASSERT_EQ(rig.Configure(*cfg), 0u);
  CTouchCoreT8* c = rig.Core();
  // The unusable rectangle is dropped without failing the configuration, so one of the two
  // remains. The assertion also guards the access to element 0.
  ASSERT_EQ(c->touchRectCount, 1);
  const scan_level::TouchRectArea& a = c->touchRectAreas[0];
  EXPECT_EQ(a.left, c->header.originX);
  EXPECT_EQ(a.right, c->header.originX + c->header.width);
  EXPECT_EQ(a.bottom, c->header.originY + c->header.height);
  EXPECT_EQ(a.maxContacts, 3);
}

}  // namespace
}  // namespace nuvix
