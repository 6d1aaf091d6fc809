#pragma once
// Candidate regions of core types 1, 2 and 8 (whose records core types 5, 3 and 4 use too):
// convex areas where the Shadows of one, two or three scan directions of one axis group
// overlap, each remembering the Shadows that formed it. The
// builders, the three-direction cut, the cross-group merge and the refinement by the remaining
// directions live here; point resolution (point_pairs.h) turns the surviving regions into points.
//
// Every record is a scratch record of the CoreArena (given back wholesale at the next frame)
// except the pieces of a cut, which are cut from the low end and released when the cut ends.
#include <cstdint>

#include "touchcore/shared/scan_level/scan_level_base.h"

namespace nuvix::scan_level {

struct CandidatePair;
struct PointEstimate;

// Reference of a region to one of its Shadows (a node record).
struct ShadowRef {
  Shadow* shadow;
  ShadowRef* next;
};

// Node of a Shadow's sharing list: a region that uses the weak Shadow together with others.
struct SharingNode {
  CandidateRegion* region;
  SharingNode* next;
};

// One piece of a region cut by a Shadow of a further direction (low end, no free list).
struct RegionPiece {
  uint32_t area;
  StripPolygon* polygon;
  Shadow* shadow;  // the cutting Shadow; its use count counts the piece
  RegionPiece* next;
};

// A candidate region, and in the point list a touch candidate (TouchCandidate below).
struct CandidateRegion {
  uint8_t misses;       // further directions that left it uncovered; 255 retired.
                        // Point list: the candidate's kind (0x40 lone group 2, 0x80 lone group 1)
  uint8_t weakCount;    // founding Shadows that are weak and normal
  uint8_t uniqueCount;  // weak Shadows no other region uses
  uint8_t mark;         // pending/settled mark; point resolution: the pair count (bit 7 a mark)
  StripPolygon* polygon;
  union {
    uint32_t area;            // PolygonArea of the polygon
    CandidateRegion* prev;    // once point resolution has doubly linked its list
    PointEstimate* estimate;  // point list: the point's position and size
  };
  ShadowRef* refs;
  // Piece list of a cut, overlap mark of the cross-group merge, pair list of point
  // resolution, and in the point list the Track that takes the candidate, in turn.
  void* link;
  CandidateRegion* next;
};

// The point-list entry that tracking reads is the region record reused.
using TouchCandidate = CandidateRegion;

inline RegionPiece* Pieces(const CandidateRegion* r) { return static_cast<RegionPiece*>(r->link); }
inline CandidatePair* PairList(const CandidateRegion* r) { return static_cast<CandidatePair*>(r->link); }

// Shadow tests.
inline bool IsWeak(const Shadow* s) { return !(s->flags & shadow_flag::kStrong); }
inline bool IsNormal(const Shadow* s) { return s->flags < 64; }
// Visit mark of the three-line cut in the beam-count word, and the count without it.
inline constexpr uint16_t kVisitMark = 0x8000;
inline uint16_t BeamsOf(const Shadow* s) { return uint16_t(s->beamCount & ~kVisitMark); }
// A weak Shadow of at least one blocked beam: what counts as a region's unique evidence. The
// zero-beam edge Shadows at line ends saw nothing, so they never single a region out.
inline bool IsEvidence(const Shadow* s) { return IsWeak(s) && BeamsOf(s) != 0; }
inline bool IsOwn(const Shadow* s) { return IsEvidence(s) && s->useCount == 1; }

// Region box.
inline int Width(const StripPolygon* p) { return p->maxX - p->minX; }
inline int Height(const StripPolygon* p) { return p->maxY - p->minY; }
inline int CentreX(const StripPolygon* p) { return (p->minX + p->maxX) / 2; }
inline int CentreY(const StripPolygon* p) { return (p->minY + p->maxY) / 2; }

// ---------------------------------------------------------------------------------------------
// Records and small helpers.

CandidateRegion* NewRegion(Shadow* s, CoreArena* arena);
CandidateRegion* NewPairRegion(Shadow* p, Shadow* q, CoreArena* arena);
// The selection order of the merge, the ghost elimination and the candidate pruning: smaller
// unique count, then paired (a non-null link) before unpaired, more misses, smaller weak count,
// smaller area. False on a full tie, so the earlier region of a list wins.
inline bool SelectedBefore(const CandidateRegion* x, const CandidateRegion* y) {
  if (x->uniqueCount != y->uniqueCount) return x->uniqueCount < y->uniqueCount;
  const bool px = x->link != nullptr, py = y->link != nullptr;
  if (px != py) return px;
  if (x->misses != y->misses) return x->misses > y->misses;
  if (x->weakCount != y->weakCount) return x->weakCount < y->weakCount;
  return x->area < y->area;
}

// Unique count from scratch: the region's weak Shadows with use count 1.
void RecountUnique(CandidateRegion* r);
bool HasOwnShadow(const CandidateRegion* r);
// Gives back the region's polygon, its references (each Shadow's use count - 1) and the record.
void FreeRegionRecords(CandidateRegion* r, CoreArena* arena);
// Unlinks r from the singly linked list at head and frees it.
void RemoveRegion(CandidateRegion*& head, CandidateRegion* r, CoreArena* arena);

// Strip words from a Shadow: group 1 (x words) and group 2 (y words), corners, extents and
// vectors, with the line-end edges of flagged Shadows moved to the inner box.
void FillStripFromShadow(BeamStrip& strip, const Shadow* s, const ScanLine& line, const ScanLevelBase& c);
void FillStripFromShadowY(BeamStrip& strip, const Shadow* s, const ScanLine& line, const ScanLevelBase& c);

uint8_t WeakShadowCovers(int16_t low, int16_t high, const ScanLine& line);
// group 0: a group-1 region (checked against the first group-2 line); group 1 the mirror.
bool ConfirmedByCrossLine(int group, const ScanLevelBase& c, const StripPolygon* polygon);

// ---------------------------------------------------------------------------------------------
// Builders.

CandidateRegion* SingleShadowRegionX(Shadow* s, ScanLevelBase& c);
CandidateRegion* SingleShadowRegionY(Shadow* s, ScanLevelBase& c);
CandidateRegion* TwoLineRegionsX(ScanLine* l1, ScanLine* l2, ScanLevelBase& c);
CandidateRegion* TwoLineRegionsY(ScanLine* l1, ScanLine* l2, ScanLevelBase& c);
CandidateRegion* ThreeLineRegionsX(ScanLine* l1, ScanLine* l2, ScanLine* l3, ScanLevelBase& c);
CandidateRegion* ThreeLineRegionsY(ScanLine* l1, ScanLine* l2, ScanLine* l3, ScanLevelBase& c);
// The per-group entry: sets the group's candidate list, returns the first line it did not use.
ScanLine* BuildGroupCandidates(int group, ScanLevelBase& c);

// ---------------------------------------------------------------------------------------------
// Cuts, merge and refinement.

void KeepPiece(int group, Shadow* s, StripPolygon* piece, CandidateRegion* region, ScanLevelBase& c);
inline void KeepPieceX(Shadow* s, StripPolygon* piece, CandidateRegion* r, ScanLevelBase& c) {
  KeepPiece(0, s, piece, r, c);
}
inline void KeepPieceY(Shadow* s, StripPolygon* piece, CandidateRegion* r, ScanLevelBase& c) {
  KeepPiece(1, s, piece, r, c);
}
CandidateRegion* SplitRegionsByPieces(CandidateRegion* list, ScanLevelBase& c);
CandidateRegion* EliminateGhostRegions(CandidateRegion* list, ScanLevelBase& c);
void MergeGroups(ScanLevelBase& c);
CandidateRegion* RefineGroup(int group, ScanLine* line, ScanLevelBase& c);

// Releases everything cut from the low end since `saved` (the pieces of one cut).
void RestoreLowEnd(CoreArena* arena, uint8_t* saved);

// Track proximity (reported Tracks, state 3).
bool TrackNearBox(const StripPolygon* polygon, const ScanLevelBase& c);
bool TrackInsideBox(const StripPolygon* box, const ScanLevelBase& c);

}  // namespace nuvix::scan_level
