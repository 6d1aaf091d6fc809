#pragma once
// The curve engine of the trajectory smoothing that core types 9 and 7 share: the start of a
// reported Track's curve from its first positions (StartCurve), the walk over the positions
// of a frame (SmoothSteps), the outlier tests (FeedPoint, ConfirmOutlier), the gap fill
// (CurveStepChecked), the four-point fit (CurveFit) and the end of a curve (FinishCurve).
//
// The engine knows neither core's records. A core hands it a host H with:
//   using Track, Entry          Entry: int16 x, y; uint16 time; uint8 repeats; Entry* next
//                               (a ring named by its newest entry, whose next is the oldest)
//   CurveRefs Curve(Track&)     the Track's smoothing fields under the core's own names
//   Entry*& Positions(Track&)   the Track's ring of positions
//   uint8_t Evidence(const Entry&)   64 or more: a poorly seen position
//   Entry* NewEntry(); void FreeEntry(Entry*)   ring entries from and back to the arena
//   int32_t Dist(int32_t dx, int32_t dy)        the core's table distance
//   CurveLimits Limits()
//   void Sample(Track&, const Entry&)   an entry becomes the input point (before the tests)
//   void Step(Track&)                   the core's curve step (type 9 CurveStep, type 7
//                                       FilterSample)
//   void Start(Track&, int16_t x, int16_t y)   starts smoothing at a point
//   void Emit(Track&)                   outputs the input point (type 9 PushTrajectory, type
//                                       7 EmitPoint)
// Every division truncates toward zero; ring positions are modulo 4.
#include <algorithm>
#include <cstdint>

namespace nuvix::curve {

// A Track's smoothing fields as the engine reads and writes them.
struct CurveRefs {
  int16_t& smoothX;
  int16_t& smoothY;
  uint8_t& dt;         // time step of the input point (type 9 smoothDt, type 7 sampleDt)
  uint8_t& count;      // ring points 1..4, kOutlierPending beside; kCurveIdle: not started
  uint8_t& ringIndex;  // the newest ring point
  uint8_t& prevDt;
  int16_t& speed;  // smoothSpeed
  int16_t (&histX)[4];
  int16_t (&histY)[4];
};

struct CurveLimits {
  int32_t curveGate = 0, curveStep = 0, mergeStep = 0;
  int64_t curveGateSq = 0;
};

inline constexpr uint8_t kCurveIdle = 255;
inline constexpr uint8_t kOutlierPending = 0x80;
inline constexpr uint8_t kWeakEvidence = 64;
inline constexpr uint32_t kCurveWait = 32;  // ms of later positions a doubtful one waits for
// Positions a curve start looks at; older ones of a longer ring are given back first.
inline constexpr int kCurveEntries = 64;

// A time step as the smoothing takes it: 0 (a Track's first position, a repeat split finely)
// counts as 1 ms, since every step divides by it; above a byte it stays 255.
inline uint8_t CurveDt(uint32_t dt) { return dt == 0 ? 1 : uint8_t(std::min<uint32_t>(dt, 255)); }

template <class H>
class CurveEngine {
 public:
  using Track = typename H::Track;
  using Entry = typename H::Entry;

  explicit CurveEngine(H& host) : h_(host) {}

  // Steps 2.1 to 2.3 of the four-point step: refits the newest ring point with the input
  // point and gives the point (x', y') the step stores next.
  static void CurveFit(CurveRefs c, int32_t* xq, int32_t* yq) {
    const int i = c.ringIndex & 3, im = (i + 3) & 3, i1 = (i + 1) & 3, i2 = (i + 2) & 3;
    auto axis = [&](int16_t(&h)[4], int32_t x) {
      h[i] = int16_t((int32_t(h[i] - h[i2]) / 2 + 2 * h[im] + x) / 3);
      const int32_t xp = x + (h[i] - h[im]) / 4;
      const int32_t a = (h[i1] + h[i2]) / 2, b = (h[im] + h[i2]) / 2;
      h[i] = int16_t(((h[i] + 2 * ((3 * (xp - b)) / 5 + (5 * (h[im] - a)) / 3 + b) + 2 * a) * 2) / 10);
      return xp;
    };
    *xq = axis(c.histX, c.smoothX);
    *yq = axis(c.histY, c.smoothY);
  }

  // A gap longer than 1.5 steps with a jump is filled with points on the parabola of the last
  // velocity at the last step's spacing (the last one at half the rest); then the step itself.
  void CurveStepChecked(Track& t) {
    CurveRefs c = h_.Curve(t);
    const int i = c.ringIndex & 3, im = (i + 3) & 3;
    const int32_t p = CurveDt(c.prevDt);
    const int32_t a = (3 * p) >> 1;
    const int32_t h = c.dt;
    if (a < h && (c.count & 0x7F) > 2) {
      const int32_t bx = c.histX[i], by = c.histY[i];
      const int32_t jump = h_.Dist(c.smoothX - bx, c.smoothY - by);
      const CurveLimits L = h_.Limits();
      if (jump > ((3 * c.speed) >> 1) && jump > L.mergeStep) {
        const int32_t ux = ((bx - c.histX[im]) * 32) / p, uy = ((by - c.histY[im]) * 32) / p;
        const int32_t gx = ((((c.smoothX - bx) * 32) / h - ux) * 32) / h;
        const int32_t gy = ((((c.smoothY - by) * 32) / h - uy) * 32) / h;
        const int16_t savedX = c.smoothX, savedY = c.smoothY;
        int32_t l = 0, k = 0;
        do {
          k = l + p;
          c.dt = uint8_t(p);
          if (h < a + k) {
            c.dt = CurveDt(uint32_t((h - l) >> 1));
            k = (h + l) / 2;
          }
          auto along = [&](int32_t base, int32_t u, int32_t g, int32_t saved) {
            return int16_t(base + ((k * u) / 32 + (((k * g) / 32) * k) / 64 + (k * (saved - base)) / h) / 2);
          };
          c.smoothX = along(bx, ux, gx, savedX);
          c.smoothY = along(by, uy, gy, savedY);
          h_.Step(t);
          l = k;
        } while (a + k < h);
        c.dt = CurveDt(uint32_t(h - k));
        c.smoothX = savedX;
        c.smoothY = savedY;
      }
    }
    h_.Step(t);
  }

  // An entry becomes the input point; a jump off the curve waits as a pending outlier.
  void FeedPoint(const Entry& e, Track& t) {
    CurveRefs c = h_.Curve(t);
    h_.Sample(t, e);
    c.smoothX = e.x;
    c.smoothY = e.y;
    c.dt = CurveDt(e.time);
    const int i = c.ringIndex & 3, im = (i + 3) & 3;
    const int64_t dx = e.x - c.histX[i], dy = e.y - c.histY[i];
    const int64_t gateSq = h_.Limits().curveGateSq;
    if ((c.count & 0x7F) < 2) {
      if (((dx * dx + dy * dy) >> 1) > gateSq) {
        c.count |= kOutlierPending;
        return;
      }
    } else {
      const int64_t px = c.histX[i] - c.histX[im], py = c.histY[i] - c.histY[im];
      const int64_t prev = CurveDt(c.prevDt);
      const int64_t ex = px - (dx * prev) / c.dt, ey = py - (dy * prev) / c.dt;
      const int64_t l = ex * ex + ey * ey;
      if (l > gateSq && px * px + py * py < (l >> 2)) {
        c.count |= kOutlierPending;
        return;
      }
    }
    CurveStepChecked(t);
  }

  // The pending outlier (the input point) is confirmed when the entry after it goes on in its
  // direction: then it is averaged with the entry and the newest ring point and stepped.
  bool ConfirmOutlier(const Entry& e, Track& t) {
    CurveRefs c = h_.Curve(t);
    const int i = c.ringIndex & 3;
    const int64_t prev = CurveDt(c.prevDt), et = CurveDt(e.time), dt = CurveDt(c.dt);
    const int64_t dx = ((e.x - c.smoothX) * prev) / et, dy = ((e.y - c.smoothY) * prev) / et;
    const int64_t ex = dx - ((c.smoothX - c.histX[i]) * prev) / dt;
    const int64_t ey = dy - ((c.smoothY - c.histY[i]) * prev) / dt;
    const int64_t l = ex * ex + ey * ey;
    if (!(l < h_.Limits().curveGateSq || l < (2 * (dx * dx + dy * dy)) / 3)) return false;
    AverageOutlier(e, t);
    return true;
  }

  // Feeds a reported Track's positions from the oldest; a doubtful one waits while the later
  // ones span 32 ms or less. Empties the positions unless the walk waits.
  void SmoothSteps(Track& t) {
    CurveRefs c = h_.Curve(t);
    Entry*& newest = h_.Positions(t);
    while (newest) {
      Entry* e = newest->next;
      const uint32_t later = LaterTime(e, newest);
      if (c.count & kOutlierPending) {
        if (!ConfirmOutlier(*e, t)) {
          if (e->time + later <= kCurveWait) return;
          AverageOutlier(*e, t);
        }
      }
      const bool doubtful = h_.Evidence(*e) >= kWeakEvidence && !GoodLater(e, newest);
      if (e->repeats <= 1) {
        if (doubtful && later <= kCurveWait) return;
        FeedPoint(*e, t);
        Unlink(newest, e);
        h_.FreeEntry(e);
      } else {
        const uint16_t one = uint16_t(e->time / e->repeats);
        const uint16_t rest = uint16_t(e->time - one);
        if (doubtful && later + rest <= kCurveWait) return;
        Entry single = *e;
        single.time = one;
        single.repeats = 1;
        FeedPoint(single, t);
        e->time = rest;
        --e->repeats;
      }
    }
  }

  // A reported Track's first positions: a touch that stays where it is starts after 100 ms
  // at the mean of its good positions; a touch that moves is cut at a sharp turn, cleaned and
  // started at its oldest point, the rest fed at once.
  void StartCurve(Track& t) { Begin(t, false); }

  // A Track in state 4 or 7: a curve never started is started (and fed) from every position
  // at once; a full ring gives its newest point out once more.
  void FinishCurve(Track& t) {
    CurveRefs c = h_.Curve(t);
    if (c.count == kCurveIdle) Begin(t, true);
    if (c.count != kCurveIdle && (c.count & 0x7F) == 4) {
      const int i = c.ringIndex & 3;
      c.smoothX = c.histX[i];
      c.smoothY = c.histY[i];
      c.dt = CurveDt(c.prevDt);
      h_.Emit(t);
    }
  }

  void GiveBackPositions(Track& t) {
    Entry*& newest = h_.Positions(t);
    if (!newest) return;
    Entry* e = newest->next;
    while (e != newest) {
      Entry* next = e->next;
      h_.FreeEntry(e);
      e = next;
    }
    h_.FreeEntry(newest);
    newest = nullptr;
  }

 private:
  struct List {
    Entry* at[2 * kCurveEntries];
    int n = 0;
  };

  void AverageOutlier(const Entry& e, Track& t) {
    CurveRefs c = h_.Curve(t);
    const int i = c.ringIndex & 3;
    c.count &= uint8_t(~kOutlierPending);
    c.smoothX = int16_t((e.x + c.histX[i] + c.smoothX) / 3);
    c.smoothY = int16_t((e.y + c.histY[i] + c.smoothY) / 3);
    CurveStepChecked(t);
  }

  static uint32_t LaterTime(const Entry* e, const Entry* newest) {
    uint32_t sum = 0;
    for (const Entry* q = e; q != newest;) {
      q = q->next;
      sum += q->time;
    }
    return sum;
  }
  bool GoodLater(const Entry* e, const Entry* newest) {
    for (const Entry* q = e; q != newest;) {
      q = q->next;
      if (h_.Evidence(*q) < kWeakEvidence) return true;
    }
    return false;
  }
  // Takes the oldest entry e out of the ring.
  static void Unlink(Entry*& newest, Entry* e) {
    if (e == newest) {
      newest = nullptr;
      return;
    }
    newest->next = e->next;
  }

  // The ring as a list, oldest first (the oldest beyond kCurveEntries given back); the ring
  // is empty afterwards until Relink.
  void Take(Track& t, List& list) {
    Entry*& newest = h_.Positions(t);
    list.n = 0;
    if (!newest) return;
    int total = 1;
    for (Entry* q = newest->next; q != newest; q = q->next) ++total;
    Entry* e = newest->next;
    for (int k = 0; k < total; ++k) {
      Entry* next = e->next;
      if (k < total - kCurveEntries)
        h_.FreeEntry(e);
      else
        list.at[list.n++] = e;
      e = next;
    }
    newest = nullptr;
  }
  void Relink(Track& t, List& list) {
    Entry*& newest = h_.Positions(t);
    newest = nullptr;
    if (list.n == 0) return;
    for (int k = 0; k < list.n; ++k) list.at[k]->next = list.at[(k + 1) % list.n];
    newest = list.at[list.n - 1];
  }
  // Gives back the entries [from, to) and closes the gap.
  void Drop(List& list, int from, int to) {
    if (to <= from) return;
    for (int k = from; k < to; ++k) h_.FreeEntry(list.at[k]);
    std::copy(list.at + to, list.at + list.n, list.at + from);
    list.n -= to - from;
  }
  void FreeAll(List& list) { Drop(list, 0, list.n); }

  // StartCurve, and FinishCurve's step 1 (`finishing`: no waiting, poorly seen positions off
  // both ends, a range that widens below 100 ms, a still touch at the mean of all).
  void Begin(Track& t, bool finishing) {
    List list;
    Take(t, list);
    if (finishing) {
      int lead = 0;
      while (lead < list.n && h_.Evidence(*list.at[lead]) >= kWeakEvidence) ++lead;
      Drop(list, 0, lead);
      int tail = list.n;
      while (tail > 0 && h_.Evidence(*list.at[tail - 1]) >= kWeakEvidence) --tail;
      Drop(list, tail, list.n);
    }
    if (list.n == 0) return;
    uint32_t repeats = 0, total = 0;
    for (int k = 0; k < list.n; ++k) {
      repeats += list.at[k]->repeats;
      total += list.at[k]->time;
    }
    if (!finishing && (repeats <= 3 || total <= kCurveWait)) return Relink(t, list);
    int s = 0;
    while (s < list.n && h_.Evidence(*list.at[s]) >= kWeakEvidence) ++s;
    if (s == list.n) s = 0;  // none seen well: from the oldest
    const CurveLimits L = h_.Limits();
    const uint32_t span = finishing ? 100 : 80;
    int32_t r = L.curveGate;
    if (total < span) r += int32_t(int64_t(L.curveGate) * int64_t(span - total) / int64_t(span));
    const Entry& newest = *list.at[list.n - 1];
    if (h_.Dist(newest.x - list.at[s]->x, newest.y - list.at[s]->y) <= r) {
      if (!finishing && total < 100) return Relink(t, list);
      int64_t sx = 0, sy = 0, n = 0;
      auto add = [&](const Entry& e) {
        sx += e.x;
        sy += e.y;
        ++n;
      };
      if (finishing) {
        for (int k = 0; k < list.n; ++k) add(*list.at[k]);
      } else {
        for (int k = s; k < list.n; ++k)
          if (h_.Evidence(*list.at[k]) < kWeakEvidence || k == list.n - 1) add(*list.at[k]);
      }
      const int16_t x = int16_t(sx / n), y = int16_t(sy / n);
      FreeAll(list);
      h_.Start(t, x, y);
      return;
    }
    Drop(list, 0, s);
    SplitRepeats(list);
    CutAtTurn(list);
    Clean(list, L);
    if (list.n == 0) return;
    h_.Start(t, list.at[0]->x, list.at[0]->y);
    Drop(list, 0, 1);
    Relink(t, list);
    SmoothSteps(t);
    if (finishing) GiveBackPositions(t);
  }

  // An entry of several repeats gives one repeat off, of the per-repeat time, behind itself.
  void SplitRepeats(List& list) {
    List out;
    for (int k = 0; k < list.n; ++k) {
      Entry* e = list.at[k];
      out.at[out.n++] = e;
      if (e->repeats <= 1) continue;
      Entry* one = h_.NewEntry();
      if (!one) continue;
      *one = *e;
      one->repeats = 1;
      one->time = uint16_t(e->time / e->repeats);
      e->time = uint16_t(e->time - one->time);
      --e->repeats;
      out.at[out.n++] = one;
    }
    list = out;
  }

  // From the newest, over three points l, c, d (l the newest): a sharp change of step cuts
  // the older points off.
  void CutAtTurn(List& list) {
    const CurveLimits L = h_.Limits();
    for (int j = list.n - 1; j >= 2; --j) {
      const Entry &l = *list.at[j], &c = *list.at[j - 1], &d = *list.at[j - 2];
      const int32_t ex = c.x - l.x, ey = c.y - l.y, fx = d.x - c.x, fy = d.y - c.y;
      const int32_t m = h_.Dist(fx - ex, fy - ey);
      if (m <= L.curveStep) continue;
      if (h_.Dist(ex, ey) < m / 9 && (h_.Evidence(d) != 0 || m > 2 * L.curveStep)) {
        Drop(list, 0, j - 1);
        return;
      }
      if (h_.Dist(fx, fy) < m / 9 && (h_.Evidence(c) != 0 || m > 2 * L.curveStep)) {
        Drop(list, 0, j);
        return;
      }
    }
  }

  // Interior points (oldest-first index 1..n-2) become the mean of themselves and their
  // neighbours.
  static void Average3(List& list) {
    if (list.n < 3) return;
    int32_t px = list.at[0]->x, py = list.at[0]->y;
    for (int k = 1; k + 1 < list.n; ++k) {
      Entry& e = *list.at[k];
      const int32_t cx = e.x, cy = e.y;
      e.x = int16_t((px + cx + list.at[k + 1]->x) / 3);
      e.y = int16_t((py + cy + list.at[k + 1]->y) / 3);
      px = cx;
      py = cy;
    }
  }

  static void Merge(Entry& into, const Entry& e) {
    into.repeats = uint8_t(std::min(255, into.repeats + e.repeats));
    into.time = uint16_t(std::min<uint32_t>(0xFFFF, uint32_t(into.time) + e.time));
  }

  void Clean(List& list, const CurveLimits& L) {
    const int n = list.n;
    if (n >= 3) {
      Average3(list);
      // Newest to oldest: q(k) is list.at[n - 1 - k].
      auto q = [&](int k) -> Entry& { return *list.at[n - 1 - k]; };
      q(2).x = int16_t((q(2).x + 2 * q(1).x - q(0).x) / 2);
      q(2).y = int16_t((q(2).y + 2 * q(1).y - q(0).y) / 2);
      for (int k = 3; k < n; ++k) {
        auto pull = [&](int32_t p, int32_t a, int32_t b, int32_t c) {
          const int32_t s1 = a - b, s2 = b - c;
          return int16_t((p + a + s1 + (s1 - s2) / 2) / 2);
        };
        q(k).x = pull(q(k).x, q(k - 1).x, q(k - 2).x, q(k - 3).x);
        q(k).y = pull(q(k).y, q(k - 1).y, q(k - 2).y, q(k - 3).y);
      }
    }
    // The running mean from the oldest: where it comes back closer, the points up to there
    // become one.
    if (list.n >= 2) {
      const Entry& o = *list.at[0];
      int64_t sx = o.x, sy = o.y;
      int best = 0;
      int32_t nearest = -1;
      for (int k = 1; k < list.n; ++k) {
        sx += list.at[k]->x;
        sy += list.at[k]->y;
        const int32_t d = h_.Dist(int32_t(sx / (k + 1)) - o.x, int32_t(sy / (k + 1)) - o.y);
        if (d > L.curveGate) break;
        if (nearest >= 0 && d < nearest) best = k;
        if (nearest < 0 || d < nearest) nearest = d;
      }
      if (best > 0) {
        int64_t mx = 0, my = 0;
        for (int k = 0; k <= best; ++k) {
          mx += list.at[k]->x;
          my += list.at[k]->y;
          if (k) Merge(*list.at[0], *list.at[k]);
        }
        list.at[0]->x = int16_t(mx / (best + 1));
        list.at[0]->y = int16_t(my / (best + 1));
        Drop(list, 1, best + 1);
      }
    }
    // The oldest absorbs the points within mergeStep of it.
    if (list.n >= 2) {
      Entry& o = *list.at[0];
      int64_t sx = o.x, sy = o.y;
      int k = 1;
      while (k < list.n && h_.Dist(list.at[k]->x - o.x, list.at[k]->y - o.y) <= L.mergeStep) {
        sx += list.at[k]->x;
        sy += list.at[k]->y;
        Merge(o, *list.at[k]);
        ++k;
      }
      if (k > 1) {
        o.x = int16_t(sx / k);
        o.y = int16_t(sy / k);
        Drop(list, 1, k);
      }
    }
    Average3(list);
  }

  H& h_;
};

}  // namespace nuvix::curve
