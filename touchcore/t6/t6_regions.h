#pragma once
// Per-frame records of core type 6's candidate stage: regions where Shadows of several lines
// cross, the cell grid of the first line of each group, and the work records of refinement
// and point placement. All of them live in the arena's scratch and low ends for one frame.
#include <cstdint>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/t6/t6_core.h"
#include "touchcore/t6/t6_records.h"

namespace nuvix::t6 {

struct MemberNode {
  Shadow* shadow;
  MemberNode* next;
};

struct RegionPiece;
struct RegionPoint;
struct Pair;

namespace region_flag {
inline constexpr uint8_t kTracked = 0x01;
inline constexpr uint8_t kGhostPending = 0x40;
inline constexpr uint8_t kPending = 0x80;
// Association: a piece absorbed into the region a Track matched (the pending bit is clear by
// then).
inline constexpr uint8_t kAbsorbed = 0x80;
}  // namespace region_flag

struct CandidateRegion {
  uint8_t missingLines = 0;
  uint8_t settledMembers = 0;
  uint8_t exclusiveMembers = 0;
  uint8_t flags = 0;
  StripPolygon* region = nullptr;
  uint32_t area = 0;
  RegionPoint* point = nullptr;  // set by PlacePoints
  MemberNode* members = nullptr;
  CandidateRegion* back = nullptr;  // previous region of a sorted cell list
  RegionPiece* pieces = nullptr;    // pieces cut from it by the current line
  CandidateRegion* next = nullptr;
  Pair* pairs = nullptr;    // association: its pairs, nearest first
  Pair* matched = nullptr;  // association: the pair that holds it
};

// A region and a Track within the gate radius of each other (association, one frame).
struct Pair {
  int32_t distance2;
  CandidateRegion* region;
  Track* track;
  Pair* nextOfRegion;
  Pair* nextOfTrack;
  Pair* next;
};

struct TrackNode {
  Track* track;
  TrackNode* next;
};

struct CandidateCell {
  int16_t x0, y0, x1, y1;
  int16_t column, row;
  TrackNode* tracks;
  CandidateRegion* regions;
};

struct RegionHit {
  int16_t depth;
  CandidateRegion* region;
  RegionHit* next;
};

inline constexpr int16_t kNoGap = 0x7FFF;

struct ShadowLink {
  int16_t lowerGap, upperGap;
  RegionHit* hits;
  Shadow* shadow;
};

struct RegionPiece {
  uint32_t area;
  StripPolygon* piece;
  Shadow* shadow;
  RegionPiece* next;
};

struct RegionPoint {
  int16_t x, y, width, height;
  uint32_t area;
};

inline bool Settled(const Shadow* s) { return !(s->flags & shadow_flag::kAdapting); }
inline bool Closed(const Shadow* s) {
  return !(s->flags & (shadow_flag::kOpenStart | shadow_flag::kOpenEnd));
}
inline int KindOf(const Shadow* s) { return s->flags & shadow_flag::kKindMask; }
// Lines ordered along y (kinds 4 to 6); every other kind is ordered along x.
inline bool AlongY(int kind) { return kind >= 4 && kind <= 6; }

inline CandidateCell* CTouchCoreT6::CellAt(int column, int row) const {
  return cells + row * gridColumns + column;
}

// A region record with the two Shadows as members (b, then a), their use counts raised and
// the settled ones counted; null (nothing kept) when the arena is exhausted.
CandidateRegion* NewShadowPair(Shadow* a, Shadow* b, CoreArena* arena);
// Appends a member node; false when the arena is exhausted. The use count is not changed.
bool AddMemberNode(CandidateRegion* r, Shadow* s, CoreArena* arena);
bool HasMember(const CandidateRegion* r, const Shadow* s);
// Gives back the polygon, the pieces, the member nodes (use counts lowered, never below 0)
// and the record.
void FreeRegion(CandidateRegion* r, CoreArena* arena);
// Members used by this region only and settled.
uint8_t CountExclusive(const CandidateRegion* r);
inline void Recount(CandidateRegion* r) { r->exclusiveMembers = CountExclusive(r); }
// Manhattan gap between two polygon boxes (0 when they overlap).
int32_t BoxGap(const StripPolygon* a, const StripPolygon* b);
inline bool BoxesOverlap(const StripPolygon* a, const StripPolygon* b) {
  return a->minX <= b->maxX && b->minX <= a->maxX && a->minY <= b->maxY && b->minY <= a->maxY;
}

}  // namespace nuvix::t6
