#include "touchcore/loader/scan_line_section.h"

#include "common/le_bytes.h"
#include "touchcore/hardware_data.h"
#include "touchcore/touch_pool.h"

namespace nuvix::loader {

namespace {

// The scan-line table: the bytes after the section's head (tag and the header and body
// lengths within it).
struct ScanLineTable {
  const uint8_t* base = nullptr;
  size_t len = 0;
};

bool LocateScanLineTable(std::span<const uint8_t> s3, ScanLineTable* t) {
  if (s3.size() < 4 || s3[0] != kGeometryTag) return false;
  const size_t headerLength = s3[1];
  const size_t bodyLength = LoadU16(s3.data() + 2);
  const size_t tableStart = 4 + headerLength + bodyLength;
  if (tableStart > s3.size()) return false;
  t->base = s3.data() + tableStart;
  t->len = s3.size() - tableStart;
  return t->len >= 4;
}

// One scan line from *at: its head, then its entries up to the end mark. Every beam named
// gets the line and its step kind. Leaves *at after the end mark.
bool ReadScanLine(const ScanLineTable& t, size_t* at, TouchPool& pool, FrameModel* m, ScanLine** out) {
  const uint8_t* base = t.base;
  const size_t len = t.len;
  if (*at + 1 > len) return false;
  const bool longForm = (base[*at] & 0x80) != 0;
  const size_t head = longForm ? 20 : 10;
  if (*at + head > len) return false;
  const uint8_t* h = base + *at;
  if (LoadU16(h + (longForm ? 18 : 8)) != 0xFFFE) return false;
  ScanLine* line = pool.New<ScanLine>();
  if (!line) return false;
  line->flags = h[0];
  line->kind = h[1];
  line->scanGroup = h[2];
  const int sideLimit = (line->flags & 0x02) ? 1 : (line->flags & 0x04) ? 2 : 0;
  *at += head;
  const size_t entry = longForm ? 16 : 2;
  int entries = 0, sideRun = 0, steps = 0;
  Beam* lastBeam = nullptr;
  for (;;) {
    if (*at + entry > len) return false;
    const uint8_t* e = base + *at;
    uint16_t index;
    uint8_t stepKind;
    bool end;
    if (longForm) {
      index = LoadU16(e + 14);
      stepKind = e[12];
      end = index == 0xFFFF;
    } else {
      uint16_t v = LoadU16(e);
      end = v == 0xFFFF;
      index = v & 0x3FFF;
      stepKind = uint8_t(v >> 14);
    }
    *at += entry;
    if (end) break;
    if (index >= m->beamIndexCount) return false;
    Beam* beam = m->beamByIndex[index];
    if (!beam || beam->line) return false;
    beam->line = line;
    beam->stepKind = stepKind;
    if (stepKind == 1) {
      if (++sideRun > sideLimit) return false;
    } else {
      sideRun = 0;
      ++steps;
    }
    if (lastBeam)
      lastBeam->lineNext = beam;
    else
      line->beams = beam;
    lastBeam = beam;
    ++entries;
  }
  if (entries == 0 || steps == 0) return false;
  *out = line;
  return true;
}

// Beams of no scan line leave their nodes' beam lists (they stay in the list of all beams).
void DropUnlinedBeams(FrameModel* m) {
  for (int i = 0; i < m->nodeCount; ++i) {
    BeamLink** link = &m->nodes[i].beams;
    while (*link) {
      if (!(*link)->beam->line)
        *link = (*link)->next;
      else
        link = &(*link)->next;
    }
  }
}

}  // namespace

bool ValidateScanLines(std::span<const uint8_t> s3, TouchPool& pool, FrameModel* m) {
  ScanLineTable t;
  if (!LocateScanLineTable(s3, &t)) return false;
  const int groups[2] = {t.base[2], t.base[3]};
  size_t at = 4;
  ScanLine* lastAll = nullptr;
  for (int axis = 0; axis < 2; ++axis) {
    ScanLine* lastInGroup = nullptr;
    for (int li = 0; li < groups[axis]; ++li) {
      ScanLine* line = nullptr;
      if (!ReadScanLine(t, &at, pool, m, &line)) return false;
      if (lastInGroup)
        lastInGroup->groupNext = line;
      else
        (axis == 0 ? m->linesA : m->linesB) = line;
      lastInGroup = line;
      if (lastAll)
        lastAll->next = line;
      else
        m->lines = line;
      lastAll = line;
    }
  }
  DropUnlinedBeams(m);
  return true;
}

}  // namespace nuvix::loader
