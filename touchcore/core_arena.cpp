#include "touchcore/core_arena.h"

#include <new>

namespace nuvix {

namespace {

constexpr std::size_t RoundUp(std::size_t n) { return (n + kArenaAlign - 1) & ~(kArenaAlign - 1); }

// Cursor arithmetic is done on addresses so that a request larger than the gap never forms an
// out-of-range pointer. Returns the new top, or 0 when it would pass `floor`.
inline std::uintptr_t CutDown(const uint8_t* top, const uint8_t* floor, std::size_t size) {
  std::uintptr_t t = reinterpret_cast<std::uintptr_t>(top);
  std::uintptr_t f = reinterpret_cast<std::uintptr_t>(floor);
  std::size_t s = RoundUp(size);
  if (s == 0 || s > t - f) return 0;
  return t - s;
}

}  // namespace

CoreArena* CoreArena::Initialise(void* block, std::size_t bytes, uint32_t trackRecordSize) {
  if (!block || bytes <= HeaderBytes() || bytes - HeaderBytes() > UINT32_MAX) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(block) % kArenaAlign) return nullptr;
  CoreArena* a = new (block) CoreArena{};
  a->trackRecordSize = trackRecordSize;
  a->freeBytes = uint32_t(bytes - HeaderBytes());
  uint8_t* base = static_cast<uint8_t*>(block);
  // The usable end is kept aligned so that every top-end record is aligned.
  uint8_t* end = base + HeaderBytes() + ((bytes - HeaderBytes()) & ~(kArenaAlign - 1));
  a->lowStart = a->lowNext = a->lowMark = base + HeaderBytes();
  a->keptTop = a->configTop = a->scratchTop = a->scratchMark = end;
  a->generation = 0;
  a->EmptyLowLists();
  return a;
}

void CoreArena::EmptyScratchLists() {
  for (auto& l : scratchFree) l = nullptr;
  for (auto& s : scratchSlot) s = 0;
}

void CoreArena::EmptyLowLists() {
  for (auto& l : lowFree) l = nullptr;
  for (auto& s : lowSlot) s = 0;
  for (auto& f : lowFresh) f = 0;
  for (auto& c : lowClean) c = lowStart;
}

void* CoreArena::CarveKept(std::size_t size) {
  std::uintptr_t n = CutDown(keptTop, lowNext, size);
  if (!n) return nullptr;
  keptTop = configTop = scratchTop = reinterpret_cast<uint8_t*>(n);
  EmptyScratchLists();
  Rewound();
  return keptTop;
}

void* CoreArena::CarveConfig(std::size_t size) {
  std::uintptr_t n = CutDown(configTop, lowNext, size);
  if (!n) return nullptr;
  configTop = scratchTop = reinterpret_cast<uint8_t*>(n);
  EmptyScratchLists();
  Rewound();
  return configTop;
}

void CoreArena::Reset() {
  configTop = scratchTop = scratchMark = keptTop;
  lowNext = lowMark = lowStart;
  EmptyScratchLists();
  EmptyLowLists();
  Rewound();
}

void CoreArena::RewindScratch() {
  scratchTop = scratchMark = configTop;
  EmptyScratchLists();
  Rewound();
}

void CoreArena::FrameReset(bool liveTracks) {
  scratchTop = scratchMark = configTop;
  EmptyScratchLists();
  if (!liveTracks) {
    lowNext = lowMark = lowStart;
    EmptyLowLists();
  }
  Rewound();
}

void CoreArena::RewindLowTo(uint8_t* cursor) {
  // A mark above the cursor (set before a reset) would grow the region; never rewind upward.
  if (cursor < lowStart || cursor > lowNext) return;
  lowNext = cursor;
  // Free records above the mark are gone with the region: drop them from each list, keeping
  // the order of the rest. Below a clean bound under the cursor only the fresh records can go.
  for (int k = 0; k < kArenaKindCount; ++k) {
    const bool tailClean = lowClean[k] <= cursor;
    uint32_t left = lowFresh[k];
    ArenaFreeRecord** link = &lowFree[k];
    while (*link && (!tailClean || left)) {
      if (left) --left;
      if (InLow(*link))
        link = &(*link)->next;
      else
        *link = (*link)->next;
    }
    lowFresh[k] = 0;
    lowClean[k] = cursor;
  }
  Rewound();
}

void CoreArena::RewindScratchToMark() {
  if (scratchMark < scratchTop || scratchMark > configTop) return;
  scratchTop = scratchMark;
  for (auto& head : scratchFree) {
    ArenaFreeRecord** link = &head;
    while (*link) {
      if (InScratch(*link))
        link = &(*link)->next;
      else
        *link = (*link)->next;
    }
  }
  Rewound();
}

std::size_t CoreArena::FreeListLength(bool low, ArenaKind k) const {
  std::size_t n = 0;
  for (const ArenaFreeRecord* r = low ? lowFree[int(k)] : scratchFree[int(k)]; r; r = r->next) ++n;
  return n;
}

uint32_t CoreArenaBytes32(bool haveSettings, int32_t arenaSize, uint32_t base, uint8_t maxTouches) {
  if (!haveSettings || arenaSize < 0) return base;
  if (arenaSize > 0) return uint32_t(arenaSize);
  uint32_t n = maxTouches;
  uint32_t size = (0x2800u << (n / 50)) + base + n * 0x1400u;
  return size < 0x100000u ? 0x100000u : size;
}

std::size_t CoreArenaBytes(bool haveSettings, int32_t arenaSize, uint32_t base, uint8_t maxTouches) {
  if (haveSettings && arenaSize > 0) return std::size_t(arenaSize);
  std::size_t bytes32 = CoreArenaBytes32(haveSettings, arenaSize, base, maxTouches);
  std::size_t room = bytes32 > kArenaHeaderBytes32 ? bytes32 - kArenaHeaderBytes32 : 0;
  return room * kArenaRecordScale + CoreArena::HeaderBytes();
}

}  // namespace nuvix
