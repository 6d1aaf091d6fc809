// Tracks of core type 9: the state machine of ageing, a matched Track's counters and the
// identifier hand-out.
#include <gtest/gtest.h>

#include <new>

#include "touchcore/tests/t9_support.h"

namespace nuvix {
namespace {

using t9::Track;
using t9test::BuildBlob9;
using t9test::Rig9;

struct TrackRig {
  Rig9 rig{BuildBlob9().bytes};
  CTouchCoreT9* c = nullptr;
  TrackRig() {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
  }
  // A Track in a low-end slot, pushed at the head of the list.
  Track& Add(uint8_t state, uint8_t id = 0) {
    void* mem = c->arena->TakeLow(ArenaKind::Record, sizeof(Track));
    EXPECT_NE(mem, nullptr);
    auto* t = new (mem) Track{};
    t->state = state;
    t->id = id;
    t->matchCount = 255;
    t->smoothCount = 255;
    t->next = c->tracks;
    c->tracks = t;
    return *t;
  }
};

TEST(T9Tracks, AgeingWalksTheStates) {
  TrackRig k;
  const uint8_t from[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t to[] = {0, 1, 2, 3, 5, 6, 2, 8, 9};
  Track* tracks[9];
  for (int i = 0; i < 9; ++i) {
    tracks[i] = &k.Add(from[i], uint8_t(i + 1));
    tracks[i]->flags = t9::kTrackValid | t9::kTrackReportable | t9::kTrackLeftStart;
  }
  k.Add(9);
  k.Add(200);
  k.Add(255);
  k.c->AgeTracks();
  int count = 0;
  for (Track* t = k.c->tracks; t; t = t->next) ++count;
  EXPECT_EQ(count, 9);  // 9 and above are released
  for (int i = 0; i < 9; ++i) EXPECT_EQ(tracks[i]->state, to[i]) << int(from[i]);
  // 6 -> 2 loses its identifier and every flag but valid.
  EXPECT_EQ(tracks[6]->id, 0);
  EXPECT_EQ(tracks[6]->flags, t9::kTrackValid);
  EXPECT_EQ(tracks[6]->smoothCount, 255);
  // States 0 to 3 lose the became-reportable flag.
  EXPECT_EQ(tracks[2]->flags, t9::kTrackValid | t9::kTrackLeftStart);
  EXPECT_EQ(tracks[4]->flags & t9::kTrackReportable, t9::kTrackReportable);
}

TEST(T9Tracks, AgeingPredictsAndReclaimsTheLowEndWhenNoneIsLeft) {
  TrackRig k;
  Track& t = k.Add(3, 1);
  t.posX = 100;
  t.posY = 200;
  t.velX = 64;    // 2 units per ms
  t.accX = 1024;  // t^2 x 1024 / 2048 = t^2 / 2
  t.sinceUpdate = 8;
  k.c->frameInterval = 10;
  k.c->AgeTracks();
  // t = 10 + 8 / 2 = 14: 14^2 / 2 + 14 x 2 + 100.
  EXPECT_EQ(t.predX, 98 + 28 + 100);
  EXPECT_EQ(t.predY, 200);
  EXPECT_EQ(t.sinceUpdate, 18);
  t.state = 255;
  k.c->AgeTracks();
  EXPECT_EQ(k.c->tracks, nullptr);
  EXPECT_EQ(k.c->arena->lowNext, k.c->arena->lowStart);
  EXPECT_EQ(k.c->arena->FreeListLength(true, ArenaKind::Record), 0u);
}

TEST(T9Tracks, MatchedTrackBecomesValidByItsEvidence) {
  struct Case {
    uint8_t evidence, weak, exclusive;
    uint32_t age;  // before the update, which adds 10
    bool valid;
  };
  const Case cases[] = {
      {0, 4, 3, 0, true},                                // b > weak / 2
      {0, 4, 2, 0, false},                               // b = weak / 2, young
      {0, 4, 2, 41, true},                               // age 51 > 50
      {0, 4, 0, 500, false},                             // no Shadow of its own: never
      {0x41, 4, 3, 71, true},                            // weak > 3, age 81 > 80, b > weak / 2
      {0x41, 4, 3, 70, false}, {0x41, 3, 3, 141, true},  // age 151 > 150
      {0x40, 3, 3, 0, true},                             // no miss: the last rule, b >= weak >= 3
      {0x40, 3, 2, 40, false}, {0x40, 3, 2, 41, true},
  };
  TrackRig k;
  k.c->frameInterval = 10;
  for (const Case& c : cases) {
    Track& t = k.Add(0);
    t.evidence = c.evidence;
    t.weakCount = c.weak;
    t.exclusiveCount = c.exclusive;
    t.age = c.age;
    k.c->UpdateMatchedTrack(t);
    EXPECT_EQ((t.flags & t9::kTrackValid) != 0, c.valid)
        << int(c.evidence) << " " << int(c.weak) << " " << int(c.exclusive) << " " << c.age;
    // A valid new Track goes on to 2 in the same call and is reportable.
    EXPECT_EQ(t.state, c.valid ? 2 : (t.age > 150 ? 1 : 0));
    EXPECT_EQ((t.flags & t9::kTrackReportable) != 0, c.valid);
    EXPECT_EQ(t.missedFrames, 0);
    EXPECT_EQ(t.matchedFrames, 1);
  }
}

TEST(T9Tracks, IdentifiersRotateAndAreNeverShared) {
  TrackRig k;
  k.c->maxTouches = 3;
  k.Add(7, 1);
  k.Add(8, 3);
  Track& a = k.Add(2);
  a.age = 50;
  Track& b = k.Add(2);
  b.age = 40;
  k.c->HandOutIds();
  EXPECT_EQ(a.id, 2);  // the oldest first
  EXPECT_EQ(a.state, 3);
  EXPECT_EQ(b.id, 0);  // 1, 2 and 3 are held
  EXPECT_EQ(b.state, 2);
}

TEST(T9Tracks, NoIdentifierWithoutRoomOrPastTheLimits) {
  TrackRig k;
  k.c->maxTouches = 0;
  Track& t = k.Add(2);
  k.c->HandOutIds();
  EXPECT_EQ(t.state, 2);
  EXPECT_EQ(t.id, 0);
  // Past the kill time: waits in 2; once reported, 3 -> 4 while matched.
  k.c->maxTouches = 5;
  k.c->killTime = 1000;
  t.matchCount = 255;
  t.standTime = 1001;
  k.c->HandOutIds();
  EXPECT_EQ(t.state, 2);
  t.matchCount = 255;
  t.standTime = 0;
  k.c->HandOutIds();
  EXPECT_EQ(t.state, 3);
  EXPECT_EQ(t.id, 1);
  t.standTime = 1000;
  k.c->frameInterval = 10;
  k.c->UpdateMatchedTrack(t);
  EXPECT_EQ(t.state, 4);
  for (uint8_t s : {5, 6, 2}) {
    k.c->AgeTracks();
    EXPECT_EQ(t.state, s);
  }
  EXPECT_EQ(t.id, 0);
}

}  // namespace
}  // namespace nuvix
