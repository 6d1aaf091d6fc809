// What core type 4 asks of the frame: the request byte, the zone rows and columns, held
// beams, the edge flag and the scan-zone mask of the stage tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "touchcore/tests/t4_support.h"

namespace nuvix {
namespace {

using t4::RegionCrossing;
using t4::ScanLine;
using t4test::BuildBlob4;
using t4test::CTouchCoreT4;
using t4test::Rig4;
using t4test::Spec4;

struct Rig {
  Rig4 rig;
  CTouchCoreT4* c = nullptr;
  explicit Rig(const Spec4& s = {}) : rig(BuildBlob4(s).bytes) {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
    c->frameInterval = 10;
    c->scanHold = 0;
  }
};

// Crossings with square boxes of side 20 at the given corners, in one area list.
struct Crossings {
  std::vector<StripPolygon> boxes;
  std::vector<RegionCrossing> list;
  explicit Crossings(std::vector<std::pair<int, int>> at) {
    boxes.reserve(at.size());
    list.resize(at.size());
    for (size_t i = 0; i < at.size(); ++i) {
      auto [x, y] = at[i];
      boxes.push_back({int16_t(x), int16_t(y), int16_t(x + 20), int16_t(y + 20), nullptr});
      list[i].polygon = &boxes[i];
      if (i) list[i - 1].nextByArea = &list[i];
    }
  }
  const RegionCrossing* Head() const { return list.empty() ? nullptr : &list[0]; }
};

// n crossings 30 apart in x (crowded: the crowding distance is 15 beam pitches).
Crossings Crowd(int n) {
  std::vector<std::pair<int, int>> at;
  for (int i = 0; i < n; ++i) at.push_back({30 * i, 100});
  return Crossings(at);
}

TEST(T4ScanRequest, RequestByteFollowsTheCrowding) {
  Rig r;
  CTouchCoreT4& c = *r.c;
  c.scanRequestByte = 1;
  c.scanRequestHold = 0;
  EXPECT_EQ(c.UpdateScanRequest(Crowd(2).Head()), 0);
  EXPECT_EQ(c.scanRequestByte, 1);
  EXPECT_EQ(c.UpdateScanRequest(Crowd(3).Head()), 1000);
  EXPECT_EQ(c.scanRequestByte, 2);
  // Back to one candidate: 2 until the hold has run down by the frame intervals.
  for (int f = 0; f < 100; ++f) {
    c.UpdateScanRequest(Crowd(1).Head());
    ASSERT_EQ(c.scanRequestByte, 2) << f;
  }
  EXPECT_EQ(c.scanRequestHold, 0);
  c.UpdateScanRequest(Crowd(1).Head());
  EXPECT_EQ(c.scanRequestByte, 1);

  c.UpdateScanRequest(Crowd(5).Head());
  EXPECT_EQ(c.scanRequestByte, 255);
  EXPECT_EQ(c.scanRequestHold, 1000);
  // From 255: four crowded keep the hold; two after the hold give 2, none gives 1.
  c.scanRequestHold = 0;
  c.UpdateScanRequest(Crowd(2).Head());
  EXPECT_EQ(c.scanRequestByte, 2);
  c.scanRequestByte = 255;
  c.UpdateScanRequest(Crowd(0).Head());
  EXPECT_EQ(c.scanRequestByte, 1);

  // Seven crowded give 255 from any state.
  for (uint8_t q : {uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(255)}) {
    c.scanRequestByte = q;
    c.scanRequestHold = 0;
    EXPECT_EQ(c.UpdateScanRequest(Crowd(7).Head()), 1000);
    EXPECT_EQ(c.scanRequestByte, 255) << int(q);
  }
  // Spread out they are not crowded.
  c.scanRequestByte = 1;
  c.UpdateScanRequest(Crossings({{0, 0}, {700, 0}, {0, 700}}).Head());
  EXPECT_EQ(c.scanRequestByte, 1);
  // The request switched off: always 255.
  c.requestEnable = 0;
  c.scanRequestByte = 1;
  c.UpdateScanRequest(nullptr);
  EXPECT_EQ(c.scanRequestByte, 255);
}

// A line standing alone with the given Shadows (the test owns the storage).
struct HandLine {
  ScanLine line{};
  std::vector<LineShadow> shadows;
  explicit HandLine(std::vector<LineShadow> s) : shadows(std::move(s)) {
    line.shadowCount = uint16_t(shadows.size());
    line.firstShadow = shadows.empty() ? nullptr : shadows.data();
    line.lastShadow = shadows.empty() ? nullptr : &shadows.back();
  }
};

LineShadow ShadowAt(int from, int to, uint16_t beams = 3, uint8_t flags = 0) {
  return LineShadow{int16_t(from), int16_t(from), int16_t(to), int16_t(to), 0, flags, beams, nullptr, 0};
}

std::vector<int> Marks(const CTouchCoreT4& c, bool columns) {
  std::vector<int> out;
  const int n = columns ? c.header.zoneColumns : c.header.zoneRows;
  for (int i = 0; i < n; ++i) out.push_back(c.zoneMarks[(columns ? c.header.zoneRows : 0) + i]);
  return out;
}

TEST(T4ScanRequest, ZoneRowsAndColumnsUnderTheFirstLines) {
  Rig r;  // 4 columns of 200, 2 rows of 240
  CTouchCoreT4& c = *r.c;
  HandLine x({ShadowAt(250, 300), ShadowAt(390, 410, 1, shadow_bits::kStrong), ShadowAt(610, 650)});
  HandLine y({ShadowAt(10, 30)});
  c.MarkZoneRowsCols(&x.line, &y.line);
  EXPECT_EQ(Marks(c, true), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(Marks(c, false), (std::vector<int>{255, 0}));
  // A Shadow over a bound marks both columns.
  HandLine wide({ShadowAt(180, 220)});
  c.MarkZoneRowsCols(&wide.line, nullptr);
  EXPECT_EQ(Marks(c, true), (std::vector<int>{255, 255, 0, 0}));
  EXPECT_EQ(Marks(c, false), (std::vector<int>{255, 255}));  // no group-2 line: every row
  // A line without Shadows marks nothing; no line at all marks everything.
  HandLine empty({});
  c.MarkZoneRowsCols(nullptr, &empty.line);
  EXPECT_EQ(Marks(c, true), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(Marks(c, false), (std::vector<int>{0, 0}));
}

TEST(T4ScanRequest, HeldBeamsAroundUsedShadows) {
  Rig r;  // group 1: one line of 20 beams, indexes 0..19
  CTouchCoreT4& c = *r.c;
  ScanLine* l = c.scanLines1;
  const uint8_t* beam0 = l->beams;
  auto at = [&](int k) { return beam0 + kScanBeamBytes * k; };
  std::vector<LineShadow> s = {ShadowAt(0, 80, 2), ShadowAt(200, 280, 2), ShadowAt(400, 480, 2),
                               ShadowAt(760, 800, 1)};
  s[0].firstBeam = at(0);
  s[1].firstBeam = at(5);
  s[2].firstBeam = at(10);
  s[3].firstBeam = at(19);
  s[0].useCount = s[2].useCount = s[3].useCount = 1;  // s[1] unused
  l->firstShadow = s.data();
  l->lastShadow = &s.back();
  l->shadowCount = uint16_t(s.size());
  c.shadowLines1 = l;
  c.shadowLines2 = nullptr;
  for (int i = 0; i < c.beamCount; ++i) c.StatusOf(uint16_t(i)) = 0x00550000u;
  c.MarkHeldBeams();
  std::vector<int> held;
  for (int i = 0; i < 20; ++i) {
    const uint32_t st = c.StatusOf(uint16_t(i));
    if (st & t4::beam4::kHeld) {
      held.push_back(i);
      EXPECT_EQ(t4::beam4::Counter(st), 0) << i;
    }
  }
  EXPECT_EQ(held, (std::vector<int>{0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19}));

  // Pseudo-shadows: an end one holds the last three beams, a start one the first three.
  for (int i = 0; i < c.beamCount; ++i) c.StatusOf(uint16_t(i)) = 0;
  std::vector<LineShadow> p = {ShadowAt(0, 0, 0, 0x50), ShadowAt(800, 800, 0, 0x90)};
  p[0].useCount = 1;
  p[1].useCount = 1;
  l->firstShadow = p.data();
  l->lastShadow = &p.back();
  l->shadowCount = 2;
  c.MarkHeldBeams();
  held.clear();
  for (int i = 0; i < 20; ++i)
    if (c.StatusOf(uint16_t(i)) & t4::beam4::kHeld) held.push_back(i);
  EXPECT_EQ(held, (std::vector<int>{0, 1, 2, 17, 18, 19}));
}

TEST(T4ScanRequest, EdgeFlagFromTracksNearTheEdge) {
  Spec4 s;
  s.areaMaxX = 1200;
  s.areaMaxY = 1000;
  Rig r(s);
  CTouchCoreT4& c = *r.c;
  c.shadowLines1 = c.shadowLines2 = nullptr;
  const int e = 10 * c.header.beamPitch;
  t4::Track t{};
  t.State() = 3;
  c.trackList = &t;
  c.scanRequestByte = 1;
  struct Case {
    int x, y;
    uint8_t flag;
  } cases[] = {{c.header.rowXMin + e, 500, 0}, {c.header.rowXMin + e - 1, 500, 255},
               {c.header.rowXMax - e, 500, 0}, {c.header.rowXMax - e + 1, 500, 255},
               {600, c.header.rowYMin + e, 0}, {600, c.header.rowYMin + e - 1, 255},
               {600, c.header.rowYMax - e, 0}, {600, c.header.rowYMax - e + 1, 255}};
  for (const Case& k : cases) {
    c.edgeFlag = uint8_t(255 - k.flag);
    t.report.x = int16_t(k.x);
    t.report.y = int16_t(k.y);
    c.UpdateEdgeFlag();
    EXPECT_EQ(c.edgeFlag, k.flag) << k.x << "," << k.y;
  }
  // With the request at 255 the flag is left alone.
  c.scanRequestByte = 255;
  c.edgeFlag = 0;
  t.report.x = 0;
  c.UpdateEdgeFlag();
  EXPECT_EQ(c.edgeFlag, 0);
  c.trackList = nullptr;
}

TEST(T4ScanRequest, EdgeFlagFromUsedShadowsAtCornerLineEnds) {
  Spec4 s;
  s.lines = {t4test::StraightLine(1, 2, 20, 40, 0, 0), t4test::StraightLine(2, 4, 12, 40, 0, 20)};
  Rig r(s);
  CTouchCoreT4& c = *r.c;
  c.trackList = nullptr;
  c.scanRequestByte = 1;
  ScanLine* l = c.scanLines1;
  std::vector<LineShadow> sh = {ShadowAt(0, 80), ShadowAt(400, 480)};
  l->firstShadow = sh.data();
  l->lastShadow = &sh.back();
  l->shadowCount = 2;
  c.shadowLines1 = l;
  c.shadowLines2 = nullptr;
  c.edgeFlag = 255;
  c.UpdateEdgeFlag();
  EXPECT_EQ(c.edgeFlag, 0);
  sh[1].useCount = 1;  // the last Shadow of a class-2 line
  c.UpdateEdgeFlag();
  EXPECT_EQ(c.edgeFlag, 255);
}

uint32_t ZoneBit(int zone) { return 1u << (zone % 32); }

TEST(T4ScanRequest, ZoneMaskOfTheTail) {
  Rig r;  // 8 zones, zone i in bit i of word 0; wider than tall
  CTouchCoreT4& c = *r.c;
  c.trackList = nullptr;
  std::fill(c.zoneMarks, c.zoneMarksEnd, uint8_t(0));
  c.scanRequestByte = 1;

  // Nothing asked for: the idle sweep lights zone 0, 1, 2, ... and wraps.
  for (int f = 0; f < 10; ++f) {
    c.ScanRequest();
    EXPECT_EQ(c.scanZoneMask[0], ZoneBit(f % 8)) << f;
    EXPECT_EQ(c.scanZoneMask[1] | c.scanZoneMask[2] | c.scanZoneMask[3], 0u);
    // The sweep sets the edge flag, so the request byte that goes out is 255.
    EXPECT_EQ(c.edgeFlag, 255);
  }
  CoreHandle& h = r.rig.handle;
  CoreInputFrame a{}, b{};
  h.currentInput = &a;
  h.spareInput = &b;
  uint8_t mode = 0;
  uint32_t words[4] = {};
  CTouchCoreT4::SwapInputFrames(&h, &mode, words);
  EXPECT_EQ(mode, 255);
  EXPECT_EQ(words[0], c.scanZoneMask[0]);

  // Marked rows and columns light their cells. (The request that lights every zone now and
  // then is held off here; ZonesAskedForLeaveEveryZoneToOneRequestIn25Ms has it.)
  c.wholeFrameWait = UINT16_MAX;
  c.zoneMarks[0] = 255;                      // row 0
  c.zoneMarks[c.header.zoneRows + 2] = 255;  // column 2
  c.ScanRequest();
  EXPECT_EQ(c.scanZoneMask[0], ZoneBit(2));

  // A lifted Track keeps the zones around its last predicted point lit for 800 ms.
  // (Row 1 and column 0 marked keep zone 4 lit, so no sweep runs.)
  std::fill(c.zoneMarks, c.zoneMarksEnd, uint8_t(0));
  c.zoneMarks[1] = 255;
  c.zoneMarks[c.header.zoneRows + 0] = 255;
  t4::Track t{};
  t.State() = 7;
  t.report.x = t.predX = 700;  // zone 3 (column 3, row 0)
  t.report.y = t.predY = 100;
  c.trackList = &t;
  int lit = 0;
  for (int f = 0; f < 100; ++f) {
    c.ScanRequest();
    t.State() = 8;
    EXPECT_TRUE(c.scanZoneMask[0] & ZoneBit(4));
    if (c.scanZoneMask[0] & ZoneBit(3)) ++lit;
  }
  EXPECT_EQ(lit, 80);
  // A live Track lights its cell for the frame.
  t.State() = 3;
  t.report.x = 100;
  t.predX = 150;  // predicted next at 200: the bound of zones 0 and 1
  c.ScanRequest();
  EXPECT_EQ(c.scanZoneMask[0], ZoneBit(0) | ZoneBit(1) | ZoneBit(4));
  c.trackList = nullptr;

  // During the hold the mask stays and the holds run down.
  for (uint32_t& w : c.scanZoneMask) w = 0x12345678u;
  c.scanHold = 15;
  c.ScanRequest();
  EXPECT_EQ(c.scanHold, 5);
  EXPECT_EQ(c.scanZoneMask[0], 0x12345678u);
  c.ScanRequest();
  EXPECT_EQ(c.scanHold, 0);
  c.ScanRequest();
  EXPECT_NE(c.scanZoneMask[0], 0x12345678u);

  // Scan zones switched off: every zone, at request 255.
  c.scanZoneEnable = 0;
  c.scanRequestByte = 1;
  c.ScanRequest();
  EXPECT_EQ(c.scanRequestByte, 255);
  for (uint32_t w : c.scanZoneMask) EXPECT_EQ(w, 0xFFFFFFFFu);
}

TEST(T4ScanRequest, ZonesAskedForLeaveEveryZoneToOneRequestIn25Ms) {
  // A touch down in zone 3: its zone alone is asked for, but one request in 25 ms names every
  // zone, so that a finger landing in a dark zone is scanned. The wait counts from the last
  // request that named every zone, the start's included; the idle sweep keeps its one zone.
  for (uint8_t iv : {uint8_t(5), uint8_t(10)}) {
    SCOPED_TRACE(testing::Message() << int(iv) << " ms frames");
    Rig r;
    CTouchCoreT4& c = *r.c;
    c.frameInterval = iv;
    std::fill(c.zoneMarks, c.zoneMarksEnd, uint8_t(0));
    c.trackList = nullptr;
    c.ScanRequest();
    EXPECT_EQ(c.scanZoneMask[0], ZoneBit(0)) << "untouched: the sweep";
    t4::Track t{};
    t.State() = 3;
    t.report.x = t.predX = 700;  // zone 3
    t.report.y = t.predY = 100;
    c.trackList = &t;
    const auto whole = [&c] {
      return (c.scanZoneMask[0] & c.scanZoneMask[1] & c.scanZoneMask[2] & c.scanZoneMask[3]) == 0xFFFFFFFFu;
    };
    std::vector<int> wholeAt;
    for (int f = 0; f < 40; ++f) {
      c.ScanRequest();
      if (whole())
        wholeAt.push_back(f);
      else
        EXPECT_EQ(c.scanZoneMask[0], ZoneBit(3)) << f;
    }
    ASSERT_GE(wholeAt.size(), 2u);
    for (size_t i = 1; i < wholeAt.size(); ++i)
      EXPECT_EQ((wholeAt[i] - wholeAt[i - 1]) * iv, iv == 5 ? 25 : 30);
    c.trackList = nullptr;
  }
}

TEST(T4ScanRequest, TallFrameSweepsDownAndUpTheColumns) {
  Spec4 s;
  s.areaMaxX = 480;
  s.areaMaxY = 800;
  s.zoneColumns = 2;
  s.zoneRows = 3;
  Rig r(s);
  CTouchCoreT4& c = *r.c;
  c.trackList = nullptr;
  std::vector<uint32_t> seen;
  for (int f = 0; f < 7; ++f) {
    c.ScanRequest();
    seen.push_back(c.scanZoneMask[0]);
  }
  // Zone z = row * 2 + column: column 0 rows 0, 1, 2, column 1 rows 2, 1, 0, then again.
  EXPECT_EQ(seen, (std::vector<uint32_t>{ZoneBit(0), ZoneBit(2), ZoneBit(4), ZoneBit(5), ZoneBit(3),
                                         ZoneBit(1), ZoneBit(0)}));
}

TEST(T4ScanRequest, WithoutAZoneGridTheFrameScansEverything) {
  Spec4 s;
  s.zoneColumns = s.zoneRows = 0;
  Rig r(s);
  CTouchCoreT4& c = *r.c;
  c.trackList = nullptr;
  c.scanRequestByte = 1;
  for (int f = 0; f < 3; ++f) {
    c.ScanRequest();
    for (uint32_t w : c.scanZoneMask) EXPECT_EQ(w, 0xFFFFFFFFu);
  }
}

}  // namespace
}  // namespace nuvix
