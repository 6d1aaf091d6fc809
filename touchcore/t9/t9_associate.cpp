// Track association of core type 9: every Track takes the position of the candidate(s) it was
// given, with its velocity and acceleration; a candidate nobody took opens a new Track; a
// Track that suddenly matches a far candidate opens a jump hypothesis and follows it only
// when the next frame confirms it; unmatched Tracks coast.
#include <algorithm>
#include <limits>
#include <new>

#include "touchcore/shared/polygon_track/track_routines.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

namespace {

int16_t Clamp16(int64_t v) {
  return int16_t(
      std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

int32_t Clamp32(int64_t v) {
  return int32_t(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t Sq(int64_t v) { return v * v; }

int64_t DistSq(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return Sq(x0 - x1) + Sq(y0 - y1); }

bool HasMisses(uint8_t evidence) { return evidence > 64 && (evidence & 0x0F) != 0; }

// The squared gate a far candidate must pass to open a hypothesis.
uint32_t JumpGate(uint32_t gate, bool halved) { return halved ? gate / 2 : gate; }

void MoveRecordFrom(const Candidate& c, MoveRecord* r) {
  r->bytes[0] = c.evidence;
  r->bytes[1] = c.weakCount;
  r->bytes[2] = c.exclusiveCount;
  r->bytes[3] = c.matchCount;
  r->polygon = c.polygon;
  r->point = *c.point;
}

void TakeThreeBytes(Track& t, const uint8_t* b) {
  t.evidence = b[0];
  t.weakCount = b[1];
  t.exclusiveCount = b[2];
}

// Whether a Shadow's strip holds a point: `along` is the point's coordinate along the line
// (from its A end at `from` to its B end at `to`), `across` the one its edges are given in.
bool StripHolds(const Shadow& s, int32_t along, int32_t across, int32_t from, int32_t to, int32_t margin) {
  const int64_t span = int64_t(to) - from;
  if (span == 0) return false;
  const int64_t t = int64_t(along) - from;
  const int64_t low = s.lowA + (int64_t(s.lowB) - s.lowA) * t / span;
  const int64_t high = s.highA + (int64_t(s.highB) - s.highA) * t / span;
  return std::min(low, high) - margin <= across && across <= std::max(low, high) + margin;
}

// A candidate whose outline is mostly the Track's (their boxes overlap over at least half of
// each) has not jumped away from it, however far its point moved: a big touch's point moves
// within its outline when a touch landing beside it takes a share of its Shadows (a finger next
// to a palm). A finger's outline is smaller than any jump.
bool SameOutline(const MoveRecord& r, const Track& t) {
  if (!r.polygon || !t.polygon) return false;
  const Box16 a = PolygonBox(r.polygon), b = PolygonBox(t.polygon);
  const int64_t w = int64_t(std::min(a.maxX, b.maxX)) - std::max(a.minX, b.minX);
  const int64_t h = int64_t(std::min(a.maxY, b.maxY)) - std::max(a.minY, b.minY);
  if (w <= 0 || h <= 0) return false;
  auto area = [](const Box16& x) { return (int64_t(x.maxX) - x.minX) * (int64_t(x.maxY) - x.minY); };
  return 2 * w * h >= area(a) && 2 * w * h >= area(b);
}

}  // namespace

void CTouchCoreT9::NoteTracksStillSeen(bool candidatesDropped) {
  constexpr uint8_t kRefused = 128;  // matchCount of a Track a claimed candidate refused
  // Within a pitch of the strip: the Track's prediction may lag a thin touch by that much.
  const int32_t margin = header.beamPitch;
  for (Track* t = tracks; t; t = t->next) {
    t->flags &= ~kTrackStillSeen;
    if (t->state != state::kReported || t->matched) continue;
    bool seen = candidatesDropped;
    // Refused the candidate another Track took, and within a pitch of it: two touches so close
    // that the frame sees one candidate (fingers pinched together); this one is still there.
    if (t->matchCount == kRefused) {
      for (const Candidate* c = candidates; c && !seen; c = c->next) {
        const StripPolygon* g = c->polygon;
        seen = c->accepted && g && g->minX - margin <= t->predX && t->predX <= g->maxX + margin &&
               g->minY - margin <= t->predY && t->predY <= g->maxY + margin;
      }
    }
    for (const ScanLine* l = activeLines; l && !seen; l = l->nextActive) {
      for (uint16_t i = 0; i < l->shadowCount && !seen; ++i) {
        const Shadow& s = l->firstShadow[i];
        // A Shadow that a candidate holds is another touch's, or this one's under a new Track.
        if (s.flags >= kShadowEdge || s.useCount != 0) continue;
        // Lines between edge A and edge B give x edges, those between the sides y edges.
        seen = l->group == 0 ? StripHolds(s, t->predY, t->predX, header.outerYMin, header.outerYMax, margin)
                             : StripHolds(s, t->predX, t->predY, header.outerXMax, header.outerXMin, margin);
      }
    }
    if (seen) t->flags |= kTrackStillSeen;
  }
}

void CTouchCoreT9::AddHistory(Track& t) {
  PositionEntry* newest = t.positions;
  if (newest && newest->x == t.posX && newest->y == t.posY && newest->repeats < 255) {
    newest->time = uint16_t(std::min<uint32_t>(uint32_t(newest->time) + t.sinceUpdate, 0xFFFF));
    ++newest->repeats;
    return;
  }
  void* mem = arena->TakeLow(ArenaKind::Header, sizeof(PositionEntry));
  if (!mem) return;
  auto* e = new (mem) PositionEntry{t.posX, t.posY, t.sinceUpdate, t.evidence, 1, nullptr};
  if (!newest) {
    e->next = e;
  } else {
    e->next = newest->next;
    newest->next = e;
  }
  t.positions = e;
}

Track* CTouchCoreT9::NewTrack(const MoveRecord& r) {
  if (!r.polygon) return nullptr;
  void* mem = arena->TakeLow(ArenaKind::Record, sizeof(Track));
  if (!mem) return nullptr;
  auto* t = new (mem) Track{};
  t->polygon = CopyPolygonLow(r.polygon, arena);
  if (!t->polygon) {
    arena->GiveBackLow(ArenaKind::Record, t);
    return nullptr;
  }
  t->evidence = r.bytes[0];
  t->weakCount = r.bytes[1];
  t->exclusiveCount = r.bytes[2];
  t->matchCount = r.bytes[3];
  t->startX = t->prevX = t->posX = t->predX = r.point.x;
  t->startY = t->prevY = t->posY = t->predY = r.point.y;
  t->width = r.point.w;
  t->height = r.point.h;
  t->area = r.point.area;
  t->smoothCount = 255;
  t->matched = &newTrackMark;
  t->next = tracks;
  tracks = t;
  AddHistory(*t);
  return t;
}

void CTouchCoreT9::WeightedPoint(CandidatePoint& p, const Track& t) const {
  // Both weights stay within 30 bits so their sum is a valid divisor.
  constexpr int64_t kWeightMax = 0x3FFFFFFF;
  const int32_t e = int32_t(std::min<int64_t>(DistSq(p.x, p.y, t.predX, t.predY), kWeightMax));
  const int32_t k = int32_t(std::min<int64_t>(halfPitchSq, kWeightMax));
  if (e + k == 0) return;  // the point is the prediction
  auto axis = [&](int16_t measured, int16_t predicted) {
    WideValue a{}, b{};
    WideMul(e, measured, &a);
    WideMul(k, predicted, &b);
    WideAdd(&a, &b);
    int32_t q = 0;
    WideDiv(&b, e + k, &q);
    return int16_t(q);
  };
  p.x = axis(p.x, t.predX);
  p.y = axis(p.y, t.predY);
}

bool CTouchCoreT9::OpenHypothesis(const MoveRecord& r, Track& t, int32_t since) {
  void* mem = arena->TakeLow(ArenaKind::Record, sizeof(Track));
  if (!mem) return false;
  auto* h = new (mem) JumpHypothesis{};
  std::copy(r.bytes, r.bytes + 4, h->candidateBytes);
  h->polygon = r.polygon ? CopyPolygonLow(r.polygon, arena) : nullptr;
  h->point = r.point;
  CandidatePoint w = r.point;
  WeightedPoint(w, t);
  h->baseX = h->predX = w.x;
  h->baseY = h->predY = w.y;
  const int64_t g = DistSq(r.point.x, r.point.y, t.posX, t.posY);
  const int64_t s = t.stepSq;
  const int64_t l = s < g ? (s + 2 * g) / 3 : (3 * g + s) / 4;
  const int64_t o = since > 0 ? since : 1;
  const int64_t G = gate100Sq;
  auto velocity = [&](int16_t base, int16_t pos, int16_t vel) {
    const int64_t u = (int64_t(base) - pos) * 32;
    if (l < G && l < G - s) return Clamp16(((u / o) * l + vel * (G - s)) / G);
    if (l < G) return Clamp16(((u / o) + vel) / 2);
    return Clamp16(u / o);
  };
  h->stepSq = Clamp32(l);
  h->velX = velocity(h->baseX, t.posX, t.velX);
  h->velY = velocity(h->baseY, t.posY, t.velY);
  h->accX = Clamp16((int64_t(h->velX) - t.velX) * 32 / o);
  h->accY = Clamp16((int64_t(h->velY) - t.velY) * 32 / o);
  h->time = uint16_t(std::min<int64_t>(o, 0xFFFF));
  t.hypothesis = h;
  return true;
}

// The start point moves along once the touch left it by more than the jump distance.
void CTouchCoreT9::MoveStartAlong(Track& x) const {
  if (DistSq(x.posX, x.posY, x.startX, x.startY) > int64_t(jumpSq)) {
    x.flags |= kTrackLeftStart;
    x.startX = x.posX;
    x.startY = x.posY;
    x.standTime = 0;
  }
}

void CTouchCoreT9::MoveTrack(MoveRecord& r, Track& t) {
  CandidatePoint& P = r.point;
  const int64_t g = DistSq(P.x, P.y, t.posX, t.posY);
  const int32_t fi = frameInterval ? frameInterval : 1;
  if (JumpHypothesis* h = t.hypothesis) {
    const int64_t m = DistSq(P.x, P.y, h->point.x, h->point.y);
    if ((g >> 3) >= m) {
      ConfirmHypothesis(r, t, *h, m);
      arena->GiveBackLow(ArenaKind::Record, h);
      t.hypothesis = nullptr;
      return;
    }
    if ((m >> 3) < g)
      AdoptHypothesis(t, *h);
    else if (h->polygon)
      ReleasePolygon(h->polygon, arena);
    arena->GiveBackLow(ArenaKind::Record, h);
    t.hypothesis = nullptr;
  } else if ((g >> 3) >= t.stepSq && !SameOutline(r, t)) {
    const uint32_t v = JumpGate(gate300Sq, HasMisses(r.bytes[0]) || t.matchedFrames > 1);
    if (g > int64_t(v)) {
      OpenHypothesis(r, t, t.sinceUpdate ? t.sinceUpdate : fi);
      return;
    }
  }
  MoveTrackBy(r, t, g);
}

// The candidate confirms the jump: the old Track ends, a new one follows the touch.
void CTouchCoreT9::ConfirmHypothesis(MoveRecord& r, Track& t, JumpHypothesis& h, int64_t m) {
  ++t.missedFrames;
  t.matched = nullptr;
  if (t.state <= state::kValid) t.state = state::kDropped;
  if (!h.polygon) {
    NewTrack(r);
    return;
  }
  MoveRecord hr{};
  std::copy(h.candidateBytes, h.candidateBytes + 4, hr.bytes);
  hr.polygon = h.polygon;
  hr.point = h.point;
  Track* n = NewTrack(hr);
  ReleasePolygon(h.polygon, arena);
  h.polygon = nullptr;
  if (!n) return;
  const uint32_t v = JumpGate(gate300Sq, HasMisses(r.bytes[0]));
  if (m > int64_t(v)) {
    // A new Track has no time base of its own yet: one frame.
    OpenHypothesis(r, *n, frameInterval ? frameInterval : 1);
    return;
  }
  StartAtHypothesisTarget(r, t, h, *n);
}

// The Track n made at a confirmed jump's target takes the confirming candidate at once.
void CTouchCoreT9::StartAtHypothesisTarget(MoveRecord& r, const Track& t, const JumpHypothesis& h, Track& n) {
  CandidatePoint& P = r.point;
  const int32_t fi = frameInterval ? frameInterval : 1;
  n.matchCount = 255;
  TakeThreeBytes(n, r.bytes);
  WeightedPoint(P, t);
  n.posX = P.x;
  n.posY = P.y;
  const int64_t A = n.stepSq, B = gate100Sq;
  auto blend = [&](int16_t measured, int16_t vel) {
    if (A < B - A) return Clamp16((measured * A + vel * (B - A)) / B);
    if (A < B) return Clamp16((int64_t(measured) + vel) / 2);
    return measured;
  };
  const int16_t mvx = Clamp16((int64_t(P.x) - n.prevX) * 32 / fi);
  const int16_t mvy = Clamp16((int64_t(P.y) - n.prevY) * 32 / fi);
  const int16_t vx = blend(mvx, n.velX), vy = blend(mvy, n.velY);
  n.accX = Clamp16((int64_t(vx) - n.velX) * 32 / fi);
  n.accY = Clamp16((int64_t(vy) - n.velY) * 32 / fi);
  n.velX = vx;
  n.velY = vy;
  if (DistSq(t.posX, t.posY, t.startX, t.startY) > int64_t(jumpSq)) {
    n.startX = n.posX;
    n.startY = n.posY;
    n.flags |= kTrackLeftStart;
  }
  n.width = int16_t((int32_t(n.width) + P.w) >> 1);
  n.height = int16_t((int32_t(n.height) + P.h) >> 1);
  n.area = uint32_t((uint64_t(n.area) + P.area) >> 1);
  if (StripPolygon* copy = r.polygon ? CopyPolygonLow(r.polygon, arena) : nullptr) {
    ReleasePolygon(n.polygon, arena);
    n.polygon = copy;
  }
  n.sinceUpdate = uint16_t(t.sinceUpdate > h.time ? t.sinceUpdate - h.time : 0);
  AddHistory(n);
}

// Comparable distances: the Track adopts the hypothesis, then moves on from it.
void CTouchCoreT9::AdoptHypothesis(Track& t, JumpHypothesis& h) {
  if (h.polygon) {
    if (t.polygon) ReleasePolygon(t.polygon, arena);
    t.polygon = h.polygon;
    h.polygon = nullptr;
  } else {
    MovePolygon(t.polygon, int32_t(h.point.x) - t.posX, int32_t(h.point.y) - t.posY);
  }
  t.stepSq = h.stepSq;
  t.velX = h.velX;
  t.velY = h.velY;
  t.accX = h.accX;
  t.accY = h.accY;
  t.prevX = t.posX;
  t.prevY = t.posY;
  t.posX = h.baseX;
  t.posY = h.baseY;
  t.predX = h.predX;
  t.predY = h.predY;
  MoveStartAlong(t);
  const uint16_t since = t.sinceUpdate;
  t.sinceUpdate = h.time;
  AddHistory(t);
  t.sinceUpdate = uint16_t(since > h.time ? since - h.time : 0);
}

// The normal update of a Track by its candidate, g (squared) away: point, step, motion, start,
// size and outline.
void CTouchCoreT9::MoveTrackBy(MoveRecord& r, Track& t, int64_t g) {
  CandidatePoint& P = r.point;
  const int32_t fi = frameInterval ? frameInterval : 1;
  const int16_t oldX = t.posX, oldY = t.posY;
  WeightedPoint(P, t);
  TakeThreeBytes(t, r.bytes);
  t.prevX = oldX;
  t.prevY = oldY;
  t.posX = P.x;
  t.posY = P.y;
  const int64_t s = t.stepSq;
  const int64_t o = s < g ? (2 * g + s) / 3 : (3 * g + s) >> 2;
  t.stepSq = Clamp32(o);
  const int64_t dt = t.sinceUpdate ? t.sinceUpdate : fi;
  const int64_t w = gate100Sq;
  const bool settled = t.matchedFrames > 3;
  auto velocity = [&](int16_t now, int16_t before, int16_t vel) {
    const int64_t u = (int64_t(now) - before) * 32 / dt;
    if (settled) {
      if (o < w) return Clamp16((u * o + w * (u + vel)) / (o + 2 * w));
      return Clamp16((vel + 2 * u) / 3);
    }
    return Clamp16((u + vel) / 2);
  };
  const int16_t vx = velocity(t.posX, oldX, t.velX), vy = velocity(t.posY, oldY, t.velY);
  t.accX = Clamp16((int64_t(vx) - t.velX) * 32 / dt);
  t.accY = Clamp16((int64_t(vy) - t.velY) * 32 / dt);
  t.velX = vx;
  t.velY = vy;
  MoveStartAlong(t);
  t.width = int16_t((int32_t(t.width) + P.w) >> 1);
  t.height = int16_t((int32_t(t.height) + P.h) >> 1);
  t.area = uint32_t((uint64_t(t.area) + P.area) >> 1);
  if (StripPolygon* copy = r.polygon ? CopyPolygonLow(r.polygon, arena) : nullptr) {
    if (t.polygon) ReleasePolygon(t.polygon, arena);
    t.polygon = copy;
  } else {
    MovePolygon(t.polygon, int32_t(t.posX) - oldX, int32_t(t.posY) - oldY);
  }
  AddHistory(t);
  t.sinceUpdate = 0;
}

void CTouchCoreT9::SplitCandidate(Candidate& c) {
  if (!c.accepted || !c.point) return;
  int32_t ux0 = std::numeric_limits<int32_t>::max(), uy0 = ux0, ux1 = std::numeric_limits<int32_t>::min(),
          uy1 = ux1;
  for (const Pair* p = c.accepted; p; p = p->nextInCandidate) {
    const Box16 b = TrackBox(*p->track);
    ux0 = std::min<int32_t>(ux0, b.minX);
    uy0 = std::min<int32_t>(uy0, b.minY);
    ux1 = std::max<int32_t>(ux1, b.maxX);
    uy1 = std::max<int32_t>(uy1, b.maxY);
  }
  const Box16 cb = c.polygon ? PolygonBox(c.polygon) : Box16{c.point->x, c.point->y, c.point->x, c.point->y};
  const int32_t cx = (int32_t(cb.minX) + cb.maxX) / 2, cy = (int32_t(cb.minY) + cb.maxY) / 2;
  const int32_t ucx = (ux0 + ux1) / 2, ucy = (uy0 + uy1) / 2;
  const int32_t uw = ux1 - ux0, uh = uy1 - uy0;
  for (const Pair* p = c.accepted; p; p = p->nextInCandidate) {
    Track& t = *p->track;
    if (!t.polygon) continue;
    StripPolygon* copy = CopyPolygon(t.polygon, arena);
    if (!copy) continue;
    // A union of no width or height leaves that axis at the candidate's centre.
    const int32_t sx = uw ? cx + (int32_t(t.posX) - ucx) * c.point->w / uw : cx;
    const int32_t sy = uh ? cy + (int32_t(t.posY) - ucy) * c.point->h / uh : cy;
    MovePolygon(copy, sx - t.posX, sy - t.posY);
    MoveRecord r{{t.evidence, t.weakCount, t.exclusiveCount, t.matchCount},
                 copy,
                 {Clamp16(sx), Clamp16(sy), t.width, t.height, t.area}};
    MoveTrack(r, t);
    ReleasePolygon(copy, arena);
  }
}

void CTouchCoreT9::MergeTrack(Track& t) {
  MergeTrackIn(
      t.matched, t.polygon, arena, [](const Candidate& c) { return c.exclusiveCount; },
      [&](StripPolygon* copy, int32_t sx, int32_t sy) {
        MoveRecord r{
            {t.evidence, t.weakCount, t.exclusiveCount, t.matchCount},
            copy,
            {Clamp16(int32_t(t.posX) + sx), Clamp16(int32_t(t.posY) + sy), t.width, t.height, t.area}};
        MoveTrack(r, t);
      });
}

void CTouchCoreT9::AssociateTracks() {
  for (Track* t = tracks; t; t = t->next) {
    if (!t->matched || t->matched == &newTrackMark) continue;
    if (t->matchCount == 1) {
      const Candidate& c = *t->matched->candidate;
      if (!c.point) continue;
      MoveRecord r{};
      MoveRecordFrom(c, &r);
      MoveTrack(r, *t);
    } else if (t->matchCount >= 2 && t->matchCount <= 127) {
      MergeTrack(*t);
    }
  }
  for (Candidate* c = candidates; c; c = c->next)
    if (c->matchCount >= 2 && c->matchCount <= 127) SplitCandidate(*c);
  for (Candidate* c = candidates; c; c = c->next) {
    if (c->matchCount != 0 || !c->point) continue;
    MoveRecord r{};
    MoveRecordFrom(*c, &r);
    NewTrack(r);
  }

  for (Track* t = tracks; t; t = t->next) {
    if (t->matched) {
      UpdateMatchedTrack(*t);
    } else {
      const int16_t oldPrevX = t->prevX, oldPrevY = t->prevY;
      t->prevX = t->posX;
      t->prevY = t->posY;
      t->posX = Clamp16(t->posX + (int32_t(t->posX) - oldPrevX) / 2);
      t->posY = Clamp16(t->posY + (int32_t(t->posY) - oldPrevY) / 2);
      AddHistory(*t);
      const bool valid = t->flags & kTrackValid;
      const uint8_t before = t->state;
      if (before <= state::kOld)
        t->state = valid ? state::kValid : state::kDropped;
      else if (before == state::kValid)
        t->state = state::kDropped;
      else if (before == state::kReported)
        t->state = (t->flags & kTrackStillSeen) && t->sinceUpdate <= kSeenCoastTime ? state::kReported
                                                                                    : state::kLifted;
      else if (before < state::kLifted)
        t->state = uint8_t(before + 3);
      if (before < state::kLifted && (valid || t->state != state::kDropped) && t->missedFrames < 255)
        ++t->missedFrames;
    }
    // The pair records go with this frame's top end.
    t->matched = t->pending = nullptr;
    t->matchCount = 255;
  }

  arena->RewindScratch();
  candidates = nullptr;
  groups = nullptr;
  pairs = nullptr;
  HandOutIds();
}

}  // namespace nuvix::t9
