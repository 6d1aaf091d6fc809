// Smoothing of the identifier-ring cores: a two-stage filter with extrapolation, a jitter radius, a settling
// phase at the touch's start and a quadratic curve toward the target, whose steps become the
// Track's trajectory.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/shared/track_points.h"

namespace nuvix::id_ring {

// Returns the first match in list order, not the nearest. The offsets are summed: with a radius of
// 10, a point 6 and 3 away matches, one 6 and 4 away does not.
LiftMemory* IdRingBase::FindLiftPoint(int16_t x, int16_t y) const {
  for (LiftMemory* m = liftList; m; m = m->next) {
    const int dx = std::abs(m->x - x), dy = std::abs(m->y - y);
    if (dx < liftRadius && dx + dy < liftRadius) return m;
  }
  return nullptr;
}

// Advances along the curve from tail over ctrl to target by the share step / L, L being the length
// of both legs. What remains is again such a curve, so the target can move between calls while the
// output goes on from where it is.
void IdRingBase::SmoothStep(Track* t, SmoothState* s) {
  const int fi = frameInterval;
  const int d1x = s->ctrlX - s->tailX, d1y = s->ctrlY - s->tailY;
  const int d2x = s->targetX - s->ctrlX, d2y = s->targetY - s->ctrlY;
  const int L = Hypot(d1x, d1y) + Hypot(d2x, d2y);
  auto append = [&] { AppendTrackPoint(arena, t->Trail(), s->outX, s->outY); };
  // The curve has shrunk to a point: the output closes about half its remaining distance, and the
  // divisions by L below are not reached.
  if (L < 1) {
    if (s->outX != s->tailX || s->outY != s->tailY) {
      s->outX = int16_t((s->outX + s->tailX) / 2);
      s->outY = int16_t((s->outY + s->tailY) / 2);
      append();
    }
    return;
  }
  int step = L;
  if (s->count < 4095) {
    // The mean of a pace from count and smoothSteps eighths of the length: fi 16, count 20,
    // smoothSteps 4 and L 40 give (20 + 20) / 2 = 20. A result above L takes the whole curve.
    const int k = ((fi * s->count) / 16 + (smoothSteps * L) / 8) / 2;
    if (k <= L) step = k;
  }
  if (step > stepLimit) {
    const int h = step / 2;
    const int qx = s->tailX + h * d1x / L, qy = s->tailY + h * d1y / L;
    const int rx = s->ctrlX + h * d2x / L, ry = s->ctrlY + h * d2y / L;
    const int mx = qx + (rx - qx) * h / L, my = qy + (ry - qy) * h / L;
    s->outX = int16_t((s->outX + mx) / 2);
    s->outY = int16_t((s->outY + my) / 2);
    append();
  }
  // The new tail needs px from the old tail and ctrl already moved. On one axis, tail 0, ctrl 10,
  // target 30 and step 15 of L 30 give px 5, ctrl 20 and tail 12.
  const int px = s->tailX + step * d1x / L, py = s->tailY + step * d1y / L;
  s->ctrlX = int16_t(s->ctrlX + step * d2x / L);
  s->ctrlY = int16_t(s->ctrlY + step * d2y / L);
  s->tailX = px + (s->ctrlX - px) * step / L;
  s->tailY = py + (s->ctrlY - py) * step / L;
  s->outX = int16_t((s->outX + s->tailX) / 2);
  s->outY = int16_t((s->outY + s->tailY) / 2);
  append();
}

void IdRingBase::SmoothTrack(Track* t) {
  TrackReport& r = t->report;
  if (smoothSteps == 0) {
    AppendTrackPoint(arena, t->Trail(), r.x, r.y);
    return;
  }
  SmoothState* s = t->smoothing;
  if (t->State() > 3) {
    // Released: the output goes to the end of its curve, or onto a nearby lift point.
    if (!s) return;
    if (s->settled) {
      s->count = 4095;
      SmoothStep(t, s);
    } else {
      // Until settled, tailX and tailY hold sums of count positions, so the latest one is added
      // before dividing.
      ++s->count;
      int ex = (s->h1x + s->tailX) / s->count, ey = (s->h1y + s->tailY) / s->count;
      if (LiftMemory* m = FindLiftPoint(int16_t(ex), int16_t(ey))) {
        m->age = 0xFFFF;
        ex = m->x;
        ey = m->y;
        if (t->State() >= 7 && t->State() <= 9) t->missed = 255;
      }
      AppendTrackPoint(arena, t->Trail(), int16_t(ex), int16_t(ey));
    }
    arena->GiveBackLow(ArenaKind::Record, s);
    t->smoothing = nullptr;
    return;
  }
  // The first call only seeds the state and adds no point; without a record the reported position
  // passes through unsmoothed.
  if (!s) {
    void* mem = arena->TakeLow(ArenaKind::Record, kTrackRecordSize);
    if (!mem) {
      AppendTrackPoint(arena, t->Trail(), r.x, r.y);
      return;
    }
    s = new (mem) SmoothState{};
    s->h1x = s->h2x = s->extX = s->ctrlX = s->targetX = s->outX = r.x;
    s->h1y = s->h2y = s->extY = s->ctrlY = s->targetY = s->outY = r.y;
    s->tailX = r.x;
    s->tailY = r.y;
    s->count = 1;
    t->smoothing = s;
    return;
  }

  const int a = header.beamPitch, fi = frameInterval ? frameInterval : 1;
  const int v = t->speed * 16 / fi;
  if (t->missed == 0) {
    const int hx = (t->predX + t->midX + s->extX) / 3, hy = (t->predY + t->midY + s->extY) / 3;
    const int lx = (s->h1x + s->h2x + hx) / 3, ly = (s->h1y + s->h2y + hy) / 3;
    s->h1x = int16_t(hx);
    s->h1y = int16_t(hy);
    s->h2x = int16_t(lx);
    s->h2y = int16_t(ly);
    // ext leads the fast mean by its distance from the slow one: hx 110 and lx 104 give 116.
    s->extX = int16_t(2 * hx - lx);
    s->extY = int16_t(2 * hy - ly);
    if (v < moveDistance) {
      // At rest the radius nears smoothRadiusStep (a step of 8 from 0 gives 4, 6, 7); at
      // moveDistance or faster it just halves.
      s->radius = int16_t(s->radius + smoothRadiusStep);
      if (v > 0) s->radius = int16_t(s->radius - smoothRadiusStep * v / (2 * a));
    }
    s->radius = int16_t(s->radius >> 1);
  }

  if (!s->settled) {
    const int apart = Hypot(s->targetX - s->h1x, s->targetY - s->h1y);
    if (profile->settleWithinStillRadius ? apart < stillRadius : 2 * apart < settleDistance) {
      // Still at its start: average until it has held the settle time, then settle on the
      // average.
      ++s->count;
      s->tailX += s->h1x;
      s->tailY += s->h1y;
      s->timer = uint16_t(s->timer + fi);
      if (s->timer < profile->settleMs) return;
      const int ax = s->tailX / s->count, ay = s->tailY / s->count;
      if (s->timer < 200 && FindLiftPoint(int16_t(ax), int16_t(ay))) return;
      s->settled = 1;
      s->timer = 0;
      s->tailX = s->ctrlX = s->targetX = s->outX = int16_t(ax);
      s->tailY = s->ctrlY = s->targetY = s->outY = int16_t(ay);
      // From here on count is a pace taken from the speed, no longer a number of samples, and tail
      // is a position, no longer a sum.
      s->count = int16_t(v / 2);
      AppendTrackPoint(arena, t->Trail(), int16_t(ax), int16_t(ay));
      return;
    }
    s->settled = 1;
    if (s->count > 1) {
      s->tailX /= s->count;
      s->tailY /= s->count;
    }
    // The touch left its start before settling: ctrl midway makes the first curve a straight line
    // from the average to h1.
    s->ctrlX = int16_t((s->tailX + s->h1x) / 2);
    s->ctrlY = int16_t((s->tailY + s->h1y) / 2);
    s->targetX = s->h1x;
    s->targetY = s->h1y;
    s->outX = int16_t(s->tailX);
    s->outY = int16_t(s->tailY);
    s->count = int16_t((s->count + v) / 2);
    SmoothStep(t, s);
    return;
  }

  s->timer = uint16_t(s->timer + fi);
  const int d = Hypot(s->targetX - s->extX, s->targetY - s->extY);
  if (d > s->radius) {
    // A small overshoot waits longer: with half 10, k 4 waits 6 * 33 / 10 = 19, while k of 10 or
    // more moves the target at once.
    const int k = d - s->radius, half = smoothRadiusStep ? smoothRadiusStep : 1;
    const int wait = k < half ? (half - k) * 33 / half : 0;
    if (s->timer >= wait) {
      // The target is pulled only up to the radius around ext: target 0, ext 10 and radius 4 give
      // 6.
      s->targetX = int16_t(s->extX + s->radius * (s->targetX - s->extX) / d);
      s->targetY = int16_t(s->extY + s->radius * (s->targetY - s->extY) / d);
      s->timer = 0;
      s->count = int16_t((v + s->count) / 2);
    }
  } else if (s->timer >= 26) {
    s->timer = 0;
    s->count = int16_t((v + s->count) / 2);
  }
  SmoothStep(t, s);
}

}  // namespace nuvix::id_ring
