// Creation of core type 9: the arena, the object, sections 2 and 3 of HardwareData, the input
// frames, and the state of a freshly created variant.
#include <algorithm>
#include <new>
#include <span>

#include "common/le_bytes.h"
#include "touchcore/hardware_data.h"
#include "touchcore/shared/create_variant.h"
#include "touchcore/shared/entry_ops.h"
#include "touchcore/shared/input_frames.h"
#include "touchcore/shared/strip_words.h"
#include "touchcore/t9/t9_core.h"
#include "touchcore/t9/t9_flat_memo.h"

namespace nuvix::t9 {

using enum CoreResult;

namespace {

constexpr int kLineHeadBytes = 12;  // kind, class, 2 bytes, start1, start2, 0xFFFE, first word
// The arena room the flat refinements' memo must leave for the frames' records.
constexpr size_t kFlatMemoSpare = 512 * 1024;

}  // namespace

uint32_t CTouchCoreT9::Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize) {
  static constexpr CreateSteps<CTouchCoreT9> kSteps{
      .trackRecordSize = uint32_t(sizeof(Track)),
      .stripContext = &CTouchCoreT9::strip,
      .boards = &CTouchCoreT9::ParseBeamTable,
      .header = ParseBytes<CTouchCoreT9, &CTouchCoreT9::ParseGeometryHeader>,
      // Every length of this variant is n x pitch / unitDivisor and half a pitch weights
      // points: a divisor of 0 or a pitch below 2 would divide by zero.
      .body =
          [](CTouchCoreT9& c, const GeometrySection& geo) {
            if (c.header.pitchTenthsMm == 0 || c.header.beamPitch < 2) return kBadLayout;
            c.cosTable = geo.cosineTable;
            c.atanTable = geo.angleTable;
            return kOk;
          },
      .lines = ParseBytes<CTouchCoreT9, &CTouchCoreT9::ParseScanLines>,
      .inputCapacity = &CTouchCoreT9::inputCapacity,
      .configure = &CTouchCoreT9::Configure,
      .afterFailedConfigure = AfterFailedConfigureEntry<CTouchCoreT9>,
      .ready = &CTouchCoreT9::ClearState,
  };
  return CreateVariant(handle, arenaBlock, arenaSize, kSteps);
}

// Section 2: two lead bytes, two more, u16 entries ended by 0xFFFF.
CoreResult CTouchCoreT9::ParseBeamTable(CTouchCoreT9& core, CoreHandle* handle, std::span<const uint8_t> s2) {
  if (s2.size() % 2 != 0 || s2.size() < 6) return kBadLayout;
  handle->section2Lead[0] = s2[0];
  handle->section2Lead[1] = s2[1];
  handle->boardHeader[2] = s2[2];
  handle->boardHeader[3] = s2[3];
  handle->section2Table = s2.data() + 4;
  if (LoadU16(s2.data() + s2.size() - 2) != kLineEnd) return kBadLayout;
  const size_t beams = (s2.size() - 6) / 2;
  if (beams > kBeamIndexMask + 1u) return kBadLayout;  // beam words index 14 bits
  core.beamCount = uint16_t(beams);
  return kOk;
}

CoreResult CTouchCoreT9::ParseGeometryHeader(const uint8_t* h, int32_t length) {
  if (!h || length < int32_t(kGeometryHeaderMinBytes)) return kBadLayout;
  header = nuvix::ParseGeometryHeader(std::span<const uint8_t>(h, size_t(length)));
  return kOk;
}

CoreResult CTouchCoreT9::ParseScanLines(const uint8_t* t, int32_t length) {
  if (!t || length < 4 || LoadU16(t) != beamCount) return kBadLayout;
  auto* status = static_cast<uint32_t*>(arena->CarveKept(sizeof(uint32_t) * std::max<size_t>(beamCount, 1)));
  if (!status) return kArenaFull;
  std::fill(status, status + beamCount, beam::kNoLine);
  beamStatus = status;
  lastBeamStatus = beamCount ? status + beamCount - 1 : status;
  group1Lines = group2Lines = nullptr;

  // The bars every line runs between, in the order the strip words take them.
  const auto bars = header.OuterBars();
  const int H = header.beamPitch + header.beamWidth;
  const int half = header.beamWidth / 2;
  const int counts[2] = {t[2], t[3]};
  int32_t off = 4;
  for (int group = 0; group < 2; ++group) {
    ScanLine** tail = group == 0 ? &group1Lines : &group2Lines;
    for (int n = 0; n < counts[group]; ++n) {
      if (length - off < kLineHeadBytes) return kBadLayout;
      const uint8_t* head = t + off;
      void* mem = arena->CarveKept(sizeof(ScanLine));
      if (!mem) return kArenaFull;
      auto* l = new (mem) ScanLine{};
      l->kind = head[0];
      l->lineClass = head[1];
      l->group = uint8_t(group);
      if (l->lineClass >= 7) return kBadLayout;
      l->start1 = LoadI16(head + 4);
      l->start2 = LoadI16(head + 6);
      if (LoadU16(head + 8) != kLineOpen) return kBadLayout;
      l->strip = &l->stripRecord;
      SetFixedStripWords(l->stripRecord, group == 0 ? 1 : 4, bars.data());

      // Beam words: each index clears its beam's no-line bit; the step code moves the two
      // running coordinates on to the next beam.
      int c1 = l->start1 - half, c2 = l->start2 - half;
      int32_t pos = off + 10;
      const uint8_t* last = nullptr;
      for (;;) {
        if (pos + 2 > length) return kBadLayout;
        const uint16_t w = LoadU16(t + pos);
        if (w == kLineEnd) break;
        const uint16_t index = w & kBeamIndexMask;
        if (index >= beamCount) return kBadLayout;
        status[index] &= ~beam::kNoLine;
        switch (w & kStepMask) {
          case kStepBoth:
            c1 += H;
            c2 += H;
            break;
          case kStepFirstOnly:
            c1 += H;
            break;
          case kStepSecondOnly:
            c2 += H;
            break;
          default:
            return kBadLayout;
        }
        last = t + pos;
        pos += 2;
      }
      l->firstBeam = last ? head + 10 : nullptr;
      l->lastBeam = last;

      l->startFlags = l->lineClass;
      l->endFlags = l->lineClass;
      const bool first = (group == 0 ? group1Lines : group2Lines) == nullptr;
      if (!first) {
        const int e1 = c1 - half, e2 = c2 - half;
        const int c = l->lineClass;
        if (c == 0 || c == 2 || c == 3) {
          if (l->start1 > header.rowXMin || l->start2 > header.rowXMin) l->startFlags |= kStartsInside;
          if (e1 < header.rowXMax || e2 < header.rowXMax) l->endFlags |= kEndsInside;
        } else if (c == 5 || c == 6) {
          if (l->start1 > header.rowYMin || l->start2 > header.rowYMin) l->startFlags |= kStartsInside;
          if (e1 < header.rowYMax || e2 < header.rowYMax) l->endFlags |= kEndsInside;
        }
      }
      *tail = l;
      tail = &l->nextInGroup;
      off = pos + 2;
    }
  }
  // The last frame's flat refinements are kept only where the arena has plenty of room left.
  if (size_t(arena->keptTop - arena->lowNext) >= sizeof(FlatMemo) + kFlatMemoSpare)
    if (void* mem = arena->CarveKept(sizeof(FlatMemo))) flatMemo = new (mem) FlatMemo();
  return kOk;
}

void CTouchCoreT9::ClearState(CoreHandle* h) {
  auto* c = static_cast<CTouchCoreT9*>(h ? h->variant : nullptr);
  if (!c) return;
  c->lastTick = 0;
  c->frameInterval = 10;
  c->candidates = nullptr;
  c->tracks = nullptr;
  if (c->flatMemo) c->flatMemo->Forget();
  c->Rebaseline();
  ResetInputFrames(h, c->inputCapacity);
}

void CTouchCoreT9::Rebaseline() {
  lightLearnt = 0;
  for (uint16_t i = 0; i < beamCount; ++i) beamStatus[i] = (beamStatus[i] & beam::kNoLine) | beam::kReadapt;
  for (Track* t = tracks; t; t = t->next) {
    if (t->state <= state::kOld)
      t->state = state::kDropped;
    else if (t->state == state::kValid)
      t->state = state::kLifted;
    t->report.state = t->state;
  }
}

bool T9Geometry(const CoreHandle* h, VariantGeometry* out) {
  const auto* c = static_cast<const CTouchCoreT9*>(h ? h->variant : nullptr);
  if (!c || !out) return false;
  ReportGeometryHeader(c->header, out);
  out->zoneColumns = out->zoneRows = 0;
  out->workingBeams = out->totalBeams = c->beamCount;
  return true;
}

}  // namespace nuvix::t9
