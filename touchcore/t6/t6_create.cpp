// Creation of core type 6: the arena header and the object, the board table, the geometry
// header and body with the scan-zone grid, the scan-line table, the input frames, and the
// re-baseline that every restart runs.
#include <algorithm>
#include <new>
#include <span>

#include "common/le_bytes.h"
#include "touchcore/hardware_data.h"
#include "touchcore/shared/board_table.h"
#include "touchcore/shared/create_variant.h"
#include "touchcore/shared/entry_ops.h"
#include "touchcore/shared/input_frames.h"
#include "touchcore/shared/kept_array.h"
#include "touchcore/shared/strip_words.h"
#include "touchcore/t6/t6_core.h"

namespace nuvix::t6 {

using enum CoreResult;

namespace {

// Start and end flags from the first beam's lower and the last beam's upper edges.
void SetEndFlags(ScanLine& l, bool firstOfGroup, const CTouchCoreT6& c) {
  const int lowA = LoadI16(l.firstBeam + entry::kLowA), lowB = LoadI16(l.firstBeam + entry::kLowB);
  const int highA = LoadI16(l.lastBeam + entry::kHighA), highB = LoadI16(l.lastBeam + entry::kHighB);
  bool open = false, close = false;
  switch (l.kind) {
    case 2:
    case 3:
      open = !firstOfGroup && (lowA > c.header.rowXMin || lowB > c.header.rowXMin);
      close = !firstOfGroup && (highA < c.header.rowXMax || highB < c.header.rowXMax);
      break;
    case 5:
    case 6:
      open = !firstOfGroup && (lowA > c.header.rowYMin || lowB > c.header.rowYMin);
      close = !firstOfGroup && (highA < c.header.rowYMax || highB < c.header.rowYMax);
      break;
    case 7:
      open = lowA > c.header.rowXMin || lowB > c.header.rowXMin;
      close = true;
      break;
    case 10:
      open = lowA < c.header.rowYMax || lowB > c.header.rowXMin;
      close = true;
      break;
    default:  // 1, 4
      break;
  }
  l.startFlags = uint8_t(l.kind | (open ? shadow_flag::kOpenStart : 0));
  l.endFlags = uint8_t(l.kind | (close ? shadow_flag::kOpenEnd : 0));
}

}  // namespace

uint32_t CTouchCoreT6::Create(CoreHandle* h, uint8_t* arenaBlock, uint32_t arenaSize) {
  static constexpr CreateSteps<CTouchCoreT6> kSteps{
      .trackRecordSize = uint32_t(sizeof(Track)),
      .stripContext = &CTouchCoreT6::geometry,
      // Type 6 keeps the table's first three bytes, and the section's first byte when the
      // boards split into sides but there is none.
      .boards =
          [](CTouchCoreT6& c, CoreHandle* handle, std::span<const uint8_t> s2) {
            BoardTableRecord* boards = nullptr;
            return ParseBoardTable(handle, c.arena, s2, &boards, &c.beamCount,
                                   BoardTableForm{.headBytes = 3, .clearSideByteWithoutBoards = false});
          },
      .header = ParseBytes<CTouchCoreT6, &CTouchCoreT6::ParseGeometryHeader>,
      .body = ParseBodyBytes<CTouchCoreT6, &CTouchCoreT6::ParseGeometryBody>,
      .lines = ParseBytes<CTouchCoreT6, &CTouchCoreT6::ParseScanLines>,
      .inputCapacity = &CTouchCoreT6::inputCapacity,
      .configure = &CTouchCoreT6::Configure,
      .afterFailedConfigure = AfterFailedConfigureEntry<CTouchCoreT6>,
      .ready = &CTouchCoreT6::ResetInputFrames,
  };
  return CreateVariant(h, arenaBlock, arenaSize, kSteps);
}

CoreResult CTouchCoreT6::ParseGeometryHeader(const uint8_t* p, int64_t length) {
  if (!p || length < int64_t(kGeometryHeaderMinBytes)) return kBadLayout;
  header = nuvix::ParseGeometryHeader(std::span<const uint8_t>(p, size_t(length)));
  const GeometryHeader& g = header;
  const int P = g.beamPitch;
  halfPitch = int16_t(P / 2);
  innerYMin = int16_t(g.rowYMin + P / 2);
  innerYMax = int16_t(g.rowYMax - P / 2);
  innerXMin = int16_t(g.rowXMin + P / 2);
  innerXMax = int16_t(g.rowXMax - P / 2);
  centreYMin = int16_t(g.rowYMin + 20 * P);
  centreYMax = int16_t(g.rowYMax - 20 * P);
  centreXMin = int16_t(g.rowXMin + 20 * P);
  centreXMax = int16_t(g.rowXMax - 20 * P);
  zones = zonesEnd = nullptr;
  zoneFlags = zoneFlagsEnd = nullptr;
  // A pitch below 2 leaves half a pitch of 0, which the point stages divide by; opposite edges
  // that coincide leave no span to place a shadow in.
  if (g.beamPitch < 2 || g.pitchTenthsMm == 0 || g.width <= 0 || g.height <= 0) return kBadLayout;
  if (g.outerYMin == g.outerYMax || g.outerXMin == g.outerXMax) return kBadLayout;
  return kOk;
}

CoreResult CTouchCoreT6::ParseGeometryBody(const uint8_t* body, int64_t length) {
  if (!body || length < int64_t(kGeometryBodyMinBytes)) return kBadLayout;
  if (LoadU16(body) != kGeometryBodyMark) return kBadMarker;
  cosineTable = body + kCosineTableOffset;
  angleTable = body + kAngleTableOffset;
  // The true product: a grid of more than 128 cells cannot be named by the four mask words, so
  // it reads as no grid, as a product of 0 does.
  const int count = int(header.zoneColumns) * int(header.zoneRows);
  if (count == 0 || count > kMaxZones) {
    header.zoneColumns = header.zoneRows = 0;
    return kOk;
  }
  if (length < kZoneDescriptorsAt + int64_t(kZoneDescriptorBytes) * count) return kBadLayout;
  ScanZone* z = CarveKeptArray<ScanZone>(arena, size_t(count));
  if (!z) return kArenaFull;
  const size_t flagBytes = (size_t(header.zoneRows) + header.zoneColumns + 3) & ~size_t(3);
  auto* flags = static_cast<uint8_t*>(arena->CarveKept(flagBytes));
  if (!flags) return kArenaFull;
  std::fill(flags, flags + flagBytes, uint8_t(0));
  for (int r = 0; r < header.zoneRows; ++r) {
    for (int col = 0; col < header.zoneColumns; ++col) {
      const int k = r * header.zoneColumns + col;
      z[k].hold = 0;
      z[k].rowFlag = flags + r;
      z[k].columnFlag = flags + header.zoneRows + col;
      z[k].descriptor = body + kZoneDescriptorsAt + kZoneDescriptorBytes * k;
    }
  }
  zones = z;
  zonesEnd = z + count;
  zoneFlags = flags;
  zoneFlagsEnd = flags + flagBytes;
  return kOk;
}

CoreResult CTouchCoreT6::ParseScanLines(const uint8_t* table, int64_t length) {
  if (!table || length < 4) return kBadLayout;
  if (LoadU16(table) != beamCount) return kBadLayout;
  beamStatus = CarveKeptArray<BeamStatus>(arena, beamCount);
  if (!beamStatus) return kArenaFull;
  std::fill(beamStatus, beamStatus + beamCount, beam::kNoLine);
  beamStatusLast = beamCount ? beamStatus + beamCount - 1 : beamStatus;
  dimMarks = CarveKeptArray<uint8_t>(arena, beamCount);
  if (!dimMarks) return kArenaFull;
  heldBeams = CarveKeptArray<uint16_t>(arena, beamCount);
  if (!heldBeams) return kArenaFull;
  heldCount = 0;
  lines[0] = lines[1] = nullptr;
  groupLineBits[0] = groupLineBits[1] = 0;
  uint32_t lineEntries = 0;

  // The bars every line runs between, in the order the strip words take them.
  const auto bars = header.OuterBars();
  const int counts[2] = {table[2], table[3]};
  int64_t at = 4;
  for (int g = 0; g < 2; ++g) {
    ScanLine* last = nullptr;
    for (int n = 0; n < counts[g]; ++n) {
      if (at + 4 > length) return kBadLayout;
      const uint8_t* head = table + at;
      void* mem = arena->CarveKept(sizeof(ScanLine));
      if (!mem) return kArenaFull;
      auto* l = new (mem) ScanLine{};
      l->header = head[0];
      l->kind = head[1];
      l->lineBit = head[2];
      if (!(l->header & 0x80)) return kBadLayout;
      if (l->kind < 1 || l->kind > 10 || l->kind == 8 || l->kind == 9) return kBadLayout;
      l->strip = &l->stripRecord;
      SetFixedStripWords(l->stripRecord, l->kind, bars.data());

      at += 4;
      if (at + 2 * entry::kBytes > length) return kBadLayout;
      if (LoadU16(table + at + entry::kIndex) != entry::kStart) return kBadLayout;
      at += entry::kBytes;
      l->firstBeam = table + at;
      for (;;) {
        if (at + entry::kBytes > length) return kBadLayout;
        const uint16_t index = LoadU16(table + at + entry::kIndex);
        if (index == entry::kEnd) break;
        if (index >= beamCount) return kBadLayout;
        beamStatus[index] &= ~beam::kNoLine;
        ++lineEntries;
        at += entry::kBytes;
      }
      // A line with no beam between its start and end entries has nothing to scan.
      if (table + at == l->firstBeam) return kBadLayout;
      l->lastBeam = table + at - entry::kBytes;
      at += entry::kBytes;
      SetEndFlags(*l, last == nullptr, *this);
      if (last) {
        groupLineBits[g] |= last->lineBit;
        last->next = l;
      } else {
        lines[g] = l;
      }
      last = l;
    }
  }
  // As many entries as beams and none left off a line: every beam is on exactly one line.
  linesCoverBeams =
      lineEntries == beamCount &&
      std::none_of(beamStatus, beamStatus + beamCount, [](BeamStatus w) { return (w & beam::kNoLine) != 0; });
  return kOk;
}

void CTouchCoreT6::ResetInputFrames(CoreHandle* h) {
  auto* c = h ? static_cast<CTouchCoreT6*>(h->variant) : nullptr;
  if (!c) return;
  c->lastTick = 0;
  c->frameInterval = 10;
  c->lastIdentifier = 0;
  c->tracks = nullptr;
  c->tapCountdown = 0;
  c->Rebaseline();
  for (CoreInputFrame* f : {h->currentInput, h->spareInput}) {
    if (!f) continue;
    f->length = c->inputCapacity;
    f->modeByte = c->scanRequestByte;
    for (int i = 0; i < 4; ++i) f->scanWords[i] = c->scanZoneMask[i];
    std::fill(f->data, f->data + c->inputCapacity, uint8_t(0));
  }
  c->beamData = h->currentInput ? h->currentInput->data : nullptr;
}

void CTouchCoreT6::Rebaseline() {
  scanRequestByte = 255;
  for (uint32_t& w : scanZoneMask) w = 0xFFFFFFFFu;
  for (uint16_t i = 0; i < beamCount; ++i) beamStatus[i] = (beamStatus[i] & beam::kNoLine) | beam::kReadapt;
  heldCount = 0;
  unreadFall = 1u << 16;
  fullScanCountdown = 3000;
  lineRequestHold = 1500;
  for (ScanZone* z = zones; z && z != zonesEnd; ++z) z->hold = 0;
  for (Track* tr = tracks; tr; tr = tr->next) {
    uint8_t& s = tr->State();
    if (s == track_state::kNew || s == track_state::kConfirmed)
      s = track_state::kFree;
    else if (s == track_state::kReportable)
      s = track_state::kRelease1;
  }
}

}  // namespace nuvix::t6
