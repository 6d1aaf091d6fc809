// Beams explained by the frame's regions are frozen for the beam stage, and the scan level the
// frame should use next is chosen from the points of the frame.
#include "touchcore/scan_frame.h"
#include "touchcore/shared/point_pairs.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

namespace {

void MarkBeam(T12Base& c, const uint8_t* entry) {
  // The beam index is the entry's low 14 bits on every line: an entry's step bits never index.
  const uint16_t beam = EntryBeam(entry);
  if (beam >= c.beamCount) return;
  c.beamStatus[beam] = (c.beamStatus[beam] & ~0x00FF0000u) | beam::kFrozen;
}

void MarkShadowBeams(T12Base& c, const ScanLine& line, const Shadow& s) {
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

void MarkExplainedBeams(T12Base& c) {
  for (int g = 0; g < 2; ++g)
    for (const ScanLine* l = c.shadowLines[g]; l; l = l->shadowNext)
      for (int i = 0; i < l->shadowCount; ++i) {
        const Shadow* s = ShadowAt(*l, i);
        if (s->useCount) MarkShadowBeams(c, *l, *s);
      }
}

void ChooseScanLevel(CTouchCoreT12& c) {
  constexpr uint32_t kFull = kScanLevelMask;
  if (!c.levelSwitching) {
    c.requestedLevel = kFull;
    return;
  }
  if (c.levelHold) {
    c.levelHold = c.levelHold > c.frameInterval ? uint16_t(c.levelHold - c.frameInterval) : 0;
    return;
  }
  if (!c.pointList) {
    c.requestedLevel = c.requestedLevel == kFull ? 0 : kFull;
    return;
  }
  const uint32_t old = c.requestedLevel;
  int n = 0;
  int least = 256;
  for (const CandidateRegion* p = c.pointList; p; p = p->next) {
    ++n;
    if (p->uniqueCount < least) least = p->uniqueCount;
  }
  if (n == 1) {
    c.requestedLevel = 0;
  } else if (least < 3 || n > 4) {
    c.requestedLevel = kFull;
  } else if (least > 4) {
    uint32_t v = c.highestLevel < c.scannedLevel ? c.highestLevel : c.scannedLevel;
    if (v >= ScanLevelBits(1)) v -= ScanLevelBits(1);  // one level down
    c.requestedLevel = v;
  }
  if (c.requestedLevel < c.highestLevel && c.tracks) {
    const int32_t limit = old < c.highestLevel ? c.levelDistanceNear : c.levelDistanceFar;
    bool fast = false;
    for (const Track* t = c.tracks; t && !fast; t = t->next) fast = t->stepLength > limit;
    if (!fast) {
      c.requestedLevel = kFull;
      return;
    }
  }
  if (c.requestedLevel == 0) {
    for (const CandidateRegion* p = c.pointList; p; p = p->next) {
      const StripPolygon* b = p->polygon;
      if (!(c.narrowLeft <= b->minX && b->maxX <= c.narrowRight && c.narrowTop <= b->minY &&
            b->maxY <= c.narrowBottom)) {
        c.requestedLevel = ScanLevelBits(1);
        break;
      }
    }
  }
}

}  // namespace nuvix::t12
