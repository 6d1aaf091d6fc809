// The trajectory filter of core type 7. Its start, its continuation and its outlier tests are
// the curve engine it shares with core type 9 (touchcore/shared/curve_engine.h) over the
// Track's history ring; the sample step, the four-point filter with its speed-dependent lag and
// the output step are type 7's.
#include <algorithm>
#include <new>

#include "touchcore/shared/curve_engine.h"
#include "touchcore/shared/track_points.h"
#include "touchcore/t7/t7_core.h"

namespace nuvix::t7 {

namespace {

using curve::CurveDt;
using curve::CurveLimits;
using curve::CurveRefs;

// What the curve engine reaches of core type 7.
struct CurveHost {
  using Track = t7::Track;
  using Entry = HistoryNode;
  CTouchCoreT7& core;

  static CurveRefs Curve(Track& t) {
    return {t.smoothX, t.smoothY,     t.sampleDt, t.smoothCount, t.ringIndex,
            t.prevDt,  t.smoothSpeed, t.histX,    t.histY};
  }
  static Entry*& Positions(Track& t) { return t.history; }
  static uint8_t Evidence(const Entry& e) { return e.axisFlags; }
  Entry* NewEntry() {
    void* mem = core.arena->TakeLow(ArenaKind::Header, sizeof(HistoryNode));
    return mem ? new (mem) HistoryNode{} : nullptr;
  }
  void FreeEntry(Entry* e) { core.arena->GiveBackLow(ArenaKind::Header, e); }
  int32_t Dist(int32_t dx, int32_t dy) const { return core.Distance(dx, dy); }
  CurveLimits Limits() const {
    return {core.curveGate, core.curveStep, core.mergeStep, int64_t(core.curveGateSq)};
  }
  static void Sample(Track& t, const Entry& e) { t.sampleFlags = e.axisFlags; }
  void Step(Track& t) { core.FilterSample(t); }
  void Start(Track& t, int16_t x, int16_t y) { core.StartSmoothingAt(t, x, y); }
  void Emit(Track& t) { core.EmitPoint(t); }
};

using Engine = curve::CurveEngine<CurveHost>;

// The coordinate k units from s toward o, e (> 0) being the distance of the two points.
int16_t Toward(int32_t s, int32_t o, int32_t k, int32_t e) { return int16_t(s - int64_t(s - o) * k / e); }

}  // namespace

void CTouchCoreT7::SmoothHistory(Track& t) {
  CurveHost host{*this};
  Engine engine(host);
  const uint8_t s = t.State();
  if (s == state::kReported) {
    if (t.smoothCount == curve::kCurveIdle)
      StartSmoothing(t);
    else
      engine.SmoothSteps(t);  // what waits for later samples stays in the history
    return;
  }
  if (s == 4 || s == state::kLifted) FlushSmoothing(t);
  engine.GiveBackPositions(t);
}

void CTouchCoreT7::StartSmoothing(Track& t) {
  CurveHost host{*this};
  Engine(host).StartCurve(t);
}

void CTouchCoreT7::FlushSmoothing(Track& t) {
  CurveHost host{*this};
  Engine(host).FinishCurve(t);
}

void CTouchCoreT7::SmoothSample(const HistoryNode& e, Track& t) {
  CurveHost host{*this};
  Engine(host).FeedPoint(e, t);
}

void CTouchCoreT7::FillGap(Track& t) {
  CurveHost host{*this};
  Engine(host).CurveStepChecked(t);
}

void CTouchCoreT7::StartSmoothingAt(Track& t, int16_t x, int16_t y) {
  t.smoothCount = 1;
  t.ringIndex = 0;
  t.curveLag = 0;
  t.holdWeight = 0;
  t.smoothSpeed = 0;
  t.outVelX = t.outVelY = 0;
  t.lagDist = 0;
  t.prevDt = CurveDt(frameInterval);
  t.histX[0] = t.targetX = t.outX = x;
  t.histY[0] = t.targetY = t.outY = y;
  AppendTrackPoint(arena, t.Output(), x, y);
}

int32_t CTouchCoreT7::LagDistance(int32_t v) const {
  if (filterSpan <= 0 || v >= filterSpan) return 0;
  return int32_t(filterGain) * (filterSpan - v) / filterSpan;
}

void CTouchCoreT7::FilterSample(Track& t) {
  const int n = t.smoothCount & 0x7F;
  const int i = t.ringIndex & 3, im = (i + 3) & 3;
  const int32_t sampleDt = CurveDt(t.sampleDt);
  if (n < 4) {
    const int32_t g = Distance(t.histX[i] - t.smoothX, t.histY[i] - t.smoothY);
    const int32_t s = t.sampleFlags >= 16 ? 8 : 32;
    if (n <= 1) {
      t.smoothSpeed = int16_t(g);
      t.lagDist = int16_t(LagDistance(g * s / sampleDt));
    } else {
      t.smoothSpeed = int16_t((g + t.smoothSpeed) >> 1);
      t.lagDist = int16_t((LagDistance(t.smoothSpeed * s / sampleDt) + 2 * t.lagDist) / 3);
    }
    t.prevFlags = t.sampleFlags;
    t.prevDt = uint8_t(sampleDt);
    t.smoothX = int16_t(t.smoothX + (t.histX[i] - t.smoothX) / 2);
    t.smoothY = int16_t(t.smoothY + (t.histY[i] - t.smoothY) / 2);
    const int next = n & 3;
    t.histX[next] = t.smoothX;
    t.histY[next] = t.smoothY;
    t.ringIndex = uint8_t(next);
    t.smoothCount = uint8_t((t.smoothCount & curve::kOutlierPending) | (n + 1));
    EmitPoint(t);
    return;
  }
  int32_t xp = 0, yp = 0;
  Engine::CurveFit(CurveHost::Curve(t), &xp, &yp);
  t.smoothSpeed = int16_t((Distance(xp - t.histX[i], yp - t.histY[i]) + t.smoothSpeed) >> 1);
  const int32_t m = std::max<int32_t>(1, (CurveDt(t.prevDt) + sampleDt) >> 1);
  const int32_t v = (t.smoothSpeed * 32) / m;

  // The lag distance falls with the speed; a poorly seen sample counts a quarter of it.
  const int32_t lagNow = t.prevFlags < 16 ? LagDistance(v) : LagDistance(v / 4);
  t.lagDist = int16_t((lagNow + 2 * t.lagDist) / 3);
  t.prevFlags = t.sampleFlags;
  t.prevDt = uint8_t(sampleDt);

  // The output lag grows with the speed between speedLow and twice speedHigh for touches seen
  // well, and never exceeds the step.
  const int32_t lag = t.curveLag;
  int32_t q = lag;
  const int32_t R = speedHigh;
  if (v > speedLow && t.axisFlags < 16 && R > 0) {
    const int32_t o = v - speedLow;
    if (o <= R)
      q = int32_t(lag + int64_t(o) * m / R);
    else if (o < 2 * R)
      q = int32_t(lag + int64_t(2 * R - o) * m / R);
  }
  q >>= 1;
  if (m < lag) q = std::min(q + ((lag - m) >> 1), m);
  t.curveLag = uint8_t(std::clamp(q, 0, 255));

  // The input point of the output: on the curve, the lag ahead of the newest fitted point.
  const int32_t tt = t.curveLag + sampleDt / 2;
  if (tt <= 0) {
    t.smoothX = t.histX[i];
    t.smoothY = t.histY[i];
  } else {
    auto along = [&](const int16_t(&h)[4], int32_t p) {
      const int32_t d = h[i] - h[im];
      return int16_t(h[i] + tt * d / m + (tt * ((tt * (p - h[i] - d)) / m)) / m / 2);
    };
    t.smoothX = along(t.histX, xp);
    t.smoothY = along(t.histY, yp);
  }
  EmitPoint(t);
  const int next = (i + 1) & 3;
  t.histX[next] = int16_t(xp);
  t.histY[next] = int16_t(yp);
  t.ringIndex = uint8_t(next);
}

void CTouchCoreT7::EmitPoint(Track& t) {
  // The filter runs ahead of its samples along their curve; the output goes no farther than a
  // pitch past the touch area, as far as a measured point may lie.
  const int32_t sx =
      std::clamp<int32_t>(t.smoothX, header.rowXMin - header.beamPitch, header.rowXMax + header.beamPitch);
  const int32_t sy =
      std::clamp<int32_t>(t.smoothY, header.rowYMin - header.beamPitch, header.rowYMax + header.beamPitch);
  int32_t ox = t.outX, oy = t.outY;
  int32_t e = Distance(sx - ox, sy - oy);
  if (t.lagDist < e) {
    t.holdWeight = 0;
    int32_t tx = sx, ty = sy;
    if (t.lagDist > 0) {
      tx = Toward(sx, ox, t.lagDist, e);
      ty = Toward(sy, oy, t.lagDist, e);
      e = Distance(tx - ox, ty - oy);
    }
    t.targetX = int16_t(tx);
    t.targetY = int16_t(ty);
    if (e > cornerStep) {
      // A long step goes round a corner point first.
      const int32_t cx =
          std::clamp<int32_t>((ox + 2 * ((ox + (ox + t.outVelX + tx) / 2) / 2)) / 3,
                              header.rowXMin - header.beamPitch, header.rowXMax + header.beamPitch);
      const int32_t cy =
          std::clamp<int32_t>((oy + 2 * ((oy + (oy + t.outVelY + ty) / 2) / 2)) / 3,
                              header.rowYMin - header.beamPitch, header.rowYMax + header.beamPitch);
      AppendTrackPoint(arena, t.Output(), int16_t(cx), int16_t(cy));
      ox = cx;
      oy = cy;
    }
  } else {
    t.holdWeight = uint8_t(std::min(t.holdWeight + int32_t(CurveDt(t.sampleDt)), 128));
    const int32_t f = t.sampleFlags >= 16 ? 2 * lagMin : lagMin;
    if (f < t.lagDist) {
      const int32_t k = t.lagDist - (((t.lagDist - f) * t.holdWeight) >> 7);
      if (k < e) {
        t.targetX = Toward(sx, ox, k, e);
        t.targetY = Toward(sy, oy, k, e);
      }
    }
  }
  const int16_t px = int16_t((ox + t.targetX) / 2), py = int16_t((oy + t.targetY) / 2);
  t.outVelX = int16_t(px - ox);
  t.outVelY = int16_t(py - oy);
  t.outX = px;
  t.outY = py;
  AppendTrackPoint(arena, t.Output(), px, py);
}

}  // namespace nuvix::t7
