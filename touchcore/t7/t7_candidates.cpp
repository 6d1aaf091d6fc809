// Candidates of core type 7: the frame's Shadows become polygons where the Shadows of
// different lines agree; further lines refine them (a line with no Shadow over a candidate is a
// miss), weak and covered candidates go, each survivor gets a point, and ghosts (crossings that
// the other candidates already explain) are removed after the Tracks have been matched.
#include <algorithm>
#include <new>

#include "touchcore/shared/direction_degrees.h"
#include "touchcore/shared/frame_confine.h"
#include "touchcore/shared/polygon_track/candidate_routines.h"
#include "touchcore/t7/t7_frame.h"

namespace nuvix::t7 {

namespace {

bool Reliable(const Shadow& s) { return !(s.flags & kShadowUnreliable); }
bool Inner(const Shadow& s) { return s.flags < 64; }
bool AcrossKind(uint8_t kind) { return kind >= 1 && kind <= 3; }
bool AlongKind(uint8_t kind) { return kind >= 4 && kind <= 6; }

template <class F>
void ForEachRef(const Candidate& c, F&& f) {
  if (const ShadowRef* r = c.ring) {
    const ShadowRef* n = r->next;
    for (;;) {
      f(*n->shadow);
      if (n == r) break;
      n = n->next;
    }
  }
}

bool AddRef(Candidate& c, Shadow* s, CoreArena& arena) {
  return polygon_track::InsertRingNode(c.ring, s, arena) != nullptr;
}

void GiveBackRing(Candidate& c, CoreArena& arena) {
  ShadowRef* first = c.ring;
  if (!first) return;
  ShadowRef* n = first->next;
  for (;;) {
    ShadowRef* next = n->next;
    arena.GiveBack(ArenaKind::Node, n);
    if (n == first) break;
    n = next;
  }
  c.ring = nullptr;
}

int Box(const StripPolygon* p, int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1) {
  *x0 = p->minX;
  *y0 = p->minY;
  *x1 = p->maxX;
  *y1 = p->maxY;
  return 1;
}

// A centre line of a Shadow and its direction (low end, dropped with the candidate's point).
struct CentreLine {
  int16_t xA, yA, xB, yB;
  int16_t angle;
  int16_t spare[3];  // keeps consecutive records at the arena's alignment
};
static_assert(sizeof(CentreLine) % kArenaAlign == 0);

}  // namespace

Candidate* CTouchCoreT7::NewCandidate(Shadow& s) {
  void* mem = arena->TakeScratch(ArenaKind::Record, sizeof(Candidate));
  if (!mem) return nullptr;
  auto* c = new (mem) Candidate{};
  if (!AddRef(*c, &s, *arena)) {
    arena->GiveBack(ArenaKind::Record, c);
    return nullptr;
  }
  ++s.useCount;
  c->reliableShadows = Reliable(s) && Inner(s) ? 1 : 0;
  return c;
}

Candidate* CTouchCoreT7::NewCandidatePair(Shadow& a, Shadow& b) {
  return polygon_track::NewCandidatePairIn<Candidate>(
      *arena, a, b, AddRef, GiveBackRing, [](Candidate& c, const Shadow& q, const Shadow& p) {
        c.reliableShadows = uint8_t((Reliable(q) && Inner(q)) + (Reliable(p) && Inner(p)));
      });
}

void CTouchCoreT7::RemoveCandidate(Candidate& c) {
  if (c.polygon) ReleasePolygon(c.polygon, arena);
  c.polygon = nullptr;
  ForEachRef(c, [](Shadow& s) {
    if (s.useCount) --s.useCount;
  });
  GiveBackRing(c, *arena);
  for (ClipPiece* k = c.pieces; k;) {
    ClipPiece* next = k->next;
    if (k->polygon) ReleasePolygon(k->polygon, arena);
    if (k->shadow->useCount) --k->shadow->useCount;
    k = next;
  }
  c.pieces = nullptr;
}

void CTouchCoreT7::UnlinkCandidate(Candidate& c) {
  for (Candidate** at = &candidates; *at; at = &(*at)->next) {
    if (*at == &c) {
      *at = c.next;
      break;
    }
  }
  RemoveCandidate(c);
  arena->GiveBack(ArenaKind::Record, &c);
}

void CTouchCoreT7::SetStrip(ScanLine& line, const Shadow& s, bool boundaryAtArea) {
  BeamStrip& w = *line.strip;
  const int o = AcrossKind(line.kind) ? 0 : 1;
  int16_t start = s.start, farStart = s.farStart, end = s.end, farEnd = s.farEnd;
  const int16_t lo = o == 0 ? header.rowXMin : header.rowYMin, hi = o == 0 ? header.rowXMax : header.rowYMax;
  if (s.flags & kShadowAtEnd) {
    end = farEnd = boundaryAtArea ? int16_t(hi + line.endWidenCopy) : hi;
  }
  if (s.flags & kShadowAtStart) {
    start = farStart = boundaryAtArea ? int16_t(lo - line.startWidenCopy) : lo;
  }
  w[BeamStrip::kA1x + o] = start;
  w[BeamStrip::kA0x + o] = farStart;
  w[BeamStrip::kB0x + o] = end;
  w[BeamStrip::kB1x + o] = farEnd;
  w[BeamStrip::kExtentLow] = std::min(start, farStart);
  w[BeamStrip::kExtentHigh] = std::max(end, farEnd);
  w[BeamStrip::kDxA + o] = int16_t(farStart - start);
  w[BeamStrip::kDxB + o] = int16_t(farEnd - end);
}

Candidate* CTouchCoreT7::ShadowPolygon(const ScanLine& line, Shadow& s) {
  SetStrip(const_cast<ScanLine&>(line), s, false);
  StripPolygon* p = BuildStripPolygon(line.strip, strip);
  if (!p) return nullptr;
  Candidate* c = NewCandidate(s);
  if (!c) {
    ReleasePolygon(p, arena);
    return nullptr;
  }
  c->polygon = p;
  c->area = PolygonArea(p);
  return c;
}

void CTouchCoreT7::CandidatesFromLine(ScanLine& line) {
  if (!AcrossKind(line.kind) && !AlongKind(line.kind)) return;
  for (uint16_t i = 0; i < line.shadowCount && !candidateWork.Spend(); ++i) {
    Candidate* c = ShadowPolygon(line, line.firstShadow[i]);
    if (!c) continue;
    c->next = candidates;
    candidates = c;
  }
}

void CTouchCoreT7::CandidatesFromLinePair(ScanLine& l1, ScanLine& l2) {
  const bool ordered = (AcrossKind(l1.kind) && AcrossKind(l2.kind)) || (l1.kind > 3 && AlongKind(l2.kind));
  // A boundary Shadow's outer side is the area limit, a line of constant x (or y) that runs
  // parallel to the beams of a line across that axis, so the two strips' edge lines may never
  // meet, though a finger in a corner lies exactly there. A second pass clips the strips instead,
  // but only for an inner Shadow that found no partner at all: elsewhere the finger is already a
  // candidate and the boundary crossing would only be a ghost.
  bool clipPass = false;
  auto pair = [&](Shadow& a, Shadow& b) {
    if (clipPass &&
        !((Inner(a) && !Inner(b) && a.useCount == 0) || (Inner(b) && !Inner(a) && b.useCount == 0)))
      return;
    SetStrip(l1, a, true);
    SetStrip(l2, b, true);
    StripPolygon* p =
        clipPass ? ClipStripByStrip(l2.strip, l1.strip, strip) : StripCrossing(l2.strip, l1.strip, strip);
    if (!p) return;
    Candidate* c = NewCandidatePair(a, b);
    if (!c) {
      ReleasePolygon(p, arena);
      return;
    }
    c->polygon = p;
    c->area = PolygonArea(p);
    c->next = candidates;
    candidates = c;
  };
  for (int pass = 0; pass < 2; ++pass, clipPass = true) {
    if (!ordered) {
      for (uint16_t j = 0; j < l2.shadowCount && !candidateWork.Over(); ++j)
        for (uint16_t i = 0; i < l1.shadowCount && !candidateWork.Spend(); ++i)
          pair(l1.firstShadow[i], l2.firstShadow[j]);
      continue;
    }
    uint16_t from = 0;
    for (uint16_t j = 0; j < l2.shadowCount && !candidateWork.Over(); ++j) {
      Shadow& b = l2.firstShadow[j];
      for (uint16_t i = from; i < l1.shadowCount && !candidateWork.Spend(); ++i) {
        Shadow& a = l1.firstShadow[i];
        if (a.end < b.start && a.farEnd < b.farStart) {
          if (i == from) ++from;
          continue;
        }
        if (a.start > b.end && a.farStart > b.farEnd) break;
        pair(a, b);
      }
    }
  }
}

bool CTouchCoreT7::KeepClippedPiece(Candidate& c, StripPolygon* piece, Shadow& s, int16_t nearWidth) {
  const int32_t side = std::min(piece->maxX - piece->minX, piece->maxY - piece->minY);
  if (side > header.beamPitch / 2 || 2 * side > nearWidth) {
    if (void* mem = arena->CutLow(sizeof(ClipPiece))) {
      c.pieces = new (mem) ClipPiece{PolygonArea(piece), piece, &s, c.pieces};
      ++s.useCount;
      return true;
    }
  }
  ReleasePolygon(piece, arena);
  return false;
}

void CTouchCoreT7::RefineCandidatesByLine(ScanLine& line) {
  if (!AcrossKind(line.kind) && !AlongKind(line.kind)) return;
  const bool across = AcrossKind(line.kind);
  struct Work {
    int32_t left, right, nearWidth;
    int16_t shift;
  };
  const uint16_t n = line.shadowCount;
  auto* work = static_cast<Work*>(arena->CutLow(sizeof(Work) * std::max<uint16_t>(n, 1)));
  if (!work) return;
  // 1. Limits from the depth by which every candidate crosses each Shadow's strip.
  for (uint16_t i = 0; i < n; ++i) {
    Shadow& s = line.firstShadow[i];
    Work& w = work[i] = {0x7FFF, 0x7FFF, Inner(s) ? int32_t(s.end - s.start) : 0x7FFF, 0};
    SetStrip(line, s, false);
    for (Candidate* c = candidates; c && !candidateWork.Spend(); c = c->next) {
      if (!c->polygon) continue;
      int16_t depth = 0, r;
      if (s.flags & kShadowAtEnd)
        r = across ? BoxStripOverlapXEdgeA(c->polygon, line.strip, &depth)
                   : BoxStripOverlapYEdgeA(c->polygon, line.strip, &depth);
      else if (s.flags & kShadowAtStart)
        r = across ? BoxStripOverlapXEdgeB(c->polygon, line.strip, &depth)
                   : BoxStripOverlapYEdgeB(c->polygon, line.strip, &depth);
      else
        r = across ? BoxStripOverlapX(c->polygon, line.strip, &depth)
                   : BoxStripOverlapY(c->polygon, line.strip, &depth);
      if (r > 0) continue;
      if (depth < 0) {
        if (!(s.flags & kShadowAtEnd)) w.left = std::min<int32_t>(w.left, -depth);
      } else if (depth > 0) {
        if (!(s.flags & kShadowAtStart)) w.right = std::min<int32_t>(w.right, depth);
      } else {
        if (!(s.flags & kShadowAtEnd)) w.left = 0;
        if (!(s.flags & kShadowAtStart)) w.right = 0;
      }
    }
  }
  // 2. LimitShadowGrowth: neighbours closer than five pitches share their gap; then shift.
  const int32_t near = 5 * header.beamPitch;
  auto clustered = [&](uint16_t i) {
    if (i + 1 >= n) return false;
    const Shadow& a = line.firstShadow[i];
    const Shadow& b = line.firstShadow[i + 1];
    return b.start - a.end <= near && b.farStart - a.farEnd <= near;
  };
  for (uint16_t i = 0; i + 1 < n; ++i) {
    if (!clustered(i)) continue;
    const Shadow& a = line.firstShadow[i];
    const Shadow& b = line.firstShadow[i + 1];
    const int32_t half = std::min(b.start - a.end, b.farStart - a.farEnd) / 2;
    if (work[i].right != 0x7FFF) work[i].right = std::min(work[i].right, half);
    if (work[i + 1].left != 0x7FFF) work[i + 1].left = std::min(work[i + 1].left, half);
  }
  for (uint16_t i = 0; i < n; ++i) {
    Shadow& s = line.firstShadow[i];
    if (!Inner(s)) continue;
    const Work& w = work[i];
    const bool inCluster = clustered(i) || (i > 0 && clustered(uint16_t(i - 1)));
    int32_t shift = 0;
    if (inCluster) {
      if (w.left == 0x7FFF && w.right != 0x7FFF && w.right > 0)
        shift = w.right;
      else if (w.right == 0x7FFF && w.left != 0x7FFF && w.left > 0)
        shift = -w.left;
    } else if (w.left > 0 && w.left != 0x7FFF && w.left < w.right / 2) {
      shift = -w.left;
    } else if (w.right > 0 && w.right != 0x7FFF && w.right < w.left / 2) {
      shift = w.right;
    }
    if (shift) {
      s.start = int16_t(s.start + shift);
      s.end = int16_t(s.end + shift);
      s.farStart = int16_t(s.farStart + shift);
      s.farEnd = int16_t(s.farEnd + shift);
    }
  }
  // 3. Clip every candidate by every Shadow that crosses it.
  for (uint16_t i = 0; i < n; ++i) {
    Shadow& s = line.firstShadow[i];
    SetStrip(line, s, false);
    for (Candidate* c = candidates; c && !candidateWork.Spend(); c = c->next) {
      if (!c->polygon) continue;
      int16_t depth = 0, r;
      StripPolygon* piece = nullptr;
      if (s.flags & kShadowAtEnd) {
        r = across ? BoxStripOverlapXEdgeA(c->polygon, line.strip, &depth)
                   : BoxStripOverlapYEdgeA(c->polygon, line.strip, &depth);
        if (r <= 0) piece = ClipPolygonByEdgeA(line.strip, c->polygon, strip);
      } else if (s.flags & kShadowAtStart) {
        r = across ? BoxStripOverlapXEdgeB(c->polygon, line.strip, &depth)
                   : BoxStripOverlapYEdgeB(c->polygon, line.strip, &depth);
        if (r <= 0) piece = ClipPolygonByEdgeB(line.strip, c->polygon, strip);
      } else {
        r = across ? BoxStripOverlapX(c->polygon, line.strip, &depth)
                   : BoxStripOverlapY(c->polygon, line.strip, &depth);
        if (r <= 0) piece = ClipPolygonToStrip(line.strip, c->polygon, strip);
      }
      if (piece) KeepClippedPiece(*c, piece, s, int16_t(std::min<int32_t>(work[i].nearWidth, 0x7FFF)));
    }
  }
  // 4. One candidate per piece; 5. prune.
  ExpandClips();
  PruneCandidates();
  arena->RewindLowTo(reinterpret_cast<uint8_t*>(work));
}

void CTouchCoreT7::ExpandClips() {
  struct Ops {
    static void miss(Candidate& c) { ++c.axisFlags; }
    static void copyFields(Candidate& copy, const Candidate& c) {
      copy.axisFlags = c.axisFlags;
      copy.reliableShadows = c.reliableShadows;
    }
    static void severalClips(Candidate&) {}
    static void tally(Candidate& c, const Shadow& s) {
      if (Reliable(s) && Inner(s)) ++c.reliableShadows;
    }
    static bool addToRing(Candidate& c, Shadow* s, CoreArena& a) { return AddRef(c, s, a); }
    static void giveBackRing(Candidate& c, CoreArena& a) { GiveBackRing(c, a); }
  };
  polygon_track::ExpandClipsOf<&Candidate::pieces>(candidates, *arena, Ops{});
}

void CTouchCoreT7::PruneCandidates() {
  // The candidates missed by the most lines go first: a ghost of two fingers shares its Shadows
  // with both, and while it stands, a finger missed by one line has too few Shadows of its own.
  // Each level looks at its own candidates only; the survivors count their Shadows at the end.
  int most = 0;
  for (const Candidate* c = candidates; c; c = c->next) most = std::max<int>(most, c->axisFlags);
  auto exclusive = [&](const Candidate& c) {
    int ex = 0;
    ForEachRef(c, [&](const Shadow& s) { ex += Reliable(s) && s.useCount == 1; });
    return ex;
  };
  for (int level = most; level > 0; --level) {
    for (Candidate** link = &candidates; Candidate* c = *link;) {
      const int m = c->axisFlags;
      if (m == level) {
        const int ex = exclusive(*c);
        if (ex <= 2 && m >= ex && (m >= 2 || c->reliableShadows >= 3)) {
          *link = c->next;
          RemoveCandidate(*c);
          arena->GiveBack(ArenaKind::Record, c);
          continue;
        }
      }
      link = &c->next;
    }
  }
  for (Candidate* c = candidates; c; c = c->next) c->exclusiveShadows = uint8_t(std::min(exclusive(*c), 255));
}

bool CTouchCoreT7::BeyondFrame(const StripPolygon& p) const {
  const int16_t x0 = std::min(header.outerXMax, header.outerXMin),
                x1 = std::max(header.outerXMax, header.outerXMin);
  const int16_t y0 = std::min(header.outerYMin, header.outerYMax),
                y1 = std::max(header.outerYMin, header.outerYMax);
  return p.maxX < x0 || p.minX > x1 || p.maxY < y0 || p.minY > y1;
}

bool CTouchCoreT7::ConfinedBox(const Candidate& c, int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1) {
  StripPolygon* q = ConfinePolygonToFrame(
      c.polygon, FrameBars{header.outerYMin, header.outerYMax, header.outerXMax, header.outerXMin}, strip);
  if (!q) return false;
  Box(q, x0, y0, x1, y1);
  if (q != c.polygon) ReleasePolygon(q, arena);
  return true;
}

void CTouchCoreT7::FinishCandidates() {
  // 1. Drop candidates missed by more than half their Shadows; order the rest by area.
  // The list holds the newest first: turn it to arrival order so equal areas keep it.
  Candidate* arrival = nullptr;
  while (Candidate* c = candidates) {
    candidates = c->next;
    c->next = arrival;
    arrival = c;
  }
  Candidate* sorted = nullptr;
  for (Candidate* c = arrival; c;) {
    Candidate* next = c->next;
    if (c->axisFlags > c->reliableShadows / 2 || !c->polygon || BeyondFrame(*c->polygon)) {
      RemoveCandidate(*c);
      arena->GiveBack(ArenaKind::Record, c);
    } else {
      // Past the bound the order no longer matters: the frame drops the whole list.
      Candidate** at = &sorted;
      while (*at && (*at)->area <= c->area && !candidateWork.Spend()) at = &(*at)->next;
      c->next = *at;
      *at = c;
    }
    c = next;
  }
  candidates = sorted;
  // 2. Covered candidates go; the others get their point.
  for (Candidate** link = &candidates; Candidate* c = *link;) {
    if (candidateWork.Over()) return;
    int own = 0;
    ForEachRef(*c, [&](const Shadow& s) { own += Reliable(s) && s.useCount == 1; });
    c->reliableShadows = uint8_t(std::min(own, 255));
    bool drop = false;
    if (own == 0) {
      for (const Candidate* o = c->next; o && !drop && !candidateWork.Spend(); o = o->next) {
        if (o->area <= 2 * c->area) continue;
        drop = polygon_track::SharedShadowsOf(*c, *o, 64) > 1;
      }
    }
    if (drop || !CandidatePoint(*c)) {
      *link = c->next;
      RemoveCandidate(*c);
      arena->GiveBack(ArenaKind::Record, c);
      continue;
    }
    link = &c->next;
  }
}

void CTouchCoreT7::EdgePull(int16_t& v, int32_t lo, int32_t hi, int32_t areaLo, int32_t areaHi,
                            int32_t innerLo, int32_t innerHi) const {
  const int32_t hp = std::max<int32_t>(halfPitch, 1);
  int32_t x = v;
  if (lo < innerLo) {
    if (lo > areaLo) {
      const int32_t m = (innerLo - lo) * 100 / hp;
      x = (lo * (m + 100) + hi * 100) / (m + 200);
    } else {
      x = (hi + 2 * lo) / 3;
    }
    x = std::max(x, (lo + hi - header.beamPitch) / 2);
  } else if (hi > innerHi) {
    if (hi < areaHi) {
      const int32_t m = (hi - innerHi) * 100 / hp;
      x = (lo * 100 + hi * (m + 100)) / (m + 200);
    } else {
      x = (lo + 2 * hi) / 3;
    }
    x = std::min(x, (lo + hi + header.beamPitch) / 2);
  } else {
    return;
  }
  v = int16_t(x);
}

bool CTouchCoreT7::CandidatePoint(Candidate& c) {
  // The point lies where beams run: it is taken from the part of the candidate between the
  // frame's edges and sides. The candidate keeps its whole strips and area for the matching,
  // where a strip's length past the edges weighs as it always did.
  int16_t x0, y0, x1, y1;
  if (!ConfinedBox(c, &x0, &y0, &x1, &y1)) return false;
  // 1. Centre lines of the Shadows that are the candidate's own or narrow.
  uint8_t* mark = arena->lowNext;
  CentreLine* lines = reinterpret_cast<CentreLine*>(mark);
  int n = 0;
  ForEachRef(c, [&](const Shadow& s) {
    if (!(s.useCount == 1 || s.beamCount <= 3) || !Reliable(s) || !Inner(s)) return;
    const uint8_t kind = s.flags & 0x0F;
    if (!AcrossKind(kind) && !AlongKind(kind)) return;  // a corner line draws no centre line
    auto* l = static_cast<CentreLine*>(arena->CutLow(sizeof(CentreLine)));
    if (!l) return;
    if (AcrossKind(kind))
      *l = {int16_t((s.start + s.end) / 2),
            header.outerYMin,
            int16_t((s.farStart + s.farEnd) / 2),
            header.outerYMax,
            0,
            {}};
    else
      *l = {header.outerXMax,
            int16_t((s.start + s.end) / 2),
            header.outerXMin,
            int16_t((s.farStart + s.farEnd) / 2),
            0,
            {}};
    l->angle = DirectionDegrees(l->xB - l->xA, l->yB - l->yA, atanTable);
    ++n;
  });
  // Records cut one after another lie contiguously from the mark.
  int32_t px = (x0 + x1) / 2, py = (y0 + y1) / 2;
  if (n >= 2) {
    int64_t sx = 15ll * px, sy = 15ll * py, wsum = 15;
    for (int i = 0; i < n; ++i) {
      const CentreLine& a = lines[i];
      for (int j = i + 1; j < n; ++j) {
        const CentreLine& b = lines[j];
        PackedPoint at = 0;
        if (!IntersectLines(&at, PackPoint(a.xA, a.yA), PackPoint(a.xB, a.yB), PackPoint(b.xA, b.yA),
                            PackPoint(b.xB, b.yB)))
          continue;
        const int32_t cx = PointX(at), cy = PointY(at);
        if (cx < x0 - header.beamPitch || cx > x1 + header.beamPitch || cy < y0 - header.beamPitch ||
            cy > y1 + header.beamPitch)
          continue;
        int32_t u = 0;
        if (a.angle != kNoDirection && b.angle != kNoDirection) {
          u = std::abs(a.angle - b.angle);
          if (u > 180) u = 360 - u;
        }
        const int32_t w = std::min(u, 90);
        sx += int64_t(cx) * w;
        sy += int64_t(cy) * w;
        wsum += w;
      }
    }
    if (wsum == 15 && c.axisFlags != 0) {
      arena->RewindLowTo(mark);
      return false;
    }
    px = int32_t(sx / wsum);
    py = int32_t(sy / wsum);
  }
  arena->RewindLowTo(mark);
  // 3. Near the area limits the point is pulled outwards.
  int16_t x = int16_t(px), y = int16_t(py);
  EdgePull(x, x0, x1, header.rowXMin, header.rowXMax, innerMinX, innerMaxX);
  EdgePull(y, y0, y1, header.rowYMin, header.rowYMax, innerMinY, innerMaxY);
  // 4. The point record and an empty link record.
  void* pm = arena->TakeScratch(ArenaKind::Record, sizeof(PointRecord));
  if (!pm) return false;
  void* lm = arena->TakeScratch(ArenaKind::Node, sizeof(CandidateLinks));
  if (!lm) {
    arena->GiveBack(ArenaKind::Record, pm);
    return false;
  }
  c.point = new (pm) PointRecord{x, y, int16_t(x1 - x0), int16_t(y1 - y0), c.area};
  c.link = new (lm) CandidateLinks{nullptr, nullptr};
  return true;
}

void CTouchCoreT7::MarkTouchedBeams() {
  for (ScanLine* l = activeLines; l; l = l->nextActive) {
    if (!l->firstBeam || !l->lastShadow) continue;
    const int words = int((l->lastBeam - l->firstBeam) / 2) + 1;
    const int extra = (l->lineFlags & 4) ? 9 : (l->lineFlags & 2) ? 6 : 3;
    // In dim light a Shadow of re-adapting beams (unreliable) does not hold the re-adapting
    // ones among them: there every beam of a baseline still low reads dark to the re-adapting
    // test, and held, their count would start again every frame and they would never leave
    // re-adapting: the whole frame would stay unreliable and no touch be seen at all.
    // The empty Shadow at a line's open end holds only the end beams that read a shadow: the
    // corner candidates take it in every frame, and held while they read clear, those beams
    // would never learn their light (started low, they would stay blind to every finger).
    auto mark = [&](int from, int to, bool holdReadapting, bool shadedOnly = false) {
      for (int k = std::max(from, 0); k <= std::min(to, words - 1); ++k) {
        const uint8_t* w = l->firstBeam + 2 * k;
        const int index = (w[0] | (w[1] << 8)) & 0x3FFF;
        if (index >= beamCount || (shadedOnly && levels && levels[index] == 0)) continue;
        if (holdReadapting || !(beamStatus[index] & beam::kReadapt))
          beamStatus[index] = (beamStatus[index] | beam::kTouched) & ~beam::kCounter;
      }
    };
    for (uint16_t i = 0; i < l->shadowCount; ++i) {
      Shadow& s = l->firstShadow[i];
      if (s.useCount == 0) continue;
      if (s.firstBeam) {
        const int k = int((s.firstBeam - l->firstBeam) / 2);
        mark(k - extra, k + s.beamCount - 1 + extra, !dimLight || Reliable(s));
      } else if (s.flags & kShadowAtEnd) {
        mark(words - extra, words - 1, true, true);
      } else if (s.flags & kShadowAtStart) {
        mark(0, extra - 1, true, true);
      }
      s.firstBeam = nullptr;
    }
  }
}

void CTouchCoreT7::ScoreCandidates() {
  // The scoring counts each candidate's own Shadows as it goes, so one scored before its
  // sharers would score lower by the list order alone: a second pass scores the candidates
  // that own none against every sharer's count.
  for (int pass = 0; pass < 2; ++pass)
    polygon_track::GhostScoreOf<&Candidate::exclusiveShadows, &Candidate::links, &Candidate::axisFlags>(
        candidates, [](const Candidate& c, auto&& f) { ForEachRef(c, f); },
        [&](const Candidate& c, const Shadow& s, auto&& f) {
          // A boundary Shadow reaches to the area's limit, a wedge that every candidate near that
          // side lies in: sharing it says nothing of which of them its finger is.
          if (!Inner(s)) return;
          for (const Candidate* o = candidates; o; o = o->next) {
            if (o == &c) continue;
            bool holds = false;
            ForEachRef(*o, [&](const Shadow& t) { holds |= &t == &s; });
            if (holds) f(*o);
          }
        },
        Reliable);
}

void CTouchCoreT7::RangeAlong(const StripPolygon& p, const Shadow& s, int32_t* lo, int32_t* hi) const {
  *lo = INT32_MAX;
  *hi = INT32_MIN;
  const VertexNode* first = p.ring ? p.ring->next : nullptr;
  for (const VertexNode* v = first; v;) {
    const int32_t u = AlongOf(s, v->x, v->y);
    *lo = std::min(*lo, u);
    *hi = std::max(*hi, u);
    v = v->next;
    if (v == first) break;
  }
}

int32_t CTouchCoreT7::AlongOf(const Shadow& s, int32_t x, int32_t y) const {
  // A place on a line: for a line across, x where its beam meets the first edge; for a line
  // along, y where it meets the first side. The beams of one line run in parallel.
  const bool across = AcrossKind(s.flags & 0x0F);
  const int32_t d = s.farStart - s.start;
  const int32_t from = across ? header.outerYMin : header.outerXMax;
  const int32_t span = across ? header.outerYMax - header.outerYMin : header.outerXMin - header.outerXMax;
  const int32_t along = across ? x : y, across_ = across ? y : x;
  return span && d ? along - int32_t(int64_t(d) * (across_ - from) / span) : along;
}

bool CTouchCoreT7::LeftUncovered(const Candidate& c, const Shadow& s, int32_t from, int32_t to,
                                 bool (*stretchOf)(const CTouchCoreT7&, const Candidate&, const Shadow&,
                                                   int32_t*, int32_t*)) const {
  // The stretches of [from, to] under the other candidates on the Shadow, by their low ends.
  struct Stretch {
    int32_t lo, hi;
  };
  Stretch under[16];
  int n = 0;
  for (const Candidate* o = candidates; o; o = o->next) {
    if (o == &c) continue;
    bool holds = false;
    ForEachRef(*o, [&](const Shadow& t) { holds |= &t == &s; });
    int32_t lo, hi;
    if (!holds || !stretchOf(*this, *o, s, &lo, &hi) || hi < from || lo > to) continue;
    if (n == 16) return false;  // too many to tell: counted as covered
    int i = n++;
    for (; i > 0 && under[i - 1].lo > lo; --i) under[i] = under[i - 1];
    under[i] = {lo, hi};
  }
  // A gap of a pitch or more between them, or past the last.
  int32_t reach = from;
  for (int i = 0; i < n; ++i) {
    if (under[i].lo - reach >= header.beamPitch) return true;
    reach = std::max(reach, under[i].hi);
  }
  return to - reach >= header.beamPitch;
}

uint8_t CTouchCoreT7::BlocksBeamsAlone(const Candidate& c) const {
  // A finger blocks a line's beams about its point, half a finger's Shadow to either side. Where
  // the other candidates' points on a Shadow leave a pitch or more of it about this one's point
  // unblocked, this one is needed to explain those beams. Unlike the polygons' stretches
  // (ExplainsAlone), which near a side run long, the points tell apart fingers a pitch or two
  // apart on a line; and a Shadow that runs out at the line's end counts up to its last beam.
  if (!c.point) return 0;
  const int32_t half = (shadowGrowBase + 2 * int32_t(shadowGrow) + header.beamPitch) / 2;
  uint8_t axes = 0;
  ForEachRef(c, [&](const Shadow& s) {
    const uint8_t kind = s.flags & 0x0F;
    if (s.useCount < 2 || !Reliable(s) || s.beamCount == 0 || (!AcrossKind(kind) && !AlongKind(kind)) ||
        s.farEnd - s.end != s.farStart - s.start)
      return;
    const int32_t u = AlongOf(s, c.point->x, c.point->y);
    const int32_t from = std::max<int32_t>(u - half, s.start), to = std::min<int32_t>(u + half, s.end);
    if (to - from < header.beamPitch) return;
    const auto aboutPoint = [](const CTouchCoreT7& core, const Candidate& o, const Shadow& t, int32_t* lo,
                               int32_t* hi) {
      if (!o.point) return false;
      const int32_t v = core.AlongOf(t, o.point->x, o.point->y);
      const int32_t h = (core.shadowGrowBase + 2 * int32_t(core.shadowGrow) + core.header.beamPitch) / 2;
      *lo = v - h;
      *hi = v + h;
      return true;
    };
    if (LeftUncovered(c, s, from, to, aboutPoint)) axes |= AcrossKind(kind) ? 1 : 2;
  });
  return axes;
}

uint8_t CTouchCoreT7::ExplainsAlone(const Candidate& c) const {
  // A Shadow wider than one finger, of two fingers side by side, is shared by both fingers'
  // candidates, and a finger whose other Shadows are all shared scores as a ghost. But the part
  // of the Shadow under it lies under no other candidate: without it nothing would explain that
  // part.
  if (!c.polygon || !c.polygon->ring) return 0;
  uint8_t axes = 0;
  ForEachRef(c, [&](const Shadow& s) {
    const uint8_t kind = s.flags & 0x0F;
    if (s.useCount < 2 || !Reliable(s) || !Inner(s) || (!AcrossKind(kind) && !AlongKind(kind)) ||
        s.farEnd - s.end != s.farStart - s.start)
      return;
    int32_t from, to;
    RangeAlong(*c.polygon, s, &from, &to);
    from = std::max<int32_t>(from, s.start);
    to = std::min<int32_t>(to, s.end);
    if (to - from < header.beamPitch) return;
    const auto underPolygon = [](const CTouchCoreT7& core, const Candidate& o, const Shadow& t, int32_t* lo,
                                 int32_t* hi) {
      if (!o.polygon || !o.polygon->ring) return false;
      core.RangeAlong(*o.polygon, t, lo, hi);
      return true;
    };
    if (LeftUncovered(c, s, from, to, underPolygon)) axes |= AcrossKind(kind) ? 1 : 2;
  });
  return axes;
}

void CTouchCoreT7::RemoveGhosts() {
  // A Track protects its candidate, but only one with a reliable Shadow: the boundary Shadows
  // at the ends of the corner lines (always unreliable) cross in the corners in every frame and
  // would otherwise draw a lifted touch into a corner.
  for (Candidate* c = candidates; c; c = c->next) {
    if (c->exclusiveShadows != 0 || c->axisFlags != 0 || c->links == 0) continue;
    bool evidence = false;
    ForEachRef(*c, [&](const Shadow& s) { evidence |= Reliable(s); });
    if (evidence) c->exclusiveShadows = 1;
  }
  // Two fingers landing together cross the straight lines of both groups in four places, and
  // every one of the four scores alike: which pair is the ghost is a toss of the list order.
  // When the frame left lines unscanned that tell the pairs apart, the survivors of such a tie
  // open no Track (AssociateTracks) and the next frames scan those lines (UpdateScanMode).
  // A frame that does not light those lines when asked leaves the tie to the list order
  // after a few frames.
  const bool narrowScan = frameScanMode < std::min(highestClass, kClass2Lines) && guessWait < kGuessWaitMs;
  guessHeld = false;
  // Of the candidates with no Shadow of their own, one that a line missed goes before any that
  // every line crossed, whatever their scores: where few slanted beams cross a finger, its
  // Shadows are shared with the others' and it scores as a ghost, while the ghost of its
  // straight Shadows that a slanted line refutes scores less.
  // Next, a candidate narrower than any Shadow goes before the others: the lines agree on all
  // of a finger's place, while a ghost's crossing lies in the Shadows of other fingers by
  // chance, and often only a sliver of it does.
  for (Candidate* c = candidates; c; c = c->next) c->misses = c->axisFlags;
  const int32_t narrowest = shadowGrowBase + 2 * int32_t(shadowGrow);
  auto thin = [narrowest](const Candidate& c) {
    const StripPolygon* p = c.polygon;
    return p && std::min(p->maxX - p->minX, p->maxY - p->minY) < narrowest;
  };
  auto ghostFirst = [&thin](const Candidate& a, const Candidate& b) {
    if (a.misses != b.misses) return a.misses > b.misses;
    if (thin(a) != thin(b)) return thin(a);
    if (a.axisFlags != b.axisFlags) return a.axisFlags > b.axisFlags;
    return a.reliableShadows < b.reliableShadows;
  };
  for (;;) {
    ScoreCandidates();
    Candidate* worst = nullptr;
    for (Candidate* c = candidates; c; c = c->next) {
      if (c->exclusiveShadows != 0) continue;
      if (!worst || ghostFirst(*c, *worst)) {
        // One that alone lies over a part of a Shadow is needed to explain it: it stays.
        // So is one, not a sliver, whose point alone lies over some of a Shadow's beams.
        if (c->misses == 0 && (ExplainsAlone(*c) != 0 || (!thin(*c) && BlocksBeamsAlone(*c) != 0))) continue;
        worst = c;
      }
    }
    if (!worst) break;
    if (narrowScan)
      for (Candidate* c = candidates; c; c = c->next)
        if (c != worst && c->exclusiveShadows == 0 && !ghostFirst(*worst, *c)) c->guessed = 1;
    // A Track linked to the ghost loses it.
    if (worst->link) {
      for (MatchPair* p = worst->link->linked; p; p = p->nextInCandidate) {
        Track& t = *p->track;
        for (MatchPair** at = &t.linked; *at; at = &(*at)->nextInTrack) {
          if (*at == p) {
            *at = p->nextInTrack;
            break;
          }
        }
        if (t.links > 0 && t.links < 128) --t.links;
        if (!t.linked && t.links < 128) t.links = 0;
      }
      worst->link->linked = nullptr;
    }
    UnlinkCandidate(*worst);
  }
  const uint8_t groups = uint8_t((chainedGroup1 ? 0x50 : 0) | (chainedGroup2 ? 0xA0 : 0));
  for (Candidate* c = candidates; c; c = c->next) {
    guessHeld |= c->guessed && c->links == 0;
    c->exclusiveShadows = 0;
    c->axisFlags = uint8_t((c->axisFlags & 0x0F) | groups);
    ForEachRef(*c, [&](const Shadow& s) {
      if (!Reliable(s)) return;
      const bool along = AlongKind(s.flags & 0x0F);
      c->axisFlags &= uint8_t(~(along ? 0x80 : 0x40));
      if (s.useCount == 1) {
        ++c->exclusiveShadows;
        if (Inner(s)) c->axisFlags &= uint8_t(~(along ? 0x20 : 0x10));
      }
    });
    // A candidate that alone lies over a stretch of a shared Shadow, or over some of its beams,
    // owns that stretch.
    if (c->exclusiveShadows == 0 && c->misses == 0) {
      uint8_t axes = ExplainsAlone(*c);
      if (!axes && !thin(*c)) axes = BlocksBeamsAlone(*c);
      if (axes) {
        c->exclusiveShadows = 1;
        c->axisFlags &= uint8_t(~(((axes & 1) ? 0x10 : 0) | ((axes & 2) ? 0x20 : 0)));
      }
    }
    // A young Track kept on a candidate that owns no Shadow, where the lines that could refute
    // it were not scanned, may hold a ghost of the others: the next frames look on those lines.
    // (Established touches crossing others often own none for a while: they ask nothing.)
    if (narrowScan && c->links != 0 && c->exclusiveShadows == 0 && c->link)
      for (const MatchPair* p = c->link->linked; p; p = p->nextInCandidate)
        guessHeld |= p->track->lifetime < kYoungTrackMs;
  }
  guessWait = guessHeld ? uint16_t(std::min(guessWait + frameInterval, 0xFFFF)) : 0;
}

void CTouchCoreT7::DropCandidates() {
  while (Candidate* c = candidates) {
    candidates = c->next;
    RemoveCandidate(*c);
    if (c->point) arena->GiveBack(ArenaKind::Record, c->point);
    if (c->link) arena->GiveBack(ArenaKind::Node, c->link);
    arena->GiveBack(ArenaKind::Record, c);
  }
}

void CTouchCoreT7::BuildCandidates() {
  candidates = nullptr;
  candidateWork.Start();
  ResetStripFrame(strip);
  ExtractShadows();
  ScanLine* l1 = activeLines;
  if (l1) {
    ScanLine* l2 = l1->nextActive;
    if (l2 && l2->kind > 6) {
      CandidatesFromLine(*l1);
    } else if (l2) {
      CandidatesFromLinePair(*l1, *l2);
      for (ScanLine* l = l2->nextActive; l && !candidateWork.Over(); l = l->nextActive)
        RefineCandidatesByLine(*l);
    } else {
      CandidatesFromLine(*l1);
    }
  }
  if (!candidateWork.Over()) FinishCandidates();
  // A frame that ran out of work hands on no candidates rather than a half-built list.
  if (candidateWork.Finish()) DropCandidates();
  MatchTracks();
  MarkTouchedBeams();
  ScanStatistics();
  RemoveGhosts();
  // The frame's Shadows and work records go; what the association adds lies above the mark.
  arena->RewindLowToMark();
}

}  // namespace nuvix::t7
