#pragma once
// The per-frame records of core type 7's candidate, matching and association stages. They live
// in the arena's scratch (or, for match pairs, first in the frame's level bytes, which no stage
// reads once the Shadows are made) and die with the frame.
#include <cstdint>

#include "touchcore/t7/t7_core.h"

namespace nuvix::t7 {

struct Candidate;

// A node of a candidate's Shadow ring; the ring pointer names the newest node, the walk starts
// behind it.
struct ShadowRef {
  Shadow* shadow;
  ShadowRef* next;
};

// A piece clipped from a candidate by one Shadow of a further line.
struct ClipPiece {
  uint32_t area;
  StripPolygon* polygon;
  Shadow* shadow;
  ClipPiece* next;
};

// A Track-candidate pair: the squared distance from the candidate's point to the Track's
// prediction, and its places in both lists.
struct MatchPair {
  int32_t value;
  Candidate* candidate;
  Track* track;
  MatchPair* nextInCandidate;
  MatchPair* nextInTrack;
  MatchPair* nextChosen;  // in the variant's chosen list
};

// A candidate's two pair lists.
struct CandidateLinks {
  MatchPair* linked;
  MatchPair* open;
};

struct Candidate {
  uint8_t axisFlags;  // also the miss count and the ghost score while candidates are built
  uint8_t reliableShadows;
  uint8_t exclusiveShadows;
  uint8_t links;
  // Ghost removal chose between it and another candidate of equal score, in a frame that left
  // lines unscanned that would tell them apart.
  uint8_t guessed;
  // The lines that missed it, kept through ghost removal, whose score takes axisFlags.
  uint8_t misses;
  StripPolygon* polygon;
  uint32_t area;       // the polygon's area while candidates are built
  PointRecord* point;  // once its point is made
  ShadowRef* ring;
  CandidateLinks* link;  // once its point is made
  ClipPiece* pieces;     // while a line refines it
  Candidate* next;
};

struct GroupMember {
  Track* track;
  GroupMember* next;
};

// Tracks near each other that move alike.
struct TrackGroup {
  int16_t x0, x1, y0, y1;
  uint16_t count;
  GroupMember* head;
  GroupMember* tail;
  TrackGroup* next;
};

// A node of a Track's list of touch-rectangle areas.
struct TrackAreaNode {
  TouchRectArea* area;
  TrackAreaNode* next;
};

}  // namespace nuvix::t7
