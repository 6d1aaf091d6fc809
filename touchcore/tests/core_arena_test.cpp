/*
 * Checks the core arena's sizing rules and how its regions share one block. The low region grows
 * up from the header, while kept, configuration and scratch records stack down from the end, and
 * the gap between them serves both sides. Freed records wait in lists per region and kind, and
 * resets, carves and rewinds must drop the entries whose memory they take back. The tests pin
 * exact addresses for this, then compare random rewinds with a simple model and run each allocator
 * to exhaustion.
 */
#include "touchcore/core_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace nuvix {
namespace {

// An arena over an aligned vector, filled with 0x0F like a freshly loaded core's block.
struct ArenaBlock {
  // The word count is rounded up but size keeps the exact byte count, so a test can offer the
  // arena an odd size without the vector falling short.
  explicit ArenaBlock(std::size_t bytes) : words((bytes + 7) / 8), size(bytes) {
    std::memset(words.data(), 0x0F, bytes);
  }
  // May be called again on the same block to start over with an empty arena, as the exhaustion
  // test does for each size.
  CoreArena* Init(uint32_t track = 68) { return CoreArena::Initialise(words.data(), size, track); }
  std::vector<uint64_t> words;
  std::size_t size;
};

// The order of the cursors from low to high addresses. Free space lies between lowNext and
// scratchTop, so if these two crossed, a low and a scratch record would overlap.
void ExpectInvariant(const CoreArena& a) {
  EXPECT_LE(a.lowStart, a.lowNext);
  EXPECT_LE(a.lowNext, a.scratchTop);
  EXPECT_LE(a.scratchTop, a.configTop);
  EXPECT_LE(a.configTop, a.keptTop);
  EXPECT_LE(a.keptTop, a.End());
}

TEST(CoreArenaSizing, DeviceRule) {
  struct Case {
    bool settings;
    int32_t arenaSize;
    uint32_t base;
    uint8_t touches;
    uint32_t bytes;
  };
  // Without settings, or with a negative size, the base itself is the result; a positive size is
  // taken as given; zero asks for the computed default, never below 1 MiB. The shift in that sum
  // grows with the touches: 200 fits (0x2800 << 4) + 0xB400 + 200 * 0x1400 = 0x12D400, and 255
  // needs a shift of 5.
  const Case cases[] = {
      {false, 0, kArenaBaseLarge, 10, 0xB400},
      {true, -1, kArenaBaseSmall, 10, 0x4500},
      {true, 5000, kArenaBaseLarge, 10, 5000},
      {true, 0, kArenaBaseLarge, 0, 0x100000},
      {true, 0, kArenaBaseLarge, 179, 0x100000},  // (0x2800 << 3) + 0xB400 + 179 * 0x1400 < 1 MiB
      {true, 0, kArenaBaseLarge, 180, 0x100400},  // first count past 1 MiB for the large base
      {true, 0, kArenaBaseSmall, 185, 0x100000},
      {true, 0, kArenaBaseSmall, 186, 0x100D00},  // first count past 1 MiB for the small base
      {true, 0, kArenaBaseLarge, 200, 0x12D400},
      {true, 0, kArenaBaseLarge, 255, 0x19A000},
      {true, 0, kArenaBaseSmall, 255, 0x193100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CoreArenaBytes32(c.settings, c.arenaSize, c.base, c.touches), c.bytes)
        << c.arenaSize << " " << int(c.touches);
  }
}

TEST(CoreArenaSizing, NativeBytesKeepRecordCounts) {
  // Our node record is twice the device's on a 64-bit build.
  EXPECT_EQ(kArenaRecordScale * 8, sizeof(ArenaNodeShape));
  const std::size_t h = CoreArena::HeaderBytes();
  // Only the part after the first 60 bytes is scaled; the native header is added unscaled.
  EXPECT_EQ(CoreArenaBytes(true, 0, kArenaBaseLarge, 0), (0x100000u - 60) * kArenaRecordScale + h);
  EXPECT_EQ(CoreArenaBytes(false, 0, kArenaBaseSmall, 0), (0x4500u - 60) * kArenaRecordScale + h);
  // An explicit size is already in our bytes.
  EXPECT_EQ(CoreArenaBytes(true, 4096, kArenaBaseLarge, 200), 4096u);
  // The scaled default holds as many nodes as the device's budget of 8-byte nodes.
  std::size_t bytes = CoreArenaBytes(true, 0, kArenaBaseLarge, 0);
  // Both sides round down alike: 1048516 / 8 is 131064 nodes, and twice the bytes over nodes of
  // twice the size give the same.
  EXPECT_EQ((bytes - h) / sizeof(ArenaNodeShape), (0x100000u - 60) / 8);
}

TEST(CoreArena, InitialiseRefusesBlockNotLargerThanHeader) {
  ArenaBlock b(CoreArena::HeaderBytes() + 64);
  // A block of just the header's size leaves no room for a record and is refused; the smallest one
  // accepted below has 8 bytes more, and all 8 are free.
  EXPECT_EQ(CoreArena::Initialise(b.words.data(), CoreArena::HeaderBytes(), 68), nullptr);
  EXPECT_EQ(CoreArena::Initialise(b.words.data(), 0, 68), nullptr);
  // An address one byte off the word boundary is refused as well.
  EXPECT_EQ(CoreArena::Initialise(reinterpret_cast<uint8_t*>(b.words.data()) + 1, 64 + 60, 68), nullptr);
  CoreArena* a = CoreArena::Initialise(b.words.data(), CoreArena::HeaderBytes() + 8, 68);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->trackRecordSize, 68u);
  EXPECT_EQ(a->freeBytes, 8u);
  EXPECT_EQ(a->GapBytes(), 8u);
  ExpectInvariant(*a);
}

TEST(CoreArena, RegionsStackInOrderAndReset) {
  ArenaBlock b(1024);
  CoreArena* a = b.Init();
  ASSERT_NE(a, nullptr);
  auto* variant = static_cast<uint8_t*>(a->CarveKept(100));
  ASSERT_NE(variant, nullptr);
  // The 100 bytes asked for are rounded up to 104, so the record starts 104 below the end.
  EXPECT_EQ(variant + 104, a->End());  // first kept record sits at the very end, 8-aligned
  auto* cfg = static_cast<uint8_t*>(a->CarveConfig(40));
  ASSERT_NE(cfg, nullptr);
  // Each region begins right where the one above it stops: configuration under kept, then scratch
  // under configuration.
  EXPECT_EQ(cfg + 40, variant);
  void* s = a->TakeScratch(ArenaKind::Node, 16);
  void* l = a->TakeLow(ArenaKind::Node, 16);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(a->InScratch(s));
  EXPECT_TRUE(a->InLow(l));
  EXPECT_EQ(static_cast<uint8_t*>(s) + 16, cfg);
  EXPECT_EQ(l, a->lowStart);
  ExpectInvariant(*a);

  a->GiveBack(ArenaKind::Node, s);
  a->GiveBack(ArenaKind::Node, l);
  // The same GiveBack call sorted the two nodes by address, one into the scratch list and one into
  // the low list.
  EXPECT_EQ(a->FreeListLength(false, ArenaKind::Node), 1u);
  EXPECT_EQ(a->FreeListLength(true, ArenaKind::Node), 1u);
  a->GiveBack(ArenaKind::Node, cfg);  // configuration records never join a free list
  EXPECT_EQ(a->FreeListLength(false, ArenaKind::Node), 1u);

  uint32_t gen = a->generation;
  a->Reset();
  EXPECT_GT(a->generation, gen);
  // With configTop and scratchTop both on keptTop, configuration and scratch are empty; the low
  // region is emptied by the next check.
  EXPECT_EQ(a->configTop, a->keptTop);
  EXPECT_EQ(a->scratchTop, a->keptTop);
  EXPECT_EQ(a->lowNext, a->lowStart);
  for (int k = 0; k < kArenaKindCount; ++k) {
    EXPECT_EQ(a->FreeListLength(true, ArenaKind(k)), 0u);
    EXPECT_EQ(a->FreeListLength(false, ArenaKind(k)), 0u);
  }
  ExpectInvariant(*a);
}

TEST(CoreArena, FreeListsAreReusedPerKindAndRegion) {
  ArenaBlock b(1024);
  CoreArena* a = b.Init();
  void* n = a->TakeScratch(ArenaKind::Node, 16);
  void* h = a->TakeScratch(ArenaKind::Header, 16);
  a->GiveBack(ArenaKind::Node, n);
  a->GiveBack(ArenaKind::Header, h);
  // Taken back in the other order than they were cut, which works only if each kind has its own
  // list.
  EXPECT_EQ(a->TakeScratch(ArenaKind::Header, 16), h);
  EXPECT_EQ(a->TakeScratch(ArenaKind::Node, 16), n);
  // A low take never pops a scratch record.
  void* l = a->TakeLow(ArenaKind::Node, 16);
  EXPECT_TRUE(a->InLow(l));
  a->GiveBack(ArenaKind::Node, l);
  // The free low node is not used for scratch either: the take cuts a fresh record right below h,
  // and l is still there for the next low take.
  EXPECT_EQ(a->TakeScratch(ArenaKind::Node, 16), static_cast<uint8_t*>(h) - 16);
  EXPECT_EQ(a->TakeLow(ArenaKind::Node, 16), l);
}

// Callers of one kind may use records of different native sizes: a freed record is handed out
// only for a request it can hold.
TEST(CoreArena, FreeRecordNeverServesALargerRequest) {
  ArenaBlock b(1024);
  CoreArena* a = b.Init();
  void* small = a->TakeScratch(ArenaKind::Record, 24);
  void* big = a->TakeScratch(ArenaKind::Record, 40);
  a->GiveBack(ArenaKind::Record, small);
  // The only free record holds 24 bytes, so the 40 must be cut fresh, directly below big. The
  // record passed over has to stay in the list, as the last take shows.
  void* again = a->TakeScratch(ArenaKind::Record, 40);
  EXPECT_NE(again, small);
  EXPECT_EQ(static_cast<uint8_t*>(again) + 40, big);
  EXPECT_EQ(a->TakeScratch(ArenaKind::Record, 24), small);
}

TEST(CoreArena, CarvesEmptyScratchListsAndFrameResetKeepsLiveLow) {
  ArenaBlock b(2048);
  CoreArena* a = b.Init();
  a->CarveKept(64);
  a->GiveBack(ArenaKind::Node, a->TakeScratch(ArenaKind::Node, 16));
  // The carve takes its space from where scratch records lay, so a free scratch node left in the
  // list would later be handed out on top of the configuration.
  a->CarveConfig(32);
  EXPECT_EQ(a->FreeListLength(false, ArenaKind::Node), 0u);

  void* track = a->TakeLow(ArenaKind::Record, a->trackRecordSize);
  a->GiveBack(ArenaKind::Node, a->TakeScratch(ArenaKind::Node, 16));
  a->GiveBack(ArenaKind::Node, a->TakeLow(ArenaKind::Node, 16));
  // True keeps the low region with its live Track and its free node, and only scratch starts over.
  // False, which AgeTracks passes once no Track is left, empties the low region too.
  a->FrameReset(true);
  EXPECT_EQ(a->scratchTop, a->configTop);
  EXPECT_EQ(a->FreeListLength(false, ArenaKind::Node), 0u);
  EXPECT_EQ(a->FreeListLength(true, ArenaKind::Node), 1u);
  EXPECT_TRUE(a->InLow(track));
  a->FrameReset(false);
  EXPECT_EQ(a->lowNext, a->lowStart);
  EXPECT_EQ(a->FreeListLength(true, ArenaKind::Node), 0u);
}

TEST(CoreArena, MarksRewindTheirRegionAndDropFreedRecordsPastTheMark) {
  ArenaBlock b(2048);
  CoreArena* a = b.Init();
  void* kept = a->TakeLow(ArenaKind::Node, 16);
  a->MarkLow();
  void* frame1 = a->TakeLow(ArenaKind::Node, 16);
  a->TakeLow(ArenaKind::Node, 16);
  // One freed record lies past the mark and one before it. The rewind must drop frame1, whose
  // memory will be cut again, and keep the other, which the next take then returns.
  a->GiveBack(ArenaKind::Node, frame1);
  a->GiveBack(ArenaKind::Node, kept);
  uint32_t gen = a->generation;
  a->RewindLowToMark();
  EXPECT_GT(a->generation, gen);
  EXPECT_EQ(a->lowNext, static_cast<uint8_t*>(kept) + 16);
  ASSERT_EQ(a->FreeListLength(true, ArenaKind::Node), 1u);
  EXPECT_EQ(a->TakeLow(ArenaKind::Node, 16), kept);

  void* below = a->TakeScratch(ArenaKind::Node, 16);
  a->MarkScratch();
  // The same check mirrored: scratch grows down, so past the mark means lower addresses. The 400
  // bytes cut here come back through the rewind alone.
  void* temp = a->CutScratch(400);
  ASSERT_NE(temp, nullptr);
  a->GiveBack(ArenaKind::Node, a->TakeScratch(ArenaKind::Node, 16));
  a->GiveBack(ArenaKind::Node, below);
  a->RewindScratchToMark();
  EXPECT_EQ(a->scratchTop, below);
  ASSERT_EQ(a->FreeListLength(false, ArenaKind::Node), 1u);
  EXPECT_EQ(a->TakeScratch(ArenaKind::Node, 16), below);
}

// Rewinds to shallow and deep cursors, mixed with takes and give-backs, leave each low free
// list exactly as a full filter would: the records below the cursor, in their order.
TEST(CoreArena, LowRewindsKeepTheSurvivorsInOrder) {
  ArenaBlock b(8192);
  CoreArena* a = b.Init();
  std::vector<void*> live, model;  // model: the Node list, head first
  std::vector<uint8_t*> cursors{a->lowNext};
  // The fixed seed makes each run take the same steps, so a failing step number can be reproduced.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int step = 0; step < 4000; ++step) {
    // Of ten values, 0 to 3 take, 4 to 6 give back, 7 saves a cursor and the rest rewind. A
    // give-back with nothing live also ends up in the rewind branch.
    const uint32_t op = next(10);
    if (op < 4) {
      void* r = a->TakeLow(ArenaKind::Node, 16);
      if (!r) continue;
      // A take either pops the head of the list or cuts fresh memory; only the first changes the
      // model.
      if (!model.empty() && r == model.front()) model.erase(model.begin());
      live.push_back(r);
    } else if (op < 7 && !live.empty()) {
      const uint32_t i = next(uint32_t(live.size()));
      a->GiveBack(ArenaKind::Node, live[i]);
      model.insert(model.begin(), live[i]);
      live.erase(live.begin() + i);
    } else if (op == 7) {
      cursors.push_back(a->lowNext);
    } else {
      // Mostly the latest cursor (a stage's own rewind), sometimes a deeper one.
      const std::size_t i =
          op == 8 || cursors.size() == 1 ? cursors.size() - 1 : next(uint32_t(cursors.size()));
      uint8_t* c = cursors[i];
      // Cursors saved after the chosen one may lie above the new end of the region and must not be
      // rewound to. The first cursor, the empty region, always stays, so there is one to choose.
      cursors.resize(i + 1);
      a->RewindLowTo(c);
      // The cursor is the first free byte, so a record starting exactly there is dropped as well.
      auto above = [c](void* r) { return static_cast<uint8_t*>(r) >= c; };
      std::erase_if(model, above);
      std::erase_if(live, above);
    }
    std::vector<void*> list;
    for (ArenaFreeRecord* r = a->lowFree[int(ArenaKind::Node)]; r; r = r->next) list.push_back(r);
    ASSERT_EQ(list, model) << "step " << step;
  }
}

// Every carve and take, at every size up to the whole gap, succeeds exactly while it fits and
// leaves the arena untouched when it fails.
TEST(CoreArena, ExhaustionAtEverySize) {
  ArenaBlock b(CoreArena::HeaderBytes() + 256);
  for (int op = 0; op < 6; ++op) {
    for (std::size_t size = 1; size <= 272; ++size) {
      CoreArena* a = b.Init();
      // Of the 256 bytes, 24 in the low region and 40 kept leave a gap of 192. Sizes up to 192
      // must fit and 193, rounded up to 200, must not.
      a->TakeLow(ArenaKind::Node, 24);
      a->CarveKept(40);
      std::size_t gap = a->GapBytes();
      std::size_t need = (size + 7) & ~std::size_t(7);
      // A copy of the whole header, so the failing case can show that no cursor, list or counter
      // moved.
      CoreArena before = *a;
      void* r = nullptr;
      switch (op) {
        case 0:
          r = a->CarveKept(size);
          break;
        case 1:
          r = a->CarveConfig(size);
          break;
        case 2:
          r = a->TakeScratch(ArenaKind::Record, size);
          break;
        case 3:
          r = a->TakeLow(ArenaKind::Record, size);
          break;
        case 4:
          r = a->CutScratch(size);
          break;
        case 5:
          r = a->CutLow(size);
          break;
      }
      if (need <= gap) {
        ASSERT_NE(r, nullptr) << op << " " << size;
        EXPECT_EQ(a->GapBytes(), gap - need);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % kArenaAlign, 0u);
      } else {
        ASSERT_EQ(r, nullptr) << op << " " << size;
        EXPECT_EQ(std::memcmp(&before, a, sizeof before), 0) << op << " " << size;
      }
      ExpectInvariant(*a);
    }
  }
}

TEST(CoreArena, FillingToTheLastByteThenFreeListsStillServe) {
  ArenaBlock b(CoreArena::HeaderBytes() + 160);
  CoreArena* a = b.Init();
  std::vector<void*> got;
  // Takes alternate, scratch first, until one fails: 160 bytes make ten nodes, five on each side,
  // with the even entries of got in scratch and the odd ones in low.
  for (void* r;
       (r = (got.size() % 2 ? a->TakeLow(ArenaKind::Node, 16) : a->TakeScratch(ArenaKind::Node, 16)));)
    got.push_back(r);
  EXPECT_EQ(got.size(), 10u);
  EXPECT_EQ(a->GapBytes(), 0u);
  EXPECT_EQ(a->TakeLow(ArenaKind::Node, 16), nullptr);
  a->GiveBack(ArenaKind::Node, got[0]);
  a->GiveBack(ArenaKind::Node, got[1]);
  EXPECT_EQ(a->TakeScratch(ArenaKind::Node, 16), got[0]);
  EXPECT_EQ(a->TakeLow(ArenaKind::Node, 16), got[1]);
  EXPECT_EQ(a->TakeScratch(ArenaKind::Node, 16), nullptr);
  // A kept carve drops the scratch region (Create carves before any frame work).
  uint8_t* lowTop = a->lowNext;
  // The gap is 0, yet the carve succeeds because the five scratch nodes are given up first, which
  // frees 80 bytes. After the 8 carved, 72 remain, so the last request for 73 fails.
  EXPECT_NE(a->CarveKept(8), nullptr);
  EXPECT_EQ(a->scratchTop, a->keptTop);
  EXPECT_EQ(a->lowNext, lowTop);
  EXPECT_EQ(a->CarveKept(std::size_t(a->keptTop - a->lowNext) + 1), nullptr);
}

}  // namespace
}  // namespace nuvix
