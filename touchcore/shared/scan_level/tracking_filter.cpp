// Smoothing of core types 1 and 2: each valid Track's filter and the trail of output points
// that CTouchSystem::CollectPoints reports.
//
// Every divisor here that comes from the frame's geometry (the pitch) or its timing (the
// frame interval) is guarded: a blob with a pitch of 0 or 1 or a frame interval of 0 smooths
// less, it never divides by zero.
#include <algorithm>
#include <new>

#include "touchcore/shared/scan_level/tracking.h"
#include "touchcore/shared/track_points.h"

namespace nuvix::scan_level {

namespace {

bool Valid(const Track& t) { return (t.flags & kTrackValidFlag) != 0; }

int32_t Interval(const ScanLevelBase& c) { return c.frameInterval ? c.frameInterval : 1; }

void StartFilter(TrackFilter& f, const Track& t) {
  f = TrackFilter{};
  f.ax = f.bx = f.cx = f.outX = t.report.x;
  f.ay = f.by = f.cy = f.outY = t.report.y;
  f.sumX = t.report.x;
  f.sumY = t.report.y;
  f.count = 1;
}

void ReleaseFilter(Track& t, ScanLevelBase& c) {
  c.arena->GiveBackLow(ArenaKind::Record, t.filter);
  t.filter = nullptr;
}

// Point A's mean with the samples of a filter that has not settled.
void SampleMean(const TrackFilter& f, int32_t& x, int32_t& y) {
  const int32_t n = f.count > 0 ? f.count : 1;
  x = (f.sumX + f.ax) / n;
  y = (f.sumY + f.ay) / n;
}

// Settles the filter on point A at once (it moved the still radius away from where it
// started): the samples become the previous trail anchor R.
void SettleMoving(TrackFilter& f, int16_t speed) {
  if (f.count > 1) {
    f.sumX /= f.count;
    f.sumY /= f.count;
  }
  f.lastX = int16_t((f.sumX + f.ax) / 2);
  f.lastY = int16_t((f.sumY + f.ay) / 2);
  f.outX = f.ax;
  f.outY = f.ay;
  f.curveX = int16_t(f.sumX);
  f.curveY = int16_t(f.sumY);
  f.count = speed;
  f.settled = 1;
}

}  // namespace

bool AppendTrail(Track& t, int16_t x, int16_t y, ScanLevelBase& c) {
  if (c.profile->trailStartsAsPair) return AppendTrackPoint(c.arena, t.Trail(), x, y);
  void* mem = c.arena->TakeLow(ArenaKind::Node, sizeof(TrailNode));
  if (!mem) return false;
  auto* n = new (mem) TrailNode{x, y, nullptr};
  TrailNode*& newest = t.Trail();
  if (!newest) {
    n->next = n;
  } else {
    n->next = newest->next;
    newest->next = n;
  }
  newest = n;
  return true;
}

void FilterTrack(Track& t, ScanLevelBase& c) {
  if (c.smoothingSteps == 0) {
    AppendTrail(t, t.report.x, t.report.y, c);
    return;
  }
  const uint8_t state = t.State();
  const int32_t interval = Interval(c);

  if (state > kTrackReported || !Valid(t)) {
    TrackFilter* f = t.filter;
    if (!f) return;
    if (!f->settled) {
      ++f->count;
      int32_t mx, my;
      SampleMean(*f, mx, my);
      if (LiftMemory* m = FindLiftMemory(mx, my, c)) {
        mx = m->x;
        my = m->y;
        m->age = 0xFFFF;  // dropped at the next ageing
        if (state > 6) t.unmatchedFrames = 255;
      }
      AppendTrail(t, int16_t(mx), int16_t(my), c);
    } else {
      f->count = 0xFFF;
      ExtendTrail(t, *f, c);
    }
    ReleaseFilter(t, c);
    return;
  }

  if (!t.filter) {
    void* mem = c.arena->TakeLow(ArenaKind::Record, kTrackRecordSize);
    if (!mem) {
      AppendTrail(t, t.report.x, t.report.y, c);
      return;
    }
    t.filter = new (mem) TrackFilter{};
    StartFilter(*t.filter, t);
    return;
  }

  TrackFilter& f = *t.filter;
  const int32_t pitch = c.header.beamPitch;
  const int32_t halfPitch = pitch / 2;
  const int32_t v = int32_t(t.stepLength) * 16 / interval;
  if (t.unmatchedFrames == 0) {
    const int32_t m1x = (int32_t(t.predictedX) + t.meanX + f.cx) / 3;
    const int32_t m1y = (int32_t(t.predictedY) + t.meanY + f.cy) / 3;
    const int32_t m2x = (m1x + f.ax + f.bx) / 3;
    const int32_t m2y = (m1y + f.ay + f.by) / 3;
    f.ax = int16_t(m1x);
    f.ay = int16_t(m1y);
    f.bx = int16_t(m2x);
    f.by = int16_t(m2y);
    f.cx = int16_t(2 * m1x - m2x);
    f.cy = int16_t(2 * m1y - m2y);
    if (v < 2 * pitch) {
      int32_t grow = halfPitch;
      if (v > 0) grow -= v * halfPitch / (2 * pitch);  // 2P > v > 0 here, so P > 0
      f.gain = uint16_t(std::max<int32_t>(0, int32_t(f.gain) + grow));
    }
    f.gain = uint16_t(f.gain / 2);
  }

  const bool shortHold = c.profile->shortFilterHold;
  if (!f.settled) {
    const int32_t moved = TrackHypot(f.ax - f.outX, f.ay - f.outY, c);
    if (shortHold ? 2 * moved >= halfPitch : moved >= c.stillRadius) {
      SettleMoving(f, int16_t(v));
      ExtendTrail(t, f, c);
      return;
    }
    ++f.count;
    f.sumX += f.ax;
    f.sumY += f.ay;
    f.holdTime = uint16_t(f.holdTime + interval);
    if (f.holdTime >= (shortHold ? 25 : 60)) {
      const int32_t n = f.count > 0 ? f.count : 1;
      const int16_t mx = int16_t(f.sumX / n), my = int16_t(f.sumY / n);
      // Beside a recent lift the touch waits, unsettled, for up to 200 ms.
      if (shortHold && f.holdTime < 200 && FindLiftMemory(mx, my, c)) return;
      f.sumX = mx;
      f.sumY = my;
      f.lastX = f.outX = f.curveX = mx;
      f.lastY = f.outY = f.curveY = my;
      f.count = int16_t(v);
      f.holdTime = 0;
      f.settled = 1;
      AppendTrail(t, mx, my, c);
    }
    return;
  }

  f.holdTime = uint16_t(std::min<int32_t>(f.holdTime + interval, 0xFFFF));
  const int32_t d = TrackHypot(f.cx - f.outX, f.cy - f.outY, c);
  const int32_t g = f.gain;
  if (d > g) {
    const int32_t excess = d - g;
    const int32_t wait = (halfPitch <= 0 || excess >= halfPitch) ? 0 : (halfPitch - excess) * 33 / halfPitch;
    if (f.holdTime < wait) {
      ExtendTrail(t, f, c);
      return;
    }
    // The output moves toward C until it lies g away from it.
    f.outX = int16_t(f.cx + int32_t(f.outX - f.cx) * g / d);
    f.outY = int16_t(f.cy + int32_t(f.outY - f.cy) * g / d);
    f.holdTime = 0;
  } else if (shortHold && f.holdTime <= 25) {
    ExtendTrail(t, f, c);
    return;
  } else {
    f.holdTime = 0;
  }
  f.count = int16_t((int32_t(f.count) + v) / 2);
  ExtendTrail(t, f, c);
}

void ExtendTrail(Track& t, TrackFilter& f, ScanLevelBase& c) {
  const int32_t qx = f.lastX, qy = f.lastY;  // Q: last trail point
  const int32_t rx = f.sumX, ry = f.sumY;    // R: previous trail anchor
  const int32_t ox = f.outX, oy = f.outY;    // O: output point
  int32_t kx = f.curveX, ky = f.curveY;      // K: curve point
  const int32_t e = TrackHypot(ox - qx, oy - qy, c);
  const int32_t full = e + TrackHypot(qx - rx, qy - ry, c);
  if (full == 0) {
    f.stepCounter = uint16_t(f.stepCounter / 2);
    if (kx != rx || ky != ry) {
      kx = (kx + rx) / 2;
      ky = (ky + ry) / 2;
      f.curveX = int16_t(kx);
      f.curveY = int16_t(ky);
      AppendTrail(t, int16_t(kx), int16_t(ky), c);
    }
    return;
  }
  int32_t h = full;
  if (f.count <= 4094) {
    const int32_t limit = (int32_t(f.count) * Interval(c) / 16 + full * c.smoothingSteps / 8) / 2;
    h = std::min(h, limit);
  }
  // Intermediate curve points: a quadratic blend of R, Q and O at distance m along the path,
  // averaged with the previous curve point.
  auto blend = [&](int32_t m) {
    const int32_t sx = rx + m * (qx - rx) / full;
    const int32_t sy = ry + m * (qy - ry) / full;
    kx = (sx + m * (m * (ox - qx) / full + qx - sx) / full + kx) / 2;
    ky = (sy + m * (m * (oy - qy) / full + qy - sy) / full + ky) / 2;
    AppendTrail(t, int16_t(kx), int16_t(ky), c);
  };
  if (h > c.trailStep) {
    blend(h / 3);
    blend(2 * h / 3);
  } else if (h > c.trailStep / 2) {
    blend(h / 2);
  }
  const int32_t nqx = qx + (ox - qx) * h / full;
  const int32_t nqy = qy + (oy - qy) * h / full;
  int32_t nrx = rx + (qx - rx) * h / full;
  int32_t nry = ry + (qy - ry) * h / full;
  nrx += (nqx - nrx) * h / full;
  nry += (nqy - nry) * h / full;
  kx = (kx + nrx) / 2;
  ky = (ky + nry) / 2;
  f.lastX = int16_t(nqx);
  f.lastY = int16_t(nqy);
  f.sumX = nrx;
  f.sumY = nry;
  f.curveX = int16_t(kx);
  f.curveY = int16_t(ky);
  AppendTrail(t, int16_t(kx), int16_t(ky), c);
}

}  // namespace nuvix::scan_level
