// Trajectory smoothing of core type 6: a reported Track's samples pass a four-sample window
// filter, are resampled along the path and followed on a quadratic curve with easing, so
// output points keep coming between measurements; doubtful samples wait up to 40 ms. With the
// smoothing switch off the samples are the output points.
#include <algorithm>
#include <cstdlib>

#include "touchcore/int_sqrt.h"
#include "touchcore/t6/t6_core.h"

namespace nuvix::t6 {

namespace {

using namespace track_state;

int64_t Dist2(int x1, int y1, int x2, int y2) {
  const int64_t dx = x1 - x2, dy = y1 - y2;
  return dx * dx + dy * dy;
}
int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Samples form a ring: tr->samples points at the newest and its next is the oldest.
SampleNode* Oldest(const Track* tr) { return tr->samples ? tr->samples->next : nullptr; }

// Unlinks the oldest sample; the caller gives it back.
SampleNode* PopOldest(Track* tr) {
  SampleNode* newest = tr->samples;
  if (!newest) return nullptr;
  SampleNode* o = newest->next;
  // A sample that is its own successor was the last one, so the ring becomes empty.
  if (o == newest)
    tr->samples = nullptr;
  else
    newest->next = o->next;
  return o;
}

// The step toward the curve's end of a frame that feeds nothing: at least a fifth of the rest.
int32_t EaseStep(int32_t r, int32_t weight) {
  // The cubic term takes large steps when far away, and the rounded-up fifth keeps short rests
  // moving: with a weight of 10000, r = 100 steps 50, while r = 10 would step 0 but gets 2. The
  // result is at least 1 and at most r, so the end is reached and not passed.
  if (r <= 0) return 0;
  const int64_t r3 = int64_t(r) * r * r, d = int64_t(weight) + int64_t(r) * r;
  return std::max<int32_t>((r + 4) / 5, d > 0 ? int32_t(std::min<int64_t>(r3 / d, r)) : r);
}

// Q(t) of the current curve on one axis.
int32_t CurveAt(int32_t t, int32_t length, int32_t start, int32_t control, int32_t v1, int32_t v2) {
  // Two points slide along the legs start-control and control-end, and the result slides between
  // them by the same fraction t / length. For 0, 10, 20 with length 20, t = 10 gives 5 and 15,
  // then 10. The length must not be 0.
  const int64_t a = start + int64_t(t) * v1 / length;
  const int64_t b = control + int64_t(t) * v2 / length;
  return int32_t(a + (b - a) * t / length);
}

}  // namespace

void CTouchCoreT6::EmitPoint(int16_t x, int16_t y, Track* tr) {
  auto* n = static_cast<TrailNode*>(arena->TakeLow(ArenaKind::Node, sizeof(TrailNode)));
  // Without arena space the point is dropped and the trail stays intact.
  if (!n) return;
  n->x = x, n->y = y;
  // The trail is a ring as well, with newest->next as the oldest point, so appending needs no
  // search.
  if (TrailNode* newest = tr->report.newest) {
    n->next = newest->next;
    newest->next = n;
  } else {
    n->next = n;
  }
  tr->report.newest = n;
}

void CTouchCoreT6::AdvanceCurve(int32_t s, Track* tr) {
  TrackSmoother& m = *tr->smoother;
  const int32_t L = m.length;
  // Right after the first curve (or a flush of it) the curve has no length: nothing to follow.
  if (L <= 0 || m.phase == 0xFFFF || s <= 0) return;
  // The exact curve position goes to lastX/lastY, from which UpdateCurve starts the next curve.
  // The emitted point is eased separately, one third old and two thirds new: output 100 and curve
  // 130 give 120.
  auto emitAt = [&](int32_t at) {
    at = std::min(at, L);
    const int32_t qx = CurveAt(at, L, m.curveX[0], m.curveX[1], m.vectorX[0], m.vectorX[1]);
    const int32_t qy = CurveAt(at, L, m.curveY[0], m.curveY[1], m.vectorY[0], m.vectorY[1]);
    m.lastX = Clamp16(qx), m.lastY = Clamp16(qy);
    m.outputX = Clamp16((int32_t(m.outputX) + 2 * qx) / 3);
    m.outputY = Clamp16((int32_t(m.outputY) + 2 * qy) / 3);
    EmitPoint(m.outputX, m.outputY, tr);
  };
  const int32_t phase = m.phase;
  // Long steps are split so output points stay close together: with resampleStep 30, a step of 36
  // emits at 12, 24 and 36, a step of 20 at 10 and 20.
  if (s > t.resampleStep) {
    emitAt(phase + s / 3);
    emitAt(phase + 2 * s / 3);
  } else if (s > t.resampleStep / 2) {
    emitAt(phase + s / 2);
  }
  emitAt(phase + s);
  m.phase = uint16_t(std::min<int32_t>(phase + s, L));
}

void CTouchCoreT6::UpdateCurve(Track* tr) {
  TrackSmoother& m = *tr->smoother;
  const int16_t ax = Clamp16(m.anchorX), ay = Clamp16(m.anchorY);
  // Phase 0xFFFF marks a smoother without a curve. The first anchor collapses the curve to one
  // point, which is emitted directly; length 0 then keeps AdvanceCurve idle until the anchor
  // moves.
  if (m.phase == 0xFFFF) {
    for (int i = 0; i < 3; ++i) m.curveX[i] = ax, m.curveY[i] = ay;
    m.lastX = m.outputX = ax;
    m.lastY = m.outputY = ay;
    m.vectorX[0] = m.vectorX[1] = m.vectorY[0] = m.vectorY[1] = 0;
    EmitPoint(ax, ay, tr);
    m.phase = 0;
    m.length = 0;
    return;
  }
  if (ax != m.curveX[2] || ay != m.curveY[2]) {
    const int32_t a = m.phase, d = m.length;
    auto control = [&](int32_t start, int32_t ctl, int32_t end, int32_t anchor) -> int32_t {
      // A collapsed curve has no direction to continue, so the control point is the midpoint.
      // Otherwise it is put past the old end along the recent travel: with 0, 50, 100 fully
      // followed (a = d = 100) and anchor 140, the terms 25, 25 and 20 add up to 70, a third is
      // 23, so control is 123.
      if (d == 0) return (start + anchor) / 2;
      return end + ((a * (end - start) / 4 / d) + (a * (end - ctl) / 2 / d) +
                    (anchor - end) * (2 * d - a) / 2 / d) /
                       3;
    };
    const int16_t cx = Clamp16(control(m.curveX[0], m.curveX[1], m.curveX[2], ax));
    const int16_t cy = Clamp16(control(m.curveY[0], m.curveY[1], m.curveY[2], ay));
    // Both control values must be computed before this, as they read the old curve. The new one
    // starts at the point reached so far, so output doesn't jump even if the old curve wasn't
    // finished.
    m.curveX[0] = m.lastX, m.curveY[0] = m.lastY;
    m.curveX[1] = cx, m.curveY[1] = cy;
    m.curveX[2] = ax, m.curveY[2] = ay;
    m.vectorX[0] = Clamp16(cx - m.curveX[0]), m.vectorY[0] = Clamp16(cy - m.curveY[0]);
    m.vectorX[1] = Clamp16(ax - cx), m.vectorY[1] = Clamp16(ay - cy);
    // The length is that of the two legs together, and phase counts in the same unit.
    m.length = TableHypot(m.vectorX[0], m.vectorY[0], cosineTable, angleTable) +
               TableHypot(m.vectorX[1], m.vectorY[1], cosineTable, angleTable);
    // The cap keeps phase, which may rise up to length, from reaching the 0xFFFF marker.
    m.length = std::clamp<int32_t>(m.length, 0, 0xFFFE);
    m.phase = 0;
  }
  if (tr->report.state <= kLift3 && m.length > 0)
    AdvanceCurve(EaseStep(m.length - m.phase, t.curveWeight), tr);
}

// Works in two stages. Until the first curve exists, anchorX/anchorY are sums of the filtered
// points and length is their count; afterwards the anchor is a real position that trails the
// filtered point.
void CTouchCoreT6::Resample(Track* tr) {
  TrackSmoother& m = *tr->smoother;
  const int16_t fx = m.filteredX, fy = m.filteredY;
  auto nextStep = [&] {
    // Higher speed gives a shorter step, averaged with the previous one: speedScale 100000 over
    // 1000 gives 100, and with an old step of 60 the new one is 80.
    const int64_t v2 = Dist2(tr->velocityX, tr->velocityY, 0, 0) + t.speedBase;
    const int64_t scaled = v2 > 0 ? int64_t(t.speedScale) / v2 : 0;
    m.step = Clamp16((scaled + m.step) / 2);
  };
  if (m.phase == 0xFFFF) {
    if (m.length == 0) {
      m.anchorX = fx, m.anchorY = fy;
      m.curveX[0] = fx, m.curveY[0] = fy;
      m.step = int16_t(t.speedStep);
      m.length = 1;
      m.time = 0;
      return;
    }
    nextStep();
    auto flushMean = [&] {
      // The division must come before UpdateCurve, which resets the count in length to 0.
      m.anchorX /= m.length;
      m.anchorY /= m.length;
      UpdateCurve(tr);
    };
    // Leaving the radius around the first point means real movement: the mean so far becomes the
    // curve's start, and the anchor goes straight to the new point.
    if (Dist2(fx, fy, m.curveX[0], m.curveY[0]) > t.smoothRestartRadius2) {
      flushMean();
      m.anchorX = fx, m.anchorY = fy;
      return;
    }
    m.anchorX += fx, m.anchorY += fy;
    ++m.length;
    m.time = uint16_t(std::min<int32_t>(int32_t(m.time) + m.newestTime, 0xFFFF));
    // A touch at rest also gets its first point, after more than 100 of summed sample time or more
    // than 60 samples.
    if (m.time > 100 || m.length > 60) flushMean();
    return;
  }
  nextStep();
  const int32_t dx = m.anchorX - fx, dy = m.anchorY - fy;
  const int32_t dist = TableHypot(dx, dy, cosineTable, angleTable);
  // The anchor is dragged as if on a string of length step: nothing happens while the filtered
  // point is within reach. From 0 with a point at 100 and a step of 30, it moves to 70.
  if (dist <= m.step || dist <= 0) return;
  m.anchorX = fx + int32_t(int64_t(dx) * m.step / dist);
  m.anchorY = fy + int32_t(int64_t(dy) * m.step / dist);
  UpdateCurve(tr);
}

void CTouchCoreT6::FeedWindow(const SampleNode& s, Track* tr) {
  TrackSmoother& m = *tr->smoother;
  m.newestTime = s.sincePrevious;
  // The first four samples fill the window unfiltered. The fourth goes on to Resample only if the
  // jitter is above speedBlend2.
  if (m.windowCount < 4) {
    const int slot = m.windowCount;
    m.windowX[slot] = s.x, m.windowY[slot] = s.y;
    m.newestSlot = uint8_t(slot);
    m.filteredX = s.x, m.filteredY = s.y;
    ++m.windowCount;
    if (m.windowCount >= 2) {
      const int64_t d = Dist2(s.x, s.y, m.windowX[0], m.windowY[0]);
      const int64_t j = m.windowCount == 2 ? d : (d + m.jitter) / 2;
      m.jitter = int32_t(std::min<int64_t>(j, INT32_MAX));
    }
    if (m.windowCount < 4 || m.jitter > t.speedBlend2) Resample(tr);
    return;
  }
  // The window is a ring: o1 is the oldest slot, o3 the one just before the newest.
  const int n = m.newestSlot, o1 = (n + 1) % 4, o2 = (n + 2) % 4, o3 = (n + 3) % 4;
  auto predict = [&](const int16_t* w, int32_t sv) {
    // Re-estimates the newest stored sample with the new one as look-ahead. A extrapolates to it
    // from the older three, B interpolates between older ones and sv. Even motion is unchanged: 0,
    // 10, 20, 30 with sv = 40 gives A = 30, B = 30 and the result 30.
    const int32_t m12 = (w[o1] + w[o2]) / 2, m23 = (w[o2] + w[o3]) / 2;
    const int32_t A = m12 + (w[o3] - m12) * 5 / 3, B = m23 + (sv - m23) * 3 / 5;
    return (w[n] + 2 * (A + B)) * 2 / 10;
  };
  const int32_t nx = predict(m.windowX, s.x), ny = predict(m.windowY, s.y);
  m.jitter = int32_t(std::min<int64_t>((Dist2(s.x, s.y, nx, ny) + m.jitter) / 2, INT32_MAX));
  const int64_t blend = t.speedBlend2;
  // In calm motion the output is the smoothed previous sample, one behind the newest.
  if (m.jitter <= blend) {
    m.filteredX = Clamp16(nx), m.filteredY = Clamp16(ny);
  } else {
    // r = (jitter - blend) / (jitter + blend), kept as one ratio to the end.
    int64_t num = m.jitter - blend, den = m.jitter + blend;
    while (den > (int64_t(1) << 20)) num >>= 1, den >>= 1;
    auto blendAxis = [&](int32_t nv, int32_t sv, int32_t o3v) {
      // The blend runs from nv at r = 0 to K at r = 1, so it joins the calm case without a jump
      // and reduces the delay in fast motion. With o3v = 20, nv = 30 and sv = 40, K is 40 and r =
      // 1/2 gives 35.
      const int32_t H = (nv + sv) / 2, I = (H - (nv + o3v) / 2) / 2, K = (sv + I + H) / 2;
      const int32_t D = (nv - o3v) / 2, Q = nv + D;
      // r D + r (Q - n') + r^2 (K - Q - D), over den^2.
      const int64_t top = num * den * (int64_t(D) + Q - nv) + num * num * (int64_t(K) - Q - D);
      return Clamp16(nv + top / (den * den));
    };
    m.filteredX = blendAxis(nx, s.x, m.windowX[o3]);
    m.filteredY = blendAxis(ny, s.y, m.windowY[o3]);
  }
  // The smoothed value replaces the raw one in its slot, then the new sample overwrites the oldest
  // and becomes the newest.
  m.windowX[n] = Clamp16(nx), m.windowY[n] = Clamp16(ny);
  Resample(tr);
  m.windowX[o1] = s.x, m.windowY[o1] = s.y;
  m.newestSlot = uint8_t(o1);
}

void CTouchCoreT6::FlushSmoother(Track* tr) {
  TrackSmoother& m = *tr->smoother;
  // With a full window the filter may still lag one sample behind, so the newest raw sample is
  // passed on before the curve is finished.
  if (m.windowCount >= 4) {
    m.filteredX = m.windowX[m.newestSlot], m.filteredY = m.windowY[m.newestSlot];
    Resample(tr);
  }
  if (m.phase == 0xFFFF) {
    // Nothing gathered (a short tap of doubtful samples only): nothing to emit.
    if (m.length <= 0) return;
    const int16_t x = Clamp16(m.anchorX / m.length), y = Clamp16(m.anchorY / m.length);
    // A tap close to the stored tap point is emitted exactly there while tapCountdown runs.
    if (t.tapSnapRadius2 > 0 && tapCountdown > 0 && Dist2(x, y, tapX, tapY) <= t.tapSnapRadius2)
      EmitPoint(tapX, tapY, tr);
    else
      EmitPoint(x, y, tr);
    return;
  }
  // Follows the rest of the curve in one go, so the trail ends at the curve's end.
  AdvanceCurve(m.length - m.phase, tr);
}

void CTouchCoreT6::SmoothTracks() {
  auto giveBack = [&](SampleNode* n) { arena->GiveBack(ArenaKind::Header, n); };
  auto dropAll = [&](Track* tr) {
    while (SampleNode* n = PopOldest(tr)) giveBack(n);
  };
  auto totalTime = [](const Track* tr) {
    int32_t sum = 0;
    if (const SampleNode* newest = tr->samples) {
      const SampleNode* v = newest->next;
      for (;;) {
        sum += v->sincePrevious;
        if (v == newest) break;
        v = v->next;
      }
    }
    return sum;
  };
  // Feeds every sample up to the newest good one, then doubtful ones while more than 40 ms
  // of samples remain; true when anything was fed.
  auto feedReady = [&](Track* tr) {
    const SampleNode* lastGood = nullptr;
    if (const SampleNode* newest = tr->samples) {
      const SampleNode* v = newest->next;
      for (;;) {
        if (!v->doubtful) lastGood = v;
        if (v == newest) break;
        v = v->next;
      }
    }
    bool fed = false;
    if (lastGood) {
      for (;;) {
        SampleNode* n = PopOldest(tr);
        // Compared before the node is given back, since it must not be used afterwards.
        const bool done = n == lastGood;
        FeedWindow(*n, tr);
        giveBack(n);
        fed = true;
        if (done) break;
      }
    }
    int32_t rest = totalTime(tr);
    // Six doubtful samples of 10 ms make 60: two are fed and the remaining 40 ms wait.
    while (tr->samples && rest > 40) {
      SampleNode* n = PopOldest(tr);
      rest -= n->sincePrevious;
      FeedWindow(*n, tr);
      giveBack(n);
      fed = true;
    }
    return fed;
  };

  for (Track* tr = tracks; tr; tr = tr->next) {
    // Remembered before anything is emitted, to find this frame's first new point below.
    TrailNode* before = tr->report.newest;
    const uint8_t s = tr->report.state;
    if (!t.smoothing) {
      if (s == kReported) {
        while (SampleNode* n = PopOldest(tr)) {
          EmitPoint(n->x, n->y, tr);
          giveBack(n);
        }
      } else {
        dropAll(tr);
      }
    } else if (s == kReportable) {
      // Samples from before the Track is reported are discarded and don't enter the window.
      dropAll(tr);
    } else if (s == kReported) {
      TrackSmoother& m = *tr->smoother;
      bool fed = false;
      if (m.windowCount == 0 && tr->samples) {
        bool anyGood = false;
        for (const SampleNode* v = Oldest(tr);; v = v->next) {
          if (!v->doubtful) anyGood = true;
          if (v == tr->samples) break;
        }
        // The window should start on a good sample, so leading doubtful ones are dropped.
        if (anyGood) {
          while (Oldest(tr)->doubtful) giveBack(PopOldest(tr));
          SampleNode* n = PopOldest(tr);
          FeedWindow(*n, tr);
          giveBack(n);
          fed = true;
        } else if (totalTime(tr) > 50) {
          int32_t rest = totalTime(tr);
          // With doubtful samples only, the oldest are dropped until at most 40 ms remain, and the
          // next one opens the window.
          while (tr->samples && rest > 40) {
            SampleNode* n = PopOldest(tr);
            rest -= n->sincePrevious;
            giveBack(n);
          }
          if (SampleNode* n = PopOldest(tr)) {
            FeedWindow(*n, tr);
            giveBack(n);
            fed = true;
          }
        }
      }
      // feedReady stands first so that it runs even if the window was opened just now.
      if (m.windowCount > 0 && tr->samples) fed = feedReady(tr) || fed;
      // No sample came through this frame, so the output eases further along the existing curve.
      if (!fed && m.phase != 0xFFFF && m.length > 0)
        AdvanceCurve(EaseStep(m.length - m.phase, t.curveWeight), tr);
    } else if (s == kLift1 || s == kRelease1) {
      // The order matters: usable samples go in first, the waiting doubtful ones are dropped, then
      // the curve is run out.
      feedReady(tr);
      dropAll(tr);
      FlushSmoother(tr);
    }
    // The first point of this frame that CollectPoints reports.
    TrackReport& r = tr->report;
    if (!r.newest || r.state < kReported || tr->shortcutPage != 0)
      r.rearm = nullptr;
    else
      r.rearm = before ? before->next : r.newest->next;
  }
  collectFlags = 0xFFFF;
}

}  // namespace nuvix::t6
