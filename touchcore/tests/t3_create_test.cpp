// Creation and configuration of core type 3 on generated and altered blobs and blocks.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sim/scene/core_scene_driver.h"
#include "sim/scene/scene.h"
#include "touchcore/scan_frame.h"
#include "touchcore/tests/t3_support.h"

namespace nuvix {
namespace {

using namespace t3;
using t3test::Blob3;
using t3test::BlobMap;
using t3test::Config3;
using t3test::MakeRig3;

TEST(T3Create, GeneratedBlobGivesByteLevelsAndSpacedBeams) {
  sim::KspResult k = sim::GenerateKsp(t3test::Profile3());
  ASSERT_TRUE(k.ok) << k.error;
  auto rig = MakeRig3(k.blob);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT3* c = rig.Core();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->beamCount, k.model.beams.size());
  // Core type 3 takes its input as bytes, so the input capacity in bytes must equal the beam count
  // taken from the generator's own model.
  EXPECT_EQ(c->inputCapacity, c->beamCount) << "one level byte per beam";
  EXPECT_EQ(c->header.beamWidth, 4);
  // The division by 3 drops the remainder. With a pitch of 6 and a width of 4 the widening is 2
  // and the minimum width is 2 x (4 - 2) + 6 = 10.
  const int a = c->header.beamPitch, w = c->header.beamWidth;
  EXPECT_EQ(c->shadowWidening, a / 3);
  EXPECT_EQ(c->minWidth, 2 * (w - a / 3) + a);
  // The step along a line is the header's beam pitch plus the beam width, not the pitch alone, and
  // it holds for the lines of both groups.
  for (int g = 0; g < 2; ++g)
    for (const id_ring::ScanLine* l = c->scanLines[g]; l; l = l->next) EXPECT_EQ(l->pitch, a + w);
  // Equality with the bare flag also requires the level, minimum and count fields of the word to
  // be 0.
  for (uint16_t i = 0; i < c->beamCount; ++i) EXPECT_EQ(c->beamStatus[i].status, beam3::kReadapt) << i;
  // The default core-3 configuration: re-baseline on, beam groups built from the trailer.
  EXPECT_EQ(c->rebaselineHold, 0u);
  ASSERT_NE(c->beamGroupTrailer, nullptr);
  ASSERT_NE(c->beamGroupFirst, nullptr);
  EXPECT_EQ(c->deadContactTime, 16000u);
}

TEST(T3Create, FlatBarsAndDamagedTrailersAreHandled) {
  const std::vector<uint8_t> good = Blob3();
  const BlobMap map(good);
  // Edge2Y onto Edge1Y: strips across them have no span to divide by.
  std::vector<uint8_t> flat = good;
  StoreI16(&flat[map.header + 8], LoadI16(&flat[map.header + 10]));
  auto flatRig = MakeRig3(flat);
  // Only the low byte of the result is compared; the upper bytes may hold anything.
  EXPECT_EQ(flatRig.Create() & 0xFF, 4u);

  // The trailer follows the last line; its first offset is at trailer + 6.
  const size_t s3End = map.s3 + LoadU32(&good[26]);
  size_t trailer = 0;
  // The scan does not stop at a match. The last one wins, so a chance match inside the line data
  // gives way to the trailer behind the last line.
  for (size_t at = map.scanTable; at + 1 < s3End; ++at)
    if (good[at] == 'S' && good[at + 1] == 0x01 && LoadU16(&good[at - 2]) == 0xFFFF) trailer = at;
  ASSERT_NE(trailer, 0u);
  const uint16_t firstOffset = LoadU16(&good[trailer + 6]);
  // Listed offsets count from the scan table. In the last case firstOffset cancels out, so the
  // stored value is trailer - scanTable, the first byte after the lines.
  struct Case {
    const char* name;
    int offset;  // relative to the first listed entry
    bool kept;
  };
  const Case cases[] = {
      {"as generated", 0, true},
      {"odd offset", 1, false},
      {"the line's 0xFFFE head", -2, false},
      {"the line's count bytes", -6, false},
      {"past the last line", int(trailer - map.scanTable) - firstOffset, false},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> b = good;
    StoreU16(&b[trailer + 6], uint16_t(firstOffset + k.offset));
    auto rig = MakeRig3(b);
    // A damaged trailer is no creation error: the core still comes up, but without the trailer and
    // its group counters, which are kept or dropped together.
    ASSERT_EQ(rig.Create(), 0u) << k.name;
    EXPECT_EQ(rig.Core()->beamGroupTrailer != nullptr, k.kept) << k.name;
    EXPECT_EQ(rig.Core()->beamGroupFirst != nullptr, k.kept) << k.name;
  }
}

TEST(T3Create, FrameLongerThanTheBeamCountIsRefused) {
  t3test::InstallT3 installed;
  const std::vector<uint8_t> blob = Blob3();
  sim::SceneParseResult parsed = sim::ParseScene("hold at=0 len=10 x=0.5 y=0.5 r=4\n");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  sim::CoreSceneDriver driver;
  std::string err;
  ASSERT_TRUE(driver.Load(blob, parsed.scene, {}, &err)) << err;
  const uint16_t beams = driver.CoreAs<CTouchCoreT3>()->beamCount;
  // Eight spare bytes let the longest frame, beams + 1, fit both the buffer and the receive
  // capacity, so only the beam count can refuse it.
  std::vector<uint8_t> buffer(beams + 8, 200);
  for (uint16_t length : {uint16_t(beams), uint16_t(beams - 3), uint16_t(beams + 1)}) {
    ScanFrame f;
    f.payloadLength = length;
    f.payload = f.buffer = buffer.data();
    f.receiveCapacity = uint16_t(buffer.size());
    EXPECT_EQ(driver.System().FeedFrameT35(f), length <= beams) << length;
  }
}

TEST(T3Create, ArenaTooSmallForTheConfigurationStillRestartsTheCore) {
  // The smallest arenas that hold the core but not its configuration's beam groups.
  bool seen = false;
  for (size_t bytes = 64; bytes < 4096 && !seen; bytes += 8) {
    auto rig = MakeRig3(Blob3(), bytes);
    const uint32_t r = rig.Create();
    // Sizes where creation succeeds, fails with another code or leaves no core are passed over;
    // the first that gives 5 together with a core is examined.
    if (r != 5 || !rig.Core()) continue;
    seen = true;
    CTouchCoreT3* c = rig.Core();
    for (uint16_t i = 0; i < c->beamCount; ++i) EXPECT_EQ(c->beamStatus[i].status, beam3::kReadapt) << i;
    EXPECT_EQ(rig.handle.currentInput->length, c->inputCapacity);
    EXPECT_EQ(c->beamGroupFirst, nullptr) << "the defaults after the failed configuration";
  }
  // Without this check the test would pass even if no arena size reached that state.
  EXPECT_TRUE(seen);
}

class T3Configure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
  }
  t3test::Rig3 rig = MakeRig3();
  CTouchCoreT3* c = nullptr;
};

TEST_F(T3Configure, SwitchesAndAreaWindow) {
  const uint32_t a = c->header.beamPitch, g = c->header.pitchTenthsMm;
  auto cfg = Config3();
  cfg->MinPointSizeMM = 0;
  cfg->FunSettings |= (1u << 5) | (1u << 24);
  cfg->FunSettings &= ~(1u << 10);
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->minArea, 0);
  EXPECT_EQ(c->minIdArea, 0);
  EXPECT_EQ(c->quickConfirm, 1);
  EXPECT_EQ(c->liftRadius, 0) << "every lift-memory search fails";
  EXPECT_EQ(c->rebaselineHold, kRebaselineOff);
  EXPECT_EQ(c->FindLiftPoint(0, 0), nullptr);

  // Starting again from Config3 puts the switch bits back, so this second configuration must also
  // undo the effects of the first.
  cfg = Config3();
  cfg->MinPointSizeMM = 3;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  // The pitch is a units or g tenths of a millimetre, so a x 10 / g is units per millimetre. With
  // a = 60 and g = 50, 3 mm gives 36 units, and 36 x 60 x 10 / 50 = 432. The size enters once; the
  // second factor stands for one millimetre.
  const uint16_t minArea = uint16_t(uint16_t(3 * a * 10 / g) * a * 10 / g);
  EXPECT_EQ(c->minArea, minArea);
  // This adds the smaller of a x a and minArea. With the numbers above 3600 is not below 432, so
  // the result is 864.
  EXPECT_EQ(c->minIdArea, a * a < minArea ? minArea + a * a : 2 * minArea);
  EXPECT_EQ(c->quickConfirm, 0);
  EXPECT_EQ(c->liftRadius, 2 * int(a));
  EXPECT_EQ(c->rebaselineHold, 0u);
}

TEST_F(T3Configure, TouchLimitLowersTheVariantsCopyOnly) {
  struct Case {
    uint8_t limit, want;
  };
  // The order matters: limit 0 right after 4 must give 10 again, so the limit is applied to the
  // handle's maximum and not to the copy lowered before.
  for (const Case& k : {Case{4, 4}, Case{0, 10}, Case{10, 10}, Case{12, 10}, Case{9, 9}}) {
    auto cfg = Config3();
    cfg->MaxContactsLimit = k.limit;
    EXPECT_EQ(rig.Configure(*cfg), 0u) << int(k.limit);
    EXPECT_EQ(c->maxTouches, k.want) << int(k.limit);
    EXPECT_EQ(rig.handle.maxTouches, 10) << "the handle keeps the loaded maximum";
    EXPECT_EQ(c->idRingCount, k.want);
    EXPECT_EQ(c->idRingRead, 0);
    for (int i = 0; i < k.want; ++i) EXPECT_EQ(c->idRing[i], i + 1);
  }
}

TEST_F(T3Configure, PageBytesAreNeverTakenForItems) {
  // An item 0x80 whose bytes would read, with one-byte lengths, as a touch limit of 3 and a
  // kill time of 9 seconds.
  auto cfg = Config3();
  // Both values are 0 in the real items, so a misread limit or kill time would show in the
  // results.
  cfg->DeadContactsKillTime = 0;
  cfg->MaxContactsLimit = 0;
  rig.block = coretest::Block(*cfg);
  // The length bytes 0x04 0x01 mean 260. Read as a one-byte length of 4, the item would end after
  // 0x01 and three page bytes, and the next item would start at page + 3: type 4, length 1, value
  // 3, then type 2, length 2, value 9.
  std::vector<uint8_t> page(260, 0);
  const uint8_t fake[] = {4, 1, 3, 2, 2, 9, 0};
  std::copy(std::begin(fake), std::end(fake), page.begin() + 3);
  rig.block.push_back(0x80);
  rig.block.push_back(0x04);
  rig.block.push_back(0x01);
  rig.block.insert(rig.block.end(), page.begin(), page.end());
  // The block's first two bytes hold its total length, so they are rewritten after the item is
  // appended.
  StoreU16(rig.block.data(), uint16_t(rig.block.size()));
  // The pointer is taken after the last insertion, because growing the vector may move its
  // storage.
  rig.handle.configBlock = rig.block.data();
  rig.handle.configBlockLength = uint32_t(rig.block.size());
  EXPECT_EQ(CTouchCoreT3::Configure(&rig.handle), 0u);
  EXPECT_EQ(c->maxTouches, 10);
  EXPECT_EQ(c->deadContactTime, 0u);
}

TEST_F(T3Configure, CalRectWithoutAHorizontalAxisGives102) {
  auto cfg = Config3();
  cfg->FunSettings |= 1u << 11;
  cfg->CalRectCount = 1;
  // A reference into the configuration: the later changes to r reach the next Configure call.
  CalRect& r = cfg->CalRects[0];
  r.MonitorVirtualWidth = 1920;
  r.MonitorVirtualHeight = 1080;
  r.VirtualCoordinateWidth = 32767;
  r.VirtualCoordinateHeight = 32767;
  r.TouchCoordinateX = 16384;
  r.TouchCoordinateY = 16384;
  r.TouchHorCoordinateDx = 16000;
  r.TouchVerCoordinateDy = 16000;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  // Zones must exist here, so that the null after the refused configuration shows that the old
  // ones were dropped.
  EXPECT_NE(c->touchZones, nullptr);
  r.TouchHorCoordinateDx = 0;
  EXPECT_EQ(rig.Configure(*cfg), 102u);
  EXPECT_EQ(c->touchZones, nullptr);
  // A horizontal axis that scales to a zero half length is refused the same way.
  r.TouchHorCoordinateDx = 1;
  EXPECT_EQ(rig.Configure(*cfg), 102u);
  EXPECT_EQ(c->touchZones, nullptr);
}

}  // namespace
}  // namespace nuvix
