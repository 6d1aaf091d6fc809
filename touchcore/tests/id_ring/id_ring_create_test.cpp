// Creation and configuration of core type 5 on generated and damaged blobs.
#include <gtest/gtest.h>

#include <functional>

#include "common/hardware_dev_config.h"
#include "touchcore/tests/id_ring/id_ring_support.h"

namespace nuvix {
namespace {

using namespace id_ring;
using t5test::AppendToGeometry;
using t5test::Blob5;
using t5test::BlobMap;
using t5test::DefaultConfig;
using t5test::Rig5;

TEST(T5Create, GeneratedBlobGivesARestartedCore) {
  sim::KspResult k = sim::GenerateKsp(t5test::Profile5());
  ASSERT_TRUE(k.ok) << k.error;
  Rig5 rig(k.blob);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT5* c = rig.Core();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->beamCount, k.model.beams.size());
  EXPECT_EQ(c->inputCapacity, 2 * c->beamCount);
  // The table begins two bytes into section 2 and points into the rig's blob, which therefore has
  // to outlive the core.
  EXPECT_EQ(rig.handle.section2Table, rig.blob.data() + BlobMap(rig.blob).s2 + 2);
  EXPECT_EQ(c->frameInterval, 10);
  EXPECT_EQ(c->idRingCount, 10);
  EXPECT_EQ(c->idRing[9], 10);
  for (CoreInputFrame* f : {rig.handle.currentInput, rig.handle.spareInput}) {
    EXPECT_EQ(f->length, c->inputCapacity);
    EXPECT_EQ(f->modeByte, 255);
  }
  // Exact equality also rules out kNoLine, so the scan lines of the generated blob list each beam
  // at least once.
  for (uint16_t i = 0; i < c->beamCount; ++i)
    EXPECT_EQ(c->beamStatus[i].status, beam5::kReadapt) << "beam " << i;
  // Lines: three per axis group; the first of a group and the straight ones never open.
  int lines[2] = {};
  for (int g = 0; g < 2; ++g) {
    bool first = true;
    for (const ScanLine* l = c->scanLines[g]; l; l = l->next, first = false) {
      ++lines[g];
      EXPECT_EQ(l->pitch, c->header.beamPitch);
      EXPECT_LE(l->angleClass, 6);
      if (first || l->angleClass == 1 || l->angleClass == 4) {
        // Angle classes go up to 6, so equality means that neither 0x40 nor 0x80, the bits tested
        // further down, is added to the class.
        EXPECT_EQ(l->startFlags, l->angleClass);
        EXPECT_EQ(l->endFlags, l->angleClass);
      }
    }
  }
  EXPECT_EQ(lines[0], 3);
  EXPECT_EQ(lines[1], 3);
  // The slanted lines start or end inside the touch area.
  const ScanLine* slanted = c->scanLines[0]->next;
  // The two lines after the first are combined because it does not matter which of them carries
  // the bit. Reading slanted->next relies on the three lines counted above.
  EXPECT_TRUE((slanted->startFlags | slanted->next->startFlags) & 0x40);
  EXPECT_TRUE((slanted->endFlags | slanted->next->endFlags) & 0x80);
}

TEST(T5Create, DamagedBlobsAreRefused) {
  const std::vector<uint8_t> good = Blob5();
  const BlobMap map(good);
  const size_t s2Length = LoadU32(&good[18]);
  // The first beam entry follows 4 bytes of table head and 10 of line head. Within the line head,
  // byte 1 is the angle class and the word at byte 8 is 0xFFFE, hence the + 5 and + 12 in the rows
  // below.
  const size_t firstEntry = map.scanTable + 4 + 10;
  // The result is the low byte of what Create returns: 3 for a wrong version, section tag or body
  // opening, 4 for the other refusals, 0 where the changed blob is still accepted.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint32_t result;
  };
  const Case cases[] = {
      {"version 2", [](auto& b) { b[1] = 2; }, 3},
      {"section 3 inside section 2", [&](auto& b) { StoreI32(&b[22], int32_t(map.s2 + 2)); }, 4},
      {"odd section 2", [&](auto& b) { StoreI32(&b[18], int32_t(s2Length - 1)); }, 4},
      {"section 2 without its end mark", [&](auto& b) { StoreU16(&b[map.s2 + s2Length - 2], 0x1234); }, 4},
      {"geometry body of 345 bytes", [&](auto& b) { StoreU16(&b[map.s3 + 2], 345); }, 4},
      {"geometry body opened by 0xB0B1", [&](auto& b) { StoreU16(&b[map.body], 0xB0B1); }, 3},
      {"section 3 untagged", [&](auto& b) { b[map.s3] = 0xB1; }, 3},
      {"geometry header of 29 bytes", [&](auto& b) { b[map.s3 + 1] = 29; }, 4},
      {"beam entry with step code 1", [&](auto& b) { StoreU16(&b[firstEntry], 0x4005); }, 4},
      {"beam index out of range", [&](auto& b) { StoreU16(&b[firstEntry], 0x3FFF); }, 4},
      {"angle class 7", [&](auto& b) { b[map.scanTable + 5] = 7; }, 4},
      {"line head without 0xFFFE", [&](auto& b) { StoreU16(&b[map.scanTable + 12], 0xFFFD); }, 4},
      {"table beam count differs",
       [&](auto& b) { StoreU16(&b[map.scanTable], LoadU16(&b[map.scanTable]) + 1); }, 4},
      {"line without beams", [&](auto& b) { StoreU16(&b[firstEntry], 0xFFFF); }, 4},
      {"step codes 2 and 3",
       [&](auto& b) {
         // The top two bits of an entry are its step code and the low 14 its beam index: 0x4005
         // above is code 1 on beam 5. OR-ing the code in leaves the index as it was.
         StoreU16(&b[firstEntry], uint16_t(0x8000 | LoadU16(&b[firstEntry])));
         StoreU16(&b[firstEntry + 2], uint16_t(0xC000 | LoadU16(&b[firstEntry + 2])));
       },
       0},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> b = good;
    k.damage(b);
    Rig5 rig(b);
    EXPECT_EQ(rig.Create() & 0xFF, k.result) << k.name;
    // Refusals up to 5 leave no core behind. Results above 5 come with a usable core, as Create
    // returning 102 does in CalRectsOneInvalidGives102.
    EXPECT_EQ(rig.handle.variant != nullptr, k.result == 0 || k.result > 5) << k.name;
  }
  // The blob is undamaged here; the small second argument alone makes Create fail with 5.
  Rig5 tiny(good, 60);
  EXPECT_EQ(tiny.Create(), 5u);
  Rig5 small(good, 512);
  EXPECT_EQ(small.Create(), 5u);
}

TEST(T5Create, UnlistedBeamKeepsItsNoLineMark) {
  std::vector<uint8_t> b = Blob5();
  const BlobMap map(b);
  const size_t firstEntry = map.scanTable + 4 + 10;
  // The first line lists its second beam twice: its first beam belongs to no line.
  const uint16_t first = LoadU16(&b[firstEntry]);
  // Overwriting an entry instead of removing it keeps the number of entries equal to the count in
  // the table head, which Create compares. The repeated beam itself is accepted.
  StoreU16(&b[firstEntry], LoadU16(&b[firstEntry + 2]));
  Rig5 rig(b);
  ASSERT_EQ(rig.Create(), 0u);
  EXPECT_EQ(rig.Core()->beamStatus[first].status, beam5::kNoLine | beam5::kReadapt);
}

TEST(T5Create, BeamGroupTrailerIsKeptOnlyWhenSound) {
  const std::vector<uint8_t> good = Blob5();
  const BlobMap map(good);
  const size_t s3End = map.s3 + LoadU32(&good[26]);
  // Offsets in the trailer count from the start of the scan-line table, so this one names the
  // place right behind section 3, where the trailer itself goes.
  const uint16_t trailerAt = uint16_t(s3End - map.scanTable);
  auto trailer = [&](uint16_t offset) {
    std::vector<uint8_t> t = {'S', 0x01, 1, 0, 0x13, 1, 0, 0};
    StoreU16(&t[6], offset);
    return t;
  };
  std::vector<uint8_t> self = good;
  // The offset leads back to the trailer instead of to a beam entry. Such a trailer is dropped,
  // and Create still succeeds.
  AppendToGeometry(self, trailer(trailerAt));
  Rig5 selfRig(self);
  EXPECT_EQ(selfRig.Create(), 0u);
  EXPECT_EQ(selfRig.Core()->beamGroupTrailer, nullptr);

  std::vector<uint8_t> sound = good;
  // 4 + 10 steps over the table head and the line head, so the offset lands on the first beam
  // entry.
  AppendToGeometry(sound, trailer(4 + 10));
  Rig5 rig(sound);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT5* c = rig.Core();
  ASSERT_NE(c->beamGroupTrailer, nullptr);
  EXPECT_EQ(c->beamGroupFirst, nullptr);  // bit 21 clear in the default configuration
  auto cfg = DefaultConfig();
  // The trailer is found at creation, but the group arrays appear once a configuration sets bit
  // 21. The same core is configured again, with no new Create.
  cfg->FunSettings |= 1u << 21;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  ASSERT_NE(c->beamGroupFirst, nullptr);
  EXPECT_EQ(c->beamGroupFirst[0], 0);
  EXPECT_EQ(c->beamGroupFirst[1], 3);
  EXPECT_EQ(c->beamGroupLast, c->beamGroupFirst);
}

class T5Configure : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use c without
  // checking it.
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
  }
  Rig5 rig{Blob5()};
  CTouchCoreT5* c = nullptr;
};

// The valid baseline that the bad cases break in one field: a monitor well above the minimum width
// of 50, and non-zero axes around the middle of the 32767 range.
CalRect GoodCalRect() {
  CalRect r;
  r.MonitorVirtualWidth = 1920;
  r.MonitorVirtualHeight = 1080;
  r.VirtualCoordinateWidth = 32767;
  r.VirtualCoordinateHeight = 32767;
  r.TouchCoordinateX = 16384;
  r.TouchCoordinateY = 16384;
  r.TouchHorCoordinateDx = 16000;
  r.TouchVerCoordinateDy = 16000;
  return r;
}

TEST_F(T5Configure, GradesAndSmoothingQuality) {
  // Qualities 1 and 7 fit 8 minus the quality, giving 7 and 1, and higher ones stay at 1. The two
  // ends, 0 and 255, are exceptions with 0 and 6 steps.
  struct {
    uint8_t quality, steps;
  } smooth[] = {{0, 0}, {1, 7}, {7, 1}, {8, 1}, {254, 1}, {255, 6}};
  for (auto s : smooth) {
    auto cfg = DefaultConfig();
    cfg->SmoothQuality = s.quality;
    EXPECT_EQ(rig.Configure(*cfg), 0u);
    EXPECT_EQ(c->smoothSteps, s.steps) << int(s.quality);
  }
  // Grades 11, 50 and 89 fit grade * 128 / 100 rounded down: 14, 64 and 113. Grades 10 and 90 lie
  // just outside that range, where the values jump, and from 90 on the two thresholds differ by
  // 13.
  struct {
    uint8_t grade, gap, other;
  } grades[] = {{10, 32, 32}, {11, 14, 14}, {50, 64, 64}, {89, 113, 113}, {90, 76, 89}, {91, 38, 51}};
  for (auto g : grades) {
    auto cfg = DefaultConfig();
    cfg->SensitivityGradeEx = g.grade;
    cfg->SensitivityGrade = g.grade;
    EXPECT_EQ(rig.Configure(*cfg), 0u);
    EXPECT_EQ(c->gapAttenuationThreshold, g.gap) << int(g.grade);
    EXPECT_EQ(c->sensitivityByte, g.other) << int(g.grade);
  }
}

TEST_F(T5Configure, AreaWindow) {
  const uint32_t a = c->header.beamPitch, g = c->header.pitchTenthsMm;
  auto cfg = DefaultConfig();
  // Bit 20 lifts the upper limit whatever the size says, so it must be clear until the last step
  // of this test.
  cfg->FunSettings &= ~(1u << 20);
  cfg->MinPointSizeMM = 0;
  cfg->MaxPointSizeMM = 20;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->minArea, 0);
  EXPECT_EQ(c->minIdArea, a * a);
  // The order of multiplying and dividing matters, because each division rounds down. With a = 40
  // and g = 50, 20 mm gives 20 * 40 * 10 / 50 = 160, then 160 * 40 * 10 / 50 = 1280.
  const uint32_t maxArea = (20 * a * 10 / g) * a * 10 / g;
  EXPECT_EQ(c->maxArea, maxArea);
  // Taking a * a off is done only above 2 * a * a, so the unsigned difference cannot wrap and
  // stays larger than a * a. With the numbers above, 1280 is below 3200, and half of it, 640, is
  // used.
  EXPECT_EQ(c->maxIdArea, maxArea > 2 * a * a ? maxArea - a * a : maxArea / 2);
  cfg->MinPointSizeMM = 3;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  // Unlike the maximum, the minimum is cut to 16 bits after both steps, and the casts repeat that.
  EXPECT_EQ(c->minArea, uint16_t(uint16_t(3 * a * 10 / g) * a * 10 / g));
  // Both 0 and 0xFFFF stand for no upper limit.
  for (uint16_t mm : {uint16_t(0), uint16_t(0xFFFF)}) {
    cfg->MaxPointSizeMM = mm;
    EXPECT_EQ(rig.Configure(*cfg), 0u);
    EXPECT_EQ(c->maxArea, 0xFFFFFFFFu);
  }
  cfg->MaxPointSizeMM = 20;
  cfg->FunSettings |= 1u << 20;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->maxArea, 0xFFFFFFFFu);
  EXPECT_EQ(c->maxIdArea, 0xFFFFFFFFu);
}

TEST_F(T5Configure, TouchRectanglesKeepEntryOrderOnEqualLeftEdges) {
  auto cfg = DefaultConfig();
  cfg->TouchRectCount = 4;
  cfg->TouchRects[0] = TouchRect{20000, 30000, 0, 32767, 2};
  cfg->TouchRects[1] = TouchRect{5000, 5000, 0, 32767, 1};  // empty: skipped
  cfg->TouchRects[2] = TouchRect{0, 10000, 100, 200, 3};
  cfg->TouchRects[3] = TouchRect{20000, 25000, 0, 100, 4};
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  ASSERT_EQ(c->touchRectCount, 3);
  const TouchRectArea* r = c->touchRectList;
  int order[3] = {};
  for (int i = 0; i < 3; ++i, r = r->next) {
    ASSERT_NE(r, nullptr);
    // maxContacts differs between the entries and so tells them apart. Sorted by left edge, the
    // entry at 0 comes first (3), then the two at 20000 in the order they were entered (2, 4).
    order[i] = r->maxContacts;
  }
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(order[0], 3);
  EXPECT_EQ(order[1], 2);
  EXPECT_EQ(order[2], 4);
  // A left edge of 0 in the configuration becomes the left edge of the touch area, so the list
  // holds frame coordinates.
  EXPECT_EQ(c->touchRectList->left, c->header.originX);
}

TEST_F(T5Configure, KillTimeItemIsFoundBehindTouchRectsAndPages) {
  auto cfg = DefaultConfig();
  cfg->TouchRectCount = 2;
  cfg->TouchRects[0] = TouchRect{0, 100, 0, 100, 1};
  // A rectangle whose bytes would read as a kill-time item of 2 x 256 + 2 seconds.
  cfg->TouchRects[1] = TouchRect{0x0202, 0x0303, 0, 100, 1};
  cfg->DeadContactsKillTime = 30;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  // The item counts seconds and the core keeps thousandths: 30 becomes 30000.
  EXPECT_EQ(c->deadContactTime, 30000u);

  // An item 0x80 of 260 bytes whose fourth byte on would read, with one-byte lengths, as
  // the item 2, 2, 153, 0; the real item 2 follows it.
  cfg->DeadContactsKillTime = 0;
  rig.block = coretest::Block(*cfg);
  std::vector<uint8_t> page(260, 0);
  page[3] = 2, page[4] = 2, page[5] = 153;
  rig.block.push_back(0x80);
  // The length of item 0x80 takes two bytes, low byte first: 4 + 1 * 256 = 260. Taken as a
  // one-byte length, 4 would skip the 0x01 and page[0] to page[2] and land on the false item at
  // page[3].
  rig.block.push_back(0x04);
  rig.block.push_back(0x01);
  rig.block.insert(rig.block.end(), page.begin(), page.end());
  for (uint8_t v : {2, 2, 30, 0}) rig.block.push_back(v);
  // The first word of the block is its total length and has to follow the appended bytes.
  StoreU16(rig.block.data(), uint16_t(rig.block.size()));
  // Set after the last push_back, since growing the vector can move its storage.
  rig.handle.configBlock = rig.block.data();
  rig.handle.configBlockLength = uint32_t(rig.block.size());
  // Called directly because the bytes were edited by hand, while rig.Configure starts from a
  // config struct.
  EXPECT_EQ(CTouchCoreT5::Configure(&rig.handle), 0u);
  EXPECT_EQ(c->deadContactTime, 30000u);
}

TEST_F(T5Configure, BadBlocksFailAndResetKeepsNothingStale) {
  auto cfg = DefaultConfig();
  cfg->SensitivityGradeEx = 11;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->gapAttenuationThreshold, 14);
  rig.block = coretest::Block(*cfg);
  rig.block[2] = 0xB3;
  rig.handle.configBlock = rig.block.data();
  EXPECT_EQ(CTouchCoreT5::Configure(&rig.handle), 101u);
  c->Reset();
  // 14 came from the last good configuration. Reset returns to the default of 64 instead of
  // keeping it.
  EXPECT_EQ(c->gapAttenuationThreshold, 64);
  EXPECT_EQ(c->idRingCount, 10);
  rig.block = coretest::Block(*cfg);
  // Byte 25 is the number of CalRects announced. The block is built anew first, so the damaged
  // byte 2 cannot cause the failure.
  rig.block[25] = 33;
  rig.handle.configBlock = rig.block.data();
  EXPECT_EQ(CTouchCoreT5::Configure(&rig.handle), 103u);
  rig.block[25] = 1;  // one CalRect announced, no bytes for it
  EXPECT_EQ(CTouchCoreT5::Configure(&rig.handle), 103u);
}

TEST_F(T5Configure, CalRectsOneInvalidGives102) {
  auto cfg = DefaultConfig();
  cfg->FunSettings |= 1u << 11;
  cfg->CalRectCount = 2;
  cfg->CalRects[0] = GoodCalRect();
  cfg->CalRects[1] = GoodCalRect();
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  ASSERT_NE(c->touchZones, nullptr);
  ASSERT_NE(c->touchZones->next, nullptr);
  EXPECT_GT(c->touchZones->hHalf, 0);
  EXPECT_EQ(c->coefScaleMin, 1);
  struct {
    const char* name;
    std::function<void(CalRect&)> damage;
  } bad[] = {
      {"rotation 4", [](CalRect& r) { r.MonitorRotate = 4; }},
      {"monitor narrower than 50", [](CalRect& r) { r.MonitorVirtualWidth = 49; }},
      {"no vertical axis", [](CalRect& r) { r.TouchVerCoordinateDy = 0; }},
      // Scaled to this frame the axis is shorter than two units: nothing to divide by.
      {"axis too short for the frame", [](CalRect& r) { r.TouchHorCoordinateDx = 1; }},
  };
  for (auto& k : bad) {
    cfg->CalRects[1] = GoodCalRect();
    k.damage(cfg->CalRects[1]);
    EXPECT_EQ(rig.Configure(*cfg), 102u) << k.name;
    ASSERT_NE(c->touchZones, nullptr) << k.name;
    // Configure reports 102 but keeps the valid first zone and leaves out just the damaged one.
    EXPECT_EQ(c->touchZones->next, nullptr) << k.name;
  }
  // Create on such a configuration falls back to the defaults: no zone survives.
  rig.block = coretest::Block(*cfg);
  // Create runs a second time, so the lines below ask the rig for its core instead of using c,
  // which was taken in SetUp.
  EXPECT_EQ(rig.Create(), 102u);
  ASSERT_NE(rig.Core(), nullptr);
  EXPECT_EQ(rig.Core()->touchZones, nullptr);
  EXPECT_EQ(rig.Core()->idRingCount, 10);
}

TEST(T5ConfigureRing, NoTouchesGivesAnEmptyRing) {
  // The third argument is the number of touches. With 0 there is no ring at all, so idRing must
  // not be read without looking at idRingCount.
  Rig5 rig(Blob5(), 1 << 20, 0);
  ASSERT_EQ(rig.Create(), 0u);
  EXPECT_EQ(rig.Core()->idRingCount, 0);
  EXPECT_EQ(rig.Core()->idRing, nullptr);
}

}  // namespace
}  // namespace nuvix
