// The scan-mode request of core type 7: the class limit's state machine, the zone request and
// its holds, and the stripe flags of the zone statistics.
#include <gtest/gtest.h>

#include <array>
#include <new>
#include <vector>

#include "common/le_bytes.h"
#include "touchcore/t7/t7_frame.h"
#include "touchcore/t7/t7_scan_zones.h"
#include "touchcore/tests/t7_support.h"

namespace nuvix {
namespace {

using t7::Track;

struct Scan {
  t7test::Rig7 rig{t7test::Generate("t7-4edge").blob};
  uint32_t created = rig.Create();
  CTouchCoreT7& c = *rig.Core();

  Scan() { c.frameInterval = 10; }
  Track* Add(uint8_t state, int16_t x, int16_t y) {
    auto* t = new (c.arena->TakeLow(ArenaKind::Record, sizeof(Track))) Track{};
    t->State() = state;
    t->PosX() = t->predX = x;
    t->PosY() = t->predY = y;
    t->next = c.tracks;
    c.tracks = t;
    return t;
  }
  uint32_t Frame(uint16_t clusters) {
    c.clusterSize = clusters;
    c.UpdateScanMode();
    return c.scanMode;
  }
};

TEST(T7ScanMode, AfterCreationEveryClassForFifteenHundredMilliseconds) {
  Scan s;
  ASSERT_EQ(s.created, 0u);
  int all = 0;
  for (int f = 0; f < 200; ++f) {
    if (s.Frame(0) == t7::kAllClasses) ++all;
    if (f < 149) {
      EXPECT_EQ(s.c.zoneRequest, t7::kNoZoneRequest) << f;
    }
  }
  EXPECT_EQ(all, 149);  // 1,500 ms run down in steps of 10 ms: the 150th frame asks for class 0
}

TEST(T7ScanMode, ClassLimitTable) {
  struct Case {
    const char* what;
    uint32_t mode;
    uint16_t counter, hold, clusters;
    uint32_t next;
  };
  const Case cases[] = {
      {"no touch, phase 0", 0, 0, 0, 0, 0x40000000},
      {"no touch, phase 1", 0x40000000, 1, 0, 0, 0},
      {"no touch, phase 2", 0, 2, 0, 0, 0},
      {"first frame without touches after touches", 0x20000000, 33, 0, 0, 0},
      {"three in one cluster raise class 0", 0, 0, 0, 3, 0x40000000},
      {"two stay at class 0", 0, 0, 0, 2, 0},
      {"five raise class 1", 0x20000000, 0, 0, 5, 0x40000000},
      {"one drops class 1 after the hold", 0x20000000, 0, 0, 1, 0},
      {"one keeps class 1 while the hold runs", 0x20000000, 0, 100, 1, 0x20000000},
      {"two or three leave class 2 for class 1", 0x40000000, 0, 0, 3, 0x20000000},
      {"one leaves class 2 for class 0", 0x40000000, 0, 0, 1, 0},
      {"four keep class 2", 0x40000000, 0, 0, 4, 0x40000000},
  };
  for (const Case& k : cases) {
    Scan s;
    s.c.scanMode = k.mode;
    s.c.modeCounter = k.counter;
    s.c.zoneHold = k.hold;
    EXPECT_EQ(s.Frame(k.clusters), k.next) << k.what;
  }
}

TEST(T7ScanMode, NoTouchCycleRepeatsEveryThirdFrame) {
  Scan s;
  s.c.scanMode = 0;
  s.c.modeCounter = 0;
  std::vector<uint32_t> seen;
  for (int f = 0; f < 6; ++f) seen.push_back(s.Frame(0));
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x40000000, 0, 0, 0x40000000, 0, 0}));
}

TEST(T7ScanMode, EdgeTrackAndRestingEstablishedTrackRaiseClassZero) {
  {
    Scan s;
    s.c.scanMode = 0;
    Track* t = s.Add(3, 0, 0);
    t->polygon = NewPolygon(3, s.c.arena);
    t->polygon->minX = int16_t(s.c.centreMinX - 1);
    t->polygon->maxX = 0;
    t->polygon->minY = t->polygon->maxY = 0;
    EXPECT_EQ(s.Frame(1), 0x20000000u) << "polygon reaching the edge window";
  }
  for (uint16_t slow : {uint16_t(199), uint16_t(200)}) {
    Scan s;
    s.c.scanMode = 0;
    Track* t = s.Add(3, 0, 0);
    t->matchedFrames = 4;
    t->lifetime = 201;
    t->slowTime = slow;
    EXPECT_EQ(s.Frame(1), slow >= 200 ? 0x20000000u : 0u) << slow;
  }
}

TEST(T7ScanMode, SwitchesOffGiveFullRequests) {
  Scan s;
  s.c.modeSwitching = 0;
  s.c.zoneRequesting = 0;
  s.c.zoneHold = 0;
  for (int f = 0; f < 5; ++f) {
    EXPECT_EQ(s.Frame(uint16_t(f)), t7::kAllClasses);
    EXPECT_EQ(s.c.zoneRequest, t7::kNoZoneRequest);
  }
}

TEST(T7ScanMode, ZoneMaskBitsNeverReachTheClassBits) {
  Scan s;
  ASSERT_GT(s.c.ZoneCount(), 0);
  std::array<uint8_t, 32> d{};
  std::copy_n(s.c.zones[0].descriptor, 32, d.begin());
  StoreU32(d.data(), 0xF0000001u);  // bits 28 to 31 besides zone bit 0
  s.c.zones[0].descriptor = d.data();
  s.c.zones[0].hold = 10;
  s.c.clusterSize = 1;
  const uint32_t r = s.c.ScanModeRequest();
  EXPECT_EQ(r & ~t7::kNoZoneRequest, 0u);
  EXPECT_EQ(r & 0x2u, 0x2u);
}

TEST(T7ScanMode, ReleasedTouchKeepsItsZoneForFiveHundredMilliseconds) {
  // Another finger stays down in the last zone, so the request names zones.
  Scan s;
  const int n = s.c.ZoneCount();
  ASSERT_GT(n, 1);
  const ZoneRect z = ZoneRectOf(s.c.zones[0]), other = ZoneRectOf(s.c.zones[n - 1]);
  const uint32_t bit = LoadU32(s.c.zones[0].descriptor) << 1;
  for (uint8_t* f = s.c.zoneFlags; f != s.c.zoneFlagsEnd; ++f) *f = 0;
  s.Add(t7::state::kReported, int16_t((other.x0 + other.x1) / 2), int16_t((other.y0 + other.y1) / 2));
  Track* t = s.Add(t7::state::kLifted, int16_t((z.x0 + z.x1) / 2), int16_t((z.y0 + z.y1) / 2));
  ASSERT_EQ(s.c.ScanModeRequest() & bit, bit);
  t->State() = 8;  // the next frames: released, marking nothing
  int lit = 1;
  while (lit < 100 && (s.c.ScanModeRequest() & bit)) ++lit;
  EXPECT_EQ(lit, 50);
}

TEST(T7ScanMode, ReleasedTouchAloneLeavesEveryZoneLit) {
  // With nothing down, the lifted touch's zone alone would hide a finger landing elsewhere:
  // the request names no zone while the hold still runs its 500 ms.
  Scan s;
  ASSERT_GT(s.c.ZoneCount(), 0);
  const ZoneRect z = ZoneRectOf(s.c.zones[0]);
  for (uint8_t* f = s.c.zoneFlags; f != s.c.zoneFlagsEnd; ++f) *f = 0;
  Track* t = s.Add(t7::state::kLifted, int16_t((z.x0 + z.x1) / 2), int16_t((z.y0 + z.y1) / 2));
  s.c.zoneHold = 0;
  s.Frame(0);
  EXPECT_EQ(s.c.zoneRequest, t7::kNoZoneRequest);
  EXPECT_EQ(s.c.zones[0].hold, 490);
  t->State() = 8;
  for (int f = 0; f < 10; ++f) {
    s.Frame(0);
    EXPECT_EQ(s.c.zoneRequest, t7::kNoZoneRequest) << f;
  }
  EXPECT_EQ(s.c.zones[0].hold, 390);
  // A finger down elsewhere: its zone and the held one are asked for.
  const int last = s.c.ZoneCount() - 1;
  const ZoneRect o = ZoneRectOf(s.c.zones[last]);
  s.Add(t7::state::kReported, int16_t((o.x0 + o.x1) / 2), int16_t((o.y0 + o.y1) / 2));
  s.Frame(1);
  const uint32_t both = (LoadU32(s.c.zones[0].descriptor) | LoadU32(s.c.zones[last].descriptor)) << 1;
  EXPECT_EQ(s.c.zoneRequest & both, both & t7::kNoZoneRequest);
  EXPECT_NE(s.c.zoneRequest, t7::kNoZoneRequest);
}

TEST(T7ScanMode, HeldTouchLeavesEveryZoneToOneRequestInFortyMilliseconds) {
  // A touch down in the first zone: its zone alone is asked for, but one request in 40 ms names
  // every zone, so that a finger landing elsewhere is scanned. The wait counts from the last
  // request that named every zone, a request without touches included.
  for (uint8_t iv : {uint8_t(5), uint8_t(10)}) {
    SCOPED_TRACE(testing::Message() << int(iv) << " ms frames");
    Scan s;
    s.c.frameInterval = iv;
    s.c.zoneHold = 0;
    for (uint8_t* f = s.c.zoneFlags; f != s.c.zoneFlagsEnd; ++f) *f = 0;
    s.Frame(0);
    ASSERT_EQ(s.c.zoneRequest, t7::kNoZoneRequest) << "untouched";
    const ZoneRect z = ZoneRectOf(s.c.zones[0]);
    s.Add(t7::state::kReported, int16_t((z.x0 + z.x1) / 2), int16_t((z.y0 + z.y1) / 2));
    const uint32_t bit = LoadU32(s.c.zones[0].descriptor) << 1;
    std::vector<int> whole;
    const int period = 40 / iv;
    for (int f = 1; f <= 3 * period; ++f) {
      s.Frame(1);
      if (s.c.zoneRequest == t7::kNoZoneRequest)
        whole.push_back(f);
      else
        EXPECT_EQ(s.c.zoneRequest & bit, bit) << f;
    }
    EXPECT_EQ(whole, (std::vector<int>{period, 2 * period, 3 * period}));
  }
}

TEST(T7ScanMode, TrackHoldsItsZoneWhateverTheDescriptorOrder) {
  // The top-left cell's descriptor listed last, after a bottom row cell: its zone is still held.
  Scan s;
  const int n = s.c.ZoneCount();
  ASSERT_GT(n, 1);
  std::swap(s.c.zones[0].descriptor, s.c.zones[n - 1].descriptor);
  const ZoneRect z = ZoneRectOf(s.c.zones[n - 1]);
  ASSERT_GT(ZoneRectOf(s.c.zones[0]).y0, z.y1);
  for (uint8_t* f = s.c.zoneFlags; f != s.c.zoneFlagsEnd; ++f) *f = 0;
  s.Add(t7::state::kReported, int16_t((z.x0 + z.x1) / 2), int16_t((z.y0 + z.y1) / 2));
  const uint32_t bit = LoadU32(s.c.zones[n - 1].descriptor) << 1;
  EXPECT_EQ(s.c.ScanModeRequest() & bit, bit);
}

TEST(T7ScanMode, StripeFlagsRequestZones) {
  Scan s;
  s.c.frameScanMode = t7::kAllClasses;
  // A reliable unused Shadow over column 0 (15) and a used one over row 0 (1): requested.
  for (uint8_t* f = s.c.zoneFlags; f != s.c.zoneFlagsEnd; ++f) *f = 0;
  *s.c.zones[0].columnFlag = zone_flag::kUnexplained;
  *s.c.zones[0].rowFlag = zone_flag::kExplained;
  const uint32_t bit0 = LoadU32(s.c.zones[0].descriptor) << 1;
  EXPECT_EQ(s.c.ScanModeRequest() & bit0, bit0);
  *s.c.zones[0].columnFlag = zone_flag::kExplained;
  EXPECT_EQ(s.c.ScanModeRequest() & bit0, 0u) << "two flags of 1";
}

TEST(T7ScanMode, UnscannedLinesMarkTheirStripesUnread) {
  Scan s;
  s.c.candidates = nullptr;
  // Classes of the first lines of both groups above the frame's scan: neither was read.
  s.c.frameScanMode = 0;
  s.c.group1Lines->classBits = 0x20000000;
  s.c.group2Lines->classBits = 0x20000000;
  s.c.ScanStatistics();
  for (int i = 0; i < s.c.ZoneCount(); ++i) {
    EXPECT_EQ(*s.c.zones[i].columnFlag, zone_flag::kNoLine) << i;
    EXPECT_EQ(*s.c.zones[i].rowFlag, zone_flag::kNoLine) << i;
  }
  EXPECT_EQ(s.c.clusterSize, 0);
}

TEST(T7ScanMode, StripeWalkTable) {
  // Two columns [0, 9] and [10, 19]; Shadows in line order.
  auto shadow = [](int16_t a, int16_t b, uint8_t flags, uint8_t use) {
    return t7::Shadow{a, b, a, b, use, flags, 1, nullptr};
  };
  struct Case {
    const char* what;
    std::vector<t7::Shadow> shadows;
    uint8_t col0, col1;
    bool read = true;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0, 0},
      {"reliable unused", {shadow(2, 4, 1, 0)}, 15, 0},
      {"used", {shadow(2, 4, 1, 1)}, 1, 0},
      {"unreliable", {shadow(12, 14, 0x11, 0)}, 0, 1},
      {"used, then reliable unused in the same column", {shadow(2, 4, 1, 1), shadow(6, 8, 1, 0)}, 15, 0},
      {"one Shadow over both", {shadow(5, 15, 1, 0)}, 15, 15},
      {"far edge reaches the column", {t7::Shadow{12, 14, 2, 4, 0, 1, 1, nullptr}}, 15, 15},
      {"line not read", {shadow(2, 4, 1, 0)}, 31, 31, false},
  };
  for (const Case& k : cases) {
    std::vector<t7::Shadow> shadows = k.shadows;
    t7::ScanLine line;
    line.firstShadow = shadows.data();
    line.lastShadow = shadows.empty() ? nullptr : &shadows.back();
    line.shadowCount = uint16_t(shadows.size());
    uint8_t flags[2] = {7, 7};
    auto band = [](int i, int16_t* lo, int16_t* hi) { *lo = int16_t(10 * i), *hi = int16_t(10 * i + 9); };
    t7::MarkLineBands(flags, 2, band, k.read ? &line : nullptr);
    EXPECT_EQ(flags[0], k.col0) << k.what;
    EXPECT_EQ(flags[1], k.col1) << k.what;
  }
}

}  // namespace
}  // namespace nuvix
