// Candidate regions of the identifier-ring cores: the region records and the stage that builds
// the frame's regions per axis group (crossings, the cross-check, refinement and pruning) and
// resolves them into points.
#include <new>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/shared/id_ring/id_ring_regions.h"

namespace nuvix::id_ring {

namespace {

constexpr uint8_t kOpenStart = 0x40;
constexpr uint8_t kOpenEnd = 0x80;

}  // namespace

// Overlap is enough; the box need not lie inside. The comparisons are strict, so a box that only
// touches the area's border is out.
bool IdRingBase::BoxInArea(const StripPolygon* p) const {
  return header.rowXMin < p->maxX && p->minX < header.rowXMax && header.rowYMin < p->maxY &&
         p->minY < header.rowYMax;
}

// The copied line record supplies the across coordinates; only the words along the group's axis,
// the extent and the edge differences are replaced from the shadow.
void IdRingBase::FillStrip(int g, BeamStrip& w, const Shadow* s, const ScanLine& line) const {
  w = line.stripRecord;
  const int base = g ? 1 : 0;  // x words for group 0, y words for group 1
  w[BeamStrip::kA1x + base] = s->startA;
  w[BeamStrip::kA0x + base] = s->startB;
  w[BeamStrip::kB0x + base] = s->endA;
  w[BeamStrip::kB1x + base] = s->endB;
  const bool perEdge = profile->perEdgeOpenWidening;
  if (s->flags & kOpenStart) {
    // An open start drops the shadow's own start for the area's border, moved outward by the
    // line's widening: border 0 and widening 5 give -5.
    const int at = g ? header.rowYMin : header.rowXMin;
    w[BeamStrip::kA1x + base] = int16_t(at - line.startWidening);
    w[BeamStrip::kA0x + base] = int16_t(at - (perEdge ? line.startWidening2 : line.startWidening));
  }
  if (s->flags & kOpenEnd) {
    const int at = g ? header.rowYMax : header.rowXMax;
    w[BeamStrip::kB0x + base] = int16_t(at + line.endWidening);
    w[BeamStrip::kB1x + base] = int16_t(at + (perEdge ? line.endWidening2 : line.endWidening));
  }
  const int16_t a0 = w[BeamStrip::kA0x + base], a1 = w[BeamStrip::kA1x + base];
  const int16_t b0 = w[BeamStrip::kB0x + base], b1 = w[BeamStrip::kB1x + base];
  // Taken after the open ends are placed, since SideOf answers from this extent alone when a box
  // lies wholly beyond the strip.
  w[BeamStrip::kExtentLow] = a0 < a1 ? a0 : a1;
  w[BeamStrip::kExtentHigh] = b0 > b1 ? b0 : b1;
  w[BeamStrip::kDxA + base] = int16_t(a0 - a1);
  w[BeamStrip::kDxB + base] = int16_t(b1 - b0);
}

CandidateRegion* NewCandidateRegion(Shadow* a, Shadow* b, CoreArena* arena) {
  void* mem = arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion));
  if (!mem) return nullptr;
  void* na = arena->TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
  void* nb = na ? arena->TakeScratch(ArenaKind::Node, sizeof(ShadowRef)) : nullptr;
  // nb is also null when na could not be had, so this one test covers both nodes. Use counts are
  // raised only after it, so a failure leaves the shadows as they were.
  if (!nb) {
    if (na) arena->GiveBack(ArenaKind::Node, na);
    arena->GiveBack(ArenaKind::Record, mem);
    return nullptr;
  }
  auto* r = new (mem) CandidateRegion{};
  auto* refA = new (na) ShadowRef{a, nullptr};
  r->refs = new (nb) ShadowRef{b, refA};
  // Counts the shadows with neither open flag, both flags being the top bits of the byte: flags
  // 0x10 and 0x50 give 1.
  r->weakCount = uint8_t((a->flags < kOpenStart) + (b->flags < kOpenStart));
  ++a->useCount;
  ++b->useCount;
  return r;
}

bool AddShadowRef(CandidateRegion* r, Shadow* s, CoreArena* arena) {
  if (!TakeOverPieceUse(r, s, arena)) return false;
  ++s->useCount;
  return true;
}

bool TakeOverPieceUse(CandidateRegion* r, Shadow* s, CoreArena* arena) {
  void* mem = arena->TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
  if (!mem) return false;
  r->refs = new (mem) ShadowRef{s, r->refs};
  return true;
}

void IdRingBase::RemoveRegion(CandidateRegion*& list, CandidateRegion* r) {
  // Walking by link lets the head be unlinked like any other entry. Each link visited is charged
  // to regionWork, and r is freed even when the list does not hold it.
  for (CandidateRegion** link = &list; *link; link = &(*link)->next) {
    regionWork.Spend();
    if (*link == r) {
      *link = r->next;
      break;
    }
  }
  FreeRegion(r, arena);
}

void FreeRegion(CandidateRegion* r, CoreArena* arena) {
  if (r->polygon) ReleasePolygon(r->polygon, arena);
  r->polygon = nullptr;
  for (ShadowRef* ref = r->refs; ref;) {
    ShadowRef* next = ref->next;
    // The test keeps a count already at zero from wrapping round.
    if (ref->shadow->useCount) --ref->shadow->useCount;
    arena->GiveBack(ArenaKind::Node, ref);
    ref = next;
  }
  r->refs = nullptr;
  arena->GiveBack(ArenaKind::Record, r);
}

void IdRingBase::BuildCandidates() {
  candidates = nullptr;
  regions[0] = regions[1] = nullptr;
  regionWork.Start();
  if (!profile->regionsFromOneGroup && (!shadowLines[0] || !shadowLines[1])) return;
  ScanLine* fourth[2] = {};
  for (int g = 0; g < 2; ++g) {
    ScanLine* l1 = shadowLines[g];
    if (!l1) continue;
    ScanLine* l2 = l1->shadowNext;
    ScanLine* l3 = l2 ? l2->shadowNext : nullptr;
    if (l3) {
      regions[g] = CrossThreeLines(g, *l1, *l2, *l3);
      // Refinement goes on from the first line the crossing has not used; with three lines or
      // fewer it gets null.
      fourth[g] = l3->shadowNext;
    } else if (l2) {
      regions[g] = CrossLines(g, *l1, *l2);
    }
  }
  // Past the bound no further stage starts on the lists the last one left half-built.
  if (!regionWork.Over()) CrossCheckRegions();
  if (!regionWork.Over()) regions[0] = RefineRegions(0, fourth[0]);
  if (!regionWork.Over()) regions[1] = RefineRegions(1, fourth[1]);
  // A frame that ran out of work gives no new candidates rather than half-built regions.
  if (regionWork.Finish()) regions[0] = regions[1] = nullptr;
  // Runs with empty lists too. Regions dropped above were not freed one by one: their records stay
  // in scratch until ApplyMatchedCandidates rewinds it.
  ResolvePoints();
  if (profile->crossDarkLines && darkLines) DropOutweighedCandidates();
}

}  // namespace nuvix::id_ring
