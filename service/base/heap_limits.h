#pragma once
// The service's heap. glibc gives every thread that allocates an arena of its own (up to 8
// per processor) and keeps what is freed in it; frames come and go with their device,
// frame and output threads, so without a cap the arenas of long-gone threads keep their
// memory. The service caps the arenas at start and gives free memory back when a device goes.

namespace nuvix {

inline constexpr int kServiceHeapArenas = 2;

// Caps the arenas at kServiceHeapArenas, unless the environment sets them (MALLOC_ARENA_MAX,
// or glibc.malloc.arena_max in GLIBC_TUNABLES). True when the cap was set.
bool LimitHeapArenas();

// Returns the free memory of every arena to the system.
void ReturnFreeHeap();

}  // namespace nuvix
