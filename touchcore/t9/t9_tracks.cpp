// Tracks of core type 9: ageing between frames, release, the counters of a matched Track and
// the hand-out of touch identifiers.
#include "touchcore/shared/motion_predict.h"
#include "touchcore/shared/polygon_track/candidate_routines.h"
#include "touchcore/shared/polygon_track/track_routines.h"
#include "touchcore/shared/trail_ring.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

// Gives back what the Track owns before the record itself. The caller must have unlinked the Track
// first, as its next pointer is gone afterwards.
void CTouchCoreT9::ReleaseTrack(Track& t, CoreArena& arena) {
  if (JumpHypothesis* j = t.hypothesis) {
    if (j->polygon) ReleasePolygon(j->polygon, &arena);
    arena.GiveBackLow(ArenaKind::Record, j);
    t.hypothesis = nullptr;
  }
  if (t.polygon) ReleasePolygon(t.polygon, &arena);
  t.polygon = nullptr;
  if (PositionEntry* newest = t.positions) {
    PositionEntry* e = newest->next;
    // next is read before the entry is given back, because a free record is linked into a list.
    // The newest entry marks the end of the ring and so goes last; a ring of one skips the loop.
    while (e && e != newest) {
      PositionEntry* next = e->next;
      arena.GiveBackLow(ArenaKind::Header, e);
      e = next;
    }
    arena.GiveBackLow(ArenaKind::Header, newest);
    t.positions = nullptr;
  }
  GiveBackTrailLow(&arena, t.trajectory);
  t.trajectory = nullptr;
  arena.GiveBackLow(ArenaKind::Record, &t);
}

void CTouchCoreT9::AgeTracks() {
  // link is the pointer that leads to the current Track, so the head and later Tracks are unlinked
  // alike, and after a release the same link already leads to the successor.
  Track** link = &tracks;
  while (Track* t = *link) {
    // The collector holds back the end of a touch whose down it reports with its up due
    // (9 -> 8, 6 -> 5).
    if ((t->state == 9 && t->report.state == 8) || (t->state == 6 && t->report.state == 5))
      t->state = t->report.state;
    // A state put back just above is advanced again here: 9 goes to 8 and returns to 9, so the
    // Track is not released this frame, and 6 goes to 5 and 6, so it keeps its identifier for
    // another frame.
    switch (t->state) {
      case 4:
        t->state = 5;
        break;
      case 5:
        t->state = 6;
        break;
      case 6:
        // The touch is over but the Track lives on as a valid one without an identifier, and
        // HandOutIds may give it a new one.
        t->state = state::kValid;
        t->id = 0;
        t->flags &= kTrackValid;
        t->smoothCount = 255;
        t->report.reportFlags = 0;  // reported afresh under its next identifier
        break;
      case 7:
        t->state = 8;
        break;
      case 8:
        t->state = 9;
        break;
      default:
        if (t->state >= state::kEnding) {
          *link = t->next;
          ReleaseTrack(*t, *arena);
          continue;
        }
        t->flags &= ~kTrackReportable;
        break;
    }
    TrackReport& r = t->report;
    if (t->state > state::kValid) {
      // The one node kept is what SmoothTracks sees as the old newest point, so the next points
      // join on to it.
      KeepNewestTrailNode(arena, t->trajectory);
    } else {
      GiveBackTrailLow(arena, t->trajectory);
      t->trajectory = nullptr;
    }
    r.newest = t->trajectory;
    // Both cursors may point at nodes just given back, so they are cleared until SmoothTracks arms
    // them again.
    r.cursor = r.rearm = nullptr;
    r.state = t->state;
    int32_t dt = frameInterval;
    if (JumpHypothesis* j = t->hypothesis) {
      j->predX = PredictAxis(dt, j->accX, j->velX, j->baseX);
      j->predY = PredictAxis(dt, j->accY, j->velY, j->baseY);
    }
    // An unmatched Track is predicted further ahead: with a frame of 8 and 16 since its update, dt
    // is 8 + 8 = 16. The hypothesis above uses the plain frame time.
    dt += t->sinceUpdate / 2;
    t->sinceUpdate = uint16_t(t->sinceUpdate + frameInterval);
    t->predX = PredictAxis(dt, t->accX, t->velX, t->posX);
    t->predY = PredictAxis(dt, t->accY, t->velY, t->posY);
    link = &t->next;
  }
  // With no Track left the whole low end is free again.
  if (!tracks) arena->FrameReset(false);
}

void CTouchCoreT9::UpdateMatchedTrack(Track& t) {
  ConfirmMatched(MatchedRefs{t.matchedFrames, t.missedFrames, t.age, t.standTime, t.flags, t.state,
                             t.evidence, t.weakCount, t.exclusiveCount, t.area},
                 MatchedLimits{frameInterval, killTime, minArea, maxArea});
}

// On success the identifier is left in lastId, where HandOutIds reads it.
bool CTouchCoreT9::NextFreeId() {
  return NextFreeIdIn(lastId, maxTouches, tracks, [](const Track& t) { return t.id; });
}

// Serves Tracks by age, oldest first: ages 3, 9 and 5 go as 9, 5, 3, and on a tie the earlier in
// the list wins.
void CTouchCoreT9::HandOutIds() {
  for (;;) {
    Track* best = nullptr;
    for (Track* t = tracks; t; t = t->next) {
      if (t->state != state::kValid || t->matchCount == 0) continue;
      if (!best || t->age > best->age) best = t;
    }
    if (!best) return;
    // Clearing the count takes the Track out of later rounds, even when the limits refuse it,
    // which is what ends the loop.
    best->matchCount = 0;
    if (best->standTime > killTime || best->area > maxArea || best->area < minArea) continue;
    if (!NextFreeId()) return;
    best->id = lastId;
    best->state = state::kReported;
  }
}

}  // namespace nuvix::t9
