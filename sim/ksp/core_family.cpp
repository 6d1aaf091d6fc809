#include "sim/ksp/core_family.h"

#include "common/le_bytes.h"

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

ResolvedBeamEntry DecodeBeam(uint8_t coreType, uint32_t w) {
  ResolvedBeamEntry out;
  if (coreType == 2) {
    out.emitter = {int((w >> 22) & 15), int((w >> 19) & 7), int((w >> 16) & 7)};
    out.receiver = {int((w >> 6) & 15), int((w >> 3) & 7), int(w & 7)};
  } else {
    const int eb = int(w >> 24), rb = int((w >> 8) & 0xFF);
    out.emitter = {eb == 0xFF ? -1 : eb, int((w >> 19) & 31), int((w >> 16) & 7)};
    out.receiver = {rb == 0xFF ? -1 : rb, int((w >> 3) & 31), int(w & 7)};
  }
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

std::optional<std::vector<ResolvedBeamEntry>> ReadGroupedTable(uint8_t coreType,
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
      out.push_back(DecodeBeam(coreType, w));
    }
  }
  return out;
}

// Type 1 addresses reach 31 groups of 8 (256 per board, one board-id value kept for "any");
// type 2 reaches 8 groups of 8 and board identifiers up to 15.
const CoreFamily kType1{"core type 1", 255, 254, EncodeBeamType1, WriteGroupedTable, ReadGroupedTable};
const CoreFamily kType2{"core type 2", 64, 15, EncodeBeamType2, WriteGroupedTable, ReadGroupedTable};

}  // namespace

const CoreFamily* FindCoreFamily(uint8_t coreType) {
  switch (coreType) {
    case 1: return &kType1;
    case 2: return &kType2;
    default: return nullptr;
  }
}

}  // namespace nuvix::sim
