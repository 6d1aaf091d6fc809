// Core type 5 tracking on hand-made touch candidates: coasting and the lift sequence, and the
// hand-out of identifiers by strength, area and list order.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "touchcore/tests/id_ring/id_ring_support.h"

namespace nuvix {
namespace {

using namespace id_ring;
using t5test::Blob5;
using t5test::Rig5;

class T5Tracking : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    levels.assign(c->inputCapacity, 0);
    c->beamLevels = levels.data();
    c->frameInterval = 10;
    c->minArea = c->minIdArea = 0;  // the default configuration's size window is not under test
  }
  // A candidate at (x, y): a square box of the given area, its strength and kind bytes.
  TouchCandidate* Candidate(int16_t x, int16_t y, uint32_t area, uint8_t strength, uint8_t kind = 0) {
    CoreArena* a = c->arena;
    auto* r = new (a->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion))) CandidateRegion{};
    StripPolygon* p = NewPolygon(4, a);
    const int16_t h = 20;
    const int16_t xs[4] = {int16_t(x - h), int16_t(x + h), int16_t(x + h), int16_t(x - h)};
    const int16_t ys[4] = {int16_t(y - h), int16_t(y - h), int16_t(y + h), int16_t(y + h)};
    VertexNode* v = p->ring;
    for (int i = 0; i < 4; ++i, v = v->next) v->x = xs[i], v->y = ys[i];
    RecomputePolygonBox(p);
    r->polygon = p;
    r->misses = kind;
    r->uniqueCount = strength;
    auto* pt = new (a->TakeScratch(ArenaKind::Header, sizeof(TouchPointRecord)))
        TouchPointRecord{x, y, 40, 40, area};
    r->estimate = reinterpret_cast<scan_level::PointEstimate*>(pt);
    r->next = c->candidates;
    c->candidates = r;
    return r;
  }
  // One tail with the candidates made since the last one.
  void Tail() {
    c->arena->MarkLow();
    c->AssociateTracks();
    c->AgeTracks();
  }
  std::vector<Track*> Tracks() const {
    std::vector<Track*> out;
    for (Track* t = c->tracks; t; t = t->next) out.push_back(t);
    return out;
  }

  Rig5 rig{Blob5()};
  CTouchCoreT5* c = nullptr;
  std::vector<uint8_t> levels;
};

TEST_F(T5Tracking, StrongCandidateBecomesAnActiveTouchAndCoastsIntoTheLift) {
  for (int f = 0; f < 3; ++f) {
    Candidate(100, 100, 1600, 7);
    Tail();
  }
  ASSERT_EQ(Tracks().size(), 1u);
  Track* t = Tracks()[0];
  EXPECT_EQ(t->State(), 3);
  EXPECT_EQ(t->TouchId(), 1);
  EXPECT_EQ(c->idRingCount, 9);
  ASSERT_LT(t->age, 100);
  Tail();  // one frame missed while young: still active
  EXPECT_EQ(t->State(), 3);
  EXPECT_EQ(t->missed, 1);
  Tail();                    // the second: the lift sequence
  EXPECT_EQ(t->State(), 8);  // 7 in the tail, 8 after the ageing
  Tail();
  Tail();
  EXPECT_TRUE(Tracks().empty());
  EXPECT_EQ(c->idRingCount, 10) << "the identifier went back";
}

TEST_F(T5Tracking, OneFreeIdentifierGoesToTheLargerAreaThenTheFirstInList) {
  c->idRingCount = 1;
  const int16_t xs[3] = {-400, 0, 400};
  const uint32_t areas[3] = {900, 1600, 1600};
  // Near one another, young Tracks wait 20 ms before they become valid.
  for (int f = 0; f < 6; ++f) {
    for (int i = 0; i < 3; ++i) Candidate(xs[i], 0, areas[i], 4);
    Tail();
  }
  ASSERT_EQ(Tracks().size(), 3u);
  const Track* firstLarge = nullptr;
  for (const Track* t : Tracks())
    if (!firstLarge && t->report.rawArea == 1600) firstLarge = t;
  for (const Track* t : Tracks()) EXPECT_EQ(t->report.touchId != 255, t == firstLarge) << t->report.x;
}

TEST_F(T5Tracking, AreaBelowTheIdentifierWindowStaysWithoutIdentifier) {
  c->minIdArea = 2000;
  for (int f = 0; f < 5; ++f) {
    Candidate(0, 0, 1600, 7);
    Tail();
  }
  ASSERT_EQ(Tracks().size(), 1u);
  EXPECT_EQ(Tracks()[0]->State(), 1);
  EXPECT_EQ(Tracks()[0]->TouchId(), 255);
}

}  // namespace
}  // namespace nuvix
