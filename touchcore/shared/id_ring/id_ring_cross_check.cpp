// The cross-check of the candidate regions: a region of either axis group that no region of the
// other group comes near goes when it missed a line or rests on fewer than two closed shadows,
// and holds no shadow of its own.
#include <algorithm>

#include "touchcore/shared/id_ring/id_ring_byte_sort.h"
#include "touchcore/shared/id_ring/id_ring_regions.h"

namespace nuvix::id_ring {

namespace {

// A region's box in the sweep of the cross-check (group 0 boxes widened by the margin).
struct NearBox {
  int lo, hi, low, high;  // x, then y
  CandidateRegion* region;
  uint32_t index;  // in its list
  uint32_t group;
};

// The boxes by lo, equal ones in the order they come; false, nothing changed, when the byte
// sort does not apply (few boxes, lo spanning more than 16 bits, no room).
bool SortByLo(NearBox* boxes, uint32_t n, CoreArena* arena) {
  if (n < kByteSortLeast) return false;
  int least = boxes[0].lo, most = least;
  for (uint32_t i = 1; i < n; ++i) {
    least = boxes[i].lo < least ? boxes[i].lo : least;
    most = boxes[i].lo > most ? boxes[i].lo : most;
  }
  if (most - least > 0xFFFF) return false;
  return ByteSort(
      boxes, n, 2, [least](const NearBox& b) { return uint32_t(b.lo - least); }, arena);
}

}  // namespace

uint8_t* IdRingBase::MarkNearRegions() {
  const int m = regionMargin;
  uint32_t count[2] = {0, 0};
  for (int g = 0; g < 2; ++g)
    for (const CandidateRegion* r = regions[g]; r; r = r->next) ++count[g];
  const uint32_t n = count[0] + count[1];
  if (n == 0) return nullptr;
  auto* boxes = static_cast<NearBox*>(arena->CutLow(n * sizeof(NearBox)));
  auto* active = boxes ? static_cast<uint32_t*>(arena->CutLow(n * sizeof(uint32_t))) : nullptr;
  auto* found = active ? static_cast<uint8_t*>(arena->CutLow(count[0] ? count[0] : 1)) : nullptr;
  if (!found) return nullptr;
  uint32_t k = 0;
  for (int g = 0; g < 2; ++g) {
    const int w = g ? 0 : m;
    uint32_t i = 0;
    for (CandidateRegion* r = regions[g]; r; r = r->next, ++i) {
      const StripPolygon* p = r->polygon;
      boxes[k++] = NearBox{p->minX - w, p->maxX + w, p->minY - w, p->maxY + w, r, i, uint32_t(g)};
    }
  }
  for (uint32_t i = 0; i < count[0]; ++i) found[i] = 0;
  // By lo, then group, then index: the boxes are laid out in group and index order already.
  if (!SortByLo(boxes, n, arena))
    std::sort(boxes, boxes + n, [](const NearBox& a, const NearBox& b) {
      return a.lo != b.lo ? a.lo < b.lo : a.group != b.group ? a.group < b.group : a.index < b.index;
    });
  // Along x: each box meets the boxes of the other group that began before it and still run.
  uint32_t* open[2] = {active, active + count[0]};
  uint32_t openCount[2] = {0, 0};
  for (uint32_t e = 0; e < n; ++e) {
    const NearBox& b = boxes[e];
    const uint32_t other = 1 - b.group;
    uint32_t kept = 0;
    for (uint32_t j = 0; j < openCount[other]; ++j) {
      if (regionWork.Spend()) return found;
      const NearBox& o = boxes[open[other][j]];
      if (o.hi < b.lo) continue;
      open[other][kept++] = open[other][j];
      if (b.low > o.high || o.low > b.high) continue;
      const NearBox& r = b.group ? o : b;
      const NearBox& q = b.group ? b : o;
      q.region->link = r.region;
      found[r.index] = 1;
    }
    openCount[other] = kept;
    open[b.group][openCount[b.group]++] = e;
  }
  return found;
}

void IdRingBase::CrossCheckRegions() {
  const int m = regionMargin;
  for (CandidateRegion* q = regions[1]; q; q = q->next) q->link = nullptr;
  uint8_t* const lowSaved = arena->lowNext;
  const uint8_t* near = MarkNearRegions();
  if (!near) {
    arena->lowNext = lowSaved;
    for (CandidateRegion* q = regions[1]; q; q = q->next) q->link = nullptr;
  }
  // Removals unlink through the link that reached the region.
  uint32_t index = 0;
  for (CandidateRegion** link = &regions[0]; *link; ++index) {
    CandidateRegion* r = *link;
    const StripPolygon* a = r->polygon;
    bool found = near && near[index];
    for (CandidateRegion* q = near ? nullptr : regions[1]; q && !regionWork.Spend(); q = q->next) {
      const StripPolygon* b = q->polygon;
      if (a->minX - m <= b->maxX && b->minX <= a->maxX + m && a->minY - m <= b->maxY &&
          b->minY <= a->maxY + m) {
        q->link = r;
        found = true;
      }
    }
    if ((r->misses != 0 || r->weakCount < 2) && !found && r->uniqueCount == 0) {
      Recount(r);
      if (r->uniqueCount == 0) {
        *link = r->next;
        FreeRegion(r, arena);
        continue;
      }
    }
    link = &r->next;
  }
  for (CandidateRegion** link = &regions[1]; *link;) {
    CandidateRegion* q = *link;
    if ((q->misses != 0 || q->weakCount < 2) && !q->link && q->uniqueCount == 0) {
      Recount(q);
      if (q->uniqueCount == 0) {
        *link = q->next;
        FreeRegion(q, arena);
        continue;
      }
    }
    q->link = nullptr;
    link = &q->next;
  }
  arena->lowNext = lowSaved;
}

}  // namespace nuvix::id_ring
