#pragma once
// The byte-pass sort of the region stages' work arrays (the cross-check's boxes, the pruning's
// shadow uses).
#include <cstdint>

#include "touchcore/shared/id_ring/id_ring_base.h"

namespace nuvix::id_ring {

// Sorts n items by key(item) < 2^(8 * bytes) (bytes <= 4), equal ones in the order they come:
// one byte pass each through a copy taken at the low end and given back. False, nothing
// changed, without room.
template <class T, class Key>
bool ByteSort(T* items, uint32_t n, int bytes, Key key, CoreArena* arena) {
  uint8_t* const saved = arena->lowNext;
  auto* copy = static_cast<T*>(arena->CutLow(n * sizeof(T)));
  if (!copy) return false;
  uint32_t start[4][256] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t k = key(items[i]);
    for (int pass = 0; pass < bytes; ++pass) ++start[pass][k >> 8 * pass & 0xFF];
  }
  T* from = items;
  T* to = copy;
  for (int pass = 0; pass < bytes; ++pass) {
    uint32_t sum = 0;
    for (uint32_t& at : start[pass]) {
      const uint32_t c = at;
      at = sum;
      sum += c;
    }
    for (uint32_t i = 0; i < n; ++i) to[start[pass][key(from[i]) >> 8 * pass & 0xFF]++] = from[i];
    T* t = from;
    from = to;
    to = t;
  }
  if (from != items)
    for (uint32_t i = 0; i < n; ++i) items[i] = from[i];
  arena->lowNext = saved;
  return true;
}

// Below this many items a comparison sort is the cheaper.
inline constexpr uint32_t kByteSortLeast = 64;

}  // namespace nuvix::id_ring
