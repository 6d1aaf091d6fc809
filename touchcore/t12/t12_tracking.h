#pragma once
// Tracking of core types 1 and 2: pairing the frame's points with the live Tracks, updating,
// confirming and coasting them, smoothing each Track's path into its trail of output points,
// touch identifiers, buttons and zones, and the scan-mode request sent back with the next scan.
//
// The helpers take the object as their last argument; T12Base::AssociateTracks and
// CTouchCoreT12::ScanModeRequest are the two stages the frame step runs. Where the variants
// differ, the profile's track-matching, track-life and smoothing switches say how.
#include <cstdint>

#include "touchcore/shared/point_pairs.h"
#include "touchcore/shared/touch_zone.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

// One candidate within a Track's gate, on two lists sorted by ascending distance: the Track's
// own and the frame's global one.
struct TrackPair {
  uint32_t distance;  // squared
  CandidateRegion* candidate;
  Track* track;
  TrackPair* nextOfTrack;
  TrackPair* nextGlobal;
};

// Association.
void BuildPairs(T12Base& core);
void MatchTracks(T12Base& core);
void ApplyCandidate(CandidateRegion& candidate, T12Base& core);
void UpdateTrack(CandidateRegion& candidate, Track& track, T12Base& core);
void InitTrack(const PointEstimate& position, Track& track, T12Base& core);
void ConfirmTrack(Track& track, T12Base& core);
// The state change of an unmatched Track (the profile's endAfterThirdMiss picks the rule).
void MissTrack(Track& track, T12Base& core);
// The coast of an unmatched Track a quarter of the way toward its prediction, before its miss.
void CoastTrack(Track& track);
LiftMemory* FindLiftMemory(int32_t x, int32_t y, T12Base& core);

// Smoothing.
void FilterTrack(Track& track, T12Base& core);
void ExtendTrail(Track& track, TrackFilter& filter, T12Base& core);
// Appends a node after the newest one of the Track's trail ring; false without room.
bool AppendTrail(Track& track, int16_t x, int16_t y, T12Base& core);

// Identifiers, buttons and zones.
uint8_t NextTouchId(T12Base& core);  // 1..maximum touches, or 255
void FindButton(Track& track, T12Base& core);
TouchZone* NearestTouchZone(int32_t x, int32_t y, T12Base& core);

// Scan request.
uint32_t BuildZoneRequest(CTouchCoreT12& core);

// The object's TableHypot.
int32_t TrackHypot(int32_t dx, int32_t dy, const T12Base& core);

// The candidate's point (its PointEstimate) and helpers over boxes.
inline const PointEstimate& Position(const CandidateRegion& c) { return *c.estimate; }
// Gap along x plus gap along y between two boxes (0 where they overlap); INT32_MAX when a
// polygon is missing.
int32_t BoxGap(const StripPolygon* a, const StripPolygon* b);

}  // namespace nuvix::t12
