// Pruning of the candidate regions: picked in order of fewest own shadows, a region goes by its
// misses and own shadows, and the regions sharing its shadows are recounted.
#include <algorithm>
#include <cstring>
#include <functional>

#include "touchcore/shared/id_ring/id_ring_byte_sort.h"
#include "touchcore/shared/id_ring/id_ring_regions.h"

namespace nuvix::id_ring {

namespace {

constexpr uint8_t kStrongFlag = 0x10;

// The picking order of pruning: fewest own shadows, then fewest solid shadows, then most
// misses, then first in list order (the index). A strict order, so ties never arise.
uint64_t PickKey(const CandidateRegion* r, uint32_t index) {
  return uint64_t(r->uniqueCount) << 48 | uint64_t(r->weakCount) << 40 | uint64_t(255 - r->misses) << 32 |
         index;
}

// A use of a shadow by the region at `index` in list order.
struct ShadowUse {
  const Shadow* shadow;
  uint32_t index;
};

// The pending regions of a pruning, least picking key on top (the key's low word is the
// region's index); pos[i] is the heap slot of region i, kNone once it left the heap.
struct PickHeap {
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  CandidateRegion** at;
  uint64_t* heap;
  uint32_t* pos;
  uint32_t size;

  void Place(uint32_t slot, uint64_t key) {
    heap[slot] = key;
    pos[uint32_t(key)] = slot;
  }
  void Up(uint32_t slot) {
    const uint64_t k = heap[slot];
    while (slot > 0) {
      const uint32_t parent = (slot - 1) / 2;
      if (heap[parent] <= k) break;
      Place(slot, heap[parent]);
      slot = parent;
    }
    Place(slot, k);
  }
  void Down(uint32_t slot) {
    const uint64_t k = heap[slot];
    for (;;) {
      uint32_t child = 2 * slot + 1;
      if (child >= size) break;
      if (child + 1 < size && heap[child + 1] < heap[child]) ++child;
      if (k <= heap[child]) break;
      Place(slot, heap[child]);
      slot = child;
    }
    Place(slot, k);
  }
  uint32_t Pop() {
    const uint32_t top = uint32_t(heap[0]);
    pos[top] = kNone;
    if (--size > 0) {
      Place(0, heap[size]);
      Down(0);
    }
    return top;
  }
  // Region i's key changed.
  void Update(uint32_t i) {
    if (pos[i] == kNone) return;
    heap[pos[i]] = PickKey(at[i], i);
    Up(pos[i]);
    Down(pos[i]);
  }
};

// Slots below this are sorted in one counting pass.
constexpr uintptr_t kCountingSlots = 4096;

// The uses by shadow, then index (they come in index order): a counting sort on the shadow's
// record slot, counted from the lowest one, as the shadows' records do not overlap (byte passes
// when the slots span too far for one count). False, nothing changed, when it does not apply
// (few uses, slots spanning more than 16 bits, no room).
bool SortUsesByShadow(ShadowUse* uses, uint32_t n, CoreArena* arena) {
  if (n < kByteSortLeast) return false;
  const Shadow* least = uses[0].shadow;
  const Shadow* most = least;
  for (uint32_t i = 1; i < n; ++i) {
    least = std::less<const Shadow*>()(uses[i].shadow, least) ? uses[i].shadow : least;
    most = std::less<const Shadow*>()(most, uses[i].shadow) ? uses[i].shadow : most;
  }
  const auto base = reinterpret_cast<uintptr_t>(least);
  const uintptr_t span = (reinterpret_cast<uintptr_t>(most) - base) / sizeof(Shadow);
  if (span > 0xFFFF) return false;
  const auto slot = [base](const ShadowUse& u) {
    return uint32_t((reinterpret_cast<uintptr_t>(u.shadow) - base) / sizeof(Shadow));
  };
  if (span < kCountingSlots) {
    uint8_t* const saved = arena->lowNext;
    auto* start = static_cast<uint32_t*>(arena->CutLow((span + 1) * sizeof(uint32_t)));
    auto* copy = start ? static_cast<ShadowUse*>(arena->CutLow(n * sizeof(ShadowUse))) : nullptr;
    if (copy) {
      std::memset(start, 0, (span + 1) * sizeof(uint32_t));
      for (uint32_t i = 0; i < n; ++i) ++start[slot(uses[i])];
      uint32_t sum = 0;
      for (uintptr_t k = 0; k <= span; ++k) {
        const uint32_t c = start[k];
        start[k] = sum;
        sum += c;
      }
      for (uint32_t i = 0; i < n; ++i) copy[start[slot(uses[i])]++] = uses[i];
      std::memcpy(uses, copy, n * sizeof(ShadowUse));
      arena->lowNext = saved;
      return true;
    }
    arena->lowNext = saved;
  }
  return ByteSort(uses, n, span > 0xFF ? 2 : 1, slot, arena);
}

}  // namespace

// Whether the picked region goes (else it is kept).
bool IdRingBase::PruneRemoves(const CandidateRegion* pick) const {
  if (pick->weakCount == 0) return true;
  if (pick->misses == 0 || (profile->keepTwoOwnShadows && pick->uniqueCount >= 2)) return false;
  return profile->keepTwoOwnShadows ? pick->misses > pick->uniqueCount : pick->uniqueCount <= pick->misses;
}

CandidateRegion* IdRingBase::PruneRegions(CandidateRegion* list) {
  uint32_t n = 0, uses = 0;
  for (CandidateRegion* r = list; r; r = r->next) {
    r->mark = 1;
    Recount(r);
    ++n;
    for (const ShadowRef* ref = r->refs; ref; ref = ref->next) ++uses;
  }
  if (n == 0) return list;
  // Work arrays at the low end, given back before returning; without room the plain form runs.
  uint8_t* const lowSaved = arena->lowNext;
  auto** at = static_cast<CandidateRegion**>(arena->CutLow(n * sizeof(CandidateRegion*)));
  auto* heap = at ? static_cast<uint64_t*>(arena->CutLow(n * sizeof(uint64_t))) : nullptr;
  auto* pos = heap ? static_cast<uint32_t*>(arena->CutLow(n * sizeof(uint32_t))) : nullptr;
  auto* byShadow = pos && uses ? static_cast<ShadowUse*>(arena->CutLow(uses * sizeof(ShadowUse))) : nullptr;
  if (!pos || (uses && !byShadow)) {
    arena->lowNext = lowSaved;
    return PruneRegionsPlain(list);
  }
  PickHeap h{at, heap, pos, n};
  uint32_t u = 0, i = 0;
  for (CandidateRegion* r = list; r; r = r->next, ++i) {
    at[i] = r;
    h.Place(i, PickKey(r, i));
    for (const ShadowRef* ref = r->refs; ref; ref = ref->next) byShadow[u++] = ShadowUse{ref->shadow, i};
  }
  for (uint32_t slot = n / 2; slot-- > 0;) h.Down(slot);
  auto byPointer = [](const ShadowUse& a, const ShadowUse& b) {
    return std::less<const Shadow*>()(a.shadow, b.shadow) || (a.shadow == b.shadow && a.index < b.index);
  };
  if (!SortUsesByShadow(byShadow, uses, arena)) std::sort(byShadow, byShadow + uses, byPointer);

  while (h.size > 0 && !regionWork.Spend()) {
    const uint32_t k = h.Pop();
    CandidateRegion* pick = at[k];
    if (!PruneRemoves(pick)) {
      pick->mark = 0;
      continue;
    }
    // A removal changes own counts only through its shadows whose use count leaves or
    // reaches 1: recount the regions that still hold such a shadow.
    uint32_t held = 0;
    for (const ShadowRef* ref = pick->refs; ref; ref = ref->next) ++held;
    auto* gone = held ? static_cast<const Shadow**>(arena->CutLow(held * sizeof(Shadow*))) : nullptr;
    uint8_t* const goneSaved = reinterpret_cast<uint8_t*>(gone);
    at[k] = nullptr;
    if (gone) {
      uint32_t g = 0;
      for (const ShadowRef* ref = pick->refs; ref; ref = ref->next) gone[g++] = ref->shadow;
    }
    FreeRegion(pick, arena);
    for (uint32_t g = 0; g < held; ++g) {
      const Shadow* s = gone ? gone[g] : nullptr;
      if (s && (s->useCount > 1 || (s->flags & kStrongFlag))) continue;
      const ShadowUse* lo = byShadow;
      const ShadowUse* hi = byShadow + uses;
      if (s) {
        lo = std::lower_bound(lo, hi, ShadowUse{s, 0}, byPointer);
        hi = std::upper_bound(lo, hi, ShadowUse{s, 0xFFFFFFFFu}, byPointer);
      }
      for (const ShadowUse* e = lo; e != hi && !regionWork.Spend(); ++e) {
        CandidateRegion* r = at[e->index];
        if (!r) continue;
        const uint8_t before = r->uniqueCount;
        Recount(r);
        if (r->uniqueCount != before) h.Update(e->index);
      }
      if (!s) break;  // no room for the list: every region was recounted
    }
    if (gone) arena->lowNext = goneSaved;
  }
  CandidateRegion* head = nullptr;
  CandidateRegion** tail = &head;
  for (uint32_t j = 0; j < n; ++j) {
    if (!at[j]) continue;
    *tail = at[j];
    tail = &at[j]->next;
  }
  *tail = nullptr;
  arena->lowNext = lowSaved;
  return head;
}

CandidateRegion* IdRingBase::PruneRegionsPlain(CandidateRegion* list) {
  for (;;) {
    CandidateRegion* pick = nullptr;
    for (CandidateRegion* r = list; r; r = r->next) {
      if (regionWork.Spend()) return list;
      if (r->mark != 1) continue;
      if (!pick || r->uniqueCount < pick->uniqueCount ||
          (r->uniqueCount == pick->uniqueCount &&
           (r->weakCount < pick->weakCount || (r->weakCount == pick->weakCount && r->misses > pick->misses))))
        pick = r;
    }
    if (!pick) return list;
    if (PruneRemoves(pick)) {
      RemoveRegion(list, pick);
      for (CandidateRegion* r = list; r && !regionWork.Spend(); r = r->next) Recount(r);
    } else {
      pick->mark = 0;
    }
  }
}

}  // namespace nuvix::id_ring
