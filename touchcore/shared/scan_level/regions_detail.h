#pragma once
// Inline helpers shared by the candidate-region sources (not an interface of the variant).
#include <new>

#include "touchcore/shared/scan_level/candidate_regions.h"

namespace nuvix::scan_level::detail {

inline CandidateRegion* TakeRegion(CoreArena* a) {
  void* m = a->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion));
  return m ? new (m) CandidateRegion{} : nullptr;
}

inline ShadowRef* TakeRef(CoreArena* a, Shadow* s, ShadowRef* next) {
  void* m = a->TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
  return m ? new (m) ShadowRef{s, next} : nullptr;
}

// p lies wholly before a / wholly after a along both sides.
inline bool WhollyBefore(const Shadow* p, const Shadow* a) {
  return a->startA >= p->endA && a->startB >= p->endB;
}
inline bool WhollyAfter(const Shadow* p, const Shadow* a) {
  return p->startA >= a->endA && p->startB >= a->endB;
}

inline int MinKey(int group, const CandidateRegion* r) {
  return group == 0 ? r->polygon->minX : r->polygon->minY;
}

// Backward: before the first region whose minimum is at least the new one's; otherwise before
// the first whose minimum is at most the new one's.
inline void InsertByMinimum(int group, CandidateRegion*& head, CandidateRegion* r, bool backward) {
  const int k = MinKey(group, r);
  CandidateRegion** link = &head;
  while (*link) {
    const int m = MinKey(group, *link);
    if (backward ? m >= k : m <= k) break;
    link = &(*link)->next;
  }
  r->next = *link;
  *link = r;
}

inline void Fill(int group, BeamStrip& strip, const Shadow* s, const ScanLine& line, const ScanLevelBase& c) {
  if (group == 0)
    FillStripFromShadow(strip, s, line, c);
  else
    FillStripFromShadowY(strip, s, line, c);
}

inline uint8_t BoxSide(int group, const StripPolygon* p, const BeamStrip* s) {
  return group == 0 ? BoxSideX(p, s) : BoxSideY(p, s);
}
inline uint8_t BoxSideEdgeA(int group, const StripPolygon* p, const BeamStrip* s) {
  return group == 0 ? BoxSideXEdgeA(p, s) : BoxSideYEdgeA(p, s);
}
inline uint8_t BoxSideEdgeB(int group, const StripPolygon* p, const BeamStrip* s) {
  return group == 0 ? BoxSideXEdgeB(p, s) : BoxSideYEdgeB(p, s);
}

}  // namespace nuvix::scan_level::detail
