// Regions of core type 4 near a box: the nearest Shadow of a line, an existing region, a
// region from the nearest Shadows of several lines and the lone quadrilateral.
#include <gtest/gtest.h>

#include <vector>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/tests/t4_support.h"

namespace nuvix {
namespace {

using t4::ScanLine;
using t4::SearchBox;
using t4test::BuildBlob4;
using t4test::CTouchCoreT4;
using t4test::Line4;
using t4test::Rig4;
using t4test::Spec4;

Line4 Slant(int group, uint8_t cls, int n, int from, int offset, uint16_t first) {
  Line4 l = t4test::StraightLine(group, cls, n, 40, from, first);
  for (auto& b : l.beams) {
    b.startB = int16_t(b.startB + offset);
    b.endB = int16_t(b.endB + offset);
  }
  return l;
}

// Group 1: straight (class 1), +80 (class 0) and -80 (class 2) slants over 800 x 480;
// group 2: straight (class 4) and a +80 slant (class 5).
Spec4 ThreeLines() {
  Spec4 s;
  s.edge2X = 800;
  s.lines = {t4test::StraightLine(1, 1, 20, 40, 0, 0), Slant(1, 0, 22, -80, 80, 20),
             Slant(1, 2, 22, 0, -80, 42), t4test::StraightLine(2, 4, 12, 40, 0, 64),
             Slant(2, 5, 14, -80, 80, 76)};
  s.boardItems = {90};
  return s;
}

LineShadow Sh(int sa, int sb, int ea, int eb, uint8_t flags = 0) {
  return LineShadow{int16_t(sa), int16_t(sb), int16_t(ea), int16_t(eb), 0, flags, 2, nullptr, 0};
}

struct NearRig {
  Rig4 rig;
  CTouchCoreT4* c = nullptr;
  std::vector<std::vector<LineShadow>> shadows;
  std::vector<ScanLine*> lines;  // group 1 in table order

  NearRig() : rig(BuildBlob4(ThreeLines()).bytes) {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
    for (ScanLine* l = c->scanLines1; l; l = l->next) lines.push_back(l);
    shadows.resize(lines.size());
    c->regionList1 = c->regionList2 = nullptr;
  }
  // Makes the given lines group 1's active list, each with its Shadows.
  void Active(std::vector<std::pair<int, std::vector<LineShadow>>> set) {
    c->shadowLines1 = nullptr;
    ScanLine** tail = &c->shadowLines1;
    for (auto& [i, s] : set) {
      shadows[size_t(i)] = s;
      ScanLine* l = lines[size_t(i)];
      l->firstShadow = shadows[size_t(i)].empty() ? nullptr : shadows[size_t(i)].data();
      l->shadowCount = uint16_t(s.size());
      l->lastShadow = s.empty() ? nullptr : l->firstShadow + s.size() - 1;
      l->activeNext = nullptr;
      *tail = l;
      tail = &l->activeNext;
    }
  }
  LineShadow& S(int line, int k) { return shadows[size_t(line)][size_t(k)]; }
};

// A disc at (400, 240) of radius 20 on each of the three group-1 lines.
std::vector<LineShadow> DiscOn(int line) {
  switch (line) {
    case 0:
      return {Sh(380, 380, 420, 420)};
    case 1:
      return {Sh(340, 420, 380, 460)};
    default:
      return {Sh(420, 340, 460, 380)};
  }
}

constexpr SearchBox kBox{390, 230, 410, 250};

TEST(T4NearBox, NearestShadowOfALine) {
  NearRig r;
  CTouchCoreT4& c = *r.c;
  // Equal gaps on either side: the one without the strong flag, else the earlier one.
  struct Case {
    uint8_t leftFlags, rightFlags;
    int wantLeft;
  } cases[] = {{shadow_bits::kStrong, 0, 0}, {0, shadow_bits::kStrong, 1}, {0, 0, 1}};
  for (const Case& k : cases) {
    r.Active({{0, {Sh(340, 340, 370, 370, k.leftFlags), Sh(430, 430, 460, 460, k.rightFlags)}}});
    t4::ShadowHit* h = c.NearestShadowX(kBox, r.lines[0]);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->shadow, &r.S(0, k.wantLeft ? 0 : 1));
    EXPECT_EQ(h->gap, 20);
    EXPECT_EQ(h->line, r.lines[0]);
  }
  // Overlapping the box: gap 0. Farther than HitMaxGap (4 beam pitches): no hit.
  r.Active({{0, {Sh(400, 400, 440, 440)}}});
  ASSERT_NE(c.NearestShadowX(kBox, r.lines[0]), nullptr);
  EXPECT_EQ(c.NearestShadowX(kBox, r.lines[0])->gap, 0);
  // (The search window, RegionMargin around the box, is widened so that the gap decides.)
  c.regionMargin = uint16_t(2 * c.hitMaxGap);
  const int far = kBox.maxX + c.hitMaxGap;
  r.Active({{0, {Sh(far, far, far + 30, far + 30)}}});
  EXPECT_EQ(c.NearestShadowX(kBox, r.lines[0]), nullptr);
  r.Active({{0, {Sh(far - 1, far - 1, far + 30, far + 30)}}});
  EXPECT_NE(c.NearestShadowX(kBox, r.lines[0]), nullptr);
}

TEST(T4NearBox, ExistingRegionComesFirst) {
  NearRig r;
  CTouchCoreT4& c = *r.c;
  r.Active({{0, DiscOn(0)}, {1, DiscOn(1)}, {2, DiscOn(2)}});
  StripPolygon box{395, 235, 420, 260, nullptr};
  ShadowRegion existing{};
  existing.polygon = &box;
  c.regionList1 = &existing;
  // Without own Shadows: null at once, though the Shadows nearby could make a region.
  EXPECT_EQ(c.RegionNearBoxX(kBox), nullptr);
  EXPECT_EQ(c.regionList1, &existing);
  existing.ownShadows = 2;
  EXPECT_EQ(c.RegionNearBoxX(kBox), &existing);
  // A region being decided (pending) is passed over.
  existing.pending = 1;
  ShadowRegion* made = c.RegionNearBoxX(kBox);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, &existing);
  EXPECT_EQ(existing.back, made);
}

TEST(T4NearBox, RegionFromTheNearestShadows) {
  struct Case {
    const char* name;
    uint8_t thirdFlags;  // flags of the third line's Shadow
    bool thirdFar;       // the third line has nothing near the box
    int own, weak, misses;
  } cases[] = {
      {"three weak", 0, false, 3, 3, 0},
      {"third strong: ignored, no miss", shadow_bits::kStrong, false, 2, 2, 0},
      {"third far: a miss", 0, true, 2, 2, 1},
  };
  for (const Case& k : cases) {
    NearRig r;
    CTouchCoreT4& c = *r.c;
    std::vector<LineShadow> third = DiscOn(2);
    third[0].flags = k.thirdFlags;
    if (k.thirdFar) third = {Sh(700, 620, 740, 660)};
    r.Active({{0, DiscOn(0)}, {1, DiscOn(1)}, {2, third}});
    ShadowRegion* made = c.RegionNearBoxX(kBox);
    ASSERT_NE(made, nullptr) << k.name;
    EXPECT_EQ(c.regionList1, made) << k.name;
    EXPECT_EQ(made->ownShadows, k.own) << k.name;
    EXPECT_EQ(made->weakShadows, k.weak) << k.name;
    EXPECT_EQ(made->misses, k.misses) << k.name;
    EXPECT_EQ(made->shadows, nullptr);
    ASSERT_NE(made->polygon, nullptr);
    EXPECT_NE(PointInPolygon(400, 240, made->polygon), 0) << k.name;
    EXPECT_EQ(r.S(0, 0).useCount, 1);
    EXPECT_EQ(r.S(1, 0).useCount, 1);
    EXPECT_EQ(r.S(2, 0).useCount, k.own == 3 ? 1 : 0) << k.name;
  }
}

TEST(T4NearBox, LoneShadowGivesTheFullHeightQuadrilateral) {
  NearRig r;
  CTouchCoreT4& c = *r.c;
  r.Active({{1, DiscOn(1)}});
  ShadowRegion* made = c.RegionNearBoxX(kBox);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ownShadows, 1);
  EXPECT_EQ(made->weakShadows, 1);
  EXPECT_EQ(made->polygon->minX, 340);
  EXPECT_EQ(made->polygon->maxX, 460);
  EXPECT_EQ(made->polygon->minY, c.header.outerYMin);
  EXPECT_EQ(made->polygon->maxY, c.header.outerYMax);
  EXPECT_EQ(r.S(1, 0).useCount, 1);
  // Used now: a second search finds the region it made.
  EXPECT_EQ(c.RegionNearBoxX(kBox), made);
  // A used lone Shadow makes nothing.
  c.regionList1 = nullptr;
  EXPECT_EQ(c.RegionNearBoxX(kBox), nullptr);
}

TEST(T4NearBox, GroupTwoTakesEveryLine) {
  NearRig r;
  CTouchCoreT4& c = *r.c;
  // Group 2: y-ordered, edge A at x 800, edge B at x 0. A disc at (400, 240) of radius 20.
  ScanLine* straight = c.scanLines2;
  ScanLine* slant = straight->next;
  std::vector<LineShadow> s1 = {Sh(220, 220, 260, 260)}, s2 = {Sh(180, 260, 220, 300)};
  straight->firstShadow = s1.data();
  straight->lastShadow = s1.data();
  straight->shadowCount = 1;
  slant->firstShadow = s2.data();
  slant->lastShadow = s2.data();
  slant->shadowCount = 1;
  straight->activeNext = slant;
  slant->activeNext = nullptr;
  c.shadowLines2 = straight;
  ShadowRegion* made = c.RegionNearBoxY(kBox);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(c.regionList2, made);
  EXPECT_EQ(made->ownShadows, 2);
  EXPECT_NE(PointInPolygon(400, 240, made->polygon), 0);
}

}  // namespace
}  // namespace nuvix
