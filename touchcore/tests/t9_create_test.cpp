// Creation of core type 9 on a hand-built blob and on damaged copies of it.
#include <gtest/gtest.h>

#include <functional>

#include "touchcore/tests/t9_support.h"

namespace nuvix {
namespace {

using t9test::Blob9;
using t9test::BuildBlob9;
using t9test::Line9;
using t9test::Rig9;
using t9test::Spec9;

TEST(T9Create, BuiltBlobGivesAUsableCore) {
  Rig9 rig(BuildBlob9().bytes);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT9* c = rig.Core();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->beamCount, 26);
  EXPECT_EQ(c->inputCapacity, 26);
  EXPECT_EQ(c->header.beamPitch, 40);
  EXPECT_EQ(c->header.pitchTenthsMm, 50);
  EXPECT_EQ(c->header.width, 640);
  EXPECT_EQ(rig.handle.section2Lead[0], 0x12);
  EXPECT_EQ(rig.handle.section2Lead[1], 0x34);
  // Every beam is on a line and starts re-adapting.
  for (uint16_t i = 0; i < c->beamCount; ++i) EXPECT_EQ(c->beamStatus[i], t9::beam::kReadapt) << i;
  // Input frames ready for the first feed: tag 123, capacity, no request.
  for (CoreInputFrame* f : {rig.handle.currentInput, rig.handle.spareInput}) {
    EXPECT_EQ(f->marker, 123);
    EXPECT_EQ(f->length, 26);
    EXPECT_EQ(f->modeByte, 255);
    for (uint32_t w : f->scanWords) EXPECT_EQ(w, 0xFFFFFFFFu);
    for (int i = 0; i < 26; ++i) EXPECT_EQ(f->data[i], 0);
  }
  EXPECT_EQ(c->frameInterval, 10);
  ASSERT_NE(c->group1Lines, nullptr);
  ASSERT_NE(c->group2Lines, nullptr);
  // The group-1 strip runs between edge A and edge B, the group-2 strip between the sides.
  const BeamStrip& s1 = c->group1Lines->stripRecord;
  EXPECT_EQ(s1[BeamStrip::kA0y], c->header.outerYMax);
  EXPECT_EQ(s1[BeamStrip::kA1y], c->header.outerYMin);
  EXPECT_EQ(s1[BeamStrip::kDyA], c->header.outerYMax - c->header.outerYMin);
  const BeamStrip& s2 = c->group2Lines->stripRecord;
  EXPECT_EQ(s2[BeamStrip::kA0x], c->header.outerXMin);
  EXPECT_EQ(s2[BeamStrip::kA1x], c->header.outerXMax);
  EXPECT_EQ(s2[BeamStrip::kDxB], c->header.outerXMin - c->header.outerXMax);
}

TEST(T9Create, DamagedBlobsAreRefusedInOrder) {
  const Blob9 good = BuildBlob9();
  const size_t line0 = good.scanTable + 4;  // the first group-1 line
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint32_t result;
  };
  const Case cases[] = {
      {"format mark", [](auto& b) { b[0] = 6; }, 3},
      {"version", [](auto& b) { b[1] = 2; }, 3},
      {"total past the blob", [](auto& b) { StoreU32(&b[2], uint32_t(b.size() + 1)); }, 4},
      {"odd section 2", [&](auto& b) { StoreU32(&b[18], LoadU32(&b[18]) - 1); }, 4},
      {"section 2 of 4 bytes", [&](auto& b) { StoreU32(&b[18], 4); }, 4},
      {"no 0xFFFF end", [&](auto& b) { b[good.s2 + 4 + 2 * good.beams] = 0; }, 4},
      {"geometry tag", [&](auto& b) { b[good.s3] = 0xB1; }, 3},
      {"header of 29 bytes", [&](auto& b) { b[good.s3 + 1] = 29; }, 4},
      {"body of 345 bytes", [&](auto& b) { StoreU16(&b[good.s3 + 2], 345); }, 4},
      {"body mark", [&](auto& b) { b[good.body] = 0; }, 3},
      {"unit divisor 0", [&](auto& b) { b[good.header] = 0; }, 4},
      {"pitch 1", [&](auto& b) { b[good.header + 1] = 1; }, 4},
      {"table beam count", [&](auto& b) { StoreU16(&b[good.scanTable], uint16_t(good.beams + 1)); }, 4},
      {"class 7", [&](auto& b) { b[line0 + 1] = 7; }, 4},
      {"open mark", [&](auto& b) { StoreU16(&b[line0 + 8], 0xFFFD); }, 4},
      {"step code 01", [&](auto& b) { StoreU16(&b[line0 + 10], 0x4000); }, 4},
      {"index = beam count", [&](auto& b) { StoreU16(&b[line0 + 12], uint16_t(good.beams)); }, 4},
      {"lines past the table", [&](auto& b) { b[good.scanTable + 2] = 3; }, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> blob = good.bytes;
    c.damage(blob);
    Rig9 rig(blob);
    EXPECT_EQ(rig.Create() & 0xFF, c.result) << c.name;
    EXPECT_EQ(rig.Core(), nullptr) << c.name;
  }
}

TEST(T9Create, EveryArenaTooSmallGivesFive) {
  // Below the size the records need every Create gives 5; from it on, a core.
  const std::vector<uint8_t> blob = BuildBlob9().bytes;
  bool created = false;
  for (size_t bytes = 64; bytes <= 16384; bytes += 8) {
    Rig9 rig(blob, bytes);
    const uint32_t r = rig.Create() & 0xFF;
    if (created) {
      ASSERT_EQ(r, 0u) << bytes;
    } else {
      ASSERT_TRUE(r == 5 || r == 0) << bytes << ": " << r;
      created = r == 0;
    }
  }
  EXPECT_TRUE(created);
}

TEST(T9Create, BeamsOnNoLineKeepTheirMarkThroughRebaselines) {
  Spec9 spec;
  spec.straightLines = false;
  Line9 g1{0, 1, 20, 20, {0, 1, 2, 3}};
  Line9 g2{1, 4, 20, 20, {16, 17}};
  spec.extra = {g1, g2};
  Rig9 rig(BuildBlob9(spec).bytes);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT9* c = rig.Core();
  for (int pass = 0; pass < 2; ++pass) {
    for (uint16_t i = 0; i < c->beamCount; ++i) {
      const bool listed = i <= 3 || i == 16 || i == 17;
      EXPECT_EQ(c->beamStatus[i], listed ? t9::beam::kReadapt : t9::beam::kNoLine | t9::beam::kReadapt) << i;
    }
    c->Rebaseline();
  }
}

TEST(T9Create, EdgeFlagsNeverOnTheFirstLineOfAGroup) {
  // Two slanted lines per group after the straight ones: one starting and ending inside the
  // touch area, one outside it. A slanted first line gets no flags whatever it covers.
  Spec9 spec;
  spec.straightLines = false;
  const int H = t9test::StepH(spec);
  Line9 first{0, 2, 100, 100, {0, 1}};
  Line9 inside{0, 2, 100, 100, {2, 3}};
  Line9 outside{0, 3, -500, -500, {4, 5}};
  Line9 g2first{1, 5, 100, 100, {16, 17}};
  Line9 g2inside{1, 6, 100, 100, {18, 19}};
  spec.extra = {first, inside, outside, g2first, g2inside};
  Rig9 rig(BuildBlob9(spec).bytes);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT9* c = rig.Core();
  const t9::ScanLine* l = c->group1Lines;
  EXPECT_EQ(l->startFlags, 2);
  EXPECT_EQ(l->endFlags, 2);
  l = l->nextInGroup;
  EXPECT_EQ(l->startFlags, 2 | t9::kStartsInside);
  EXPECT_EQ(l->endFlags, 2 | t9::kEndsInside);
  l = l->nextInGroup;
  // -500 starts outside; two steps of H end at -500 + 2H, still below the area's far end.
  EXPECT_EQ(l->startFlags, 3);
  EXPECT_EQ(l->endFlags, 3 | t9::kEndsInside);
  EXPECT_LT(-500 + 2 * H, c->header.rowXMax);
  EXPECT_EQ(c->group2Lines->startFlags, 5);
  EXPECT_EQ(c->group2Lines->nextInGroup->startFlags, 6 | t9::kStartsInside);
}

TEST(T9Create, AWrongBlockTagGivesAWorkingCoreAnd101) {
  Rig9 rig(BuildBlob9().bytes);
  rig.block[2] = 0xB3;
  EXPECT_EQ(rig.Create() & 0xFF, 101u);
  CTouchCoreT9* c = rig.Core();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sensitivity, 64);
  EXPECT_EQ(c->maxTouches, 10);
  EXPECT_EQ(rig.handle.currentInput->length, c->inputCapacity);
}

}  // namespace
}  // namespace nuvix
