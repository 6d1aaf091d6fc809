#pragma once
// An array of value-initialised records carved for the arena's life; room for one record is
// carved for a count of 0, so a table without entries still has an address.
#include <cstddef>
#include <new>

#include "touchcore/core_arena.h"

namespace nuvix {

template <class T>
T* CarveKeptArray(CoreArena* arena, size_t count) {
  void* p = arena->CarveKept(count ? sizeof(T) * count : sizeof(T));
  if (!p) return nullptr;
  T* a = static_cast<T*>(p);
  for (size_t i = 0; i < count; ++i) new (&a[i]) T{};
  return a;
}

}  // namespace nuvix
