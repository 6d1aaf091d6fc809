// Trajectory smoothing of core type 9: the positions association recorded for each reported
// Track become its trajectory points, through the shared curve engine
// (touchcore/shared/curve_engine.h); then every Track's report is brought up to date for CollectPoints.
#include <algorithm>
#include <new>

#include "touchcore/int_sqrt.h"
#include "touchcore/shared/curve_engine.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

using namespace curve;

namespace {

// What the curve engine reaches of core type 9.
struct CurveHost {
  using Track = t9::Track;
  using Entry = PositionEntry;
  CTouchCoreT9& core;

  // The order follows the fields of CurveRefs, since this is positional initialisation: a field
  // moved there must move here too.
  static CurveRefs Curve(Track& t) {
    return {t.smoothX, t.smoothY,     t.smoothDt, t.smoothCount, t.ringIndex,
            t.prevDt,  t.smoothSpeed, t.histX,    t.histY};
  }
  // Handed out by reference to the pointer, so the engine can replace or clear the Track's own
  // list head.
  static Entry*& Positions(Track& t) { return t.positions; }
  static uint8_t Evidence(const Entry& e) { return e.evidence; }
  // Entries come from the low region under the Header kind, and FreeEntry and ReleaseTrack must
  // give them back under the same kind. Null means the arena had no room.
  Entry* NewEntry() {
    void* mem = core.arena->TakeLow(ArenaKind::Header, sizeof(PositionEntry));
    return mem ? new (mem) PositionEntry{} : nullptr;
  }
  void FreeEntry(Entry* e) { core.arena->GiveBackLow(ArenaKind::Header, e); }
  int32_t Dist(int32_t dx, int32_t dy) const { return core.Dist(dx, dy); }
  CurveLimits Limits() const {
    return {core.curveGate, core.curveStep, core.mergeStep, int64_t(core.curveGateSq)};
  }
  static void Sample(Track&, const Entry&) {}
  // Through Step, Start and Emit the shared engine comes back into this core, so the lag and
  // output rules below stay particular to core type 9.
  void Step(Track& t) { core.CurveStep(t); }
  void Start(Track& t, int16_t x, int16_t y) { core.StartSmoothing(x, y, t); }
  void Emit(Track& t) { core.PushTrajectory(t); }
};

using Engine = CurveEngine<CurveHost>;

// Appends a point behind the newest trajectory point; false when the arena has no node.
bool Push(CoreArena* arena, Track& t, int32_t x, int32_t y) {
  void* mem = arena->TakeLow(ArenaKind::Node, sizeof(TrailNode));
  if (!mem) return false;
  auto* n = new (mem) TrailNode{int16_t(x), int16_t(y), nullptr};
  // The trail is a ring: t.trajectory is the newest node and its next is the oldest. With A, B in
  // the ring and B newest, pushing C links B to C and C to A, and a lone node points at itself.
  if (TrailNode* newest = t.trajectory) {
    n->next = newest->next;
    newest->next = n;
  } else {
    n->next = n;
  }
  t.trajectory = n;
  return true;
}

}  // namespace

// Without both tables the length comes from an integer root. The squares are summed in 64 bits and
// capped, because two differences of 65535 give about 8.6e9, more than the root's 32-bit argument
// holds.
int32_t CTouchCoreT9::Dist(int32_t dx, int32_t dy) const {
  if (!cosTable || !atanTable)
    return int32_t(IntSqrt(uint32_t(std::min<int64_t>(int64_t(dx) * dx + int64_t(dy) * dy, 0xFFFFFFFF))));
  return TableHypot(dx, dy, cosTable, atanTable);
}

// The history, the lag point and the output point all begin on the same position, so the next
// PushTrajectory measures its step from a real place and not from what an earlier curve left
// behind.
void CTouchCoreT9::StartSmoothing(int16_t x, int16_t y, Track& t) {
  t.smoothCount = 1;
  t.ringIndex = 0;
  t.curveLag = 0;
  t.smoothSpeed = 0;
  t.prevDt = CurveDt(frameInterval);
  t.histX[0] = t.outX = t.lagX = x;
  t.histY[0] = t.outY = t.lagY = y;
  Push(arena, t, x, y);
}

// Filters in two stages: the lag point trails the smoothed point by at most stepLimit, then the
// output moves a third of the way to the lag point. With stepLimit 10 and the smoothed point 40
// ahead on x, lagX ends 10 behind it; from outX 0 and lagX 30 the output becomes 10.
void CTouchCoreT9::PushTrajectory(Track& t) {
  const int32_t e = Dist(t.smoothX - t.lagX, t.smoothY - t.lagY);
  if (e > stepLimit && e > 0) {
    t.lagX = int16_t(t.smoothX - stepLimit * (t.smoothX - t.lagX) / e);
    t.lagY = int16_t(t.smoothY - stepLimit * (t.smoothY - t.lagY) / e);
  }
  const int16_t lastX = t.outX, lastY = t.outY;
  t.outX = int16_t((t.lagX + 2 * t.outX) / 3);
  t.outY = int16_t((t.lagY + 2 * t.outY) / 3);
  Push(arena, t, t.outX, t.outY);
  // A touch in one of these later states gets a second point, halfway between the last step
  // repeated and the lag point. With lastX 0, outX 10 and lagX 30 it is (20 - 0 + 30) / 2 = 25.
  if (t.state >= state::kOutOfLimits) {
    t.outX = int16_t((2 * t.outX - lastX + t.lagX) / 2);
    t.outY = int16_t((2 * t.outY - lastY + t.lagY) / 2);
    Push(arena, t, t.outX, t.outY);
  }
}

void CTouchCoreT9::CurveStep(Track& t) {
  CurveRefs c = CurveHost::Curve(t);
  const int n = c.count & 0x7F;
  // i is the newest slot of the four-point ring and im the one before it; adding 3 steps back
  // without going negative.
  const int i = c.ringIndex & 3, im = (i + 3) & 3;
  const int32_t x = t.smoothX, y = t.smoothY, dt = CurveDt(t.smoothDt);
  // The curve fit needs four points. Until then each input is averaged with the newest history
  // point and stored in slot n, so the count set to 1 by StartSmoothing leads to slots 1, 2 and 3
  // in turn.
  if (n < 4) {
    const int32_t d = Dist(t.histX[i] - x, t.histY[i] - y);
    int32_t m;
    if (n <= 1) {
      t.smoothSpeed = int16_t(d);
      m = dt;
    } else {
      t.smoothSpeed = int16_t((d + t.smoothSpeed) >> 1);
      m = dt + CurveDt(t.prevDt);
    }
    t.prevDt = uint8_t(dt);
    t.smoothDt = CurveDt(uint32_t(m >> 1));
    t.smoothX = int16_t(x + (t.histX[i] - x) / 2);
    t.smoothY = int16_t(y + (t.histY[i] - y) / 2);
    const int next = n & 3;
    t.histX[next] = t.smoothX;
    t.histY[next] = t.smoothY;
    t.ringIndex = uint8_t(next);
    t.smoothCount = uint8_t(n + 1);
    PushTrajectory(t);
    return;
  }
  int32_t xp = 0, yp = 0;
  Engine::CurveFit(c, &xp, &yp);
  t.smoothSpeed = int16_t((Dist(xp - t.histX[i], yp - t.histY[i]) + t.smoothSpeed) >> 1);
  // Mean of the last two intervals, kept at 1 or more because it divides below.
  const int32_t m = std::max<int32_t>(1, (CurveDt(t.prevDt) + dt) >> 1);
  const int32_t v = (t.smoothSpeed * 32) / m;
  t.prevDt = uint8_t(dt);

  // The lag grows with the speed between speedLow and twice speedHigh, for touches seen well.
  const int32_t lag = t.curveLag;
  int32_t q = lag >> 1;
  const int32_t R = int32_t(std::min<uint32_t>(speedHigh, 0x7FFFFFFF));
  // The lag's target is a triangle over the speed: it rises from 0 at speedLow to m at speedLow +
  // R, then falls to 0 at speedLow + 2R, and q is the mean of target and old lag. With lag 4, m 8
  // and R 100, an excess o of 50 gives 4 and one of 100 gives 6. Outside the triangle the lag just
  // halves.
  if (v > speedLow && t.evidence < 16 && R > 0) {
    const int32_t o = v - speedLow;
    if (o <= R)
      q = int32_t((lag + int64_t(o) * m / R) >> 1);
    else if (o < 2 * R)
      q = int32_t((lag + int64_t(2 * R - o) * m / R) >> 1);
  }
  int32_t smoothDt;
  // Both branches give smoothDt = m - lag + q, but here it could turn negative. For lag 12, m 8
  // and q 6, s is 4, q becomes 8 and smoothDt 4. For lag 20, s is 12 and q at most 8, so smoothDt
  // is 0 and the lag drops by one interval to 12.
  if (m < lag) {
    const int32_t s = lag - m;
    q = std::min(q + s / 2, m);
    if (q <= s) {
      smoothDt = 0;
      t.curveLag = uint8_t(s);
    } else {
      smoothDt = q - s;
      t.curveLag = uint8_t(q);
    }
  } else {
    smoothDt = m - lag + q;
    t.curveLag = uint8_t(std::min(q, 255));
  }
  t.smoothDt = uint8_t(std::clamp(smoothDt, 0, 255));

  // The output input point: on the curve, the lag behind the newest fitted point.
  const int32_t tt = t.curveLag + t.prevDt / 2;
  if (tt < 1) {
    t.smoothX = t.histX[i];
    t.smoothY = t.histY[i];
  } else {
    // Second-order step from h[i]: the last move d scaled by tt / m, plus half the change of that
    // move scaled twice. With h[im] 0, h[i] 10, p 36, m 8 and tt 4 it is 10 + 5 + 2 = 17.
    auto along = [&](const int16_t(&h)[4], int32_t p) {
      const int32_t d = h[i] - h[im];
      return int16_t(h[i] + tt * d / m + (((p - h[i] - d) * tt / m) * tt / m) / 2);
    };
    t.smoothX = along(t.histX, xp);
    t.smoothY = along(t.histY, yp);
  }
  PushTrajectory(t);
  // The slot after the newest is the oldest of the four, so the fitted point replaces it and the
  // count stays as it is.
  const int next = (i + 1) & 3;
  t.histX[next] = int16_t(xp);
  t.histY[next] = int16_t(yp);
  t.ringIndex = uint8_t(next);
}

void CTouchCoreT9::CurveStepChecked(Track& t) {
  CurveHost host{*this};
  Engine(host).CurveStepChecked(t);
}

void CTouchCoreT9::FeedPoint(PositionEntry& e, Track& t) {
  CurveHost host{*this};
  Engine(host).FeedPoint(e, t);
}

bool CTouchCoreT9::ConfirmOutlier(PositionEntry& e, Track& t) {
  CurveHost host{*this};
  return Engine(host).ConfirmOutlier(e, t);
}

void CTouchCoreT9::SmoothSteps(Track& t) {
  CurveHost host{*this};
  Engine(host).SmoothSteps(t);
}

void CTouchCoreT9::StartCurve(Track& t) {
  CurveHost host{*this};
  Engine(host).StartCurve(t);
}

void CTouchCoreT9::FinishCurve(Track& t) {
  CurveHost host{*this};
  Engine(host).FinishCurve(t);
}

void CTouchCoreT9::SmoothTracks() {
  CurveHost host{*this};
  Engine engine(host);
  for (Track* t = tracks; t; t = t->next) {
    // Remembered before the engine runs, since it is how the report below tells new points from
    // old.
    TrailNode* const before = t->trajectory;
    const uint8_t s = t->state;
    if (smoothing != 0) {
      if (s == state::kReported && t->positions) {
        if (t->smoothCount == kCurveIdle)
          engine.StartCurve(*t);
        else
          engine.SmoothSteps(*t);
      } else if (s == state::kOutOfLimits || s == state::kLifted) {
        engine.FinishCurve(*t);
      } else if (s != state::kNew) {
        // A new Track keeps its positions for later frames; in the remaining states they are of no
        // more use and go back to the arena.
        engine.GiveBackPositions(*t);
      }
    } else if (s == state::kReported && t->positions) {
      PositionEntry* newest = t->positions;
      // The positions form a ring like the trail, so starting behind the newest entry pushes them
      // oldest first.
      for (PositionEntry* e = newest->next;; e = e->next) {
        Push(arena, *t, e->x, e->y);
        if (e == newest) break;
      }
      engine.GiveBackPositions(*t);
    } else if (s != state::kNew) {
      engine.GiveBackPositions(*t);
    }

    // The report: the first new trajectory point re-arms the cursor; a Track without an
    // identifier has none and is never collected.
    TrackReport& r = t->report;
    TrailNode* firstNew = nullptr;
    if (t->state > state::kValid && t->id != 0 && t->trajectory) {
      // New nodes are linked behind the old newest one, so before->next is the first of them; with
      // no trail before, it is the oldest node of the ring. This relies on the node in before
      // still being in the ring.
      if (t->trajectory != before)
        firstNew = before ? before->next : t->trajectory->next;
      else if (t->state > state::kReported &&
               (r.reportFlags & (kReportedDown | kReportedLift)) == kReportedDown)
        firstNew = t->trajectory;  // an ending touch with nothing new still owes its up
    }
    r.rearm = firstNew;
    r.newest = t->trajectory;
    r.touchId = t->id;
    r.state = t->state;
    r.x = t->posX;
    r.y = t->posY;
    r.rawWidth = t->width;
    r.rawHeight = t->height;
    r.rawArea = t->area;
  }
  reportFlags = 0xFFFF;
}

}  // namespace nuvix::t9
