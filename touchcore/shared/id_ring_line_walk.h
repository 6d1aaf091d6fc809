#pragma once
// Reading one scan line's beam entries in a shadow walk of the family: each entry is a u16,
// the beam index in its low 14 bits and the step code in the top two; a beam is blocked at
// status 0xC0000000 and strong from 0xE0000000; its attenuation is the frame's byte.
#include <cstdint>

#include "common/le_bytes.h"
#include "touchcore/shared/id_ring_core_base.h"

namespace nuvix::t5 {

struct LineBeams {
  const T5Base& c;
  int step;  // the line's beam spacing
  uint16_t Index(const uint8_t* e) const { return LoadU16(e) & 0x3FFF; }
  int Code(const uint8_t* e) const { return LoadU16(e) >> 14; }
  uint32_t Status(const uint8_t* e) const { return c.beamStatus[Index(e)].status; }
  bool Blocked(const uint8_t* e) const { return Status(e) >= beam5::kBlocked; }
  bool Strong(const uint8_t* e) const { return Status(e) >= beam5::kStrong; }
  int Att(const uint8_t* e) const { return c.beamLevels[Index(e)]; }
  void Advance(int& c1, int& c2, int code) const {
    if (code != 3) c1 += step;
    if (code != 2) c2 += step;
  }
};

// The start of a walk: past the blocked beams that open the line (each counted strong or
// not), the boundaries advanced past them. Returns the first clear beam, or null when the
// line is blocked to its end.
inline const uint8_t* SkipLeadingRun(const LineBeams& w, const ScanLine& line, int& c1, int& c2, int& strong,
                                     int& weak) {
  const uint8_t* e = line.beams;
  for (; e <= line.lastBeam && w.Blocked(e); e += 2) {
    (w.Strong(e) ? strong : weak) += 1;
    w.Advance(c1, c2, w.Code(e));
  }
  return e <= line.lastBeam ? e : nullptr;
}

// A shadow of the line cut from the arena's low end, ending at the boundaries (e1, e2);
// null when the arena is exhausted.
inline Shadow* CutLineShadow(CoreArena* arena, ScanLine& line, int s1, int s2, int e1, int e2, uint8_t flags,
                             uint16_t beams, const uint8_t* firstBeam) {
  void* mem = arena->CutLow(sizeof(Shadow));
  if (!mem) return nullptr;
  auto* s = static_cast<Shadow*>(mem);
  *s = Shadow{int16_t(s1), int16_t(s2), int16_t(e1), int16_t(e2), 0, flags, beams, firstBeam, nullptr};
  ++line.shadowCount;
  return s;
}

}  // namespace nuvix::t5
