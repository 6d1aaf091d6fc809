/*
 * Caps glibc's malloc arenas through mallopt unless the environment already chooses, and trims
 * free heap memory on request.
 */
#include "service/base/heap_limits.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace nuvix {

bool LimitHeapArenas() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr ||
      (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr))
    return false;
  return mallopt(M_ARENA_MAX, kServiceHeapArenas) == 1;
}

// The 0 asks for no spare memory at the heap's top.
void ReturnFreeHeap() { malloc_trim(0); }

}  // namespace nuvix
