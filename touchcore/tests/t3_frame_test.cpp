// Core type 3 frame stages on a created core: the shadows of one scan line (no bridging, the
// shared clear beam, open ends, the widening), pruning, the nearest shadow, confirmation and
// the state sequence, and the candidates held back while a re-baseline runs.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "sim/scene/core_scene_driver.h"
#include "sim/scene/scene.h"
#include "touchcore/shared/id_ring/id_ring_regions.h"
#include "touchcore/tests/t3_support.h"

namespace nuvix {
namespace {

using namespace t3;
using id_ring::CandidateRegion;
using id_ring::TouchPointRecord;
using t3test::MakeRig3;
using ScanLine = id_ring::ScanLine;
using Shadow = id_ring::Shadow;
using Track = id_ring::Track;

class T3Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    levels.assign(c->inputCapacity, 0);
    c->beamLevels = levels.data();
    c->frameInterval = 10;
  }
  uint16_t Beam(const ScanLine& l, int i) const { return LoadU16(l.beams + 2 * i) & 0x3FFF; }
  int Count(const ScanLine& l) const { return int((l.lastBeam - l.beams) / 2) + 1; }
  void Clear(const ScanLine& l) {
    for (int i = 0; i < Count(l); ++i) {
      c->beamStatus[Beam(l, i)].status = beam3::kAttenuated | 200;
      levels[Beam(l, i)] = 0;
    }
  }
  void Block(const ScanLine& l, int from, int to, uint8_t att = 128) {
    for (int i = from; i < to; ++i) {
      c->beamStatus[Beam(l, i)].status = beam3::kBlocked | 200;
      levels[Beam(l, i)] = att;
    }
  }
  uint32_t Extract(ScanLine& l) {
    c->arena->MarkLow();
    return c->ExtractLineShadows(l);
  }
  StripPolygon* Box(int x0, int y0, int x1, int y1) {
    StripPolygon* p = NewPolygon(4, c->arena);
    const int16_t xs[4] = {int16_t(x0), int16_t(x1), int16_t(x1), int16_t(x0)};
    const int16_t ys[4] = {int16_t(y0), int16_t(y0), int16_t(y1), int16_t(y1)};
    VertexNode* v = p->ring;
    for (int i = 0; i < 4; ++i, v = v->next) v->x = xs[i], v->y = ys[i];
    RecomputePolygonBox(p);
    return p;
  }

  t3test::Rig3 rig = MakeRig3(t3test::Blob3(t3test::Profile3(32, 18)));
  CTouchCoreT3* c = nullptr;
  std::vector<uint8_t> levels;
};

TEST_F(T3Frame, RunsApartByOneClearBeamAreTwoShadowsWhateverItsAttenuation) {
  ScanLine& l = *c->scanLines[0];  // the first line of its group: closed ends
  for (uint8_t gap : {uint8_t(20), uint8_t(100)}) {
    Clear(l);
    Block(l, 2, 5);
    Block(l, 6, 9);
    levels[Beam(l, 5)] = gap;
    ASSERT_EQ(Extract(l), 1u);
    ASSERT_EQ(l.shadowCount, 2) << int(gap);
    EXPECT_EQ(l.ShadowAt(0)->beamCount, 3);
    EXPECT_EQ(l.ShadowAt(1)->beamCount, 3);
  }
  // Dark from end to end: one shadow over the whole line, from its start to past its last beam.
  Block(l, 0, Count(l));
  ASSERT_EQ(Extract(l), 1u);
  ASSERT_EQ(l.shadowCount, 1);
  const Shadow* d = l.firstShadow;
  const int s = l.pitch, o = l.start1 - c->header.beamWidth / 2;
  EXPECT_EQ(d->beamCount, Count(l));
  EXPECT_LE(d->startA, o);
  EXPECT_GE(d->endA, o + Count(l) * s);
  EXPECT_EQ(l.lastShadow, d);
}

// A line dark from end to end joins its group's crossings only where the group has fewer than
// two lines that bound a touch and some line of the frame bounds one.
TEST_F(T3Frame, DarkLinesJoinTheirGroupOnlyBesideALineThatBoundsATouch) {
  auto lines = [](ScanLine* head, bool linked) {
    int n = 0;
    for (ScanLine* l = head; l; l = linked ? l->shadowNext : l->next) ++n;
    return n;
  };
  ASSERT_GE(lines(c->scanLines[0], false), 3);
  ASSERT_GE(lines(c->scanLines[1], false), 3);
  struct Case {
    const char* what;
    int dark[2];     // lines dark from end to end, from the first of each group
    int bounded[2];  // lines after those with one run of beams 2..4
    int dropped[2];  // lines left out of the group's crossings; -1: all of them
    uint8_t darkGroups;
  };
  const Case cases[] = {
      {"every beam dark", {99, 99}, {0, 0}, {-1, -1}, 0},
      {"group 2 dark, a touch on one line of group 1", {0, 99}, {1, 0}, {0, 0}, 2},
      {"a dark line beside two that bound", {1, 0}, {2, 2}, {1, 0}, 0},
      {"a dark line beside one that bounds", {1, 0}, {1, 2}, {0, 0}, 1},
  };
  for (const Case& k : cases) {
    for (int g = 0; g < 2; ++g) {
      int i = 0;
      for (ScanLine* l = c->scanLines[g]; l; l = l->next, ++i) {
        Clear(*l);
        if (i < k.dark[g])
          Block(*l, 0, Count(*l));
        else if (i < k.dark[g] + k.bounded[g])
          Block(*l, 2, 5);
      }
    }
    c->ExtractShadows();
    for (int g = 0; g < 2; ++g) {
      const int all = lines(c->scanLines[g], false);
      const int want = k.dropped[g] < 0 ? 0 : all - k.dropped[g];
      EXPECT_EQ(lines(c->shadowLines[g], true), want) << k.what << ", group " << g + 1;
    }
    EXPECT_EQ(c->darkLines, k.darkGroups) << k.what;
  }
}

TEST_F(T3Frame, WideShadowGrowsByTheWideningAndOneBeamRunIsRefined) {
  ScanLine& l = *c->scanLines[0];
  const int s = l.pitch, o = l.start1 - c->header.beamWidth / 2, v = c->shadowWidening;
  Clear(l);
  Block(l, 5, 13);  // dark edges of 128 against clear ones of 0: no refinement
  ASSERT_EQ(Extract(l), 1u);
  ASSERT_EQ(l.shadowCount, 1);
  const Shadow* w = l.firstShadow;
  EXPECT_EQ(w->startA, o + 5 * s - v);
  EXPECT_EQ(w->endA, o + 13 * s + v);
  EXPECT_EQ(w->startB, w->startA);
  EXPECT_EQ(w->endB, w->endA);

  // A one-beam leading run of attenuation 100: g = 100 moves the end back by 28 s / 128
  // (no beam before it) and adds nothing for its straight step.
  Clear(l);
  Block(l, 0, 1, 100);
  ASSERT_EQ(Extract(l), 1u);
  ASSERT_EQ(l.shadowCount, 1);
  const int d = (28 * s) >> 7;
  EXPECT_EQ(l.firstShadow->startA, o - v);
  EXPECT_EQ(l.firstShadow->endA, o + s - d + v);
}

TEST_F(T3Frame, RunAtAnOpenEndCarriesTheEndFlags) {
  ScanLine* open = nullptr;
  for (ScanLine* l = c->scanLines[0]; l && !open; l = l->next)
    if (l->endFlags & 0x80) open = l;
  ASSERT_NE(open, nullptr);
  Clear(*open);
  const int n = Count(*open);
  Block(*open, n - 3, n);
  ASSERT_EQ(Extract(*open), 1u);
  const Shadow* last = open->lastShadow;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->beamCount, 3) << "the run itself, no end shadow after it";
  EXPECT_EQ(last->flags & 0x80, 0x80);
  EXPECT_EQ(open->endWidening, int16_t(c->shadowWidening));

  // Nothing blocked: the open end gets a zero-depth end shadow.
  Clear(*open);
  ASSERT_EQ(Extract(*open), 1u);
  EXPECT_EQ(open->lastShadow->beamCount, 0);
  EXPECT_EQ(open->lastShadow->flags, open->endFlags | 0x10);
}

TEST_F(T3Frame, PruningKeepsARegionWithTwoOwnShadows) {
  ScanLine& l = *c->scanLines[0];
  Clear(l);
  Block(l, 2, 4);
  Block(l, 6, 8);
  Block(l, 10, 12);
  ASSERT_EQ(Extract(l), 1u);
  ASSERT_EQ(l.shadowCount, 3);
  struct Case {
    uint8_t misses;
    int own;
    bool stays;
  };
  // Core type 5 removes a region whose own shadows are no more than its misses.
  for (const Case& k : {Case{3, 2, true}, Case{1, 1, true}, Case{2, 1, false}, Case{0, 0, true}}) {
    for (int i = 0; i < 3; ++i) l.ShadowAt(i)->useCount = 0;
    CandidateRegion* r = id_ring::NewCandidateRegion(l.ShadowAt(0), l.ShadowAt(1), c->arena);
    ASSERT_NE(r, nullptr);
    if (k.own < 2) ++l.ShadowAt(1)->useCount;  // shared with another region
    if (k.own < 1) ++l.ShadowAt(0)->useCount;
    r->misses = k.misses;
    r->weakCount = 2;
    CandidateRegion* out = c->PruneRegions(r);
    EXPECT_EQ(out != nullptr, k.stays) << "misses " << int(k.misses) << ", own " << k.own;
    if (out) id_ring::FreeRegion(out, c->arena);
  }
  // No solid shadow: removed whatever its counts.
  CandidateRegion* r = id_ring::NewCandidateRegion(l.ShadowAt(0), l.ShadowAt(1), c->arena);
  r->weakCount = 0;
  EXPECT_EQ(c->PruneRegions(r), nullptr);
}

TEST_F(T3Frame, NearestShadowIsTheClosestWithinThreePitches) {
  ScanLine& l = *c->scanLines[0];
  Shadow shadows[2] = {};
  auto place = [&](int i, int from, int to, uint8_t flags) {
    shadows[i] =
        Shadow{int16_t(from), int16_t(from), int16_t(to), int16_t(to), 0, flags, 2, nullptr, nullptr};
  };
  l.firstShadow = shadows;
  l.shadowCount = 2;
  l.lastShadow = &shadows[1];
  const int cls = l.angleClass;
  const int y0 = c->header.rowYMin + 100, y1 = y0 + 40;
  place(0, 100, 140, uint8_t(cls));
  place(1, 300, 340, uint8_t(cls));
  EXPECT_EQ(c->NearestShadowX(Box(150, y0, 200, y1), &l), &shadows[0]);
  EXPECT_EQ(c->NearestShadowX(Box(250, y0, 290, y1), &l), &shadows[1]) << "the smaller gap";
  EXPECT_EQ(c->NearestShadowX(Box(600, y0, 640, y1), &l), nullptr) << "none within three pitches";
  // An open-end shadow ends the search: it wins only with the smaller gap.
  place(1, 220, 260, uint8_t(cls | 0x80 | 0x10));
  EXPECT_EQ(c->NearestShadowX(Box(150, y0, 200, y1), &l), &shadows[0]);
  EXPECT_EQ(c->NearestShadowX(Box(205, y0, 215, y1), &l), &shadows[1]);
  l.firstShadow = l.lastShadow = nullptr;
  l.shadowCount = 0;
}

class T3Tracking : public T3Frame {
 protected:
  void SetUp() override {
    T3Frame::SetUp();
    c->minArea = 0;
    c->maxArea = 0xFFFFFFFFu;
    c->deadContactTime = 0;
  }
  CandidateRegion* Candidate(int16_t x, int16_t y, uint8_t strength, uint8_t kind = 0) {
    CoreArena* a = c->arena;
    auto* r = new (a->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion))) CandidateRegion{};
    r->polygon = Box(x - 20, y - 20, x + 20, y + 20);
    r->misses = kind;
    r->uniqueCount = strength;
    auto* pt = new (a->TakeScratch(ArenaKind::Header, sizeof(TouchPointRecord)))
        TouchPointRecord{x, y, 40, 40, 1600};
    r->estimate = reinterpret_cast<scan_level::PointEstimate*>(pt);
    r->next = c->candidates;
    c->candidates = r;
    return r;
  }
  void Tail() {
    c->arena->MarkLow();
    c->AssociateTracks();
    c->AgeTracks();
  }
};

TEST_F(T3Tracking, ValidTrackWaitsInStateTwoForItsIdentifier) {
  // Frames 1 and 2: new (valid already with strength 5). Frame 3: followed, so valid and
  // waiting in state 2, as long as no identifier is free.
  Candidate(0, 0, 5);
  Tail();
  ASSERT_NE(c->tracks, nullptr);
  Track* t = c->tracks;
  EXPECT_EQ(t->State(), 0);
  const uint8_t ring = c->idRingCount;
  c->idRingCount = 0;  // no identifier free
  Candidate(2, 0, 5);
  Tail();
  EXPECT_EQ(t->State(), 0);
  Candidate(4, 0, 5);
  Tail();
  EXPECT_EQ(t->State(), 2);
  EXPECT_EQ(t->TouchId(), 255);
  EXPECT_EQ(t->flags & 1, 1);
  // Missing two frames while younger than 100 ms: the lift sequence.
  Tail();
  EXPECT_EQ(t->State(), 2) << "the first miss only counts";
  Tail();
  EXPECT_GE(t->State(), 7);
  c->idRingCount = ring;
}

TEST_F(T3Tracking, IdentifierGoesToTheStrongestWaitingTrack) {
  for (int16_t f = 0; f < 2; ++f) {
    Candidate(f, 0, 5);
    Candidate(int16_t(1000 + f), 0, 6);
    Tail();
  }
  Candidate(2, 0, 5);
  Candidate(1002, 0, 6);
  const uint8_t ring = c->idRingCount;
  c->idRingCount = 1;
  Tail();
  int active = 0;
  for (Track* t = c->tracks; t; t = t->next) {
    if (t->State() == 3) {
      ++active;
      EXPECT_EQ(t->strength, 6);
      EXPECT_EQ(t->TouchId(), 1);
    } else {
      EXPECT_EQ(t->State(), 2);
    }
  }
  EXPECT_EQ(active, 1);
  c->idRingCount = ring;
}

TEST_F(T3Tracking, ConfirmationRules) {
  struct Case {
    const char* name;
    uint8_t quick, kind, strength, frames;
    uint16_t age;
    bool valid;
  };
  const Case cases[] = {
      {"strength 5, both groups", 0, 0x01, 5, 1, 0, true},
      {"kind 0, strength 3", 0, 0, 3, 1, 0, true},
      {"kind 0, strength 2, young", 0, 0, 2, 4, 10, false},
      {"kind 0, strength 1, older and followed", 0, 0, 1, 4, 30, true},
      {"one group, strength 3, young", 0, 0x40, 3, 4, 30, false},
      {"one group, strength 3, older", 0, 0x40, 3, 4, 70, true},
      {"quick: kind 0 at once", 1, 0, 1, 1, 0, true},
      {"quick: kind 1 needs age and frames", 1, 0x01, 1, 3, 30, true},
      {"quick: kind 1 too young", 1, 0x01, 1, 3, 10, false},
      {"quick: one group needs 60 ms and 6 frames", 1, 0x80, 1, 6, 70, true},
      {"strength 0, one group, never", 1, 0x40, 0, 9, 500, false},
      {"strength 0, both groups (a grid crossing), followed", 1, 0, 0, 4, 30, true},
      {"strength 0, both groups, young", 0, 0, 0, 3, 30, false},
  };
  for (const Case& k : cases) {
    Track t{};
    t.report.state = 0;
    t.report.touchId = 255;
    t.kind = k.kind;
    t.strength = k.strength;
    t.frames = k.frames;
    t.age = k.age;
    t.report.rawArea = 100;
    c->quickConfirm = k.quick;
    c->ConfirmTrack(&t);
    EXPECT_EQ((t.flags & 1) != 0, k.valid) << k.name;
  }
  // Quick confirmation follows a new Track at once.
  Track t{};
  t.strength = 1;
  c->quickConfirm = 1;
  c->ConfirmTrack(&t);
  EXPECT_EQ(t.report.state, 2) << "followed, and valid with a kind-0 candidate";
  c->quickConfirm = 0;
  // Outside the area window a valid Track loses its validity and is suspended.
  t.report.state = 3;
  t.report.rawArea = 10;
  c->minArea = 20;
  c->ConfirmTrack(&t);
  EXPECT_EQ(t.flags & 1, 0);
  EXPECT_EQ(t.report.state, 4);
}

TEST(T3Scene, NoCandidatesWhileTheRebaselineHoldRuns) {
  t3test::InstallT3 installed;
  sim::SceneParseResult parsed = sim::ParseScene("hold at=0 len=400 x=0.5 y=0.5 r=4\n");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  sim::CoreSceneDriver driver;
  std::string err;
  ASSERT_TRUE(driver.Load(t3test::Blob3(), parsed.scene, {}, &err)) << err;
  CTouchCoreT3* c = driver.CoreAs<CTouchCoreT3>();
  ASSERT_NE(c, nullptr);
  auto frame = [&] {
    ASSERT_TRUE(driver.Feed());
    driver.System().ProcessFrame();
  };
  bool seen = false;
  for (int f = 0; f < 300 && !seen; ++f) {
    frame();
    for (Track* t = c->tracks; t; t = t->next) seen |= t->State() == 3;
  }
  ASSERT_TRUE(seen) << "the disc is a touch";
  c->rebaselineHold = kRebaselineHoldMs;
  for (int f = 0; f < 20; ++f) {
    c->rebaselineHold = kRebaselineHoldMs;
    driver.Feed();
    for (int s = 0; s < 4; ++s) driver.System().ProcessFrame();
    EXPECT_EQ(c->candidates, nullptr);
  }
}

}  // namespace
}  // namespace nuvix
