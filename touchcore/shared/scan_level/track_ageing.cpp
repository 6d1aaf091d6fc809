// Track ageing on the scan-level base: ended Tracks and their records go back to the arena
// before every frame, and the arena's frame regions start over.
#include <new>

#include "touchcore/shared/scan_level/scan_level_base.h"
#include "touchcore/shared/trail_ring.h"

namespace nuvix::scan_level {

void GiveBackPolygonLow(CoreArena* arena, StripPolygon* polygon) {
  if (polygon) ReleasePolygon(polygon, arena);
}

namespace {

// Keeps only the newest node of a trail ring.
void CutTrail(CoreArena* arena, Track& t) { KeepNewestTrailNode(arena, t.Trail()); }

void DropTrail(CoreArena* arena, Track& t) {
  GiveBackTrailLow(arena, t.Trail());
  t.Trail() = nullptr;
}

void DropOutline(CoreArena* arena, Track& t) {
  GiveBackPolygonLow(arena, t.outline);
  t.outline = nullptr;
}

}  // namespace

void AgeTrackRecords(ScanLevelBase& c) {
  CoreArena* arena = c.arena;
  const uint16_t interval = c.frameInterval;

  for (LiftMemory** link = &c.liftMemory; *link;) {
    LiftMemory* m = *link;
    if (m->age <= 800) {
      m->age = uint16_t(m->age + interval);
      link = &m->next;
    } else {
      *link = m->next;
      arena->GiveBackLow(ArenaKind::Header, m);
    }
  }

  for (Track** link = &c.tracks; *link;) {
    Track& t = **link;
    uint8_t& state = t.State();
    bool release = false;
    switch (state) {
      case 0:
        if (!(t.flags & kTrackValidFlag)) DropTrail(arena, t);
        break;
      case 1:
        DropTrail(arena, t);
        DropOutline(arena, t);
        break;
      case 2:
      case 3:
        CutTrail(arena, t);
        break;
      case 4:
        state = 5;
        CutTrail(arena, t);
        break;
      case 5:
        state = 6;
        break;
      case 6:
        t.TouchId() = 255;
        state = 1;
        t.flags = 0;
        t.report.reportFlags = 0;
        break;
      case 7:
        state = 8;
        CutTrail(arena, t);
        break;
      case 8:
        state = 9;
        break;
      case 9:
        if (t.TouchId() != 255 && t.Trail() && t.lifetime < 500 && t.unmatchedFrames != 255) {
          if (void* mem = arena->TakeLow(ArenaKind::Header, sizeof(LiftMemory))) {
            auto* m = new (mem) LiftMemory{t.Trail()->x, t.Trail()->y, 0, c.liftMemory};
            c.liftMemory = m;
          }
        }
        release = true;
        break;
      default:
        release = true;
        break;
    }
    if (!release) {
      link = &t.next;
      continue;
    }
    DropOutline(arena, t);
    DropTrail(arena, t);
    if (t.filter) arena->GiveBackLow(ArenaKind::Record, t.filter);
    *link = t.next;
    arena->GiveBackLow(ArenaKind::Record, &t);
  }

  // With nothing alive in the low region it starts over; the scratch region always does
  // (its rewind also tells the geometry context that its cached edges are gone).
  arena->FrameReset(c.tracks != nullptr || c.liftMemory != nullptr);
  if (c.geometry) ResetStripFrame(c.geometry);
}

void ScanLevelBase::AgeTracks() { AgeTrackRecords(*this); }

}  // namespace nuvix::scan_level
