#pragma once
// Tracking of the cores on the scan-level base (core types 1, 2 and 8): pairing the frame's
// points with the live Tracks, updating, confirming and coasting them, smoothing each Track's
// path into its trail of output points, touch identifiers, buttons and zones.
//
// The helpers take the object as their last argument; ScanLevelBase::AssociateTracks is the
// stage the frame step runs. Where the variants differ, the profile's track-matching,
// track-life and smoothing switches say how.
#include <cstdint>

#include "touchcore/shared/scan_level/point_pairs.h"
#include "touchcore/shared/scan_level/scan_level_base.h"
#include "touchcore/shared/touch_zone.h"

namespace nuvix::scan_level {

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
void BuildPairs(ScanLevelBase& core);
void MatchTracks(ScanLevelBase& core);
void ApplyCandidate(CandidateRegion& candidate, ScanLevelBase& core);
void UpdateTrack(CandidateRegion& candidate, Track& track, ScanLevelBase& core);
void InitTrack(const PointEstimate& position, Track& track, ScanLevelBase& core);
void ConfirmTrack(Track& track, ScanLevelBase& core);
// The state change of an unmatched Track (the profile's endAfterThirdMiss picks the rule).
void MissTrack(Track& track, ScanLevelBase& core);
// The coast of an unmatched Track a quarter of the way toward its prediction, before its miss.
void CoastTrack(Track& track);
LiftMemory* FindLiftMemory(int32_t x, int32_t y, ScanLevelBase& core);

// Smoothing.
void FilterTrack(Track& track, ScanLevelBase& core);
void ExtendTrail(Track& track, TrackFilter& filter, ScanLevelBase& core);
// Appends a node after the newest one of the Track's trail ring; false without room.
bool AppendTrail(Track& track, int16_t x, int16_t y, ScanLevelBase& core);

// Identifiers, buttons and zones.
uint8_t NextTouchId(ScanLevelBase& core);  // 1..maximum touches, or 255
void FindButton(Track& track, ScanLevelBase& core);
TouchZone* NearestTouchZone(int32_t x, int32_t y, ScanLevelBase& core);

// The object's TableHypot.
int32_t TrackHypot(int32_t dx, int32_t dy, const ScanLevelBase& core);

// The candidate's point (its PointEstimate) and helpers over boxes.
inline const PointEstimate& Position(const CandidateRegion& c) { return *c.estimate; }
// Gap along x plus gap along y between two boxes (0 where they overlap); INT32_MAX when a
// polygon is missing.
int32_t BoxGap(const StripPolygon* a, const StripPolygon* b);

}  // namespace nuvix::scan_level
