#pragma once
// Point resolution of core types 1 and 2: the group-1 and group-2 candidate regions are paired,
// ghost pairs are pruned and the survivors, with a few regions that stand alone, become the
// frame's point list, which tracking (AssociateTracks) consumes.
//
// The point list (ScanLevelBase::pointList) is a list of TouchCandidate records (the region record
// reused, candidate_regions.h), linked through `next`:
//   misses     kind: below 64 a paired point (the sum of both regions' misses); 0x40 set a lone
//              group-2 region (its y extent is trusted), 0x80 set a lone group-1 region (x);
//   weakCount  the sum of the two regions' weak counts (lone: its own);
//   uniqueCount  the candidate's quality: the unique counts of the regions that ended with
//              exactly one pair, summed (lone: its own);
//   mark       0;
//   polygon    the pair's intersection (lone: the region's own polygon), box first;
//   estimate   {x, y, width, height, area}: the box centre and size and the polygon's area;
//   refs       null;  link  null (tracking stores the Track that takes the candidate there).
// The pair points come first (the last made at the head), then the lone group-1 points, then
// the lone group-2 points; ScanLevelBase::pairedPointCount counts the pair points. Every record lives
// in the scratch region until the next frame's ageing rewinds it.
#include <cstdint>

#include "touchcore/shared/scan_level/candidate_regions.h"

namespace nuvix::scan_level {

struct PointEstimate {
  int16_t x, y;  // centre of the point's box
  int16_t width, height;
  uint32_t area;
};
// A region's polygon header is reused as the PointEstimate of its point.
static_assert(sizeof(PointEstimate) <= sizeof(StripPolygon));

// One pairing of a group-1 region A with a group-2 region B (low end of the arena, per call).
struct CandidatePair {
  int16_t width, height;  // of the intersection polygon
  uint8_t visit;          // 0 after pruning; 255, 254, 251: the selection phases
  uint8_t score;          // 0 dropped, 1 or more live
  uint8_t trackFlag;      // a reported Track lies inside
  uint32_t area;
  int16_t x, y;  // where its point lies (PlacePairPoints)
  StripPolygon* intersection;
  CandidateRegion* a;
  CandidateRegion* b;
  CandidatePair* aPrev;  // A's pair list, by the minimum y of the partner
  CandidatePair* aNext;
  CandidatePair* bPrev;  // B's pair list, by the minimum x of the partner
  CandidatePair* bNext;
  CandidatePair* areaPrev;  // the area-ordered list (ascending)
  CandidatePair* areaNext;
};

inline bool Live(const CandidatePair* p) { return p && p->score != 0; }
inline const StripPolygon* Box(const CandidatePair* p) { return p->intersection; }

// ---------------------------------------------------------------------------------------------
// Shared records and helpers.

void LinkCandidatePair(CandidateRegion* a, CandidatePair* pair, CandidateRegion* b);
CandidatePair* InsertPairByArea(CandidatePair* pair, CandidatePair* head);
void AddUniqueShadowRefs(CandidateRegion* target, const ShadowRef* source, CoreArena* arena);
// Unique evidence: a non-zero unique count, or an own Shadow (which sets the count to 1).
bool HasUniqueEvidence(CandidateRegion* r);
// Release of a region of group g's list (doubly linked once PruneCandidates has run).
void ReleaseRegion(ScanLevelBase& c, int group, CandidateRegion* r);
// Takes the pair out of A's (B's) pair list, lowering that region's pair count.
void DetachFromA(CandidatePair* pair);
void DetachFromB(CandidatePair* pair);
// The four leading bytes of a region as one little-endian word.
uint32_t LeadWord(const CandidateRegion* r);
void SetLeadWord(CandidateRegion* r, uint32_t w);

// ---------------------------------------------------------------------------------------------
// Point resolution.

void ResolvePointList(ScanLevelBase& c);
// The first step: a CandidatePair for every group-1 and group-2 region that may pair.
void PairRegions(ScanLevelBase& c);
void PruneCandidates(ScanLevelBase& c);
bool WeakBeamAboveLimit(const CandidateRegion* r, const ScanLevelBase& c);
CandidateRegion* NearestPartner(const CandidateRegion* b, CandidateRegion* group1, const ScanLevelBase& c);

// Pair pruning and selection.
CandidatePair* PrunePairs(CandidatePair* list, ScanLevelBase& c);
uint8_t PairSupported(CandidatePair* x, ScanLevelBase& c);
void UnlinkPair(CandidatePair* pair, ScanLevelBase& c);
void LinkShadowCandidates(CandidateRegion* list, CoreArena* arena);
void RescorePairs(CandidatePair* from);
void SelectPairs(CandidatePair* list, ScanLevelBase& c);
bool LosesToNeighbourY(const CandidatePair* n, const CandidatePair* s, const ScanLevelBase& c);
bool LosesToNeighbourX(const CandidatePair* n, const CandidatePair* s, const ScanLevelBase& c);
void DropPair(CandidatePair* pair);

// The place of every live pair's point: the centre of its intersection, or where the lines of
// one group cross when the straight lines of the other saw several fingers as one band.
void PlacePairPoints(ScanLevelBase& c);

// Region alignment.
int16_t AlignShiftX(const StripPolygon* r1, const StripPolygon* r2);
int16_t AlignShiftY(const StripPolygon* r1, const StripPolygon* r2);
int16_t PullInX(const StripPolygon* r1, const StripPolygon* r2);
int16_t PullInY(const StripPolygon* r1, const StripPolygon* r2);
void MoveRegion(CandidateRegion* r, int dx, int dy);
void AlignGroup1Candidate(CandidateRegion* a);
void AlignGroup2Candidate(CandidateRegion* b);

// Beam marks.
void MarkExplainedBeams(ScanLevelBase& c);

// Room for records of `recordSize` bytes in a frame's beam-data buffer of `capacity` bytes,
// the start aligned for the record: the budget the device states in its own 20-byte records
// is taken in ours, so the records always fit the buffer.
uint32_t BeamDataRecordRoom(const uint8_t* data, uint32_t capacity, std::size_t recordSize, uint8_t** first);

}  // namespace nuvix::scan_level
