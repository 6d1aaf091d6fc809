// Refinement of core type 9's candidates: the Shadows of every other active line cut a pair's
// polygon into kept clips, on strip polygons or, for a settled list, on flat polygons first.
#include "touchcore/shared/polygon_track/candidate_routines.h"
#include "touchcore/t9/t9_candidate_steps.h"

namespace nuvix::t9 {

// A clip is kept when its box is roomy both ways, and for a candidate's first cut, or when it
// is more than a quarter of the candidate or more than the small area.
bool CTouchCoreT9::ClipKept(int16_t minX, int16_t minY, int16_t maxX, int16_t maxY, int16_t depth,
                            const auto& area, const auto& candidateArea) const {
  if (int16_t(maxX - minX) <= minPolygon || int16_t(maxY - minY) <= minPolygon) return false;
  return depth == 0 || area() > smallArea || area() > candidateArea() >> 2;
}

ClipRecord* CTouchCoreT9::KeepClip(StripPolygon* polygon, int16_t depth, uint32_t candidateArea) {
  uint32_t area = kNone32;
  const auto measure = [&] { return area != kNone32 ? area : (area = PolygonArea(polygon)); };
  if (ClipKept(polygon->minX, polygon->minY, polygon->maxX, polygon->maxY, depth, measure,
               [&] { return candidateArea; })) {
    if (void* mem = arena->CutLow(sizeof(ClipRecord)))
      return new (mem) ClipRecord{measure(), polygon, nullptr, nullptr};
  }
  ReleasePolygon(polygon, arena);
  return nullptr;
}

void CTouchCoreT9::ExpandClips(Candidate* list) {
  struct Ops {
    static void miss(Candidate& c) { ++c.evidence; }
    static void copyFields(Candidate& copy, const Candidate& c) {
      copy.evidence = c.evidence;
      copy.weakCount = c.weakCount;
      copy.exclusiveCount = c.exclusiveCount;
      copy.matchCount = c.matchCount;
    }
    static void severalClips(Candidate& c) { c.exclusiveCount = 0; }
    static void tally(Candidate& c, const Shadow& s) {
      if (Normal(s)) ++c.weakCount;
    }
    static bool addToRing(Candidate& c, Shadow* s, CoreArena& a) { return AddToRing(c, s, a); }
    static void giveBackRing(Candidate& c, CoreArena& a) { GiveBackRing(c, a); }
  };
  ExpandClipsOf<&Candidate::clips>(list, *arena, Ops{});
}

bool CTouchCoreT9::RefineCandidate(Candidate** list, const ScanLine* formingA, const ScanLine* formingB,
                                   uint64_t* work, const NearSet* near, bool dropMissed) {
  int index = -1;
  for (ScanLine* a = activeLines; a; a = a->nextActive) {
    ++index;
    if (a == formingA || a == formingB) continue;
    uint8_t* before = arena->lowNext;
    BeamStrip& lineStrip = *a->strip;
    const bool g1 = a->group == 0;
    uint32_t polygons = 0;
    uint32_t lineClips = 0;
    if (near && work)
      for (const Candidate* c = *list; c; c = c->next) polygons += c->polygon != nullptr;
    const uint64_t lineNear = near ? near->Of(index, a->shadowCount) : ~uint64_t(0);
    for (uint16_t i = 0; i < a->shadowCount; ++i) {
      Shadow& p = a->firstShadow[i];
      if (i < 64 && !(lineNear >> i & 1)) {
        const int next = PassOver(*a, lineNear, i, polygons, work);
        if (next == a->shadowCount) break;
        i = uint16_t(next - 1);
        continue;
      }
      FillStrip(lineStrip, *a, p);
      const CutBy cut = CutOf(p);
      for (Candidate* c = *list; c; c = c->next) {
        if (!c->polygon) continue;
        if (work) ++*work;
        int16_t depth = 0;
        if (!BoxMeetsCut(cut, g1, c->polygon, &lineStrip, &depth)) continue;
        StripPolygon* clip = cut == CutBy::kStrip   ? ClipPolygonToStrip(&lineStrip, c->polygon, strip)
                             : cut == CutBy::kEdgeA ? ClipPolygonByEdgeA(&lineStrip, c->polygon, strip)
                                                    : ClipPolygonByEdgeB(&lineStrip, c->polygon, strip);
        if (!clip) continue;
        ClipRecord* k = KeepClip(clip, depth, c->area);
        if (!k) continue;
        k->shadow = &p;
        k->next = c->clips;
        c->clips = k;
        ++p.useCount;
        if (++lineClips > pairPieces) break;
      }
      if (lineClips > pairPieces) {
        GiveUpPair(list, before);
        return true;
      }
      if (work && *work > candidateWork) break;
    }
    ExpandClips(*list);
    arena->RewindLowTo(before);
    // Past the frame's bound the stage ends and hands on nothing: the half-refined list goes.
    if (work && *work > candidateWork) return false;
    if (dropMissed) {
      for (Candidate** at = list; *at;) {
        Candidate* c = *at;
        if (!c->evidence) {
          at = &c->next;
          continue;
        }
        *at = c->next;
        RemoveCandidate(*c);
      }
      if (!*list) return true;
    }
  }
  // Each candidate handed on is inserted, swept and most often removed again.
  if (work)
    for (const Candidate* c = *list; c; c = c->next) *work += kHandedOnWork;
  return false;
}

// The pair's pieces, their clips and the clips' Shadow uses go; the list is left empty.
void CTouchCoreT9::GiveUpPair(Candidate** list, uint8_t* clipsFrom) {
  for (Candidate* c = *list; c; c = c->next) {
    for (const ClipRecord* k = c->clips; k; k = k->next) {
      ReleasePolygon(k->polygon, arena);
      if (k->shadow->useCount) --k->shadow->useCount;
    }
    c->clips = nullptr;
  }
  arena->RewindLowTo(clipsFrom);
  DropCandidates(*list);
  *list = nullptr;
  ++pairsGivenUp;
}

// RefineCandidate with dropMissed on the pair's polygon, step for step, counting the same work:
// a piece that no Shadow of a line cuts into a kept clip has a miss and goes, a piece cut into
// several clips becomes one piece for each.
CTouchCoreT9::PairFate CTouchCoreT9::FlatRefine(const ScanLine* formingA, const ScanLine* formingB,
                                                bool sameGroup, const NearSet* near, uint64_t* work,
                                                FlatPieces& f) {
  // formingA's Shadow q and formingB's Shadow p are in their lines' strips. The work is counted
  // here and added at every way out.
  struct Tally {
    uint64_t* to;
    uint64_t n = 0;
    ~Tally() { *to += n; }
  } tally{work};
  FlatPieces::Piece& first = f.Now()[0];
  const FlatResult made = sameGroup ? f.ClipStripByStrip(formingB->strip, formingA->strip, &first.polygon)
                                    : FlatStripCrossing(formingB->strip, formingA->strip, &first.polygon);
  if (made == FlatResult::kNone) return PairFate::kNoPolygon;
  if (made == FlatResult::kTooMany) return PairFate::kUnknown;
  // Every piece lies in the crossing's box, give or take the rounding of its vertices: with no
  // full cell there, each has a miss.
  const FlatPolygon& crossing = first.polygon;
  if (near && near->cover &&
      !near->cover->MeetsFull(crossing.minX - kClearMargin, crossing.minY - kClearMargin,
                              crossing.maxX + kClearMargin, crossing.maxY + kClearMargin))
    return PairFate::kGone;
  first.measured = false;
  f.count = 1;
  int index = -1;
  for (ScanLine* a = activeLines; a; a = a->nextActive) {
    ++index;
    if (a == formingA || a == formingB) continue;
    BeamStrip& lineStrip = *a->strip;
    const bool g1 = a->group == 0;
    const uint64_t lineNear = near ? near->Of(index, a->shadowCount) : ~uint64_t(0);
    f.nextCount = 0;
    FlatPieces::Piece* now = f.Now();
    FlatPieces::Piece* next = f.Next();
    for (uint16_t i = 0; i < a->shadowCount; ++i) {
      const Shadow& p = a->firstShadow[i];
      if (i < 64 && !(lineNear >> i & 1)) {
        const int next = PassOver(*a, lineNear, i, uint64_t(f.count), &tally.n);
        if (next == a->shadowCount) break;
        i = uint16_t(next - 1);
        continue;
      }
      FillStrip(lineStrip, *a, p);
      const CutBy by = CutOf(p);
      for (int j = 0; j < f.count; ++j) {
        FlatPieces::Piece& piece = now[j];
        ++tally.n;
        const StripPolygon box = FlatBox(piece.polygon);
        int16_t depth = 0;
        const int16_t overlap = BoxCutOverlap(by, g1, &box, &lineStrip, &depth);
        if (overlap > 0) continue;
        // A piece that reaches only a little way past an edge most often gives a clip too thin
        // to keep: that is made sure of before the clip is formed.
        if (overlap < 0 && -overlap <= minPolygon && ClipTooThin(by, g1, box, lineStrip, minPolygon))
          continue;
        FlatPieces::Piece& cut = next[f.nextCount];
        const FlatResult got =
            by == CutBy::kStrip   ? FlatClipPolygonToStrip(&lineStrip, piece.polygon, &cut.polygon)
            : by == CutBy::kEdgeA ? FlatClipPolygonByEdgeA(&lineStrip, piece.polygon, &cut.polygon)
                                  : FlatClipPolygonByEdgeB(&lineStrip, piece.polygon, &cut.polygon);
        if (got == FlatResult::kTooMany) return PairFate::kUnknown;
        if (got == FlatResult::kNone) continue;
        const FlatPolygon& c = cut.polygon;
        cut.measured = false;
        if (!ClipKept(
                c.minX, c.minY, c.maxX, c.maxY, depth, [&] { return cut.Area(); },
                [&] { return piece.Area(); }))
          continue;
        if (f.nextCount == FlatPieces::kPieces) return PairFate::kUnknown;
        ++f.nextCount;
      }
    }
    // The pieces without a kept clip had a miss; the clips are the pieces from here on.
    if (!f.nextCount) return PairFate::kGone;
    f.side ^= 1;
    f.count = f.nextCount;
  }
  return PairFate::kKept;
}

}  // namespace nuvix::t9
