// Creation of core type 6 on kspgen blobs: the board table, the geometry header and zone grid,
// the scan-line table, the input frames and the re-baseline.
#include <gtest/gtest.h>

#include <functional>

#include "touchcore/hardware_loader.h"
#include "touchcore/t6/t6_variant_ops.h"
#include "touchcore/tests/t6_support.h"
#include "touchcore/touch_pool.h"
#include "touchcore/touch_system.h"

namespace nuvix {
namespace {

using namespace t6;
using namespace t6test;

// Builds cores from generated blobs and reads back the scan lines, line bits, beam status, zone
// grid and input frames. Many tests patch bytes of a good blob first, finding them with BlobMap
// and LineHead. The results fall in two groups: a bad table refuses creation and leaves no variant
// on the handle, while a wrong block tag or an arena that fills up in Configure returns an error
// but still leaves a usable core. The last tests restart the baselines of a running core and load
// one through CTouchSystem.
TEST(T6Create, KspgenBlobsLoadOnTwoToFourEdges) {
  for (int edges : {2, 3, 4}) {
    sim::KspResult g = Generate6(Profile6(edges));
    ASSERT_TRUE(g.ok) << g.error;
    TouchPool pool;
    FrameModel model;
    EXPECT_TRUE(BuildFrameModel(g.blob, pool, &model)) << edges << " edges";
    Rig6 rig(g.blob);
    ASSERT_EQ(rig.Create(), 0u) << edges << " edges";
    CTouchCoreT6* c = rig.Core();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->beamCount, g.model.beams.size());
    EXPECT_EQ(c->inputCapacity, c->beamCount);
    // The first group has three lines on two edges and a fourth from three edges on; the second
    // group has lines on four edges only.
    EXPECT_EQ(LineCount(c->lines[0]), edges == 2 ? 3 : 4);
    EXPECT_EQ(LineCount(c->lines[1]), edges == 4 ? 3 : 0);
    // Each group's first line is straight and closed; the last line's bit is not in the group bits.
    EXPECT_EQ(c->lines[0]->kind, 1);
    EXPECT_EQ(c->lines[0]->startFlags, 1);
    EXPECT_EQ(c->lines[0]->endFlags, 1);
    // The bits of a group are those of its lines but the last: three lines give 1 | 2 = 3, four
    // give 1 | 2 | 4 = 7, and the three lines of the second group give 0x10 | 0x20 = 0x30.
    EXPECT_EQ(c->groupLineBits[0], edges == 2 ? 3 : 7);
    EXPECT_EQ(c->groupLineBits[1], edges == 4 ? 0x30 : 0);
    EXPECT_GT(c->header.zoneColumns * c->header.zoneRows, 0);
    EXPECT_LE(c->header.zoneColumns * c->header.zoneRows, 128);
    // Every beam of a line is re-adapting after the first restart; none is unlisted.
    for (uint16_t i = 0; i < c->beamCount; ++i) ASSERT_EQ(c->beamStatus[i], beam::kReadapt) << i;
    // A new core asks for a full scan: the mode byte and the scan words have their bits set, and
    // the length covers every beam.
    EXPECT_EQ(rig.handle.currentInput->modeByte, 255);
    EXPECT_EQ(rig.handle.currentInput->length, c->beamCount);
    EXPECT_EQ(rig.handle.currentInput->scanWords[3], 0xFFFFFFFFu);
  }
}

TEST(T6Create, LineKindsFlagsAndStrips) {
  sim::KspProfile p = Profile6(4);
  p.cornerKind = 7;
  Rig6 rig(Blob6(p));
  ASSERT_EQ(rig.Create(), 0u);
  const CTouchCoreT6* c = rig.Core();
  std::vector<int> kinds;
  for (const t6::ScanLine* l = c->lines[0]; l; l = l->next) kinds.push_back(l->kind);
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 7}));
  const t6::ScanLine* slant = c->lines[0]->next;
  // The low bits repeat the line's kind, here 2, and the open flag is added at both ends; the
  // straight first line has neither end open.
  EXPECT_EQ(slant->startFlags, 2 | shadow_flag::kOpenStart);
  EXPECT_EQ(slant->endFlags, 2 | shadow_flag::kOpenEnd);
  const t6::ScanLine* corner = slant->next->next;
  EXPECT_EQ(corner->endFlags, 7 | shadow_flag::kOpenEnd);
  EXPECT_EQ(corner->stripRecord[BeamStrip::kExtentLow], c->header.outerXMin);
  EXPECT_EQ(c->lines[0]->stripRecord[BeamStrip::kDyA], c->header.outerYMax - c->header.outerYMin);
  // Edge B is run from the high x to the low one, so this difference is negative, while the one
  // along edge A above is positive.
  EXPECT_EQ(c->lines[1]->stripRecord[BeamStrip::kDxB], c->header.outerXMin - c->header.outerXMax);
  // The second group's bits start at 0x10, clear of the bits 1, 2, 4 and 8 that four lines of the
  // first group use.
  EXPECT_EQ(c->lines[1]->lineBit, 0x10);

  p.cornerKind = 10;
  Rig6 rig10(Blob6(p));
  ASSERT_EQ(rig10.Create(), 0u);
  const t6::ScanLine* c10 = rig10.Core()->lines[0]->next->next->next;
  ASSERT_EQ(c10->kind, 10);
  EXPECT_EQ(c10->lineBit, 8);
  EXPECT_EQ(c10->startFlags & shadow_flag::kOpenStart, shadow_flag::kOpenStart);
  // Mirrored at edge A: the y at edge C falls as the line runs on.
  EXPECT_GT(LoadI16(c10->firstBeam), LoadI16(c10->lastBeam));
}

TEST(T6Create, ThreeLinesOfBitsOneTwoFourGiveGroupBitsThree) {
  sim::KspProfile p = Profile6(3);
  // Without corner lines the third line, bit 4, becomes the last one and drops out of the group
  // bits: 3 here, against 7 with a fourth line.
  p.cornerLines = false;
  Rig6 rig(Blob6(p));
  ASSERT_EQ(rig.Create(), 0u);
  EXPECT_EQ(LineCount(rig.Core()->lines[0]), 3);
  EXPECT_EQ(rig.Core()->groupLineBits[0], 3);
}

// Mutations of one blob, each refused with its result or loaded with the state shown.
TEST(T6Create, MutatedTables) {
  const std::vector<uint8_t> base = Blob6();
  const BlobMap m(base);
  struct Row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    uint32_t result;
  };
  const Row rows[] = {
      {"table count off the beam total",
       [&](auto& b) { StoreU16(&b[m.scanTable], uint16_t(LoadU16(&b[m.scanTable]) + 1)); }, 4},
      {"kind 8", [&](auto& b) { b[LineHead(b, 1) + 1] = 8; }, 4},
      {"kind 9", [&](auto& b) { b[LineHead(b, 1) + 1] = 9; }, 4},
      {"kind 11", [&](auto& b) { b[LineHead(b, 1) + 1] = 11; }, 4},
      {"head without bit 7", [&](auto& b) { b[LineHead(b, 0)] = 0; }, 4},
      {"start entry not 0xFFFE", [&](auto& b) { StoreU16(&b[LineHead(b, 0) + 18], 0); }, 4},
      {"line without a beam", [&](auto& b) { StoreU16(&b[LineHead(b, 0) + 20 + 14], 0xFFFF); }, 4},
      {"beam index past the total", [&](auto& b) { StoreU16(&b[LineHead(b, 0) + 20 + 14], 0x7000); }, 4},
      {"no end entry",
       [&](auto& b) {
         // Cuts the last 16-byte entry and lowers both stored lengths by 16 as well. With the old
         // lengths the blob could be refused for its size and the missing end entry would go
         // untested.
         b.resize(b.size() - 16);
         StoreU32(&b[26], LoadU32(&b[26]) - 16);
         StoreU32(&b[2], LoadU32(&b[2]) - 16);
       },
       4},
      {"pitch 0", [&](auto& b) { b[m.header + 1] = 0; }, 4},
      {"pitch 1", [&](auto& b) { b[m.header + 1] = 1; }, 4},
      {"unit 0", [&](auto& b) { b[m.header] = 0; }, 4},
      {"edges A and B coincide", [&](auto& b) { StoreI16(&b[m.header + 10], LoadI16(&b[m.header + 8])); }, 4},
      {"edges C and D coincide", [&](auto& b) { StoreI16(&b[m.header + 6], LoadI16(&b[m.header + 4])); }, 4},
      {"no 0xB0 tag", [&](auto& b) { b[m.s3] = 0xB1; }, 3},
      {"no body marker", [&](auto& b) { b[m.body] = 0; }, 3},
      {"version 2", [&](auto& b) { b[1] = 2; }, 3},
      {"board byte 9", [&](auto& b) { b[m.s2 + 4] = 9; }, 4},
      {"board byte 33", [&](auto& b) { b[m.s2 + 7] = 33; }, 4},
      {"list opening with 0xFFFF", [&](auto& b) { StoreU16(&b[m.s2 + LoadU32(&b[m.s2 + 8]) + 2], 0xFFFF); },
       4},
      {"list offset past the section", [&](auto& b) { StoreU32(&b[m.s2 + 8], 0x7FFFFFF0u); }, 4},
      {"more boards than the table holds", [&](auto& b) { b[m.s2 + 3] = 255; }, 4},
  };
  for (const Row& r : rows) {
    // Each row changes its own copy, so no change carries over to the next.
    std::vector<uint8_t> b = base;
    r.change(b);
    Rig6 rig(b);
    // The comparison takes the low byte of the result only; higher bits are left out of it.
    EXPECT_EQ(rig.Create() & 0xFF, r.result) << r.what;
    EXPECT_EQ(rig.handle.variant, nullptr) << r.what;
  }
}

TEST(T6Create, OversizedAndEmptyZoneGridsLoadWithNoGrid) {
  const std::vector<uint8_t> base = Blob6();
  const BlobMap m(base);
  struct Grid {
    uint8_t columns, rows;
  } grids[] = {{12, 11}, {16, 17}, {16, 16}, {0, 5}};
  // 12 x 11 = 132 is just over the 128 cells allowed. 16 x 17 = 272 and 16 x 16 = 256 would look
  // like 16 and 0 if the product were kept in 8 bits. 0 x 5 has no cell at all. Creation succeeds
  // for all four, with both counts set to 0.
  for (Grid g : grids) {
    std::vector<uint8_t> b = base;
    b[m.header + 28] = g.columns;
    b[m.header + 29] = g.rows;
    Rig6 rig(b);
    ASSERT_EQ(rig.Create(), 0u) << int(g.columns) << " x " << int(g.rows);
    const CTouchCoreT6* c = rig.Core();
    EXPECT_EQ(c->header.zoneColumns, 0);
    EXPECT_EQ(c->header.zoneRows, 0);
    EXPECT_EQ(c->zones, nullptr);
  }
  // A grid that fits: one record per cell pointing at its row and column flags and descriptor.
  std::vector<uint8_t> b = base;
  Rig6 rig(b);
  ASSERT_EQ(rig.Create(), 0u);
  const CTouchCoreT6* c = rig.Core();
  const int cols = c->header.zoneColumns, rows = c->header.zoneRows;
  ASSERT_EQ(c->zonesEnd - c->zones, cols * rows);
  // Zones are stored row by row, so cols + 2 is row 1, column 2.
  const ScanZone& z = c->zones[cols + 2];
  EXPECT_EQ(z.rowFlag, c->zoneFlags + 1);
  // One flag array serves both directions: the row flags come first and the column flags start at
  // index rows.
  EXPECT_EQ(z.columnFlag, c->zoneFlags + rows + 2);
  // Descriptors start 346 bytes into the body, 32 bytes apart, and the zone points into the blob
  // itself, so the blob must outlive the core.
  EXPECT_EQ(z.descriptor, rig.blob.data() + m.body + 346 + 32 * (cols + 2));
  // The flag array's size is rounded up to a multiple of four.
  EXPECT_EQ((c->zoneFlagsEnd - c->zoneFlags) % 4, 0);
  // Descriptors must all be there.
  std::vector<uint8_t> s = base;
  // States a body length with room for one descriptor fewer than the grid has cells.
  StoreU16(&s[m.s3 + 2], uint16_t(346 + 32 * (cols * rows - 1)));
  Rig6 shortBody(s);
  EXPECT_EQ(shortBody.Create(), 4u);
}

TEST(T6Create, UnlistedBeamKeepsItsNoLineBit) {
  std::vector<uint8_t> b = Blob6();
  // The last line's last beam names beam 0 again, so the last beam is listed by no line.
  const size_t head = LineHead(b, 6);
  // A line is a 20-byte head followed by 16-byte entries with the beam index at offset 14. The
  // loop stops at the entry whose successor holds 0xFFFF.
  size_t last = head + 20;
  while (LoadU16(&b[last + 16 + 14]) != 0xFFFF) last += 16;
  const uint16_t unlisted = LoadU16(&b[last + 14]);
  // The number of entries stays the same, so the table still matches the beam total and loads;
  // beam 0 is simply named twice.
  StoreU16(&b[last + 14], 0);
  Rig6 rig(b);
  ASSERT_EQ(rig.Create(), 0u);
  const CTouchCoreT6* c = rig.Core();
  EXPECT_EQ(c->beamStatus[unlisted], beam::kNoLine | beam::kReadapt);
  EXPECT_EQ(c->beamStatus[0], beam::kReadapt);
}

TEST(T6Create, WrongBlockTagGivesAWorkingCoreWithDefaults) {
  Rig6 rig(Blob6());
  rig.block[2] = 0xB3;
  // The defaults take the contact count from the handle, so an unusual 7 tells it apart from a
  // fixed 10.
  rig.handle.maxTouches = 7;
  EXPECT_EQ(rig.Create(), 101u);
  ASSERT_NE(rig.Core(), nullptr);
  EXPECT_EQ(rig.Core()->t.blockingThreshold, 64);
  EXPECT_EQ(rig.Core()->maxTouches, 7);
  EXPECT_EQ(rig.handle.currentInput->modeByte, 255);
}

// An exhausted arena in Configure still leaves the input frames and requests set.
TEST(T6Create, ArenaFullInConfigureStillReadiesTheInputFrames) {
  Rig6 probe(Blob6());
  ASSERT_EQ(probe.Create(), 0u);
  // A first core with ample room measures what creation itself keeps at the high end of the arena,
  // from keptTop to End.
  const size_t kept = size_t(probe.Core()->arena->End() - probe.Core()->arena->keptTop);
  auto cfg = DefaultConfig();
  cfg->FunSettings |= 1u << 23;  // Comm1: a history buffer of 132 x 8 bytes
  // Room for the kept part and 256 bytes more: creation fits, but the history buffer of 132 * 8 =
  // 1056 bytes does not, so Configure is where the arena runs out.
  Rig6 rig(Blob6(), CoreArena::HeaderBytes() + kept + 256);
  rig.block = coretest::Block(*cfg);
  EXPECT_EQ(rig.Create(), 5u);
  ASSERT_NE(rig.Core(), nullptr);
  // Both frames must be ready, the spare as well as the current one.
  for (CoreInputFrame* f : {rig.handle.currentInput, rig.handle.spareInput}) {
    EXPECT_EQ(f->modeByte, 255);
    EXPECT_EQ(f->length, rig.Core()->inputCapacity);
    EXPECT_EQ(f->scanWords[0], 0xFFFFFFFFu);
    EXPECT_EQ(f->data[0], 0);
  }
  EXPECT_EQ(rig.Core()->frameInterval, 10);
  EXPECT_EQ(rig.Core()->fullScanCountdown, 3000);
}

TEST(T6Create, RebaselineReadaptsEveryBeamAndEndsYoungTracks) {
  Rig6 rig(Blob6());
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT6* c = rig.Core();
  for (uint16_t i = 0; i < c->beamCount; ++i) c->beamStatus[i] = 0xC0000042u;
  // The last beam's old word carries the no-line bit. It is the one thing the restart keeps; the
  // other beams come out with the re-adapt bit alone, their old baseline 0x42 gone.
  c->beamStatus[c->beamCount - 1] = 0x90000000u;
  Track tracks[4];
  // States 0 and 1 become 255 and state 2 becomes 7, while state 3 is left as it is.
  const uint8_t states[4] = {0, 1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    tracks[i].report.state = states[i];
    tracks[i].next = i < 3 ? &tracks[i + 1] : nullptr;
  }
  c->tracks = &tracks[0];
  // These four are moved off their resting values so that the checks below can tell that the
  // restart wrote them.
  c->scanRequestByte = 3;
  c->scanZoneMask[2] = 0;
  c->fullScanCountdown = 10;
  if (c->zones) c->zones[0].hold = 99;
  c->Rebaseline();
  for (uint16_t i = 0; i + 1 < c->beamCount; ++i) ASSERT_EQ(c->beamStatus[i], beam::kReadapt);
  EXPECT_EQ(c->beamStatus[c->beamCount - 1], beam::kReadapt | beam::kNoLine);
  EXPECT_EQ(tracks[0].report.state, 255);
  EXPECT_EQ(tracks[1].report.state, 255);
  EXPECT_EQ(tracks[2].report.state, 7);
  EXPECT_EQ(tracks[3].report.state, 3);
  EXPECT_EQ(c->scanRequestByte, 255);
  EXPECT_EQ(c->scanZoneMask[2], 0xFFFFFFFFu);
  EXPECT_EQ(c->fullScanCountdown, 3000);
  EXPECT_EQ(c->lineRequestHold, 1500);
  if (c->zones) {
    EXPECT_EQ(c->zones[0].hold, 0);
  }
  // The Tracks live on this function's stack and are destroyed before rig, so the core must let go
  // of them first.
  c->tracks = nullptr;
}

TEST(T6Create, TheTouchSystemLoadsTheRegisteredVariant) {
  RegisterVariant(6, &T6VariantOps());
  const sim::KspResult g = Generate6();
  CTouchSystem ts;
  CoreSettings settings;
  settings.maxTouches = 10;
  const bool loaded = ts.Load(g.blob, &settings);
  // Comes before the ASSERT, which leaves the test when it fails and would otherwise keep the
  // variant registered for later tests. The system already loaded goes on working, as the geometry
  // below shows.
  ResetRegisteredVariants();
  ASSERT_TRUE(loaded);
  GeometryRecord geo;
  ASSERT_TRUE(ts.GetGeometry(&geo));
  EXPECT_EQ(geo.beamCount, g.model.beams.size());
  EXPECT_EQ(geo.width, g.model.geometry.width);
}

}  // namespace
}  // namespace nuvix
