// Beams explained by the frame's regions are frozen for the beam stage.
#include "touchcore/scan_frame.h"
#include "touchcore/shared/scan_level/point_pairs.h"

namespace nuvix::scan_level {

namespace {

void MarkBeam(ScanLevelBase& c, const uint8_t* entry) {
  // The beam index is the entry's low 14 bits on every line: an entry's step bits never index.
  const uint16_t beam = EntryBeam(entry);
  if (beam >= c.beamCount) return;
  c.beamStatus[beam] = (c.beamStatus[beam] & ~0x00FF0000u) | beam::kFrozen;
}

void MarkShadowBeams(ScanLevelBase& c, const ScanLine& line, const Shadow& s) {
  if (s.firstBeam) {
    const uint8_t* e = s.firstBeam;
    for (int i = 0; i < 3 && EntryAt(e - 2) != kLineOpen; ++i) {
      e -= 2;
      MarkBeam(c, e);
    }
    e = s.firstBeam;
    // The count without the visit mark of the three-line cut; the end marker bounds the walk.
    for (int i = 0; i < BeamsOf(&s) && EntryAt(e) != kLineEnd; ++i, e += 2) MarkBeam(c, e);
    for (int i = 0; i < 3 && EntryAt(e) != kLineEnd; ++i, e += 2) MarkBeam(c, e);
    return;
  }
  int n = 3;
  if (line.kind) n = (line.kind & 4) ? 9 : (line.kind & 2) ? 6 : 3;
  if (!line.beams || !line.lastBeam) return;
  if (s.flags > 128) {
    const uint8_t* e = line.lastBeam;
    for (int i = 0; i < n && EntryAt(e) != kLineOpen; ++i, e -= 2) MarkBeam(c, e);
  } else {
    const uint8_t* e = line.beams;
    for (int i = 0; i < n && EntryAt(e) != kLineEnd; ++i, e += 2) MarkBeam(c, e);
  }
}

}  // namespace

void MarkExplainedBeams(ScanLevelBase& c) {
  for (int g = 0; g < 2; ++g)
    for (const ScanLine* l = c.shadowLines[g]; l; l = l->shadowNext)
      for (int i = 0; i < l->shadowCount; ++i) {
        const Shadow* s = ShadowAt(*l, i);
        if (s->useCount) MarkShadowBeams(c, *l, *s);
      }
}

}  // namespace nuvix::scan_level
