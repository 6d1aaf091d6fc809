#pragma once
// IdRingBase: the identifier-ring core base that core types 5 (CTouchCoreT5) and 3 (CTouchCoreT3)
// stand on, and whose tracking core type 4 runs over its own records (two axis groups of scan
// lines, no scan requests, touch identifiers handed out from a ring).
//
// IdRingBase holds everything the stages read and runs them: creation parsers, configuration,
// beam status, shadows, candidate regions, point resolution and tracking (their definitions in
// touchcore/shared/id_ring/). A variant is an object on that base with its own IdRingProfile
// (the behaviour switches below), set when it is placed, and hooks, as core type 8 stands on
// the scan-level core base.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "touchcore/hardware_data.h"
#include "touchcore/shared/scan_level/candidate_regions.h"
#include "touchcore/shared/scan_level/records.h"
#include "touchcore/shared/work_bound.h"
#include "touchcore/variant_table.h"

namespace nuvix::id_ring {

using scan_level::CandidateRegion;
using scan_level::LiftMemory;
using scan_level::RegionPiece;
using scan_level::Shadow;
using scan_level::ShadowRef;
using TouchCandidate = CandidateRegion;

// The work bound of one frame's region stages (see IdRingBase::regionWork).
// Thirty fingers on the large frame spend about 13,000 units, random levels on every beam
// 80,000 and more.
inline constexpr uint32_t kRegionWork = 50'000;

// A box over three pitches both ways: a palm's, not a finger's.
inline bool PalmSizedBox(const StripPolygon* b, int pitch) {
  return std::min(b->maxX - b->minX, b->maxY - b->minY) > 3 * pitch;
}

struct IdRingBase;
struct ScanLine;
struct IdRingProfile {
  uint8_t levelBytes;    // bytes of one beam level in a frame (2: u16 little-endian)
  bool buildTouchRects;  // Configure builds the TouchRectArea records
  // Beams of a line step BeamPitch + BeamWidth from half a width before its start.
  bool beamsSpacedByWidth = false;
  // Beam-group offsets must each name a beam entry of a scan line, or the trailer is ignored.
  bool strictBeamGroups = false;
  // A geometry whose opposite edge bars coincide is refused (4).
  bool refuseFlatBars = false;
  // Open shadows take the widening of each edge for their open corners.
  bool perEdgeOpenWidening = false;
  // Regions are built and resolved even when one axis group has no line with shadows.
  bool regionsFromOneGroup = false;
  // A region whose only new piece comes from an open strong shadow keeps its polygon.
  bool keepOpenStrongPiece = false;
  // Pruning keeps a picked region with at least two own shadows whatever its misses.
  bool keepTwoOwnShadows = false;
  // A valid Track waits in state 2 for its identifier (the confirmation, state sequence and
  // identifier hand-out of core type 3).
  bool validWaitsForIdentifier = false;
  // A crossing that owns no Shadow confirms by waiting only while no other Track's box takes it
  // for part of its contact: while a palm is down, one that meets or spans it; else one that
  // holds most of it (BoxMeetsOtherTrack).
  bool lonelyCrossingClearOfOthers = false;
  // A crossing of two regions that owns a Shadow or two, confirming by waiting, is held to the
  // same test: beside a palm, such a crossing that meets another Track's box is a piece of the
  // finger's Shadow crossed with the palm's that this Track's own crossing already follows.
  bool weakCrossingClearOfOthers = false;
  // A crossing that owns no Shadow does not confirm while it lies in a palm's column or row (a
  // Track's box three times its area or more meets its box along one axis): there the palm's
  // Shadows crossed with a finger's make it, a ghost that no line of the frame can refute.
  bool lonelyCrossingOutOfPalmShade = false;
  // Tracks gate candidates in a square box on the prediction (else a diamond).
  bool boxGate = false;
  // A Track whose box is three times as long as it is wide (a finger beside a palm placed
  // along the palm's dark lines, its place along them unknown) gates along its length from
  // the box's ends, not from the prediction.
  bool gateAlongLongBox = false;
  // Such a Track also matches a candidate that owns a Shadow by the distance to its box along
  // its length (its prediction there is only a guess), takes no speed from a step inside the
  // box along it, and an older Track takes such a candidate back from a young one within a
  // pitch of it: as the finger leaves the palm's rows, its own crossing wins over the palm's
  // rows crossed with its column. A reported Track also takes back a candidate whose box holds
  // its prediction from a Track not yet reported.
  bool matchAlongLongBox = false;
  // A restarted Track (flags 0) also restarts its anchor and smoothing.
  bool restartResetsSmoothing = false;
  // Settling at a touch's start: within the still radius, for this many milliseconds.
  bool settleWithinStillRadius = false;
  uint8_t settleMs = 25;
  // The shadow driver keeps each group's lines in table order (else by weak shadows).
  bool linesInTableOrder = false;
  // Point resolution holds only the beams of shadows that some beam darkens to half the
  // light of an open beam beside it (two-byte reference levels).
  bool holdDarkShadowsOnly = false;
  // Point resolution keeps a weak candidate that would be dropped when two pitches of a Shadow
  // through it lie beyond the reach of every other live candidate: only a finger there
  // blocks those beams (a finger hidden in the merged shadows of its neighbours).
  bool keepUnexplainedCandidates = false;
  // A line dark from its first beam to its last gives one Shadow over all of it. A group keeps
  // such lines only while it has fewer than two lines that bound a touch (and some line of the
  // frame bounds one); in a frame that keeps them, a candidate another outweighs in its row
  // across the dark lines is dropped. Beside a resting palm that darkens whole lines.
  bool crossDarkLines = false;
  // A small crossing at the end of its region stays when it is that region's only candidate and
  // a Track's prediction lies within a pitch of it: near the frame's edge beside a palm the region of a
  // finger's slanted lines can end in the finger's row, and without this crossing the palm's
  // column crossed with that row takes the finger's place.
  bool keepTrackedRegionEnds = false;
  // A weak neighbour of a picked candidate is not kept for being over twice its size when its
  // own neighbour across is a tracked palm three times its size or more: it is the palm's
  // column (or row) crossed with the picked finger's row (or column), large because the palm's
  // lines are, and near the frame's edge the finger's own crossing can be cut small.
  bool dropPalmLineCrossings = false;
  // A reported finger's Track beside a reported palm (a Track three times its area, over three
  // pitches both ways) coasts over up to seven unmatched frames before it lifts, not three.
  bool coastBesidePalm = false;
  // A weak untracked neighbour of a picked tracked palm (over three pitches both ways, twice its
  // area or more) is not kept for being larger than its own neighbour across when that is a
  // tracked finger: it is the palm's column (or row) crossed with the finger's row (or column).
  bool dropPickedPalmCrossings = false;
  // Hooks of a sibling (null: none). The shadow walk of one line (null: the family's).
  uint32_t (*extractLine)(IdRingBase&, ScanLine&) = nullptr;
  // After SetDefaults: its own defaults.
  void (*afterDefaults)(IdRingBase&) = nullptr;
  // True while point resolution must hand out no candidates.
  bool (*holdCandidates)(const IdRingBase&) = nullptr;
  // A strong region no candidate holds, clipped by the other group's nearest shadow
  // (group 0: x-ordered lines); null when nothing cuts it.
  StripPolygon* (*clipLoneRegion)(IdRingBase&, int group, const StripPolygon*) = nullptr;
};

// Beam status word: reference level in the low 16 bits, counter in bits 16..23.
namespace beam5 {
inline constexpr uint32_t kLevelMask = 0x0000FFFF;
inline constexpr uint32_t kCounterMask = 0x00FF0000;
inline constexpr uint32_t kBelowSeen = 0x01000000;
inline constexpr uint32_t kBit25 = 0x02000000;
inline constexpr uint32_t kBit26 = 0x04000000;
inline constexpr uint32_t kHeld = 0x08000000;
inline constexpr uint32_t kNoLine = 0x10000000;
inline constexpr uint32_t kReadapt = 0x20000000;
inline constexpr uint32_t kBlockedBit = 0x40000000;
inline constexpr uint32_t kWasBlocked = 0x80000000;
inline constexpr uint32_t kBlocked = 0xC0000000;
inline constexpr uint32_t kStrong = 0xE0000000;
}  // namespace beam5

struct BeamStatus {
  uint32_t status;
  uint16_t blockLevel;  // level when the beam became blocked, less 8
  // The beam's entry in the scan-line table (u16 entries from its start): its neighbours on
  // its line are the entries beside it.
  uint16_t lineEntry = 0;
};

// One scan direction as Create builds it from the scan-line table.
struct ScanLine {
  uint16_t pitch = 0;
  uint16_t width = 0;
  uint16_t halfWidth = 0;
  int16_t start1 = 0, start2 = 0;
  uint8_t kind = 0;
  uint8_t angleClass = 0;
  uint8_t startFlags = 0;                        // class | 0x40 open start
  uint8_t endFlags = 0;                          // class | 0x80 open end
  int16_t startWidening = 0, endWidening = 0;    // edge 1 (both edges without per-edge widening)
  int16_t startWidening2 = 0, endWidening2 = 0;  // edge 2 with per-edge widening
  uint16_t shadowCount = 0, weakShadowCount = 0;
  bool darkThrough = false;           // this frame: every beam blocked, one Shadow over the line
  const uint8_t* beams = nullptr;     // first entry after 0xFFFE
  const uint8_t* lastBeam = nullptr;  // entry before 0xFFFF
  BeamStrip* strip = nullptr;
  // The frame's shadows lie contiguously upward from firstShadow (low region).
  Shadow* firstShadow = nullptr;
  Shadow* lastShadow = nullptr;
  ScanLine* next = nullptr;
  ScanLine* shadowNext = nullptr;
  BeamStrip stripRecord{};
  Shadow* ShadowAt(int i) const { return firstShadow + i; }
};

// Track of this variant; CollectPoints reads `report`.
struct SmoothState;
struct GatePair;
struct Track {
  TrackReport report;  // state, touch identifier, position, size, trajectory ring
  uint16_t flags;      // bit 0 valid
  uint8_t strength;
  uint8_t kind;
  uint8_t frames;
  uint8_t missed;
  uint32_t stillTime;
  uint16_t age;
  int16_t anchorX, anchorY;
  int16_t midX, midY;
  int16_t predX, predY;
  int16_t speed;
  StripPolygon* region;
  SmoothState* smoothing;
  TouchCandidate* matched;
  GatePair* pairs;
  Track* next;

  uint8_t& State() { return report.state; }
  uint8_t& TouchId() { return report.touchId; }
  TrailNode*& Trail() { return report.newest; }
};

struct SmoothState {
  int16_t h1x, h1y;    // first stage
  int16_t h2x, h2y;    // second stage
  int16_t extX, extY;  // extrapolated
  int16_t radius;
  int16_t count;
  int32_t tailX, tailY;  // while settling: sums of the first-stage points
  int16_t ctrlX, ctrlY;
  int16_t targetX, targetY;
  int16_t outX, outY;
  uint16_t timer;
  uint8_t settled;
};

inline constexpr size_t kTrackRecordSize =
    ((sizeof(Track) > sizeof(SmoothState) ? sizeof(Track) : sizeof(SmoothState)) + 7) & ~size_t(7);

struct GatePair {
  uint32_t distance;
  TouchCandidate* candidate;
  Track* track;
  GatePair* nextOfTrack;
  GatePair* nextOfFrame;
};

// The point record of a TouchCandidate (kept in its `estimate` slot).
struct TouchPointRecord {
  int16_t x, y;
  int16_t width, height;
  uint32_t area;
};
inline TouchPointRecord* PointOf(const TouchCandidate* c) {
  return reinterpret_cast<TouchPointRecord*>(c->estimate);
}
// Matched Track of a candidate during the tail (its `link` slot).
inline Track* MatchedTrackOf(const TouchCandidate* c) { return static_cast<Track*>(c->link); }

struct IdRingBase {
  const IdRingProfile* profile = nullptr;  // set by the variant when it is placed
  GeometryHeader header;                   // its zone grid is not used in this family
  uint16_t inputCapacity = 0;              // InputLength
  uint16_t beamCount = 0;
  const uint8_t* cosineTable = nullptr;
  const uint8_t* angleTable = nullptr;

  uint32_t frameTick = 0;
  uint8_t frameInterval = 10;
  uint8_t idRingRead = 0;
  uint8_t idRingCount = 0;
  uint8_t* beamLevels = nullptr;  // the current frame's payload
  uint16_t reportFlags = 0;       // OutputFlags
  // Core type 5: how far open beams' levels have lately risen back above their references after
  // a dip (the light's flicker; 0 on steady light). A beam blocks only on a drop beyond it.
  uint16_t lightFlicker = 0;
  uint16_t lightLearnt = 0;  // ms since the restart, up to the learning time of the light meter

  uint16_t minShadowWidth = 0;  // 2a
  uint16_t minArea = 0, minIdArea = 0;
  uint32_t maxArea = 0xFFFFFFFFu, maxIdArea = 0xFFFFFFFFu;
  uint16_t minPieceWidth = 0;                            // a/2
  uint16_t loneSize = 0;                                 // 5a/2
  uint16_t crowdDistance = 0;                            // 5a
  uint32_t smallArea = 0, largeArea = 0, pieceArea = 0;  // a², 4a², 2a²
  uint16_t regionMargin = 0;                             // 3a/2
  uint16_t matchDistance = 0;                            // 3a
  uint16_t gateReach = 0;                                // 10a
  uint16_t fifteenA = 0;                                 // set, never read
  uint32_t deadContactTime = 0;
  uint8_t maxTouches = 0;
  uint8_t funByte = 255;
  uint8_t sensitivityByte = 64;
  uint8_t gapAttenuationThreshold = 64;
  uint8_t smoothSteps = 6;
  int16_t smoothRadiusStep = 0;  // a/2
  int16_t threeHalvesA = 0;      // 3a/2
  int16_t moveDistance = 0;      // 2a (a smoothing input's speed limit)
  int16_t settleDistance = 0;    // a/2
  int16_t quarterRadius = 0;     // a/2
  int16_t stepLimit = 0;         // 3a
  int16_t stillRadius = 0;       // 2a
  int16_t liftRadius = 0;        // 2a
  int16_t mmThreshold = 0;       // 30a / PitchTenthsMm, never read
  int16_t zoneMargin = 0;        // 3a
  uint16_t coefScaleMin = 0xFFFF;
  uint8_t touchRectFirst = 0, touchRectCount = 0;
  uint8_t quickConfirm = 0;  // a waiting Track confirms sooner (FunByte bit 5)

  uint8_t* idRing = nullptr;
  BeamStatus* beamStatus = nullptr;
  BeamStatus* beamStatusLast = nullptr;
  TouchZone* touchZones = nullptr;
  TouchRectArea* touchRectAreas = nullptr;
  const uint8_t* scanLineTable = nullptr;
  // Every beam is on one line and no entry reads as a line's opening mark: a beam's lineEntry
  // and the entries beside it name its line neighbours.
  bool lineEntriesKnown = false;
  const uint8_t* beamGroupTrailer = nullptr;
  uint16_t beamGroupTrailerLength = 0;
  uint8_t* beamGroupFirst = nullptr;  // two bytes per entry: counter, kind
  uint8_t* beamGroupLast = nullptr;
  ScanLine* shadowLines[2] = {};
  ScanLine* scanLines[2] = {};
  // Groups (bit g: group g) whose lines dark from end to end take part in this frame's
  // crossings (crossDarkLines).
  uint8_t darkLines = 0;
  GatePair* gatePairs = nullptr;
  CandidateRegion* regions[2] = {};
  // The region stages' work in this frame: Shadow pairs and cuts tried, ordered insertions,
  // the cross-check's box pairs and the pruning's picks and recounts.
  WorkBound regionWork{kRegionWork};
  TouchCandidate* candidates = nullptr;
  Track* tracks = nullptr;
  LiftMemory* liftList = nullptr;
  TouchRectArea* touchRectList = nullptr;
  CoreArena* arena = nullptr;
  StripContext* geometry = nullptr;
  CoreHandle* handle = nullptr;

  // Creation and configuration.
  [[nodiscard]] CoreResult CopyGeometryHeader(const uint8_t* header, int32_t length);
  [[nodiscard]] CoreResult ParseScanLines(const uint8_t* table, int32_t length);
  void SetDefaults();
  uint32_t Reset();  // SetDefaults and a full identifier ring
  [[nodiscard]] CoreResult ConfigureFromHandle(CoreHandle* handle);
  void RestartCore(CoreHandle* handle);
  void FillIdRing();

  // Frame stages.
  void AgeTracks();
  void UpdateBeamStatus();
  void ExtractShadows();
  void BuildCandidates();
  void AssociateTracks();

  // Shadows of one line: low byte 1 processed, 0xFF00 wholly blocked, 0 arena exhausted.
  uint32_t ExtractLineShadows(ScanLine& line);
  // Lines dark from end to end (crossDarkLines): dropped from a group with two lines that
  // bound a touch (or from every group of a dark frame), else kept and marked in darkLines.
  void SortOutDarkLines();
  // In a frame with dark lines, the candidates that another outweighs dropped.
  void DropOutweighedCandidates();

  // Candidate regions (group 0: x-ordered lines, 1: y-ordered).
  CandidateRegion* CrossLines(int group, ScanLine& a, ScanLine& b);
  CandidateRegion* CrossThreeLines(int group, ScanLine& a, ScanLine& b, ScanLine& c);
  void AddRegionPiece(int group, CandidateRegion* r, StripPolygon* piece, Shadow* s);
  CandidateRegion* SplitRegions(CandidateRegion* list);
  void CrossCheckRegions();
  // The cross-check's overlaps by a sweep: every group-1 region near a group-0 one gets a
  // partner (link), and the returned flags (low end) tell the group-0 regions, in list order,
  // that one is near; null without room.
  uint8_t* MarkNearRegions();
  CandidateRegion* PruneRegions(CandidateRegion* list);
  // The same picking with a rescan of the list per pick, when the arena has no room for the
  // work arrays; the marks and own counts are set on entry.
  CandidateRegion* PruneRegionsPlain(CandidateRegion* list);
  bool PruneRemoves(const CandidateRegion* pick) const;
  CandidateRegion* RefineRegions(int group, ScanLine* first);
  void RemoveRegion(CandidateRegion*& list, CandidateRegion* r);
  void FillStrip(int group, BeamStrip& w, const Shadow* s, const ScanLine& line) const;
  bool BoxInArea(const StripPolygon* p) const;

  // Point resolution.
  void ResolvePoints();
  void HoldShadowBeams();

  // Tracking. The tail's parts: the frame's candidates onto the Tracks, a missed Track's
  // coasting, smoothing and the report's first new node, an identifier from the ring.
  void ApplyFrameCandidates();
  void CoastTrack(Track* t);
  void SmoothAndRearm(Track* t);
  void GiveIdentifier(Track* t, uint8_t state);
  void GateCandidates();
  // Matching: the pass over the frame's pairs by distance (activeOnly: Tracks in 0..3), then
  // the leftovers (a weak match giving way, old Tracks without a match).
  void MatchTracks();
  void MatchPass(bool activeOnly);
  void MatchLeftoverTracks();
  void ApplyMatchedCandidates();
  // The state sequence in which a valid Track waits in 2 for its identifier.
  void ConfirmWaitingTrack(Track* t);
  void FollowWaitingTracks();
  void GiveWaitingIdentifiers();
  void ApplyCandidate(TouchCandidate* c);
  void UpdateTrack(TouchCandidate* c, Track* t);
  void ConfirmTrack(Track* t);
  bool NearOtherTrack(const Track* t) const;
  bool BoxMeetsOtherTrack(const Track* t) const;
  bool InPalmShade(const Track* t) const;
  // Frames a reported Track may go unmatched before it lifts.
  uint8_t MissesKept(const Track* t) const;
  // Whether a crossing that owns no Shadow may confirm now (lonelyCrossing... switches).
  bool LonelyCrossingMayConfirm(const Track* t) const;
  void SmoothTrack(Track* t);
  void SmoothStep(Track* t, SmoothState* s);
  LiftMemory* FindLiftPoint(int16_t x, int16_t y) const;
  void ReturnIdentifier(Track* t);
  void FreeTrackRecords(Track* t);
  int32_t Hypot(int32_t dx, int32_t dy) const;
};

// The creation steps of the family: `place` constructs the variant object in the memory carved
// for it, `configure` is the variant's Configure.
uint32_t CreateFamilyCore(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize, size_t objectSize,
                          IdRingBase* (*place)(void* memory), uint32_t (*configure)(CoreHandle*));

// TouchRectArea records from TouchRectFirst on, chained by left edge (equal edges in order).
void SortTouchRects(IdRingBase& core);

}  // namespace nuvix::id_ring

namespace nuvix {

// The feed and points entries of the variants on IdRingBase (core types 5 and 3).
void IdRingFeed(CoreHandle* h, FeedReply* reply);
bool IdRingPoints(CoreHandle* h, PointView* view);

}  // namespace nuvix
