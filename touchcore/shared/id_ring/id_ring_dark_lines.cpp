// Lines dark from end to end beside a resting palm (profile switch crossDarkLines): which
// groups keep them in their crossings, and the candidates told apart along them.
#include <cstdlib>

#include "touchcore/shared/id_ring/id_ring_base.h"

namespace nuvix::id_ring {

namespace {

// A line that bounds a touch: a shadow of beams on a line not dark through.
bool Bounds(const ScanLine& l) {
  if (l.darkThrough) return false;
  for (int i = 0; i < l.shadowCount; ++i)
    if (l.ShadowAt(i)->beamCount) return true;
  return false;
}

int BoundingLines(const ScanLine* head) {
  int n = 0;
  for (const ScanLine* l = head; l; l = l->shadowNext) n += Bounds(*l);
  return n;
}

void DropDarkLines(ScanLine*& head) {
  ScanLine** at = &head;
  while (*at) {
    if ((*at)->darkThrough)
      *at = (*at)->shadowNext;
    else
      at = &(*at)->shadowNext;
  }
}

bool Overlap(int a, int aw, int b, int bw) { return 2 * std::abs(a - b) <= aw + bw; }
bool Within(int a, int aw, int b, int bw) { return 2 * std::abs(a - b) <= bw - aw; }

// Whether candidate o outweighs p where lines dark through (bit g: of group g) leave places
// along them unknown.
bool Outweighs(const TouchCandidate* o, const TouchCandidate* p, uint8_t dark) {
  const TouchPointRecord& a = *PointOf(p);
  const TouchPointRecord& b = *PointOf(o);
  // A piece the crossings of the other group cut from a touch lies within it.
  if (Within(a.x, a.width, b.x, b.width) && Within(a.y, a.height, b.y, b.height) &&
      (b.area > a.area || o < p))
    return true;
  if (Within(b.x, b.width, a.x, a.width) && Within(b.y, b.height, a.y, a.height)) return false;
  const bool acrossX = Overlap(a.x, a.width, b.x, b.width), acrossY = Overlap(a.y, a.height, b.y, b.height);
  // Along a dark line a ghost where another touch's shadows cross is told from a touch only
  // by its shadows: of those in one row across the dark lines, the most solid, then the one
  // with most shadows of its own; of pieces of one touch that meet, the largest.
  if (!((dark & 2) && acrossX) && !((dark & 1) && acrossY)) return false;
  const auto weight = [](const TouchCandidate* c) { return c->weakCount << 8 | c->uniqueCount; };
  if (weight(o) != weight(p)) return weight(o) > weight(p);
  return acrossX && acrossY && (b.area > a.area || (b.area == a.area && o < p));
}

}  // namespace

void IdRingBase::SortOutDarkLines() {
  // A group with two lines that bound touches crosses those alone. One with fewer keeps its
  // dark lines, so that its regions are made at all, while some line of the frame bounds a
  // touch; without one the frame is dark and gives nothing.
  const int bounding[2] = {BoundingLines(shadowLines[0]), BoundingLines(shadowLines[1])};
  const bool lit = bounding[0] + bounding[1] > 0;
  darkLines = 0;
  for (int g = 0; g < 2; ++g) {
    if (bounding[g] >= 2 || !lit) {
      DropDarkLines(shadowLines[g]);
      continue;
    }
    for (const ScanLine* l = shadowLines[g]; l; l = l->shadowNext)
      if (l->darkThrough) darkLines = uint8_t(darkLines | 1 << g);
  }
}

void IdRingBase::DropOutweighedCandidates() {
  for (TouchCandidate** at = &candidates; *at;) {
    bool outweighed = false;
    for (const TouchCandidate* o = candidates; o && !outweighed; o = o->next)
      outweighed = o != *at && Outweighs(o, *at, darkLines);
    if (outweighed)
      *at = (*at)->next;
    else
      at = &(*at)->next;
  }
}

}  // namespace nuvix::id_ring
