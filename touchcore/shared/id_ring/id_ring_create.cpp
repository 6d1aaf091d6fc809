// Creation of the identifier-ring cores: the HardwareData checks, the geometry header, the scan-line table
// and its beam-group trailer, the input frames, and the restart of the beams.
#include <algorithm>
#include <new>
#include <span>

#include "common/le_bytes.h"
#include "touchcore/hardware_data.h"
#include "touchcore/shared/core_deps.h"
#include "touchcore/shared/create_variant.h"
#include "touchcore/shared/entry_ops.h"
#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/shared/input_frames.h"

namespace nuvix::id_ring {

using enum CoreResult;

namespace {

constexpr uint16_t kLineOpen = 0xFFFE;
constexpr uint16_t kLineEnd = 0xFFFF;
constexpr size_t kLineHeadBytes = 12;  // the 10-byte head and at least the end mark

// Corners 0 and 3 (A0, B1) on the bar at Edge1, corners 1 and 2 (A1, B0) on the bar at Edge2.
void SetFixedStripWords(BeamStrip& w, int angleClass, const int16_t* g) {
  if (angleClass <= 3) {
    w[BeamStrip::kA1y] = w[BeamStrip::kB0y] = g[0];
    w[BeamStrip::kA0y] = w[BeamStrip::kB1y] = g[1];
    w[BeamStrip::kDyA] = w[BeamStrip::kDyB] = int16_t(g[1] - g[0]);
  } else {
    w[BeamStrip::kA1x] = w[BeamStrip::kB0x] = g[3];
    w[BeamStrip::kA0x] = w[BeamStrip::kB1x] = g[2];
    w[BeamStrip::kDxA] = w[BeamStrip::kDxB] = int16_t(g[2] - g[3]);
  }
}

// The beam-group trailer after the lines: 'S', 1, u16 entry count, then per entry a byte, a
// count c and c u16 offsets into the table, each before the trailer and naming a known beam.
bool TrailerSound(const uint8_t* t, int32_t length, int32_t at, uint16_t beamCount) {
  int32_t off = at + 4;
  const uint16_t entries = LoadU16(t + at + 2);
  for (uint16_t i = 0; i < entries; ++i) {
    if (off + 2 > length) return false;
    const int count = t[off + 1];
    if (off + 2 + 2 * count > length) return false;
    for (int k = 0; k < count; ++k) {
      const uint16_t o = LoadU16(t + off + 2 + 2 * k);
      if (o >= at || (LoadU16(t + o) & 0x3FFF) >= beamCount) return false;
    }
    off += 2 + 2 * count;
  }
  return true;
}

// Every offset of the trailer names a beam entry of a line: even, after its head, before its end.
bool OffsetsNameLineBeams(const uint8_t* t, int32_t at, ScanLine* const* heads) {
  const uint16_t entries = LoadU16(t + at + 2);
  int32_t off = at + 4;
  for (uint16_t i = 0; i < entries; ++i) {
    const int count = t[off + 1];
    for (int k = 0; k < count; ++k) {
      const int32_t o = LoadU16(t + off + 2 + 2 * k);
      bool named = false;
      for (int g = 0; g < 2 && !named; ++g)
        for (const ScanLine* l = heads[g]; l && !named; l = l->next) {
          const int32_t first = int32_t(l->beams - t), last = int32_t(l->lastBeam - t);
          named = o >= first && o <= last && (o - first) % 2 == 0;
        }
      if (!named) return false;
    }
    off += 2 + 2 * count;
  }
  return true;
}

// Section 2: two leading bytes, one u16 per beam, the end mark.
CoreResult ParseDriverChannels(IdRingBase& core, CoreHandle* handle, std::span<const uint8_t> s2) {
  if (s2.size() < 4 || s2.size() % 2) return kBadLayout;
  handle->section2Lead[0] = s2[0];
  handle->section2Lead[1] = s2[1];
  handle->section2Table = s2.data() + 2;
  const size_t beams = (s2.size() - 4) / 2;
  // Two level bytes a beam must fit the 16-bit input length.
  if (beams * core.profile->levelBytes > 0xFFFF) return kBadLayout;
  if (LoadU16(s2.data() + s2.size() - 2) != 0xFFFF) return kBadLayout;
  core.beamCount = uint16_t(beams);
  return kOk;
}

// The geometry header and the tables of a section whose body is sound.
CoreResult TakeGeometry(IdRingBase& core, const GeometrySection& geo) {
  if (CoreResult r = core.CopyGeometryHeader(geo.headerBytes.data(), int32_t(geo.headerBytes.size()));
      CoreFailed(r))
    return r;
  // Strips across coinciding bars have no span to divide by.
  const GeometryHeader& g = core.header;
  if (core.profile->refuseFlatBars && (g.outerYMax == g.outerYMin || g.outerXMin == g.outerXMax))
    return kBadLayout;
  core.cosineTable = geo.cosineTable;
  core.angleTable = geo.angleTable;
  return kOk;
}

}  // namespace

CoreResult IdRingBase::CopyGeometryHeader(const uint8_t* h, int32_t length) {
  if (!h || length < int32_t(kGeometryHeaderMinBytes)) return kBadLayout;
  header = nuvix::ParseGeometryHeader(std::span<const uint8_t>(h, size_t(length)));
  return kOk;
}

CoreResult IdRingBase::ParseScanLines(const uint8_t* t, int32_t length) {
  if (!t || length < 4 || LoadU16(t) != beamCount) return kBadLayout;
  auto* status =
      static_cast<BeamStatus*>(arena->CarveKept(sizeof(BeamStatus) * std::max<size_t>(beamCount, 1)));
  if (!status) return kArenaFull;
  for (uint16_t i = 0; i < beamCount; ++i) status[i] = BeamStatus{beam5::kNoLine, 0, 0};
  bool entriesKnown = true;
  beamStatus = status;
  beamStatusLast = beamCount ? status + beamCount - 1 : nullptr;
  scanLineTable = t;
  beamGroupTrailer = nullptr;
  scanLines[0] = scanLines[1] = nullptr;

  const int counts[2] = {t[2], t[3]};
  const int a = header.beamPitch;
  int32_t off = 4;
  for (int group = 0; group < 2; ++group) {
    ScanLine** tail = &scanLines[group];
    for (int n = 0; n < counts[group]; ++n) {
      if (length - off < int32_t(kLineHeadBytes)) return kBadLayout;
      const uint8_t* head = t + off;
      void* mem = arena->CarveKept(sizeof(ScanLine));
      if (!mem) return kArenaFull;
      auto* l = new (mem) ScanLine{};
      l->kind = head[0];
      l->angleClass = head[1];
      if (l->angleClass >= 7) return kBadLayout;
      l->start1 = LoadI16(head + 4);
      l->start2 = LoadI16(head + 6);
      if (LoadU16(head + 8) != kLineOpen) return kBadLayout;
      const bool spaced = profile->beamsSpacedByWidth;
      l->pitch = uint16_t(spaced ? a + header.beamWidth : a);
      l->width = header.beamWidth ? header.beamWidth : ((l->kind & 0x06) ? uint16_t(a) : 0);
      l->halfWidth = uint16_t(header.beamWidth / 2);
      // Spaced beams: the running boundary starts half a width before the start and ends
      // half a width before the last boundary.
      const int lead = spaced ? -int(l->halfWidth) : int(l->halfWidth);
      const int step = l->pitch;
      l->strip = &l->stripRecord;
      SetFixedStripWords(l->stripRecord, l->angleClass, header.OuterBars().data());

      // Beam entries up to the end mark: indexes in range, step codes 0, 2 and 3.
      int32_t at = off + 10;
      int c1 = l->start1 + lead, c2 = l->start2 + lead;
      l->beams = t + at;
      for (;;) {
        if (at + 2 > length) return kBadLayout;
        const uint16_t e = LoadU16(t + at);
        if (e == kLineEnd) break;
        const uint16_t index = e & 0x3FFF;
        if (index >= beamCount) return kBadLayout;
        entriesKnown =
            entriesKnown && (status[index].status & beam5::kNoLine) && e != kLineOpen && at / 2 <= 0xFFFF;
        status[index].status &= ~beam5::kNoLine;
        status[index].lineEntry = uint16_t(at / 2);
        switch (e >> 14) {
          case 0:
            c1 += step;
            c2 += step;
            break;
          case 2:
            c1 += step;
            break;
          case 3:
            c2 += step;
            break;
          default:
            return kBadLayout;
        }
        at += 2;
      }
      // A line without beams casts no shadow the stages could walk.
      if (at == off + 10) return kBadLayout;
      l->lastBeam = t + at - 2;
      const int e1 = c1 + lead, e2 = c2 + lead;
      off = at + 2;

      const int cls = l->angleClass;
      int lo = 0, hi = 0;
      bool flags = n > 0 && cls != 1 && cls != 4;
      if (cls == 5 || cls == 6)
        lo = header.rowYMin, hi = header.rowYMax;
      else
        lo = header.rowXMin, hi = header.rowXMax;
      l->startFlags = uint8_t(cls | (flags && (l->start1 > lo || l->start2 > lo) ? 0x40 : 0));
      l->endFlags = uint8_t(cls | (flags && (e1 < hi || e2 < hi) ? 0x80 : 0));
      *tail = l;
      tail = &l->next;
    }
  }
  if (length - off >= 4 && t[off] == 'S' && t[off + 1] == 0x01 && TrailerSound(t, length, off, beamCount) &&
      (!profile->strictBeamGroups || OffsetsNameLineBeams(t, off, scanLines))) {
    beamGroupTrailer = t + off + 2;
  }
  lineEntriesKnown = entriesKnown;
  return kOk;
}

void IdRingBase::FillIdRing() {
  idRingRead = 0;
  idRingCount = idRing ? maxTouches : 0;
  for (int i = 0; i < idRingCount; ++i) idRing[i] = uint8_t(i + 1);
}

void IdRingBase::RestartCore(CoreHandle* h) {
  ResetInputFrames(h, inputCapacity);
  frameInterval = 10;
  idRingRead = 0;
  candidates = nullptr;
  tracks = nullptr;
  liftList = nullptr;
  lightFlicker = 0;
  lightLearnt = 0;
  FillIdRing();
  for (uint16_t i = 0; i < beamCount; ++i)
    beamStatus[i].status = (beamStatus[i].status & beam5::kNoLine) | beam5::kReadapt;
}

uint32_t CreateFamilyCore(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize, size_t objectSize,
                          IdRingBase* (*place)(void*), uint32_t (*configure)(CoreHandle*)) {
  const CreateSteps<IdRingBase> steps{
      .trackRecordSize = uint32_t(kTrackRecordSize),
      .objectSize = objectSize,
      .place = place,
      .stripContext = &IdRingBase::geometry,
      .boards = ParseDriverChannels,
      // The header is read once the body's shared checks passed.
      .body = TakeGeometry,
      .lines = ParseBytes<IdRingBase, &IdRingBase::ParseScanLines>,
      .inputCapacity = &IdRingBase::inputCapacity,
      .inputBytes = [](const IdRingBase& c) { return uint16_t(c.beamCount * c.profile->levelBytes); },
      .configure = configure,
      // Reset itself restores the loaded touch count and the identifier ring.
      .afterFailedConfigure = nullptr,
      // Every loaded core starts from empty inputs and re-learning beams, whatever Configure
      // said.
      .ready = [](CoreHandle* h) { CoreOf<IdRingBase>(h)->RestartCore(h); },
  };
  return CreateVariant(handle, arenaBlock, arenaSize, steps);
}

}  // namespace nuvix::id_ring
