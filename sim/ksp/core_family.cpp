#include "sim/ksp/core_family.h"

#include <iterator>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/t4_layout.h"
#include "sim/ksp/t5_layout.h"
#include "sim/ksp/t6_layout.h"
#include "sim/ksp/t7_layout.h"
#include "sim/ksp/t9_layout.h"

namespace nuvix::sim {

namespace {

// Core type 1: emitter board 31-24 (0xFF any), group 23-19, bit 18-16; receiver board 15-8,
// group 7-3, bit 2-0.
uint32_t EncodeBeamType1(const LayoutNode& e, const LayoutNode& r) {
  return (uint32_t(e.boardId) << 24) | (uint32_t(e.group & 31) << 19) | (uint32_t(e.bit & 7) << 16) |
         (uint32_t(r.boardId) << 8) | (uint32_t(r.group & 31) << 3) | uint32_t(r.bit & 7);
}

// Core type 2: emitter board 25-22, group 21-19, bit 18-16; receiver board 9-6, group 5-3,
// bit 2-0; boards are compared as they are.
uint32_t EncodeBeamType2(const LayoutNode& e, const LayoutNode& r) {
  return (uint32_t(e.boardId & 15) << 22) | (uint32_t(e.group & 7) << 19) | (uint32_t(e.bit & 7) << 16) |
         (uint32_t(r.boardId & 15) << 6) | (uint32_t(r.group & 7) << 3) | uint32_t(r.bit & 7);
}

ResolvedBeamEntry DecodeBeamType1(uint32_t w) {
  ResolvedBeamEntry out;
  const int eb = int(w >> 24), rb = int((w >> 8) & 0xFF);
  out.emitter = {eb == 0xFF ? -1 : eb, int((w >> 19) & 31), int((w >> 16) & 7)};
  out.receiver = {rb == 0xFF ? -1 : rb, int((w >> 3) & 31), int(w & 7)};
  return out;
}

ResolvedBeamEntry DecodeBeamType2(uint32_t w) {
  ResolvedBeamEntry out;
  out.emitter = {int((w >> 22) & 15), int((w >> 19) & 7), int((w >> 16) & 7)};
  out.receiver = {int((w >> 6) & 15), int((w >> 3) & 7), int(w & 7)};
  return out;
}

// Grouped beam table (core types 1, 2, 7): byte 3 group count, 16-byte group headers, then
// per group its control words + 0 and its beam words + 0xFFFFFFFF.
std::vector<uint8_t> WriteGroupedTable(const std::vector<BeamTableGroup>& groups) {
  size_t size = 4 + 16 * groups.size();
  for (const BeamTableGroup& g : groups) size += 8 * (g.beamWords.size() + 1);
  std::vector<uint8_t> out(size, 0);
  out[3] = uint8_t(groups.size());
  size_t at = 4 + 16 * groups.size();
  for (size_t i = 0; i < groups.size(); ++i) {
    const BeamTableGroup& g = groups[i];
    const size_t n = g.beamWords.size();
    uint8_t* h = out.data() + 4 + 16 * i;
    StoreI32(h + 4, int32_t(at));
    StoreI32(h + 8, int32_t(at + 4 * (n + 1)));
    StoreU16(h + 12, uint16_t(n));
    for (size_t k = 0; k < n; ++k) StoreU32(out.data() + at + 4 * k, g.controlWords[k]);
    StoreU32(out.data() + at + 4 * n, 0);
    at += 4 * (n + 1);
    for (size_t k = 0; k < n; ++k) StoreU32(out.data() + at + 4 * k, g.beamWords[k]);
    StoreU32(out.data() + at + 4 * n, 0xFFFFFFFFu);
    at += 4 * (n + 1);
  }
  return out;
}

std::optional<std::vector<ResolvedBeamEntry>> ReadGroupedTable(const CoreFamily& family,
                                                               std::span<const uint8_t> s,
                                                               std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return std::nullopt;
  };
  if (s.size() < 4) return fail("beam table shorter than its head");
  const size_t groups = s[3];
  if (s.size() < 4 + 16 * groups) return fail("group headers run past the beam table");
  std::vector<ResolvedBeamEntry> out;
  for (size_t i = 0; i < groups; ++i) {
    const uint8_t* h = s.data() + 4 + 16 * i;
    const int64_t control = LoadI32(h + 4), beams = LoadI32(h + 8);
    const int64_t n = LoadU16(h + 12);
    const int64_t size = int64_t(s.size());
    if (control < int64_t(4 + 16 * groups) || control + 4 * (n + 1) > size)
      return fail("control table out of place");
    if (beams < control + 4 * (n + 1) || beams + 4 * (n + 1) > size) return fail("beam table out of place");
    if (LoadU32(s.data() + control + 4 * n) != 0) return fail("control table not ended by 0");
    if (LoadU32(s.data() + beams + 4 * n) != 0xFFFFFFFFu) return fail("beam table not ended by 0xFFFFFFFF");
    for (int64_t k = 0; k < n; ++k) {
      const uint32_t w = LoadU32(s.data() + beams + 4 * k);
      if (w == 0xFFFFFFFFu) return fail("end mark inside the counted beams");
      out.push_back(family.decodeBeam(w));
    }
  }
  return out;
}

// Core type 8: a beam record of 22 bytes opens with the emitter and receiver address words,
// their fields spread over the bits as the frame's driver chips read them; byte 5 names the
// board entry the record belongs to. encodeBeam packs the two words, emitter in the low half.
uint16_t Bit(int value, int from, int to) { return uint16_t(((value >> from) & 1) << to); }

uint32_t EncodeBeamType8(const LayoutNode& e, const LayoutNode& r) {
  const int eb = e.boardId & 15, eg = e.group & 15, ebit = e.bit & 7;
  const int rb = r.boardId & 15, rg = r.group & 15, rbit = r.bit & 7;
  const uint16_t tx =
      uint16_t(Bit(eb, 3, 10) | Bit(eb, 2, 7) | Bit(eb, 1, 14) | Bit(eb, 0, 12) | (((eg >> 2) & 3) << 8) |
               Bit(eg, 1, 6) | Bit(eg, 0, 4) | (((ebit >> 1) & 3) << 2) | Bit(ebit, 0, 0));
  const uint16_t rx = uint16_t((((rb >> 2) & 3) << 10) | Bit(rb, 1, 14) | Bit(rb, 0, 12) |
                               (((rg >> 2) & 3) << 8) | ((rg & 3) << 5) | (rbit << 1));
  return uint32_t(tx) | (uint32_t(rx) << 16);
}

ResolvedBeamEntry DecodeBeamType8(uint16_t tx, uint16_t rx) {
  auto bit = [](uint16_t v, int b) { return (v >> b) & 1; };
  ResolvedBeamEntry out;
  out.emitter = {bit(tx, 10) * 8 + bit(tx, 7) * 4 + bit(tx, 14) * 2 + bit(tx, 12),
                 ((tx >> 8) & 3) * 4 + bit(tx, 6) * 2 + bit(tx, 4), ((tx >> 2) & 3) * 2 + bit(tx, 0)};
  out.receiver = {((rx >> 10) & 3) * 4 + bit(rx, 14) * 2 + bit(rx, 12), ((rx >> 8) & 3) * 4 + ((rx >> 5) & 3),
                  (rx >> 1) & 7};
  return out;
}

constexpr size_t kT8EntryBytes = 6;
constexpr size_t kT8RecordBytes = 22;

// Section 2 of core type 8: byte 3 the entry count, one 6-byte entry per scan line {0, 0, 0,
// 0, beam count}, the 22-byte beam records of every entry in turn, then a closing record
// whose two address words are 0xFFFF.
std::vector<uint8_t> WriteType8Table(const std::vector<BeamTableGroup>& groups) {
  size_t beams = 0;
  for (const BeamTableGroup& g : groups) beams += g.beamWords.size();
  std::vector<uint8_t> out(4 + kT8EntryBytes * groups.size() + kT8RecordBytes * (beams + 1), 0);
  out[3] = uint8_t(groups.size());
  size_t at = 4 + kT8EntryBytes * groups.size();
  for (size_t i = 0; i < groups.size(); ++i) {
    const BeamTableGroup& g = groups[i];
    StoreU16(out.data() + 4 + kT8EntryBytes * i + 4, uint16_t(g.beamWords.size()));
    for (uint32_t w : g.beamWords) {
      StoreU32(out.data() + at, w);
      out[at + 5] = uint8_t(i);
      at += kT8RecordBytes;
    }
  }
  StoreU16(out.data() + at, 0xFFFF);
  StoreU16(out.data() + at + 2, 0xFFFF);
  return out;
}

std::optional<std::vector<ResolvedBeamEntry>> ReadType8Table(const CoreFamily&, std::span<const uint8_t> s,
                                                             std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return std::nullopt;
  };
  if (s.size() < 4) return fail("beam table shorter than its head");
  const size_t entries = s[3];
  size_t at = 4 + kT8EntryBytes * entries;
  if (s.size() < at) return fail("board entries run past the beam table");
  std::vector<ResolvedBeamEntry> out;
  for (size_t i = 0; i < entries; ++i) {
    const size_t n = LoadU16(s.data() + 4 + kT8EntryBytes * i + 4);
    for (size_t k = 0; k < n; ++k, at += kT8RecordBytes) {
      if (at + kT8RecordBytes > s.size()) return fail("beam records run past the beam table");
      const uint16_t tx = LoadU16(s.data() + at), rx = LoadU16(s.data() + at + 2);
      if (tx == 0xFFFF && rx == 0xFFFF) return fail("end mark inside the counted beams");
      if (s[at + 5] >= entries) return fail("beam record names a missing board entry");
      out.push_back(DecodeBeamType8(tx, rx));
    }
  }
  if (at + kT8RecordBytes > s.size() || LoadU16(s.data() + at) != 0xFFFF ||
      LoadU16(s.data() + at + 2) != 0xFFFF)
    return fail("beam records not closed by a whole record opening with 0xFFFF 0xFFFF");
  return out;
}

// Core type 8 keeps a 32-byte record per zone cell after the tables (left zeroed here).
void AppendZeroedZoneRecords(std::vector<uint8_t>& body, const GeometryHeader& h) {
  body.resize(body.size() + 32 * size_t(h.zoneColumns) * h.zoneRows, 0);
}

// Type 1 addresses reach 31 groups of 8 (256 per board, one board-id value kept for "any").
const CoreFamily kType1{
    .name = "core type 1",
    .encodeBeam = EncodeBeamType1,
    .writeBeamTable = WriteGroupedTable,
    .readBeamTable = ReadGroupedTable,
    .decodeBeam = DecodeBeamType1,
    .zoneGridBase = 28,
    // Boards of 32 nodes.
    .largeFrame = {},
};

// Type 2 reaches 8 groups of 8 and board identifiers up to 15: its boards hold 64 nodes, so
// its large frame is smaller and has lines at two more angles.
const CoreFamily kType2{
    .name = "core type 2",
    .maxBoardNodes = 64,
    .maxBoardId = 15,
    .encodeBeam = EncodeBeamType2,
    .writeBeamTable = WriteGroupedTable,
    .readBeamTable = ReadGroupedTable,
    .decodeBeam = DecodeBeamType2,
    .zoneGridBase = 28,
    .largeFrame = {.xNodes = 272,
                   .yNodes = 153,
                   .boardNodes = 64,
                   .slants = {{25.0, 1}, {12.0, 2}, {6.0, 2}},
                   .slantCount = 3},
};

// Type 3 names its beams as type 5 does (boards 0 to 7, sim/ksp/t5_layout.h), steps them
// BeamPitch + BeamWidth and adds the beam-group trailer after its lines. Its large frame lists
// the shallow slants, which span the whole area, before the steep ones: the core crosses the
// first three lines of each group in table order.
const CoreFamily kType3{
    .name = "core type 3",
    .maxBoardId = 7,
    .encodeBeam = EncodeBeamType5,
    .writeBeamTable = WriteType5Table,
    .readBeamTable = ReadType5Table,
    .readModel = ReadBeamModelT5,
    .needsFourEdges = true,
    .cornerLines = false,
    .beamsStepWidth = true,
    .appendLineTrailer = AppendBeamGroupTrailer,
    .largeFrame = {.xNodes = 420, .yNodes = 240, .boardNodes = 255, .slants = {{12.0, 2}, {25.0, 1}}},
};

// Type 4: the long-form layout (sim/ksp/long_form_layout.h). Its request byte names no lines.
// Its large frame has at most 16 boards of the long-form layout's largest size, 5 on each x
// edge and 3 on each y edge, and at most four lines a group: the last slant goes one way only.
const CoreFamily kType4{
    .name = "core type 4",
    .maxBoardNodes = 96,
    .maxBoardId = 15,
    .generate = GenerateKspT4,
    .readModel = ReadBeamModelT4,
    .manualZoneLimit = 128,
    .zoneGridBase = 128,
    .nodeAddresses = false,
    .modelZoneWords = true,
    .requestByte = RequestByte::AllLines,
    .largeFrame = {.xNodes = 480, .yNodes = 288, .boardNodes = 96, .slants = {{25.0, 1}, {12.0, 2, false}}},
};

// Type 5 entries name boards 0 to 7 (sim/ksp/t5_layout.h); its frames carry u16 levels. Its
// large frame takes 8 boards of up to 255 nodes, and no corner lines add beams.
const CoreFamily kType5{
    .name = "core type 5",
    .maxBoardId = 7,
    .encodeBeam = EncodeBeamType5,
    .writeBeamTable = WriteType5Table,
    .readBeamTable = ReadType5Table,
    .readModel = ReadBeamModelT5,
    .needsFourEdges = true,
    .cornerLines = false,
    .levels = LevelWidth::Word,
    .largeFrame = {.xNodes = 420, .yNodes = 240, .boardNodes = 255},
};

// Type 6: the long-form layout with a bit per scan line in the request byte. Its large frame
// has four lines a group (a request bit each): straight, both ways at about 12 degrees and one
// way at about 6, on the long-form layout's largest boards.
const CoreFamily kType6{
    .name = "core type 6",
    .maxBoardNodes = 96,
    .maxBoardId = 15,
    .generate = GenerateKspT6,
    .readModel = ReadBeamModelT6,
    .manualZoneLimit = 128,
    .zoneGridBase = 128,
    .nodeAddresses = false,
    .modelZoneWords = true,
    .requestByte = RequestByte::LineBits,
    .largeFrame = {.xNodes = 420, .yNodes = 240, .boardNodes = 96, .slants = {{12.0, 1}, {6.0, 2, false}}},
};

// Type 7 names its beams as type 1 does. It scans class 0 alone while the frame is idle and
// while two touches move in its middle, and touches go down on such frames: a slanted default
// line joins class 0 so that two touches meet three directions rather than giving four
// crossings of two; without lines of group 2 both slanted lines do, so that fingers in a row
// are parted from the start. A descriptor per zone cell follows its geometry body.
const CoreFamily kType7{
    .name = "core type 7",
    .encodeBeam = EncodeBeamType1,
    .writeBeamTable = WriteGroupedTable,
    .readBeamTable = ReadGroupedTable,
    .decodeBeam = DecodeBeamType1,
    .extraBeamLines = true,
    .idleClassSlants = true,
    .zoneGridBase = 28,
    .appendZoneCells = AppendScanZoneDescriptors,
    .largeFrame = {.profile = "t7-large", .boardNodes = 255},
};

// Type 8 reaches 16 groups of 8 emitters or 6 receivers and board identifiers up to 15.
const CoreFamily kType8{
    .name = "core type 8",
    .maxBoardNodes = 96,
    .maxBoardId = 15,
    .encodeBeam = EncodeBeamType8,
    .writeBeamTable = WriteType8Table,
    .readBeamTable = ReadType8Table,
    .manualZoneLimit = 128,
    .zoneGridBase = 128,
    .appendZoneCells = AppendZeroedZoneRecords,
    .receiverGroupSize = 6,
    .largeFrame = {.boardNodes = 96},
};

// Type 9: boards of any size up to a byte's count, an identifier above 3 sharing the rule of
// 3 (sim/ksp/t9_layout.h); one board of at most 255 elements on an edge. Its frames scan
// every beam and place them as bands by the core's rule.
const CoreFamily kType9{
    .name = "core type 9",
    .maxBoardId = 255,
    .encodeBeam = EncodeT9Entry,
    .writeBeamTable = WriteT9Table,
    .readBeamTable = ReadT9Table,
    .generate = GenerateT9Ksp,
    .emittersEitherPart = true,
    .elementThinning = false,
    .assignNodeAddress = AssignT9NodeAddress,
    .placeBands = PlaceT9Bands,
    .largeFrame = {.profile = "t9-large", .boardNodes = 255},
};

}  // namespace

namespace {
// By core type: a new core type is the next entry.
const CoreFamily* const kFamilies[] = {nullptr, &kType1, &kType2, &kType3, &kType4,
                                       &kType5, &kType6, &kType7, &kType8, &kType9};
}  // namespace

const CoreFamily* FindCoreFamily(uint8_t coreType) {
  return coreType < std::size(kFamilies) ? kFamilies[coreType] : nullptr;
}

uint8_t LastCoreFamily() { return uint8_t(std::size(kFamilies) - 1); }

}  // namespace nuvix::sim
