#pragma once
// The Shadow and candidate-region records of the zone-scanning cores (core types 4 and 6) and
// the region that a crossing of two Shadows starts as.
#include <cstdint>

#include "touchcore/core_arena.h"
#include "touchcore/geometry/strip_records.h"

namespace nuvix {

// Shadow flag bits (low four bits: the line's angle class).
namespace shadow_bits {
inline constexpr uint8_t kStrong = 0x10;        // strongly blocked beams at least as many as weak ones
inline constexpr uint8_t kOpenStart = 0x40;     // begins at the line's open start
inline constexpr uint8_t kOpenEnd = 0x80;       // ends at the line's open end
inline constexpr uint16_t kVisitMark = 0x8000;  // borrowed bit of the beam count
}  // namespace shadow_bits

// One run of blocked beams on a scan line. Shadows of one line lie contiguously in beam order.
struct LineShadow {
  int16_t startA, startB, endA, endB;
  uint8_t useCount;  // regions that hold it
  uint8_t flags;
  uint16_t beamCount;        // 0 for a pseudo-shadow; bit 15 a visit mark of the candidate stage
  const uint8_t* firstBeam;  // first ScanBeam of the run; null for an end pseudo-shadow
  uint32_t link;
};

struct ShadowNode {
  LineShadow* shadow;
  ShadowNode* next;
};

struct RegionPiece;

// A candidate region: the crossing of Shadows of one axis group.
struct ShadowRegion {
  uint8_t misses = 0;       // lines that failed to cross it
  uint8_t weakShadows = 0;  // its Shadows without the strong flag
  uint8_t ownShadows = 0;   // its weak Shadows that no other region holds
  uint8_t pending = 0;      // pruning work flag
  StripPolygon* polygon = nullptr;
  ShadowRegion* back = nullptr;
  ShadowNode* shadows = nullptr;
  RegionPiece* pieces = nullptr;    // pieces while a line cuts it
  ShadowRegion* partner = nullptr;  // a near region of the other axis group (cross-check)
  ShadowRegion* next = nullptr;
};

struct RegionPiece {
  StripPolygon* polygon;
  LineShadow* shadow;
  RegionPiece* next;
};

// A region holding the pair (shadow list b, a), use counts of both raised, weakShadows the
// number of the two without the strong flag; misses, polygon and next are the caller's. Null,
// with nothing taken, when the arena has no room for the region and its two nodes.
ShadowRegion* NewShadowPair(LineShadow* a, LineShadow* b, CoreArena* arena);

// A shadow-list node for s at the head of r's list (use count raised); false without room.
bool AddShadowNode(ShadowRegion* r, LineShadow* s, CoreArena* arena);

// Frees a polygon: vertex ring to the node list, header to the header list.
void FreePolygon(StripPolygon* p, CoreArena* arena);

// Removes a region's records: its polygon, a use of each of its Shadows, its nodes and itself.
// The caller unlinks it.
void FreeRegion(ShadowRegion* r, CoreArena* arena);

}  // namespace nuvix
