// Track ageing and the scan-zone marks of core types 1 and 2.
#include <gtest/gtest.h>

#include <new>

#include "touchcore/tests/scan_level/scan_level_support.h"

namespace nuvix {
namespace {

using namespace t12;
using namespace scan_level;

// The tests place tracks, trails and lift memories by hand in the core's arena, run AgeTracks or
// MarkZones and compare what is left. AddTrack links each new track at the head of the core's
// list, which AgeTracks then walks, stepping states, cutting trails and removing ended tracks. An
// ended track may leave a lift memory that ages in its turn, and the low region is rewound once
// neither is left. The zone test replaces the core's shadow lines with its own and reads the row
// and column marks.
class T12Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    // Fixed so that the ages are predictable: one AgeTracks call adds 10 to a lift memory.
    c->frameInterval = 10;
  }

  // A Track in the low region with a trail ring of `trail` nodes (newest at x = trail) and,
  // when asked, an outline.
  Track* AddTrack(uint8_t state, int trail = 3, bool outline = false) {
    // The record lives in the arena and is never deleted. The braces give it defined contents,
    // since arena memory is not cleared for its user.
    auto* t = new (c->arena->TakeLow(ArenaKind::Record, kTrackRecordSize)) Track{};
    t->State() = state;
    t->TouchId() = 4;
    TrailNode* newest = nullptr;
    TrailNode* oldest = nullptr;
    for (int i = 1; i <= trail; ++i) {
      auto* n = new (c->arena->TakeLow(ArenaKind::Node, sizeof(TrailNode)))
          TrailNode{int16_t(i), int16_t(10 * i), nullptr};
      if (!oldest) oldest = n;
      if (newest) newest->next = n;
      newest = n;
    }
    // Closes the ring, so newest->next is the oldest node. A single node points to itself.
    if (newest) newest->next = oldest;
    t->Trail() = newest;
    if (outline) {
      StripPolygon* p = NewPolygon(3, c->arena);
      VertexNode* v = p->ring;
      // The whole vertex is overwritten, so its own next is passed back in to keep the ring
      // intact.
      for (int i = 0; i < 3; ++i, v = v->next) *v = VertexNode{int16_t(10 * i), int16_t(i), v->next};
      p->minX = p->minY = 0;
      p->maxX = 20;
      p->maxY = 2;
      t->outline = CopyPolygonLow(p, c->arena);
    }
    t->next = c->tracks;
    c->tracks = t;
    return t;
  }
  // Needs a closed ring, because the walk ends only on coming back to the newest node. Null counts
  // as 0.
  static int RingLength(const TrailNode* newest) {
    if (!newest) return 0;
    int n = 1;
    for (const TrailNode* x = newest->next; x != newest; x = x->next) ++n;
    return n;
  }

  t12test::Rig rig{t12test::SmallBlob()};
  CTouchCoreT12* c = nullptr;
};

TEST_F(T12Frame, TrackStatesStepAndTrailsAreCut) {
  struct {
    // States 2 and 3 hold, while 4 goes to 5 and 7 to 8 with the trail cut to its newest node. The
    // steps from 5 and 8 leave the trail whole.
    uint8_t from, to;
    int trail;
  } cases[] = {
      {2, 2, 1}, {3, 3, 1}, {4, 5, 1}, {5, 6, 3}, {7, 8, 1}, {8, 9, 3},
  };
  for (auto k : cases) {
    Track* t = AddTrack(k.from);
    c->AgeTracks();
    EXPECT_EQ(t->State(), k.to) << int(k.from);
    EXPECT_EQ(RingLength(t->Trail()), k.trail) << int(k.from);
    if (k.trail == 1) {
      EXPECT_EQ(t->Trail()->x, 3) << "the newest node stays";
    }
    // Unlinks the track so that the next round ages only its own; the record stays in the arena.
    c->tracks = nullptr;
  }
  // State 6 falls back to 1 and loses what tied it to a touch: the id 4 from AddTrack becomes 255
  // and both flag sets are cleared.
  Track* lost = AddTrack(6);
  lost->flags = kTrackValidFlag;
  lost->report.reportFlags = kReportedDown;
  c->AgeTracks();
  EXPECT_EQ(lost->State(), 1);
  EXPECT_EQ(lost->TouchId(), 255);
  EXPECT_EQ(lost->flags, 0);
  EXPECT_EQ(lost->report.reportFlags, 0);

  Track* confirmed = AddTrack(1, 3, true);
  c->AgeTracks();
  EXPECT_EQ(confirmed->Trail(), nullptr);
  EXPECT_EQ(confirmed->outline, nullptr);
}

TEST_F(T12Frame, EndingTrackLeavesLiftMemoryWhenShortLived) {
  struct {
    // The limit lies between 499 and 500. An id or an unmatched count of 255 prevents the memory
    // even for a short life.
    uint16_t lifetime;
    uint8_t id, unmatched;
    bool memory;
  } cases[] = {
      {499, 4, 0, true},
      {500, 4, 0, false},
      {100, 255, 0, false},
      {100, 4, 255, false},
  };
  for (auto k : cases) {
    c->tracks = nullptr;
    c->liftMemory = nullptr;
    Track* t = AddTrack(9);
    t->lifetime = k.lifetime;
    t->TouchId() = k.id;
    t->unmatchedFrames = k.unmatched;
    c->AgeTracks();
    EXPECT_EQ(c->tracks, nullptr) << k.lifetime;
    ASSERT_EQ(c->liftMemory != nullptr, k.memory) << k.lifetime;
    if (k.memory) {
      // The position comes from the newest trail node, (3, 30).
      EXPECT_EQ(c->liftMemory->x, 3);
      EXPECT_EQ(c->liftMemory->y, 30);
      EXPECT_EQ(c->liftMemory->age, 0);
    }
  }
}

TEST_F(T12Frame, LiftMemoryAgesOutAndTheLowRegionStartsOver) {
  AddTrack(255);
  auto* m = new (c->arena->TakeLow(ArenaKind::Header, sizeof(LiftMemory))) LiftMemory{1, 2, 795, nullptr};
  c->liftMemory = m;
  c->AgeTracks();  // the free Track goes; the entry is 805 now
  EXPECT_EQ(c->tracks, nullptr);
  ASSERT_EQ(c->liftMemory, m);
  EXPECT_EQ(m->age, 805);
  // The surviving entry still occupies the low region, so it cannot be rewound yet. The next call
  // drops the entry and the region starts over.
  EXPECT_NE(c->arena->lowNext, c->arena->lowStart);
  c->AgeTracks();
  EXPECT_EQ(c->liftMemory, nullptr);
  EXPECT_EQ(c->arena->lowNext, c->arena->lowStart);
  EXPECT_EQ(c->arena->scratchTop, c->arena->configTop);
}

TEST_F(T12Frame, ZoneMarksFollowTheFirstShadowLineOfEachGroup) {
  ASSERT_NE(c->zoneGrid, nullptr);
  const int columns = c->header.zoneColumns, rows = c->header.zoneRows;
  ASSERT_GT(columns, 1);
  // No Shadow lines at all: every row and column is marked.
  c->shadowLines[0] = c->shadowLines[1] = nullptr;
  c->MarkZones();
  for (const uint8_t* m = c->zoneMarks; m != c->zoneMarks + columns + rows; ++m) EXPECT_EQ(*m, 255);

  // One Shadow over the first column's cell on a group-1 line; group 2 without Shadows.
  ScanLine* line = c->scanLines[0];
  ASSERT_NE(line, nullptr);
  std::vector<Shadow> one(1);
  const ZoneCell& cell = c->zoneGrid[0];
  // A shadow one unit wide, just inside the left edge of the first cell.
  one[0].startA = int16_t(cell.left + 1);
  one[0].endA = int16_t(cell.left + 2);
  line->firstShadow = &one[0];
  line->shadowCount = 1;
  c->shadowLines[0] = line;
  c->MarkZones();
  EXPECT_EQ(*c->zoneGrid[0].columnMark, 255);
  // Only the columns whose widened cells reach the Shadow are marked.
  for (int col = 1; col < columns; ++col)
    EXPECT_EQ(*c->zoneGrid[col].columnMark, c->zoneGrid[col].left <= one[0].endA ? 255 : 0) << col;
  // Cells are stored row by row, so r * columns is the first cell of row r. The group without
  // shadows still marks all its rows.
  for (int r = 0; r < rows; ++r) EXPECT_EQ(*c->zoneGrid[r * columns].rowMark, 255) << r;
  // The rig outlives the local vector, so the line is emptied before the vector goes.
  line->shadowCount = 0;
}

}  // namespace
}  // namespace nuvix
