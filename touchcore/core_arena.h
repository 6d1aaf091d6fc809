#pragma once
// CoreArena: the one memory block per device from which a core variant carves every record.
//
// Layout, low to high addresses:
//   header | low region (grows up) | free | scratch (grows down) | configuration | kept
// Invariant: lowStart <= lowNext <= scratchTop <= configTop <= keptTop <= end of block.
//
// Records of Create are carved for the arena's life at the top (CarveKept), records of
// Configure below them (CarveConfig), per-frame scratch below those (TakeScratch). Tracks,
// polygons of live Tracks and trail nodes come from the low end (TakeLow). Records of the three
// small kinds return to per-region, per-kind free lists (GiveBack). Exhaustion gives a null
// record, never a status: the caller decides what it means (Create and Configure turn it into
// CoreResult 5, a frame stage just makes fewer records).
//
// The header holds the fields of the device's 60-byte layout (two 32-bit words, seven cursors
// including the low mark and the second mark word, six free lists) at native width, plus a rewind
// generation. Every rewind of a region goes through one helper that bumps the generation, so
// anything that caches addresses inside the arena (the geometry edge ring) can tell that its
// records are gone.
#include <cstddef>
#include <cstdint>

namespace nuvix {

// The three record kinds that have free lists. On the device they are the 8-, 12- and 24-byte
// records; here each kind keeps its role and its records have our native size.
enum class ArenaKind : uint8_t {
  Node = 0,    // list and vertex nodes (two 16-bit values and a link on the device)
  Header = 1,  // polygon headers, history nodes (12 bytes on the device)
  Record = 2,  // edge records, candidate records; in the low region a variant's third kind
};
inline constexpr int kArenaKindCount = 3;

// Free records are threaded through their first word.
struct ArenaFreeRecord {
  ArenaFreeRecord* next;
};

// Every record is carved on this alignment (pointers and 64-bit fields inside records).
inline constexpr std::size_t kArenaAlign = 8;

// Size of the arena header in the device's 32-bit layout (fifteen 4-byte words).
inline constexpr std::size_t kArenaHeaderBytes32 = 60;

struct CoreArena {
  uint32_t trackRecordSize;  // size of the variant's Track record (low-region slots)
  uint32_t freeBytes;        // block size less the header
  uint8_t* lowNext;          // first free byte of the low region
  uint8_t* scratchTop;       // lowest byte of the scratch region
  uint8_t* lowMark;          // frame mark of the low region
  uint8_t* scratchMark;      // second mark word: a saved scratchTop
  uint8_t* configTop;        // top of the scratch region
  uint8_t* keptTop;          // lowest byte of the records kept for the arena's life
  uint8_t* lowStart;         // first byte after the header
  ArenaFreeRecord* lowFree[kArenaKindCount];
  ArenaFreeRecord* scratchFree[kArenaKindCount];
  // Smallest record carved for each kind since its list was last emptied: a free record is
  // handed out only for a request that fits it, whatever sizes the callers of a kind mix.
  uint32_t lowSlot[kArenaKindCount];
  uint32_t scratchSlot[kArenaKindCount];
  uint32_t generation;  // bumped by every rewind (see Rewound)
  // Rewinds of the low region drop the free records above the cursor. Each low list is its
  // lowFresh[k] most recent records, then a tail known to lie below lowClean[k]: a rewind to a
  // cursor at or above lowClean[k] checks only the fresh records.
  uint32_t lowFresh[kArenaKindCount];
  uint8_t* lowClean[kArenaKindCount];

  // Lays a header at the start of `block` (bytes long, aligned to kArenaAlign) and returns it;
  // null when the block is not larger than the header or misaligned. The first step of every
  // variant Create.
  static CoreArena* Initialise(void* block, std::size_t bytes, uint32_t trackRecordSize);

  // Records kept for the arena's life (Create only). Empties the scratch free lists.
  void* CarveKept(std::size_t size);
  // Records of the current configuration (Configure, ApplySettings). Empties the scratch lists.
  void* CarveConfig(std::size_t size);
  // Drops configuration, scratch and low records; all free lists emptied.
  void Reset();

  // Per-frame scratch record of kind k: its free list first, else below scratchTop.
  void* TakeScratch(ArenaKind k, std::size_t size) {
    if (void* r = Pop(scratchFree[int(k)], scratchSlot[int(k)], size)) return r;
    void* r = CutScratch(size);
    if (r) NoteSlot(scratchSlot[int(k)], size);
    return r;
  }
  // Low-region record of kind k: its free list first, else at lowNext.
  void* TakeLow(ArenaKind k, std::size_t size) {
    if (void* r = Pop(lowFree[int(k)], lowSlot[int(k)], size)) {
      if (lowFresh[int(k)]) --lowFresh[int(k)];
      return r;
    }
    void* r = CutLow(size);
    if (r) NoteSlot(lowSlot[int(k)], size);
    return r;
  }
  // Scratch or low record without a free list (cut from the region's end only). Cursor
  // arithmetic is done on sizes, so a request larger than the gap never forms a wild pointer.
  void* CutScratch(std::size_t size) {
    std::size_t s = RoundUp(size);
    if (s == 0 || s > std::size_t(scratchTop - lowNext)) return nullptr;
    scratchTop -= s;
    return scratchTop;
  }
  void* CutLow(std::size_t size) {
    std::size_t s = RoundUp(size);
    if (s == 0 || s > std::size_t(scratchTop - lowNext)) return nullptr;
    uint8_t* r = lowNext;
    lowNext += s;
    return r;
  }
  // Returns a record of kind k to the free list of the region it lies in. Records outside
  // the low and scratch regions (kept, configuration, foreign) are ignored. A record goes back
  // under the kind it was taken with (never a record of CutScratch/CutLow).
  void GiveBack(ArenaKind k, void* record) {
    if (!record) return;
    if (InScratch(record))
      GiveBackScratch(k, record);
    else if (InLow(record))
      GiveBackLow(k, record);
  }
  void GiveBackScratch(ArenaKind k, void* record) {
    auto* r = static_cast<ArenaFreeRecord*>(record);
    r->next = scratchFree[int(k)];
    scratchFree[int(k)] = r;
  }
  void GiveBackLow(ArenaKind k, void* record) {
    auto* r = static_cast<ArenaFreeRecord*>(record);
    r->next = lowFree[int(k)];
    lowFree[int(k)] = r;
    ++lowFresh[int(k)];
  }

  // Start of a variant's frame work: scratch back to configTop, scratch lists emptied; with no
  // live tracks the low region is emptied too.
  void FrameReset(bool liveTracks);
  // Scratch back to configTop (scratch lists emptied), the low region untouched.
  void RewindScratch();
  // The low mark: set at the start of a frame's shadow stage, rewound by its association stage.
  void MarkLow() { lowMark = lowNext; }
  void RewindLowToMark() { RewindLowTo(lowMark); }
  // The low cursor back to an earlier value of itself (a stage's short-lived records go); a
  // value outside the region is ignored.
  void RewindLowTo(uint8_t* cursor);
  // The second mark word: saves and restores scratchTop around a temporary array.
  void MarkScratch() { scratchMark = scratchTop; }
  void RewindScratchToMark();

  uint8_t* Begin() { return reinterpret_cast<uint8_t*>(this); }
  const uint8_t* End() const { return reinterpret_cast<const uint8_t*>(this) + HeaderBytes() + freeBytes; }
  bool InLow(const void* p) const {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    return a >= reinterpret_cast<std::uintptr_t>(lowStart) && a < reinterpret_cast<std::uintptr_t>(lowNext);
  }
  bool InScratch(const void* p) const {
    auto a = reinterpret_cast<std::uintptr_t>(p);
    return a >= reinterpret_cast<std::uintptr_t>(scratchTop) &&
           a < reinterpret_cast<std::uintptr_t>(configTop);
  }
  // Bytes between lowNext and scratchTop.
  std::size_t GapBytes() const { return std::size_t(scratchTop - lowNext); }
  std::size_t FreeListLength(bool low, ArenaKind k) const;

  static constexpr std::size_t HeaderBytes() {
    return (sizeof(CoreArena) + kArenaAlign - 1) & ~(kArenaAlign - 1);
  }

 private:
  static constexpr std::size_t RoundUp(std::size_t n) { return (n + kArenaAlign - 1) & ~(kArenaAlign - 1); }
  static ArenaFreeRecord* Pop(ArenaFreeRecord*& head, uint32_t slot, std::size_t size) {
    ArenaFreeRecord* r = head;
    if (r && RoundUp(size) <= slot) {
      head = r->next;
      return r;
    }
    return nullptr;
  }
  static void NoteSlot(uint32_t& slot, std::size_t size) {
    uint32_t s = uint32_t(RoundUp(size));
    if (slot == 0 || s < slot) slot = s;
  }
  // The one helper every rewind uses: bumps the generation so cached addresses are dropped.
  void Rewound() { ++generation; }
  void EmptyScratchLists();
  void EmptyLowLists();
};

// Arena sizing.
//
// Base sizes per core type, in bytes of the device's 32-bit records.
inline constexpr uint32_t kArenaBaseLarge = 0xB400;  // core types 1, 2, 4, 5, 6, 7, 8
inline constexpr uint32_t kArenaBaseSmall = 0x4500;  // core types 3, 9

// The device's rule, in bytes of its 32-bit records: without settings or with a negative size
// the base; a positive size as given; 0: (0x2800 << (n / 50)) + base + n * 0x1400, at least 1 MiB.
uint32_t CoreArenaBytes32(bool haveSettings, int32_t arenaSize, uint32_t base, uint8_t maxTouches);

// Our records hold native pointers: a record whose device form has only 1-, 2- and 4-byte
// fields is at most twice as large here (each field's slot at most doubles, padding included).
// The node record is the one that doubles, so the ratio of our node to the device's 8-byte node
// is the factor that keeps the number of records of the device's budget. The header is added at
// our own size: the room behind it is the device's room scaled.
struct ArenaNodeShape {
  int16_t x, y;
  void* next;
};
inline constexpr std::size_t kArenaRecordScale = sizeof(ArenaNodeShape) / 8;
static_assert(kArenaRecordScale >= 1);

// The arena size to allocate for a core: a positive arenaSize is taken as given (it already is
// in our bytes); for the base and the computed default, the room behind the 60-byte header is
// scaled by kArenaRecordScale and our header added, so the same number of records fits as in
// the device's budget.
std::size_t CoreArenaBytes(bool haveSettings, int32_t arenaSize, uint32_t base, uint8_t maxTouches);

}  // namespace nuvix
