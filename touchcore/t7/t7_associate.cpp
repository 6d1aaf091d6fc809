// Association of core type 7: each Track moves to its candidate (a far jump is held for one
// frame in a pending record and believed only when the next frame confirms it), shared
// candidates are split and multiple candidates merged, new Tracks open on unmatched candidates,
// unmatched Tracks coast, validity is decided, the touch rectangles' contact limits are kept and
// identifiers are handed out.
#include <algorithm>
#include <new>

#include "touchcore/int_sqrt.h"
#include "touchcore/shared/polygon_track/candidate_routines.h"
#include "touchcore/shared/polygon_track/track_box.h"
#include "touchcore/shared/polygon_track/track_routines.h"
#include "touchcore/shared/polygon_track/track_states.h"
#include "touchcore/t7/t7_frame.h"

namespace nuvix::t7 {

namespace {

int64_t Sq(int64_t v) { return v * v; }
int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

polygon_track::Box16 PolyBox(const StripPolygon* p) {
  return polygon_track::Box16{p->minX, p->minY, p->maxX, p->maxY};
}

polygon_track::Box16 Union(const polygon_track::Box16& a, const polygon_track::Box16& b) {
  return polygon_track::Box16{std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
                              std::max(a.maxY, b.maxY)};
}

// A candidate built for one call of UpdateTrack.
struct Synthetic {
  PointRecord point;
  Candidate c;
  Synthetic(uint8_t a, uint8_t r, uint8_t e, StripPolygon* polygon, PointRecord p) : point(p), c{} {
    c.axisFlags = a;
    c.reliableShadows = r;
    c.exclusiveShadows = e;
    c.polygon = polygon;
    c.point = &point;
    c.area = p.area;
  }
};

// A candidate of one Shadow: the strip of a single line, which places it across the line only.
bool OneLineOnly(const Candidate& c) { return c.ring && c.ring->next == c.ring; }

}  // namespace

int32_t CTouchCoreT7::Distance(int32_t dx, int32_t dy) const {
  if (!cosTable || !atanTable)
    return int32_t(IntSqrt(uint32_t(std::min<int64_t>(Sq(dx) + Sq(dy), 0xFFFFFFFF))));
  return TableHypot(dx, dy, cosTable, atanTable);
}

void CTouchCoreT7::FilterPoint(int32_t g, int16_t& x, int16_t& y, const Track& t) const {
  const int32_t q = stepLimit;
  if (q > 0 && g < q) {
    x = Clamp16(x + int64_t(t.report.x - x) * (q - g) / (2 * q));
    y = Clamp16(y + int64_t(t.report.y - y) * (q - g) / (2 * q));
  }
  // Drawn toward the prediction by the weight K against the squared distance L. Below a pitch
  // of 4 K is 0, and a point on the prediction has L 0: then it keeps its place.
  const int64_t L = Sq(x - t.predX) + Sq(y - t.predY), K = filterWeight;
  if (L + K == 0) return;
  x = Clamp16((L * x + K * t.predX) / (L + K));
  y = Clamp16((L * y + K * t.predY) / (L + K));
}

void CTouchCoreT7::PushHistory(Track& t, bool lineOnly) {
  // No beam sees beyond the frame: a Track stays within a pitch of the touch area, where a
  // coast at a jump's speed, or a candidate's whole strips shared or merged, would take it.
  t.report.x = int16_t(
      std::clamp<int32_t>(t.report.x, header.rowXMin - header.beamPitch, header.rowXMax + header.beamPitch));
  t.report.y = int16_t(
      std::clamp<int32_t>(t.report.y, header.rowYMin - header.beamPitch, header.rowYMax + header.beamPitch));
  HistoryNode* newest = t.history;
  if (newest && newest->x == t.report.x && newest->y == t.report.y && newest->repeats < 255) {
    newest->time = uint16_t(std::min<uint32_t>(uint32_t(newest->time) + t.sinceUpdate, 0xFFFF));
    ++newest->repeats;
    return;
  }
  void* mem = arena->TakeLow(ArenaKind::Header, sizeof(HistoryNode));
  if (!mem) return;
  // A point that one line's strip alone gave lies nowhere in particular along that line: the
  // smoothing reads it as a weak measurement, so a touch does not start there.
  const uint8_t flags = lineOnly ? uint8_t(t.axisFlags | kWeakMeasurement) : t.axisFlags;
  auto* n = new (mem) HistoryNode{t.report.x, t.report.y, t.sinceUpdate, flags, 1, nullptr};
  if (newest) {
    n->next = newest->next;
    newest->next = n;
  } else {
    n->next = n;
  }
  t.history = n;
}

Track* CTouchCoreT7::NewTrack(const Candidate& c) {
  if (!c.point) return nullptr;
  void* mem = arena->TakeLow(ArenaKind::Record, sizeof(Track));
  if (!mem) return nullptr;
  auto* t = new (mem) Track{};
  t->polygon = c.polygon ? CopyPolygonLow(c.polygon, arena) : nullptr;
  if (c.polygon && !t->polygon) {
    arena->GiveBackLow(ArenaKind::Record, t);
    return nullptr;
  }
  t->axisFlags = c.axisFlags;
  t->reliableShadows = c.reliableShadows;
  t->exclusiveShadows = c.exclusiveShadows;
  const PointRecord& p = *c.point;
  t->anchorX = t->startX = t->prevX = t->report.x = t->predX = p.x;
  t->anchorY = t->startY = t->prevY = t->report.y = t->predY = p.y;
  t->report.rawWidth = p.w;
  t->report.rawHeight = p.h;
  t->report.rawArea = p.area;
  t->smoothCount = 255;
  t->links = 255;  // its candidate is this frame's
  t->next = tracks;
  tracks = t;
  PushHistory(*t, OneLineOnly(c));
  return t;
}

bool CTouchCoreT7::MakePending(const Candidate& c, Track& t, int32_t d) {
  void* mem = arena->TakeLow(ArenaKind::Record, sizeof(Track));
  if (!mem) return false;
  auto* p = new (mem) PendingJump{};
  p->axisFlags = c.axisFlags;
  p->reliableShadows = c.reliableShadows;
  p->exclusiveShadows = c.exclusiveShadows;
  p->polygon = c.polygon ? CopyPolygonLow(c.polygon, arena) : nullptr;
  p->point = *c.point;
  p->step = uint16_t(t.step < d ? (t.step + 2 * d) / 3 : (t.step + 3 * d) / 4);
  int16_t x = c.point->x, y = c.point->y;
  FilterPoint(p->step, x, y, t);
  p->posX = p->predX = x;
  p->posY = p->predY = y;
  const int32_t dt = t.sinceUpdate ? t.sinceUpdate : std::max<int32_t>(frameInterval, 1);
  int32_t vx = 32 * (c.point->x - t.report.x) / dt, vy = 32 * (c.point->y - t.report.y) / dt;
  if (t.matchedFrames >= 2) {
    vx = (vx + t.velX) / 2;
    vy = (vy + t.velY) / 2;
  }
  p->velX = Clamp16(vx);
  p->velY = Clamp16(vy);
  p->accX = Clamp16(32 * (vx - t.velX) / dt);
  p->accY = Clamp16(32 * (vy - t.velY) / dt);
  p->time = t.sinceUpdate;
  t.pending = p;
  return true;
}

void CTouchCoreT7::FreePending(Track& t, PendingJump* p, bool polygonToo) {
  if (polygonToo && p->polygon) ReleasePolygon(p->polygon, arena);
  arena->GiveBackLow(ArenaKind::Record, p);
  t.pending = nullptr;
}

void CTouchCoreT7::UpdateTrack(const Candidate& c, Track& t) {
  if (!c.point) return;
  const int16_t cx = c.point->x, cy = c.point->y;
  int32_t d = Distance(cx - t.report.x, cy - t.report.y);
  const int32_t jump = c.axisFlags >= 64 ? jumpLimit / 2 : jumpLimit;
  if (PendingJump* p = t.pending) {
    const int32_t g = Distance(cx - p->point.x, cy - p->point.y);
    if (g <= d / 8) {
      ConfirmJump(c, t, p, g, jump);
      return;
    }
    if (g < 8 * d) {
      BelieveJump(t, p);
      d = g;
    } else {
      FreePending(t, p, true);
    }
  } else {
    const int32_t limit = t.matchedFrames > 1 ? jump / 2 : jump;
    if (d / 8 >= t.step && d > limit) {
      MakePending(c, t, d);
      return;
    }
  }
  MoveTrackTo(c, t, d);
}

// Whether a candidate other than `skip` has its point within r of the Track's position.
bool CTouchCoreT7::CandidateNear(const Track& t, const Candidate& skip, int32_t r) const {
  for (const Candidate* o = candidates; o; o = o->next)
    if (o != &skip && o->point && Distance(o->point->x - t.report.x, o->point->y - t.report.y) <= r)
      return true;
  return false;
}

// The new point confirms the jump: a new Track continues at the target.
void CTouchCoreT7::ConfirmJump(const Candidate& c, Track& t, PendingJump* p, int32_t g, int32_t jump) {
  // With no candidate left near its own place, the Track's finger is the one that moved: the
  // Track itself arrives at the target and goes on from the new point, keeping its identifier.
  // A new Track there would leave this one to take the candidate back in the next frame, or,
  // missing, to lift: a finger moving fast would be cut into a touch at every jump.
  if (!CandidateNear(t, c, jump)) {
    BelieveJump(t, p);
    MoveTrackTo(c, t, g);
    return;
  }
  t.links = 0;
  t.linked = nullptr;
  ++t.missedFrames;
  if (t.State() < state::kReported) t.State() = state::kDropped;
  if (!p->polygon) {
    NewTrack(c);
    FreePending(t, p, false);
    return;
  }
  Synthetic from(p->axisFlags, p->reliableShadows, p->exclusiveShadows, p->polygon, p->point);
  if (Track* n = NewTrack(from.c)) {
    if (g > jump)
      MakePending(c, *n, g);
    else
      StartAtJumpTarget(c, t, *p, *n, g);
  }
  FreePending(t, p, true);
}

// The Track n made at a confirmed jump's target takes the confirming point at once.
void CTouchCoreT7::StartAtJumpTarget(const Candidate& c, const Track& t, const PendingJump& p, Track& n,
                                     int32_t g) {
  n.axisFlags = c.axisFlags;
  n.reliableShadows = c.reliableShadows;
  n.exclusiveShadows = c.exclusiveShadows;
  n.step = uint16_t(g);
  int16_t x = c.point->x, y = c.point->y;
  FilterPoint(g, x, y, t);
  n.report.x = x;
  n.report.y = y;
  const int32_t iv = std::max<int32_t>(frameInterval, 1);
  const int32_t vx = 32 * (x - n.startX) / iv, vy = 32 * (y - n.startY) / iv;
  n.accX = Clamp16(32 * (vx - n.velX) / iv);
  n.accY = Clamp16(32 * (vy - n.velY) / iv);
  n.velX = Clamp16(vx);
  n.velY = Clamp16(vy);
  if (Sq(t.report.x - t.anchorX) + Sq(t.report.y - t.anchorY) > int64_t(jumpSq)) {
    n.flags |= kTrackMoved;
    n.anchorX = x;
    n.anchorY = y;
  }
  n.report.rawWidth = int16_t((n.report.rawWidth + c.point->w) / 2);
  n.report.rawHeight = int16_t((n.report.rawHeight + c.point->h) / 2);
  n.report.rawArea = (n.report.rawArea + c.point->area) / 2;
  StripPolygon* copy = c.polygon ? CopyPolygonLow(c.polygon, arena) : nullptr;
  if (copy) {
    if (n.polygon) ReleasePolygon(n.polygon, arena);
    n.polygon = copy;
  } else {
    polygon_track::MovePolygon(n.polygon, x - n.startX, y - n.startY);
  }
  n.sinceUpdate = uint16_t(t.sinceUpdate > p.time ? t.sinceUpdate - p.time : 0);
  PushHistory(n, OneLineOnly(c));
}

// The jump is believed: the Track arrives at the pending position first.
void CTouchCoreT7::BelieveJump(Track& t, PendingJump* p) {
  if (p->polygon) {
    if (t.polygon) ReleasePolygon(t.polygon, arena);
    t.polygon = p->polygon;
    p->polygon = nullptr;
  } else {
    polygon_track::MovePolygon(t.polygon, p->point.x - t.report.x, p->point.y - t.report.y);
  }
  t.step = p->step;
  t.prevX = t.report.x;
  t.prevY = t.report.y;
  t.report.x = p->posX;
  t.report.y = p->posY;
  t.predX = p->predX;
  t.predY = p->predY;
  if (Sq(t.report.x - t.anchorX) + Sq(t.report.y - t.anchorY) > int64_t(jumpSq)) {
    t.flags |= kTrackMoved;
    t.anchorX = t.report.x;
    t.anchorY = t.report.y;
    t.restTime = 0;
  }
  const uint16_t since = t.sinceUpdate;
  t.sinceUpdate = p->time;
  PushHistory(t);
  t.sinceUpdate = uint16_t(since > p->time ? since - p->time : 0);
  FreePending(t, p, false);
}

// The common update of a Track by its candidate, d away: step, filtered point and motion,
// slow time, anchor, size and outline.
void CTouchCoreT7::MoveTrackTo(const Candidate& c, Track& t, int32_t d) {
  t.axisFlags = c.axisFlags;
  t.reliableShadows = c.reliableShadows;
  t.exclusiveShadows = c.exclusiveShadows;
  t.step = uint16_t(t.step < d ? (t.step + 2 * d) / 3 : (t.step + 3 * d) / 4);
  int16_t x = c.point->x, y = c.point->y;
  FilterPoint(t.step, x, y, t);
  t.prevX = t.report.x;
  t.prevY = t.report.y;
  t.report.x = x;
  t.report.y = y;
  // A Track whose pending move was just believed may have no time left: one frame then.
  const int32_t dt = t.sinceUpdate ? t.sinceUpdate : std::max<int32_t>(frameInterval, 1);
  int32_t vx = 32 * (x - t.prevX) / dt, vy = 32 * (y - t.prevY) / dt;
  if (t.matchedFrames > 1) {
    vx = (vx + t.velX) / 2;
    vy = (vy + t.velY) / 2;
  }
  t.accX = Clamp16(32 * (vx - t.velX) / dt);
  t.accY = Clamp16(32 * (vy - t.velY) / dt);
  t.velX = Clamp16(vx);
  t.velY = Clamp16(vy);
  // Slow time.
  const int64_t s = Sq(t.velX) + Sq(t.velY);
  if (t.slowTime != 0) {
    if (s > int64_t(fastSq))
      t.slowTime = 0;
    else if (t.slowTime < 0x7FFF)
      t.slowTime = uint16_t(t.slowTime + frameInterval);
  } else if (s < int64_t(slowSq)) {
    t.slowTime = frameInterval;
  }
  // The anchor.
  if (Sq(t.report.x - t.anchorX) + Sq(t.report.y - t.anchorY) > int64_t(jumpSq)) {
    t.flags |= kTrackMoved;
    t.anchorX = t.report.x;
    t.anchorY = t.report.y;
    t.restTime = 0;
  }
  // Size.
  t.report.rawWidth = int16_t((t.report.rawWidth + c.point->w) / 2);
  t.report.rawHeight = int16_t((t.report.rawHeight + c.point->h) / 2);
  t.report.rawArea = (t.report.rawArea + c.point->area) / 2;
  // Outline.
  StripPolygon* copy = c.polygon ? CopyPolygonLow(c.polygon, arena) : nullptr;
  if (copy) {
    if (t.polygon) ReleasePolygon(t.polygon, arena);
    t.polygon = copy;
  } else {
    polygon_track::MovePolygon(t.polygon, t.report.x - t.prevX, t.report.y - t.prevY);
  }
  PushHistory(t, OneLineOnly(c));
  t.sinceUpdate = 0;
}

void CTouchCoreT7::SplitSharedCandidate(Candidate& c) {
  if (!c.link || !c.polygon || !c.point) return;
  bool any = false;
  polygon_track::Box16 b{};
  for (MatchPair* p = c.link->linked; p; p = p->nextInCandidate) {
    const Track& t = *p->track;
    const polygon_track::Box16 tb =
        t.polygon ? PolyBox(t.polygon) : polygon_track::Box16{t.report.x, t.report.y, t.report.x, t.report.y};
    b = any ? Union(b, tb) : tb;
    any = true;
  }
  if (!any) return;
  const polygon_track::Box16 cb = PolyBox(c.polygon);
  const int32_t ccx = (cb.minX + cb.maxX) / 2, ccy = (cb.minY + cb.maxY) / 2;
  const int32_t bcx = (b.minX + b.maxX) / 2, bcy = (b.minY + b.maxY) / 2;
  const int32_t bw = b.maxX - b.minX, bh = b.maxY - b.minY;
  for (MatchPair* p = c.link->linked; p; p = p->nextInCandidate) {
    Track& t = *p->track;
    // A union without width (or height) puts every Track on the candidate's centre line.
    const int32_t x = bw ? ccx + (t.report.x - bcx) * (cb.maxX - cb.minX) / bw : ccx;
    const int32_t y = bh ? ccy + (t.report.y - bcy) * (cb.maxY - cb.minY) / bh : ccy;
    StripPolygon* copy = t.polygon ? CopyPolygon(t.polygon, arena) : nullptr;
    polygon_track::MovePolygon(copy, x - t.report.x, y - t.report.y);
    Synthetic s(t.axisFlags, t.reliableShadows, t.exclusiveShadows, copy,
                PointRecord{Clamp16(x), Clamp16(y), t.report.rawWidth, t.report.rawHeight, t.report.rawArea});
    UpdateTrack(s.c, t);
    if (copy) ReleasePolygon(copy, arena);
  }
}

void CTouchCoreT7::MergeTrack(Track& t) {
  polygon_track::MergeTrackIn(
      t.linked, t.polygon, arena, [](const Candidate& c) { return c.exclusiveShadows; },
      [&](StripPolygon* copy, int32_t sx, int32_t sy) {
        Synthetic s(t.axisFlags, t.reliableShadows, t.exclusiveShadows, copy,
                    PointRecord{Clamp16(t.report.x + sx), Clamp16(t.report.y + sy), t.report.rawWidth,
                                t.report.rawHeight, t.report.rawArea});
        UpdateTrack(s.c, t);
      });
}

void CTouchCoreT7::CoastTrack(Track& t, const TrackGroup* g) {
  if (PendingJump* p = t.pending) {
    if (p->polygon) ReleasePolygon(p->polygon, arena);
    arena->GiveBackLow(ArenaKind::Record, p);
    t.pending = nullptr;
    ++t.missedFrames;
  }
  int32_t k = 0;
  int64_t sx = 0, sy = 0;
  for (const GroupMember* m = g ? g->head : nullptr; m; m = m->next) {
    const Track& o = *m->track;
    if (&o == &t || o.State() >= state::kLifted || !(o.flags & kTrackValid)) continue;
    ++k;
    sx += o.report.x - o.prevX;
    sy += o.report.y - o.prevY;
  }
  t.prevX = t.report.x;
  t.prevY = t.report.y;
  if (k == 0) {
    t.report.x = t.predX;
    t.report.y = t.predY;
  } else {
    t.report.x = Clamp16((sx + int64_t(k) * t.report.x + t.predX) / (k + 1));
    t.report.y = Clamp16((sy + int64_t(k) * t.report.y + t.predY) / (k + 1));
    const int32_t dt = t.sinceUpdate ? t.sinceUpdate : std::max<int32_t>(frameInterval, 1);
    const int32_t vx = (32 * (t.report.x - t.prevX) / dt + t.velX) / 2;
    const int32_t vy = (32 * (t.report.y - t.prevY) / dt + t.velY) / 2;
    t.accX = Clamp16(32 * (vx - t.velX) / dt);
    t.accY = Clamp16(32 * (vy - t.velY) / dt);
    t.velX = Clamp16(vx);
    t.velY = Clamp16(vy);
  }
  PushHistory(t);
  t.sinceUpdate = 0;
}

// The confirmation is core 9's: the same state numbers and flag bits.
static_assert(state::kNew == polygon_track::state::kNew && state::kOld == polygon_track::state::kOld &&
              state::kValid == polygon_track::state::kValid &&
              state::kReported == polygon_track::state::kReported);
static_assert(kTrackValid == polygon_track::kTrackValid && kTrackNewId == polygon_track::kTrackReportable);

bool CTouchCoreT7::GhostBesidePalm(const Track& t) const {
  if (!t.polygon) return false;
  const StripPolygon& b = *t.polygon;
  const int64_t area = int64_t(b.maxX - b.minX) * (b.maxY - b.minY);
  bool palmRows = false, palmColumns = false, fingerColumn = false, fingerRow = false;
  for (const Track* o = tracks; o; o = o->next) {
    if (o == &t || !o->polygon || o->State() >= state::kLifted) continue;
    const StripPolygon& q = *o->polygon;
    const bool xMeet = q.minX <= b.maxX && b.minX <= q.maxX, yMeet = q.minY <= b.maxY && b.minY <= q.maxY;
    if (int64_t(q.maxX - q.minX) * (q.maxY - q.minY) >= 3 * area) {
      palmRows |= yMeet && !xMeet;
      palmColumns |= xMeet && !yMeet;
    } else if (o->reliableShadows > 0) {
      fingerColumn |= xMeet;
      fingerRow |= yMeet;
    }
  }
  return (palmRows && fingerColumn) || (palmColumns && fingerRow);
}

void CTouchCoreT7::ConfirmTrack(Track& t) {
  // A Track without a reliable Shadow earns no validity while it is the palm's rows (or
  // columns) crossed with another finger's column (or row).
  const bool ghost = !(t.flags & kTrackValid) && t.reliableShadows == 0 && GhostBesidePalm(t);
  polygon_track::ConfirmMatched(
      polygon_track::MatchedRefs{t.matchedFrames, t.missedFrames, t.lifetime, t.restTime, t.flags, t.State(),
                                 t.axisFlags, t.reliableShadows, uint8_t(ghost ? 0 : t.exclusiveShadows),
                                 t.report.rawArea},
      polygon_track::MatchedLimits{frameInterval, killTime, minArea, maxArea});
}

bool CTouchCoreT7::NextFreeId() {
  return polygon_track::NextFreeIdIn(lastId, maxTouches, tracks,
                                     [](const Track& t) { return t.report.touchId; });
}

void CTouchCoreT7::AssignIds() {
  uint8_t* entry = arena->lowNext;
  for (Track* t = tracks; t; t = t->next) {
    t->areas = nullptr;
    t->links = 255;
  }
  auto inside = [](const TouchRectArea& a, int32_t x, int32_t y) {
    return a.left < x && x < a.right && a.top < y && y < a.bottom;
  };
  for (TouchRectArea* a = touchRects; a; a = a->next) {
    Track* counted[255];
    int count = 0;
    for (Track* t = tracks; t; t = t->next) {
      if (!inside(*a, t->report.x, t->report.y)) continue;
      if (t->State() == state::kReported) {
        if (count < 255) counted[count] = t;
        ++count;
      } else if (t->State() == state::kValid) {
        if (void* mem = arena->CutLow(sizeof(TrackAreaNode))) t->areas = new (mem) TrackAreaNode{a, t->areas};
      }
    }
    // Over the limit: the newest entrants are lifted first, the oldest Track last.
    const int kept = std::min(count, 255);
    for (int pass = 0; pass < 2 && count > a->maxContacts; ++pass) {
      for (int i = kept - 1; i >= 0 && count > a->maxContacts; --i) {
        Track& t = *counted[i];
        if (t.State() != state::kReported) continue;
        if (pass == 0 && inside(*a, t.prevX, t.prevY)) continue;
        t.State() = 4;
        --count;
      }
    }
    a->liveCount = uint8_t(std::min(count, 255));
  }
  for (;;) {
    Track* best = nullptr;
    for (Track* t = tracks; t; t = t->next)
      if (t->State() == state::kValid && t->links != 0 && (!best || t->lifetime > best->lifetime)) best = t;
    if (!best) break;
    best->links = 0;
    if (best->restTime > killTime || best->report.rawArea < minArea || best->report.rawArea > maxArea)
      continue;
    bool full = false;
    for (const TrackAreaNode* n = best->areas; n && !full; n = n->next)
      full = n->area->liveCount >= n->area->maxContacts;
    if (full) continue;
    if (!NextFreeId()) break;
    best->report.touchId = lastId;
    best->report.reportFlags = 0;  // a touch of its own: down first
    best->State() = state::kReported;
    for (TrackAreaNode* n = best->areas; n; n = n->next) ++n->area->liveCount;
  }
  for (Track* t = tracks; t; t = t->next) t->areas = nullptr;
  arena->RewindLowTo(entry);
}

void CTouchCoreT7::AssociateTracks() {
  // 1. Tracks with one candidate move to it; Tracks with several merge them.
  for (Track* t = tracks; t; t = t->next) {
    t->matchedNow = 0;
    if (!t->linked) continue;
    if (t->links == 1) {
      t->matchedNow = 1;
      UpdateTrack(*t->linked->candidate, *t);
    } else if (t->links >= 2 && t->links <= 127) {
      t->matchedNow = 1;
      MergeTrack(*t);
    } else if (t->links > 128) {
      t->matchedNow = 1;  // moved by the split below
    }
  }
  // 2. Candidates shared by several Tracks are split among them.
  for (Candidate* c = candidates; c; c = c->next)
    if (c->links >= 2 && c->links <= 127) SplitSharedCandidate(*c);
  // 3. New Tracks on the candidates no Track took.
  // A candidate that won a tie against its ghost waits for a frame of more lines.
  for (Candidate* c = candidates; c; c = c->next) {
    if (c->links != 0 || !c->point || c->guessed) continue;
    if (Track* t = NewTrack(*c)) {
      t->matchedNow = 1;
      GroupTrack(*t);
    }
  }
  // 4. Confirm the matched, coast the others.
  for (TrackGroup* g = groups; g; g = g->next) {
    for (GroupMember* m = g->head; m; m = m->next) {
      Track& t = *m->track;
      if (t.matchedNow) {
        ConfirmTrack(t);
        t.seenClass = ScanClassOf(frameScanMode);
        continue;
      }
      uint8_t& s = t.State();
      const bool lit = FrameLitAt(t.predX, t.predY);
      if (s < state::kLifted) CoastTrack(t, g);
      // A Track down whose place this frame left dark is not counted missing: it was not looked at.
      if (s < state::kLifted && !lit) continue;
      // A reported touch seen on lines of a higher class than this frame scanned is not
      // counted missing here: the scan request looks on those lines again first. A frame of
      // classes up to 2 always counts, so a lifted touch still goes.
      const uint8_t scanned = ScanClassOf(frameScanMode);
      if (s == state::kReported && scanned < ScanClassOf(0x40000000u) && scanned < (t.seenClass & 7)) {
        t.seenClass |= kMissedNarrower;
        continue;
      }
      ++t.missedFrames;
      if (s <= state::kOld) {
        s = (t.flags & kTrackValid) ? state::kValid : state::kDropped;
      } else if (t.missedFrames >= 2) {
        if (s == state::kValid)
          s = state::kDropped;
        else if (s == 3 || s == 4)
          s = state::kLifted;
        else if (s == 5)
          s = 8;
        else if (s == 6)
          s = state::kEnding;
      }
    }
  }
  // 5. The frame's scratch goes (candidates, pairs, groups); identifiers.
  for (Track* t = tracks; t; t = t->next) {
    t->linked = t->open = nullptr;
    t->matchedNow = 0;
  }
  candidates = nullptr;
  groups = nullptr;
  pairs = nullptr;
  pairPool = nullptr;
  pairPoolLeft = 0;
  arena->RewindScratch();
  AssignIds();
}

}  // namespace nuvix::t7
