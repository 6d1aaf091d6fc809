// Track ageing of core type 7: the release sequences, the tap memory, the prediction and the
// rewind of the low end; and the re-baseline's effect on Tracks.
#include <gtest/gtest.h>

#include <new>

#include "touchcore/tests/t7_support.h"

namespace nuvix {
namespace {

using t7::Track;
using t7test::Generate;
using t7test::Rig7;

struct Aged {
  Rig7 rig{Generate("t7-2edge").blob};
  uint32_t created = rig.Create();
  CTouchCoreT7& c = *rig.Core();

  Track* Add(uint8_t state) {
    void* mem = c.arena->TakeLow(ArenaKind::Record, sizeof(Track));
    auto* t = new (mem) Track{};
    t->State() = state;
    t->next = c.tracks;
    c.tracks = t;
    return t;
  }
  TrailNode* Ring(Track* t, int n, int16_t x, int16_t y) {
    TrailNode* newest = nullptr;
    TrailNode* oldest = nullptr;
    for (int i = 0; i < n; ++i) {
      auto* node = static_cast<TrailNode*>(c.arena->TakeLow(ArenaKind::Node, sizeof(TrailNode)));
      node->x = int16_t(x + i);
      node->y = y;
      node->next = nullptr;
      if (!oldest) oldest = node;
      if (newest) newest->next = node;
      newest = node;
    }
    newest->next = oldest;
    t->Output() = newest;
    return newest;
  }
  int Count() const {
    int n = 0;
    for (Track* t = c.tracks; t; t = t->next) ++n;
    return n;
  }
};

TEST(T7Tracks, StatesMoveAlongTheirSequences) {
  Aged a;
  ASSERT_EQ(a.created, 0u);
  const struct {
    uint8_t from, to;
  } table[] = {{0, 0}, {2, 2}, {3, 3}, {4, 5}, {5, 6}, {6, 2}, {7, 8}, {8, 9}};
  for (auto [from, to] : table) {
    Track* t = a.Add(from);
    t->flags = 0x4000 | 0x8000 | 0x1;
    t->Id() = 3;
    a.c.AgeTracks();
    EXPECT_EQ(t->State(), to) << int(from);
    if (from <= 3) {
      EXPECT_EQ(t->flags, 0x8001u) << int(from);
    }
    if (from == 6) {
      // Lifted for resting or size: waits for a new identifier.
      EXPECT_EQ(t->Id(), 0);
      EXPECT_EQ(t->flags, 0x1u);
      EXPECT_EQ(t->smoothCount, 255);
    }
    a.c.tracks = nullptr;
  }
  // 9 and 255 are freed; with no Track left the low end returns to its base.
  a.Add(9);
  a.Add(255);
  a.Add(7);
  a.c.AgeTracks();
  EXPECT_EQ(a.Count(), 1);
  a.c.AgeTracks();
  a.c.AgeTracks();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.c.arena->lowNext, a.c.arena->lowStart);
}

TEST(T7Tracks, OutputRingsShrinkWithTheState) {
  Aged a;
  Track* waiting = a.Add(2);
  a.Ring(waiting, 3, 10, 10);
  Track* reported = a.Add(3);
  TrailNode* newest = a.Ring(reported, 3, 50, 60);
  a.c.AgeTracks();
  EXPECT_EQ(waiting->Output(), nullptr);
  ASSERT_EQ(reported->Output(), newest);
  EXPECT_EQ(newest->next, newest);
  EXPECT_EQ(newest->x, 52);
}

TEST(T7Tracks, TapMemory) {
  Aged a;
  a.c.frameInterval = 10;
  auto tap = [&](uint32_t lifetime, uint32_t flags, int16_t x, int16_t y) {
    Track* t = a.Add(7);
    t->lifetime = lifetime;
    t->flags = flags;
    a.Ring(t, 1, x, y);
    a.c.AgeTracks();
  };
  tap(150, 0, 100, 200);
  EXPECT_EQ(a.c.tapX, 100);
  EXPECT_EQ(a.c.tapY, 200);
  EXPECT_EQ(a.c.tapCountdown, 700);
  a.c.tracks = nullptr;
  a.c.AgeTracks();
  EXPECT_EQ(a.c.tapCountdown, 690);
  // A second tap on the very same spot forgets the first.
  tap(150, 0, 100, 200);
  EXPECT_EQ(a.c.tapCountdown, 0);
  // Too long, moved away, or the tap memory off: nothing is remembered.
  a.c.tracks = nullptr;
  tap(200, 0, 5, 5);
  a.c.tracks = nullptr;
  tap(150, 0x8000, 5, 5);
  a.c.tracks = nullptr;
  a.c.tapDistanceSq = 0;
  tap(150, 0, 5, 5);
  EXPECT_EQ(a.c.tapX, 100);
  EXPECT_EQ(a.c.tapCountdown, 0);
  // The countdown stops at 0.
  a.c.tapCountdown = 5;
  a.c.tracks = nullptr;
  a.c.AgeTracks();
  EXPECT_EQ(a.c.tapCountdown, 0);
}

TEST(T7Tracks, Prediction) {
  Aged a;
  a.c.frameInterval = 16;
  Track* t = a.Add(3);
  t->PosX() = 1000;
  t->PosY() = -500;
  t->velX = 64;  // 2 units per ms
  t->velY = -32;
  t->accX = 128;
  t->sinceUpdate = 20;
  a.c.AgeTracks();
  // No pending record: t = 16.
  EXPECT_EQ(t->predX, 16 * 16 * 128 / 2048 + 16 * 64 / 32 + 1000);
  EXPECT_EQ(t->predY, -16 - 500);
  EXPECT_EQ(t->sinceUpdate, 36);
  // With a pending record: it is predicted over the interval, the Track over iv + since / 2.
  auto* j = static_cast<t7::PendingJump*>(a.c.arena->TakeLow(ArenaKind::Record, sizeof(Track)));
  *j = {};
  j->posX = 10;
  j->velX = -32;
  t->pending = j;
  a.c.AgeTracks();
  EXPECT_EQ(j->predX, 10 - 16);
  const int dt = 16 + 36 / 2;
  EXPECT_EQ(t->predX, dt * dt * 128 / 2048 + dt * 64 / 32 + 1000);
  EXPECT_EQ(t->predY, -dt - 500);
}

TEST(T7Tracks, RebaselineLiftsAndDropsTracks) {
  Aged a;
  Track* fresh = a.Add(0);
  Track* old = a.Add(1);
  Track* valid = a.Add(2);
  Track* reported = a.Add(3);
  a.c.scanMode = 0;
  a.c.zoneRequest = 0x6;
  a.c.Rebaseline();
  EXPECT_EQ(fresh->State(), 255);
  EXPECT_EQ(old->State(), 255);
  EXPECT_EQ(valid->State(), 7);
  EXPECT_EQ(reported->State(), 3);
  EXPECT_EQ(a.c.scanMode | a.c.zoneRequest, 0xFFFFFFFEu);
  EXPECT_EQ(a.c.modeCounter, 1500);
  EXPECT_EQ(a.c.zoneHold, 1500);
}

}  // namespace
}  // namespace nuvix
