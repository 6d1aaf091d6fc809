#pragma once
// Tracking of core types 1 and 2: pairing the frame's points with the live Tracks, updating,
// confirming and coasting them, smoothing each Track's path into its trail of output points,
// touch identifiers, buttons and zones, and the scan-mode request sent back with the next scan.
//
// The helpers take the object as their last argument; CTouchCoreT12::AssociateTracks and
// CTouchCoreT12::ScanModeRequest are the two stages the frame step runs.
#include <cstdint>

#include "touchcore/t12/t12_core.h"
#include "touchcore/t12/t12_points.h"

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
void BuildPairs(CTouchCoreT12& core);
void MatchTracks(CTouchCoreT12& core);
void ApplyCandidate(CandidateRegion& candidate, CTouchCoreT12& core);
void UpdateTrack(CandidateRegion& candidate, Track& track, CTouchCoreT12& core);
void InitTrack(const PointEstimate& position, Track& track, CTouchCoreT12& core);
void ConfirmTrack(Track& track, CTouchCoreT12& core);
void MissTrack(Track& track, CTouchCoreT12& core);
// Core type 8's unmatched step: the quarter-way coast, then the state change.
void CoastTrack(Track& track);
void MissTrackQuarterCoast(Track& track);
LiftMemory* FindLiftMemory(int32_t x, int32_t y, CTouchCoreT12& core);

// Smoothing.
void FilterTrack(Track& track, CTouchCoreT12& core);
void ExtendTrail(Track& track, TrackFilter& filter, CTouchCoreT12& core);
// Appends a node after the newest one of the Track's trail ring; false without room.
bool AppendTrail(Track& track, int16_t x, int16_t y, CTouchCoreT12& core);

// Identifiers, buttons and zones.
uint8_t NextTouchId(CTouchCoreT12& core);  // 1..maximum touches, or 255
void FindButton(Track& track, CTouchCoreT12& core);
TouchZone* NearestTouchZone(int32_t x, int32_t y, CTouchCoreT12& core);
// Maps a device point into a zone's axes: writes the zone's mapped u, v and its distance
// beyond the margins. A zone whose axes have no length is never near (distance INT32_MAX).
void MapPointToZone(int32_t x, int32_t y, TouchZone& zone);

// Scan request.
uint32_t BuildZoneRequest(CTouchCoreT12& core);

// The object's TableHypot.
int32_t TrackHypot(int32_t dx, int32_t dy, const CTouchCoreT12& core);

// The candidate's point (its PointEstimate) and helpers over boxes.
inline const PointEstimate& Position(const CandidateRegion& c) { return *c.estimate; }
// Gap along x plus gap along y between two boxes (0 where they overlap); INT32_MAX when a
// polygon is missing.
int32_t BoxGap(const StripPolygon* a, const StripPolygon* b);

}  // namespace nuvix::t12
