#pragma once
// Reading one scan line's beam entries in a shadow walk of the family: each entry is a u16,
// the beam index in its low 14 bits and the step code in the top two; a beam is blocked at
// status 0xC0000000 and strong from 0xE0000000; its attenuation is the frame's byte.
#include <cstdint>
#include <cstdlib>

#include "common/le_bytes.h"
#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/shared/run_walk.h"

namespace nuvix::id_ring {

struct LineBeams {
  LineBeams(const IdRingBase& core, int spacing)
      : c(core), step(spacing), status(core.beamStatus), levels(core.beamLevels) {}
  const IdRingBase& c;
  int step;  // the line's beam spacing
  // The frame's arrays, held here so that the walk keeps them in registers.
  const BeamStatus* status;
  const uint8_t* levels;
  uint16_t Index(const uint8_t* e) const { return LoadU16(e) & 0x3FFF; }
  int Code(const uint8_t* e) const { return LoadU16(e) >> 14; }
  uint32_t Status(const uint8_t* e) const { return status[Index(e)].status; }
  bool Blocked(const uint8_t* e) const { return Status(e) >= beam5::kBlocked; }
  bool Strong(const uint8_t* e) const { return Status(e) >= beam5::kStrong; }
  int Att(const uint8_t* e) const { return levels[Index(e)]; }
  void Advance(int& c1, int& c2, int code) const {
    if (code != 3) c1 += step;
    if (code != 2) c2 += step;
  }
};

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

// What both families' run walks (touchcore/shared/run_walk.h) share: the beams of the line, the
// boundaries (c1, c2) in front of the current beam, advanced after each, and the Shadows cut
// from the arena's low end ending at them. Each family adds its own hooks for the edges.
struct IdRingLineWalk : LineBeams {
  struct Beam {
    const uint8_t* e;
    uint32_t status;
  };
  IdRingLineWalk(const IdRingBase& core, ScanLine& l, int start1, int start2)
      : LineBeams(core, l.pitch), arena(core.arena), line(l), first(l.beams), c1(start1), c2(start2) {}
  CoreArena* arena;
  ScanLine& line;
  const uint8_t* first;  // the line's first entry
  int c1, c2;

  int Beams() const { return int((line.lastBeam - first) / 2) + 1; }
  const uint8_t* At(int j) const { return first + 2 * j; }
  Beam Read(int j) const { return {At(j), Status(At(j))}; }
  bool Blocked(const Beam& b) const { return b.status >= beam5::kBlocked; }
  void Count(const Beam& b, RunCount& r) const { (b.status >= beam5::kStrong ? r.strong : r.weak) += 1; }
  void Pass(const Beam& b) { Advance(c1, c2, Code(b.e)); }
  Shadow* Cut(int s1, int s2, uint8_t flags, int beams, const uint8_t* firstBeam) {
    return CutLineShadow(arena, line, s1, s2, c1, c2, flags, uint16_t(beams), firstBeam);
  }
  // The end of a run refined from g, the attenuation sum of the two beams beside it; d is
  // |g - 128| / 128 of the spacing. Up to 128 each edge moves back by d, but not an edge the
  // beam before the last (code `before`) holds still; above 128 each moves out by d. An edge the
  // last beam (code `last`) holds still moves out a whole step (instead of d above 128). A walk
  // that does not read the beam before the last passes `last` for both.
  void RefineRunEnd(Shadow& s, int g, int last, int before) const {
    const int d = (std::abs(g - 128) * step) >> 7;
    if (g <= 128) {
      if (before != 3) s.endA = int16_t(s.endA - d);
      if (before != 2) s.endB = int16_t(s.endB - d);
      if (last == 2) s.endB = int16_t(s.endB + step);
      if (last == 3) s.endA = int16_t(s.endA + step);
    } else if (last == 2) {
      s.endA = int16_t(s.endA + d);
      s.endB = int16_t(s.endB + step);
    } else if (last == 3) {
      s.endA = int16_t(s.endA + step);
      s.endB = int16_t(s.endB + d);
    } else {
      s.endA = int16_t(s.endA + d);
      s.endB = int16_t(s.endB + d);
    }
  }
};

}  // namespace nuvix::id_ring
