// Tracks of core type 7 between frames: ageing along the release sequences, the tap memory,
// the prediction of this frame's position, release of a Track's records, and the re-baseline.
#include "touchcore/shared/motion_predict.h"
#include "touchcore/shared/trail_ring.h"
#include "touchcore/t7/t7_core.h"

namespace nuvix::t7 {

namespace {

constexpr uint16_t kTapMemoryMs = 700;
constexpr uint32_t kTapLifetimeMs = 200;

}  // namespace

void CTouchCoreT7::FreeTrack(Track& t, CoreArena& arena) {
  if (PendingJump* j = t.pending) {
    if (j->polygon) ReleasePolygon(j->polygon, &arena);
    arena.GiveBackLow(ArenaKind::Record, j);
    t.pending = nullptr;
  }
  if (t.polygon) ReleasePolygon(t.polygon, &arena);
  t.polygon = nullptr;
  if (HistoryNode* newest = t.history) {
    HistoryNode* e = newest->next;
    while (e && e != newest) {
      HistoryNode* next = e->next;
      arena.GiveBackLow(ArenaKind::Header, e);
      e = next;
    }
    arena.GiveBackLow(ArenaKind::Header, newest);
    t.history = nullptr;
  }
  GiveBackTrailLow(&arena, t.Output());
  t.Output() = nullptr;
  t.report.cursor = t.report.rearm = nullptr;
  arena.GiveBackLow(ArenaKind::Record, &t);
}

void CTouchCoreT7::AgeTracks() {
  const int iv = frameInterval;
  tapCountdown = tapCountdown > iv ? uint16_t(tapCountdown - iv) : 0;
  Track** link = &tracks;
  while (Track* t = *link) {
    uint8_t& s = t->State();
    if (s <= state::kReported) {
      t->flags &= ~kTrackNewId;
    } else if (s == 4 || s == 5) {
      ++s;
    } else if (s == 6) {
      // Lifted for resting or size: back to waiting for an identifier.
      s = state::kValid;
      t->flags &= kTrackValid;
      t->Id() = 0;
      t->smoothCount = 255;  // its curve starts afresh
    } else if (s == state::kLifted) {
      s = 8;
      const TrailNode* out = t->Output();
      if (t->lifetime < kTapLifetimeMs && out && !(t->flags & kTrackMoved) && tapDistanceSq > 0) {
        if (out->x == tapX && out->y == tapY) {
          tapCountdown = 0;  // a second tap on the very same spot forgets the first
        } else {
          tapX = out->x;
          tapY = out->y;
          tapCountdown = kTapMemoryMs;
        }
      }
    } else if (s == 8) {
      s = state::kEnding;
    } else {
      *link = t->next;
      FreeTrack(*t, *arena);
      continue;
    }

    if (s <= state::kValid) {
      GiveBackTrailLow(arena, t->Output());
      t->Output() = nullptr;
      t->report.cursor = t->report.rearm = nullptr;
    } else if (t->Output()) {
      KeepNewestTrailNode(arena, t->Output());
      t->report.cursor = t->report.rearm = nullptr;
    }

    int32_t dt = iv;
    if (PendingJump* j = t->pending) {
      j->predX = PredictAxis(dt, j->accX, j->velX, j->posX);
      j->predY = PredictAxis(dt, j->accY, j->velY, j->posY);
      dt = iv + t->sinceUpdate / 2;
    }
    t->sinceUpdate = uint16_t(t->sinceUpdate + iv);
    t->predX = PredictAxis(dt, t->accX, t->velX, t->PosX());
    t->predY = PredictAxis(dt, t->accY, t->velY, t->PosY());
    link = &t->next;
  }
  // With no Track left the whole low end is free again.
  if (!tracks) arena->FrameReset(false);
}

void CTouchCoreT7::Rebaseline() {
  for (uint16_t i = 0; i < beamCount; ++i) beamStatus[i] = (beamStatus[i] & beam::kNoLine) | beam::kReadapt;
  modeCounter = 1500;
  zoneHold = 1500;
  scanMode = frameScanMode = kAllClasses;
  zoneRequest = frameZones = kNoZoneRequest;
  for (ScanZone* z = zones; z && z != zonesEnd; ++z) z->hold = 0;
  for (Track* t = tracks; t; t = t->next) {
    uint8_t& s = t->State();
    if (s <= state::kOld)
      s = state::kDropped;
    else if (s == state::kValid)
      s = state::kLifted;
  }
}

}  // namespace nuvix::t7
