// The first stage of every frame of core type 6: Tracks step through their lift and release
// sequences, short taps are remembered, every Track's position is predicted for the new frame,
// and the frame's scratch is dropped.
#include <algorithm>
#include <cstdint>

#include "touchcore/t6/t6_core.h"

namespace nuvix::t6 {

namespace {

using namespace track_state;

void GiveBackPolygon(CoreArena* arena, StripPolygon* p) {
  if (!p) return;
  if (VertexNode* newest = p->ring) {
    VertexNode* v = newest->next;
    for (;;) {
      VertexNode* next = v->next;
      const bool last = v == newest;
      arena->GiveBack(ArenaKind::Node, v);
      if (last) break;
      v = next;
    }
  }
  arena->GiveBack(ArenaKind::Header, p);
}

// Gives back every node of a trail ring but `keep` (null: all of them).
void GiveBackTrail(CoreArena* arena, TrailNode* newest, TrailNode* keep) {
  if (!newest) return;
  TrailNode* v = newest->next;
  for (;;) {
    TrailNode* next = v->next;
    const bool last = v == newest;
    if (v != keep) arena->GiveBack(ArenaKind::Node, v);
    if (last) break;
    v = next;
  }
}

// The position b milliseconds on. Velocity and acceleration may have been measured over a
// few milliseconds (frame stamps that jitter) and are taken over many: the move is limited to
// the gate radius, as no touch is looked for farther.
int16_t Predict(int64_t b, int32_t accel, int32_t velocity, int32_t position, int32_t limit) {
  const int64_t move = std::clamp<int64_t>(b * b * accel / 2048 + b * velocity / 32, -limit, limit);
  return int16_t(std::clamp<int64_t>(position + move, INT16_MIN, INT16_MAX));
}

}  // namespace

void CTouchCoreT6::FreeTrack(Track* tr) {
  if (!tr) return;
  if (tr->branch) GiveBackPolygon(arena, tr->branch->outline);
  GiveBackPolygon(arena, tr->outline);
  if (SampleNode* newest = tr->samples) {
    SampleNode* v = newest->next;
    for (;;) {
      SampleNode* next = v->next;
      const bool last = v == newest;
      arena->GiveBack(ArenaKind::Header, v);
      if (last) break;
      v = next;
    }
  }
  GiveBackTrail(arena, tr->report.newest, nullptr);
  arena->GiveBack(ArenaKind::Record, tr);
}

void CTouchCoreT6::AgeTracks() {
  tapCountdown = tapCountdown > frameInterval ? uint16_t(tapCountdown - frameInterval) : 0;
  Track** link = &tracks;
  while (Track* tr = *link) {
    uint8_t& s = tr->State();
    if (s <= kReported) {
      tr->flags &= ~track_flag::kReportable;
    } else if (s == kLift1) {
      s = kLift2;
    } else if (s == kLift2) {
      s = kLift3;
    } else if (s == kLift3) {
      s = kReportable;
      tr->report.touchId = 0;
      tr->flags &= track_flag::kValid;
      tr->report.reportFlags = 0;
      if (tr->smoother) {
        tr->smoother->windowCount = 0;
        tr->smoother->phase = 0xFFFF;
        tr->smoother->length = 0;
      }
    } else if (s == kRelease1) {
      s = kRelease2;
      const TrailNode* newest = tr->report.newest;
      if (tr->age < 200 && newest && !(tr->flags & track_flag::kMoved) && t.tapSnapRadius2 > 0) {
        // A second release at the remembered place clears it; the place is remembered only
        // while its countdown runs (a first tap at the frame's origin is remembered too).
        if (tapCountdown && newest->x == tapX && newest->y == tapY) {
          tapCountdown = 0;
        } else {
          tapX = newest->x;
          tapY = newest->y;
          tapCountdown = 700;
        }
      }
    } else if (s == kRelease2) {
      s = kRelease3;
    } else {  // 9 and above, the free state included
      *link = tr->next;
      FreeTrack(tr);
      continue;
    }

    // The trail: a reported Track keeps its newest point as a ring of one.
    TrackReport& r = tr->report;
    if (s > kReportable && r.newest) {
      GiveBackTrail(arena, r.newest, r.newest);
      r.newest->next = r.newest;
      if (r.cursor) r.cursor = r.newest;
      if (r.rearm) r.rearm = r.newest;
    } else {
      GiveBackTrail(arena, r.newest, nullptr);
      r.newest = r.cursor = r.rearm = nullptr;
    }

    int32_t b = frameInterval;
    const int32_t reach = t.gateRadius;
    if (TrackBranch* br = tr->branch) {
      br->predictedX = Predict(b, br->accelX, br->velocityX, br->x, reach);
      br->predictedY = Predict(b, br->accelY, br->velocityY, br->y, reach);
      b += tr->sinceMeasurement / 2;
    }
    tr->sinceMeasurement = uint16_t(tr->sinceMeasurement + frameInterval);
    tr->predictedX = Predict(b, tr->accelX, tr->velocityX, tr->currentX, reach);
    tr->predictedY = Predict(b, tr->accelY, tr->velocityY, tr->currentY, reach);
    link = &tr->next;
  }
  arena->FrameReset(tracks != nullptr);
}

}  // namespace nuvix::t6
