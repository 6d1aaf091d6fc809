// Candidate regions of core type 4: lone regions, crossings, pruning and the cross-check on
// small fixtures, and a disc rendered onto a frame of straight and slanted lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/tests/t4_support.h"

namespace nuvix {
namespace {

using t4::ScanLine;
using t4test::BuildBlob4;
using t4test::CTouchCoreT4;
using t4test::Line4;
using t4test::Rig4;
using t4test::Spec4;

// A line whose beams are offset by `offset` on edge B (slanted), beams from index `first`.
Line4 SlantLine(int group, uint8_t cls, int n, int from, int offset, uint16_t first) {
  Line4 l = t4test::StraightLine(group, cls, n, 40, from, first);
  for (auto& b : l.beams) {
    b.startB = int16_t(b.startB + offset);
    b.endB = int16_t(b.endB + offset);
  }
  return l;
}

// Group 1 (x-ordered, edge A at y 0, edge B at y 480): straight, +80 and -80 slants;
// group 2 (y-ordered, edge A at x 800, edge B at x 0): straight and a +80 slant.
Spec4 DiscSpec(bool twoGroups, uint8_t cols = 0, uint8_t rows = 0) {
  Spec4 s;
  s.areaMaxX = 800;
  s.areaMaxY = 480;
  s.edge2X = 800;
  s.edge1Y = 480;
  s.zoneColumns = cols;
  s.zoneRows = rows;
  s.lines = {t4test::StraightLine(1, 1, 20, 40, 0, 0), SlantLine(1, 0, 22, -80, 80, 20),
             SlantLine(1, 2, 22, 0, -80, 42)};
  int n = 64;
  if (twoGroups) {
    s.lines.push_back(t4test::StraightLine(2, 4, 12, 40, 0, 64));
    s.lines.push_back(SlantLine(2, 5, 14, -80, 80, 76));
    n = 90;
  }
  s.boardItems = {n};
  return s;
}

struct Disc {
  double x, y, r;
};

// Level of every beam with the disc in place: the share of the band that the disc's shadow
// covers, measured across the band where it passes the disc.
std::vector<uint8_t> Render(const CTouchCoreT4& c, const Disc* disc) {
  std::vector<uint8_t> level(c.beamCount, 200);
  if (!disc) return level;
  auto render = [&](const ScanLine* l, bool y) {
    const double a = y ? c.header.outerXMax : c.header.outerYMin,
                 b = y ? c.header.outerXMin : c.header.outerYMax;
    const double along = y ? disc->y : disc->x, across = y ? disc->x : disc->y;
    const double f = (across - a) / (b - a);
    for (int k = 0; k < l->beamTotal; ++k) {
      const t4::ScanBeamView v{l->beams + 16 * k};
      const double s = v.StartA() + (v.StartB() - v.StartA()) * f;
      const double e = v.EndA() + (v.EndB() - v.EndA()) * f;
      const double slope = ((v.StartB() - v.StartA()) / (b - a));
      const double half = disc->r * std::sqrt(1 + slope * slope);
      const double cover = std::max(0.0, std::min(e, along + half) - std::max(s, along - half));
      const double share = std::min(1.0, cover / (e - s));
      level[v.Index()] = uint8_t(std::max(10.0, std::lround(200 * (1 - share)) * 1.0));
    }
  };
  for (const ScanLine* l = c.scanLines1; l; l = l->next) render(l, false);
  for (const ScanLine* l = c.scanLines2; l; l = l->next) render(l, true);
  return level;
}

struct DiscRig {
  Rig4 rig;
  CTouchCoreT4* c = nullptr;
  std::vector<uint8_t> levels;

  explicit DiscRig(const Spec4& s) : rig(BuildBlob4(s).bytes) {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
    c->rebaselineHold = 0xFFFFFFFFu;
    for (int i = 0; i < 120; ++i) Frame(nullptr);
  }
  void Frame(const Disc* d, uint32_t scanned0 = 0xFFFFFFFFu) {
    levels = Render(*c, d);
    c->beamLevels = levels.data();
    for (uint32_t& w : c->scannedZoneMask) w = 0xFFFFFFFFu;
    c->scannedZoneMask[0] = scanned0;
    c->UpdateBeamStatus();
    c->ExtractShadows();
    c->BuildRegions();
  }
  void EndFrame() {
    c->arena->RewindLowToMark();
    c->arena->RewindScratch();
  }
};

bool Holds(const ShadowRegion* list, double x, double y) {
  for (const ShadowRegion* r = list; r; r = r->next)
    if (r->polygon && PointInPolygon(int16_t(x), int16_t(y), r->polygon) != 0) return true;
  return false;
}

void ExpectBracketingShadows(const CTouchCoreT4& c, const Disc& d, const ScanLine* lines, bool y) {
  for (const ScanLine* l = lines; l; l = l->next) {
    const double a = y ? c.header.outerXMax : c.header.outerYMin,
                 b = y ? c.header.outerXMin : c.header.outerYMax;
    const t4::ScanBeamView v{l->beams};
    const double slope = (v.StartB() - v.StartA()) / (b - a);
    const double s = (y ? d.y : d.x) - slope * ((y ? d.x : d.y) - a);  // on edge A
    bool bracketed = false;
    for (int i = 0; i < l->shadowCount; ++i)
      bracketed = bracketed || (l->firstShadow[i].startA <= s && s <= l->firstShadow[i].endA);
    EXPECT_TRUE(bracketed) << "line of class " << int(l->angleClass) << " at " << s;
  }
}

TEST(T4Regions, DiscGivesShadowsAndARegionInEachGroup) {
  const Disc discs[] = {{410, 250, 30}, {200, 150, 25}, {620, 330, 35}};
  for (const Disc& d : discs) {
    DiscRig r(DiscSpec(true));
    r.Frame(&d);
    ExpectBracketingShadows(*r.c, d, r.c->scanLines1, false);
    ExpectBracketingShadows(*r.c, d, r.c->scanLines2, true);
    EXPECT_TRUE(Holds(r.c->regionList1, d.x, d.y)) << d.x << "," << d.y;
    EXPECT_TRUE(Holds(r.c->regionList2, d.x, d.y)) << d.x << "," << d.y;
    r.EndFrame();
    // The disc gone: no region is left.
    r.Frame(nullptr);
    EXPECT_EQ(r.c->regionList1, nullptr);
    EXPECT_EQ(r.c->regionList2, nullptr);
  }
}

TEST(T4Regions, DiscOnOneGroupFrame) {
  const Disc d{410, 250, 30};
  DiscRig r(DiscSpec(false));
  r.Frame(&d);
  ExpectBracketingShadows(*r.c, d, r.c->scanLines1, false);
  EXPECT_TRUE(Holds(r.c->regionList1, d.x, d.y));
  EXPECT_EQ(r.c->regionList2, nullptr);
}

// A corner line of angle class 10 from the left bar (edge A, y falling along the beams) to
// the bottom bar (edge B, x): beams at 45 degrees.
Line4 CornerLine(uint16_t first) {
  Line4 l;
  l.group = 1;
  l.angleClass = 10;
  for (int k = 0; k < 10; ++k)
    l.beams.push_back({int16_t(440 - 40 * k), int16_t(40 + 40 * k), int16_t(400 - 40 * k),
                       int16_t(80 + 40 * k), 40, 40, 40, 40, uint16_t(first + k)});
  return l;
}

// Level of a corner-line beam: the share of its band (between its two boundary lines) that
// the disc covers across the band.
void RenderCorner(const CTouchCoreT4& c, const ScanLine* l, const Disc& d, std::vector<uint8_t>& level) {
  for (int k = 0; k < l->beamTotal; ++k) {
    const t4::ScanBeamView v{l->beams + 16 * k};
    auto dist = [&](double ya, double xb) {  // signed distance from the line (0, ya)-(xb, yB)
      const double dx = xb, dy = c.header.outerYMax - ya;
      return ((d.x - 0) * dy - (d.y - ya) * dx) / std::sqrt(dx * dx + dy * dy);
    };
    const double n0 = dist(v.StartA(), v.StartB()), n1 = dist(v.EndA(), v.EndB());
    const double lo = std::min(n0, n1), hi = std::max(n0, n1);
    const double cover = std::max(0.0, std::min(hi, d.r) - std::max(lo, -d.r));
    const double share = std::min(1.0, cover / (hi - lo));
    level[v.Index()] = uint8_t(std::max(10.0, std::lround(200 * (1 - share)) * 1.0));
  }
}

TEST(T4Regions, DiscOnAFrameWithACornerLine) {
  Spec4 s = DiscSpec(false);
  s.lines.push_back(CornerLine(64));
  s.boardItems = {74};
  Rig4 rig(BuildBlob4(s).bytes);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT4* c = rig.Core();
  c->rebaselineHold = 0xFFFFFFFFu;
  const ScanLine* corner = c->scanLines1->next->next->next;
  ASSERT_EQ(corner->angleClass, 10);
  const Disc d{150, 380, 30};
  std::vector<uint8_t> levels;
  for (int frame = 0; frame <= 120; ++frame) {
    const Disc* disc = frame == 120 ? &d : nullptr;
    levels = Render(*c, disc);
    if (disc) RenderCorner(*c, corner, d, levels);
    c->beamLevels = levels.data();
    for (uint32_t& w : c->scannedZoneMask) w = 0xFFFFFFFFu;
    c->UpdateBeamStatus();
    c->ExtractShadows();
    c->BuildRegions();
    if (!disc) {
      c->arena->RewindLowToMark();
      c->arena->RewindScratch();
    }
  }
  bool bracketed = false;
  const double along = d.y - d.x;  // on the left bar, along the 45-degree beams
  for (int i = 0; i < corner->shadowCount; ++i)
    bracketed = bracketed || (corner->firstShadow[i].endA <= along && along <= corner->firstShadow[i].startA);
  EXPECT_TRUE(bracketed);
  EXPECT_TRUE(Holds(c->regionList1, d.x, d.y));
}

TEST(T4Regions, PartialFramesKeepToTheScannedCells) {
  // 4 x 2 zones of 200 x 240; the disc lies in zone 2 (x 400..600, y 0..240).
  const Disc d{480, 140, 30};
  {
    DiscRig r(DiscSpec(true, 4, 2));
    r.Frame(&d, 1u << 2);
    EXPECT_TRUE(Holds(r.c->regionList1, d.x, d.y));
    for (const ShadowRegion* q = r.c->regionList1; q; q = q->next) {
      EXPECT_LT(q->polygon->minX, 600);
      EXPECT_GT(q->polygon->maxX, 400);
    }
  }
  DiscRig r(DiscSpec(true, 4, 2));
  r.Frame(&d, 1u << 5);  // another zone only (x 200..400, y 240..480)
  for (const ShadowRegion* list : {r.c->regionList1, r.c->regionList2}) {
    for (const ShadowRegion* q = list; q; q = q->next) {
      EXPECT_TRUE(q->polygon->minX < 400 && q->polygon->maxX > 200 && q->polygon->minY < 480 &&
                  q->polygon->maxY > 240);
    }
  }
  r.EndFrame();
  r.Frame(&d, 0);  // nothing scanned: no region at all
  EXPECT_EQ(r.c->scannedCells, nullptr);
  EXPECT_EQ(r.c->regionList1, nullptr);
  EXPECT_EQ(r.c->regionList2, nullptr);
}

// ---------------------------------------------------------------------------------------
// Small fixtures on the records.

struct RecordRig {
  Rig4 rig;
  CTouchCoreT4* c = nullptr;
  LineShadow shadows[16] = {};

  explicit RecordRig(const Spec4& spec = DiscSpec(true)) : rig(BuildBlob4(spec).bytes) {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
  }
  // A region with a square box around (x, y) holding `own` weak Shadows of its own and
  // `shared` weak Shadows another region holds too.
  ShadowRegion* Region(int x, int y, int own, int w, int m, int& next, int shared = 0) {
    auto* r = new (c->arena->TakeScratch(ArenaKind::Record, sizeof(ShadowRegion))) ShadowRegion{};
    for (int i = 0; i < own + shared; ++i) {
      LineShadow& s = shadows[next++];
      s = {};
      s.flags = 1;
      AddShadowNode(r, &s, c->arena);
      if (i >= own) ++s.useCount;
    }
    r->weakShadows = uint8_t(w);
    r->misses = uint8_t(m);
    r->polygon = NewPolygon(4, c->arena);
    const int16_t x0 = int16_t(x - 10), x1 = int16_t(x + 10), y0 = int16_t(y - 10), y1 = int16_t(y + 10);
    VertexNode* v = r->polygon->ring;
    for (auto [px, py] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
      v->x = px;
      v->y = py;
      v = v->next;
    }
    r->polygon->minX = x0;
    r->polygon->maxX = x1;
    r->polygon->minY = y0;
    r->polygon->maxY = y1;
    return r;
  }
};

TEST(T4Regions, PruningRules) {
  // The inner rectangle lies 15 pitches (600) inside each side: a 1400 x 1400 area has
  // 600..800 in both axes.
  Spec4 wide = DiscSpec(true);
  wide.areaMaxX = wide.areaMaxY = 1400;
  wide.edge2X = wide.edge1Y = 1400;
  struct Row {
    const char* name;
    int own, weak, misses;
    bool inside, stays;
  } rows[] = {
      {"more than three own Shadows", 4, 4, 9, true, true},
      {"one own, one weak, one miss, outside", 1, 1, 1, false, true},
      {"one own, one weak, one miss, inside", 1, 1, 1, true, true},
      {"one own, one weak, two misses, outside", 1, 1, 2, false, true},
      {"one own, one weak, two misses, inside", 1, 1, 2, true, false},
      {"nothing own, nothing weak", 0, 0, 0, true, false},
      {"nothing own, three weak, one miss", 0, 3, 1, true, true},
      {"nothing own, two weak, one miss", 0, 2, 1, true, false},
  };
  for (const Row& row : rows) {
    RecordRig r(wide);
    int next = 0;
    const int x = row.inside ? 700 : 100;
    ShadowRegion* q = r.Region(x, 700, row.own, row.weak, row.misses, next, row.own == 0 ? 1 : 0);
    ShadowRegion* list = r.c->PruneRegions(q);
    EXPECT_EQ(list != nullptr, row.stays) << row.name;
  }
}

TEST(T4Regions, PruningRemovesTheWeakestFirstAndRecounts) {
  RecordRig r;
  int next = 0;
  // Two regions sharing one weak Shadow: the one without own Shadows and with no weak ones
  // goes first; the survivor then owns the shared Shadow.
  ShadowRegion* a = r.Region(100, 100, 1, 2, 0, next, 1);
  LineShadow* shared = &r.shadows[1];
  auto* b = new (r.c->arena->TakeScratch(ArenaKind::Record, sizeof(ShadowRegion))) ShadowRegion{};
  b->polygon = CopyPolygon(a->polygon, r.c->arena);
  AddShadowNode(b, shared, r.c->arena);
  --shared->useCount;  // a's count of the shared one stays: two holders now
  EXPECT_EQ(shared->useCount, 2);
  a->next = b;
  ShadowRegion* list = r.c->PruneRegions(a);
  ASSERT_EQ(list, a);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(shared->useCount, 1);
  EXPECT_EQ(a->ownShadows, 2);
}

TEST(T4Regions, CrossCheckKeepsNearRegionsAndOwnersOfWeakShadows) {
  RecordRig r;
  const int m = r.c->regionMargin;  // 100
  int next = 0;
  // Group 1: one at exactly the margin from a group-2 region, one far without own Shadows,
  // one far with an own weak Shadow.
  ShadowRegion* near = r.Region(100, 100, 0, 0, 0, next, 1);
  ShadowRegion* far = r.Region(600, 400, 0, 0, 0, next, 1);
  ShadowRegion* owner = r.Region(600, 100, 1, 1, 0, next);
  near->next = far;
  far->next = owner;
  ShadowRegion* q = r.Region(100 + 20 + m, 100, 0, 0, 0, next, 1);
  r.c->regionList1 = near;
  r.c->regionList2 = q;
  r.c->CrossCheckRegions();
  ASSERT_EQ(r.c->regionList1, near);
  EXPECT_EQ(near->next, owner) << "the far region without own Shadows is gone";
  ASSERT_EQ(r.c->regionList2, q);
  EXPECT_EQ(q->partner, nullptr) << "partners are cleared at the end";
}

TEST(T4Regions, LoneRegionsAndTheTouchArea) {
  RecordRig r;
  LineShadow s{200, 200, 320, 320, 0, 1, 3, nullptr, 0};
  ShadowRegion* q = r.c->ShadowRegionX(&s);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->polygon->minX, 200);
  EXPECT_EQ(q->polygon->maxX, 320);
  EXPECT_EQ(q->polygon->minY, 0);
  EXPECT_EQ(q->polygon->maxY, 480);
  EXPECT_EQ(q->weakShadows, 1);
  EXPECT_EQ(s.useCount, 1);
  // Outside the touch area, or touching it only along its edge: none.
  LineShadow out{-200, -200, 0, 0, 0, 0x11, 3, nullptr, 0};
  EXPECT_EQ(r.c->ShadowRegionX(&out), nullptr);
  EXPECT_EQ(out.useCount, 0);
  // Start and end lines crossing before edge B: a triangle toward edge A.
  LineShadow cross{200, 320, 320, 200, 0, 1, 3, nullptr, 0};
  ShadowRegion* t = r.c->ShadowRegionX(&cross);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(PolygonVertexCount(t->polygon), 3);
  EXPECT_EQ(t->polygon->minY, 0);
  EXPECT_EQ(t->polygon->maxY, 240);
  // Opening toward edge B: the triangle of the crossing and the two corners on edge B.
  LineShadow open{320, 200, 200, 320, 0, 1, 3, nullptr, 0};
  ShadowRegion* o = r.c->ShadowRegionX(&open);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->polygon->minY, 240);
  EXPECT_EQ(o->polygon->maxY, 480);
  EXPECT_EQ(o->polygon->minX, 200);
  EXPECT_EQ(o->polygon->maxX, 320);
}

// Shadows placed by hand on a line of the rig (in beam order, contiguous).
void Place(ScanLine* l, LineShadow* shadows, int n) {
  l->firstShadow = shadows;
  l->shadowCount = uint16_t(n);
  l->lastShadow = n ? shadows + n - 1 : nullptr;
  for (int16_t& w : l->widen) w = 0;
}

TEST(T4Regions, CrossingTwoLines) {
  RecordRig r;
  ScanLine* A = r.c->scanLines1;  // straight
  ScanLine* B = A->next;          // +80 on edge B
  LineShadow a[2] = {{100, 100, 140, 140, 0, 0x11, 1, nullptr, 0}, {380, 380, 440, 440, 0, 1, 2, nullptr, 0}};
  LineShadow b[2] = {{340, 420, 400, 480, 0, 0, 2, nullptr, 0}, {700, 780, 740, 820, 0, 0, 1, nullptr, 0}};
  Place(A, a, 2);
  Place(B, b, 2);
  ShadowRegion* list = r.c->CrossLinesX(A, B);
  int pairs = 0, lone = 0;
  for (ShadowRegion* q = list; q; q = q->next) {
    if (q->shadows->next) {
      ++pairs;
      EXPECT_EQ(q->misses, 0);
      EXPECT_EQ(q->weakShadows, 2);
      EXPECT_EQ(q->shadows->shadow, &b[0]) << "b first, then a";
      EXPECT_TRUE(PointInPolygon(410, 240, q->polygon) != 0);
    } else {
      ++lone;
      EXPECT_EQ(q->shadows->shadow, &b[1]) << "only the unpaired weak Shadow";
      EXPECT_EQ(q->misses, 1);
      EXPECT_EQ(q->ownShadows, 1);
    }
  }
  EXPECT_EQ(pairs, 1);
  EXPECT_EQ(lone, 1);
  EXPECT_EQ(a[1].useCount, 1);
  EXPECT_EQ(a[0].useCount, 0) << "a strong unpaired Shadow gets no lone region";

  // One line without Shadows: the other's regions with a miss each.
  RecordRig r2;
  ScanLine* A2 = r2.c->scanLines1;
  LineShadow a2[1] = {{380, 380, 440, 440, 0, 0x11, 2, nullptr, 0}};
  Place(A2, a2, 1);
  Place(A2->next, nullptr, 0);
  ShadowRegion* only = r2.c->CrossLinesX(A2, A2->next);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->misses, 1);
  EXPECT_EQ(only->next, nullptr);
}

TEST(T4Regions, GroupOneCrossingEndsAtASteepLine) {
  RecordRig r;
  ScanLine* l1 = r.c->scanLines1;
  ScanLine* l2 = l1->next;
  LineShadow a[1] = {{380, 380, 440, 440, 0, 1, 2, nullptr, 0}};
  Place(l1, a, 1);
  Place(l2, nullptr, 0);
  l2->angleClass = 4;
  r.c->shadowLines1 = l1;
  l1->activeNext = l2;
  l2->activeNext = nullptr;
  EXPECT_EQ(r.c->BuildRegionsX(), l2);
  ASSERT_NE(r.c->regionList1, nullptr);
  EXPECT_EQ(r.c->regionList1->misses, 0) << "one line alone";
  // That line among the refinement lines cuts nothing: a miss for every region.
  LineShadow s[1] = {{0, 0, 40, 40, 0, 4, 1, nullptr, 0}};
  Place(l2, s, 1);
  int next = 0;
  r.c->regionList1 = r.Region(400, 240, 4, 4, 0, next);
  r.c->RefineRegionsX(l2);
  ASSERT_NE(r.c->regionList1, nullptr);
  EXPECT_EQ(r.c->regionList1->misses, 1);
}

TEST(T4Regions, SplitRegionsSharesTheEarlierShadows) {
  RecordRig r;
  int next = 0;
  ShadowRegion* cut = r.Region(400, 240, 2, 2, 0, next);
  ShadowRegion* uncut = r.Region(100, 100, 1, 1, 0, next);
  cut->next = uncut;
  StripPolygon* oldUncut = uncut->polygon;
  LineShadow c1{}, c2{};
  c1.flags = 1;
  c2.flags = 0x11;
  auto piece = [&](LineShadow* s) {
    auto* m = new (r.c->arena->CutLow(sizeof(RegionPiece)))
        RegionPiece{CopyPolygon(cut->polygon, r.c->arena), s, cut->pieces};
    cut->pieces = m;
    ++s->useCount;
  };
  piece(&c1);  // found first: the one the region keeps
  piece(&c2);
  LineShadow* s0 = cut->shadows->shadow;
  LineShadow* s1 = cut->shadows->next->shadow;
  r.c->SplitRegions(cut);
  ShadowRegion* made = cut->next;
  ASSERT_NE(made, uncut);
  EXPECT_EQ(made->next, uncut);
  EXPECT_EQ(uncut->misses, 1);
  EXPECT_EQ(uncut->polygon, oldUncut);
  // The new region: r's Shadows in reverse order, then the piece's.
  ASSERT_NE(made->shadows, nullptr);
  EXPECT_EQ(made->shadows->shadow, s1);
  EXPECT_EQ(made->shadows->next->shadow, s0);
  EXPECT_EQ(made->shadows->next->next->shadow, &c2);
  EXPECT_EQ(cut->shadows->shadow, &c1);
  EXPECT_EQ(s0->useCount, 2);
  EXPECT_EQ(c1.useCount, 1);
  EXPECT_EQ(c2.useCount, 1);
  EXPECT_EQ(cut->weakShadows, 3);
  EXPECT_EQ(made->weakShadows, 2) << "the strong piece Shadow adds no weak one";
  EXPECT_EQ(cut->ownShadows, 0);
  EXPECT_EQ(cut->pieces, nullptr);
}

// With the arena short, the stages make fewer records and report nothing; with it full, no
// line gets Shadows and no region is made.
TEST(T4Regions, ShortArenaMakesFewerRecords) {
  const Disc d{410, 250, 30};
  for (size_t left : {size_t(0), size_t(64), size_t(400), size_t(2000)}) {
    DiscRig r(DiscSpec(true));
    r.levels = Render(*r.c, &d);
    r.c->beamLevels = r.levels.data();
    r.c->UpdateBeamStatus();
    CoreArena* a = r.c->arena;
    while (a->GapBytes() > left && a->CutScratch(8)) {
    }
    r.c->ExtractShadows();
    r.c->BuildRegions();
    if (left == 0) {
      EXPECT_EQ(r.c->shadowLines1, nullptr);
      EXPECT_EQ(r.c->regionList1, nullptr);
    }
    for (const ShadowRegion* q = r.c->regionList1; q; q = q->next) EXPECT_NE(q->polygon, nullptr);
    EXPECT_LE(a->lowNext, a->scratchTop);
  }
}
}  // namespace
}  // namespace nuvix
