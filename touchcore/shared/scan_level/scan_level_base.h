#pragma once
// ScanLevelBase: the scan-level core base that core types 1, 2 (CTouchCoreT12) and 8
// (CTouchCoreT8) stand on.
//
// The object splits in two: ScanLevelBase holds everything that the shared stages
// (configuration, track ageing, shadows, candidate regions, point resolution and tracking) read,
// and runs those stages; CTouchCoreT12 adds the scan-level and zone state of core types 1 and 2,
// and CTouchCoreT8 its own request and zone-mask state. The siblings differ in the shared stages
// only by the behaviour switches of their ScanLevelProfile and by the hooks below.
#include <cstddef>
#include <cstdint>

#include "touchcore/hardware_data.h"
#include "touchcore/scan_frame.h"
#include "touchcore/shared/core_deps.h"
#include "touchcore/shared/entry_ops.h"
#include "touchcore/shared/scan_level/light_step.h"
#include "touchcore/shared/scan_level/records.h"
#include "touchcore/shared/work_bound.h"

namespace nuvix::scan_level {

// The work bound of one frame's region stages (see ScanLevelBase::regionWork).
inline constexpr uint32_t kRegionWork = 250'000;

struct ScanLevelProfile {
  // Creation and configuration.
  bool refuseLongLines;   // a scan line with kind bit 7 is refused
  bool calRectNeedsAxes;  // a CalRect needs a non-zero vector on each axis
  bool readButtonPages;   // tag 0x80 builds ButtonZones

  // Region cut: a piece's Shadow adds to the weak count whenever it is normal, and to the
  // unique count when it is own (the last piece of several: weak count only).
  bool countNormalPieces;

  // Point resolution.
  uint8_t weakBeamLimit;         // a weak Shadow beam above this level is evidence
  bool ownUnpairedTest;          // unpaired regions are kept by the test of their own
  bool undoubledPartnerLimit;    // three unique Shadows never double the partner limit
  bool partnerForStrongRegions;  // only regions (either group) with three unique Shadows seek a partner
  bool lonePointsAnywhere;       // a lone point counts wherever it lies, not only inside the area
  // Pair selection: a pair of one Shadow each that lies a quarter or more in a larger tracked
  // pair of one of its regions is a piece of that touch's crossing and is dropped.
  bool dropPiecesOfTrackedPairs;
  // Pair selection: a pair that is the only one of both its regions is never dropped for being
  // hemmed in by larger pairs (nothing else can explain its regions' Shadows).
  bool keepOnlyPairsOfBothRegions;

  // Track matching.
  bool gateAroundPrediction;       // the full gate for every Track, around its prediction
  bool widerGateBesideLift;        // a young Track beside a lift gates twice as wide
  bool holderYieldsByThird;        // a holder gives way beyond a third of the claimer's distance
  bool reclaimWithinTwiceNearest;  // a long-reported Track reclaims within twice its nearest
  bool stealFromAnyUnconfirmed;    // a Track takes over any candidate of a young invalid holder
  bool adoptWithinFullGate;        // a lost Track adopts a strong candidate within the full gate
  // A lost Track adopts a candidate only within twice its reach (see BuildPairs) of its
  // prediction: a finger moves no farther in a frame, so a point beyond it is another finger's.
  bool adoptWithinTwiceReach;

  // Track life.
  bool coastQuarterWay;         // an unmatched Track coasts a quarter of the way to its prediction
  bool endAfterThirdMiss;       // it ends after its third missed frame (a new one: valid or free)
  bool confirmWithoutPairRule;  // a new Track is confirmed without the paired-point rule

  // Smoothing.
  // The filter settles from P/4 of movement or 25 ms of holding (waiting beside a LiftMemory
  // entry up to 200 ms) and restarts its hold only after 25 ms.
  bool shortFilterHold;
  bool trailStartsAsPair;  // a new trail ring starts as two nodes (AppendTrackPoint)
};

struct SplitSlot {
  uint32_t status;
  int16_t position;
  uint8_t count;
  uint8_t attenuation;
  const uint8_t* entry;
};

struct ScanLevelBase {
  // The variant's behaviour switches, set when the variant object is made.
  const ScanLevelProfile* profile = nullptr;
  GeometryHeader header;
  int16_t areaTop = 0, areaBottom = 0, areaLeft = 0, areaRight = 0;
  uint16_t inputCapacity = 0;
  uint16_t beamCount = 0;
  const uint8_t* cosineTable = nullptr;  // 46 u16
  const uint8_t* angleTable = nullptr;   // 252 bytes
  int16_t narrowTop = 0, narrowBottom = 0, narrowLeft = 0, narrowRight = 0;

  // Frame timing (the feed sets tick and interval).
  uint32_t frameTick = 0;
  uint8_t frameInterval = 10;
  uint8_t lastIdentifier = 0;
  uint8_t requestRepeat = 0;
  uint32_t scannedLevel = kScanLevelMask;  // level bits of the frame's scan word
  uint32_t scannedZones = kScanZoneMask;   // zone bits of the frame's scan word
  uint8_t* beamData = nullptr;             // raw level, then attenuation, one byte per beam

  uint16_t pairedPointCount = 0;
  uint16_t reportFlags = 0;
  uint16_t halfPitch = 0;
  uint32_t rebaselineHold = 5000;
  uint8_t lightFlicker = 0;  // swing of flickering light over learnt open beams, 0 on steady light
  LightStepState lightStep;  // what the beam stage keeps of the light's level to tell its steps
  uint16_t minArea = 0;
  uint32_t maxArea = 0xFFFFFFFFu;
  uint16_t thinOverlap = 0, gapUnit = 0, crowdMargin = 0;  // P/2, 5P/2, 5P
  uint32_t smallArea = 0, largeArea = 0, pieceArea = 0;    // P², 4P², 2P²
  uint16_t gapUnit2 = 0;                                   // 5P/2
  int16_t matchDistance = 0;                               // 3P
  int16_t gateDistance = 0;                                // 15P
  uint32_t deadContactTime = 0;
  int32_t levelDistanceNear = 0, levelDistanceFar = 0;  // 60P/U, 120P/U
  uint8_t maxTouches = 0;
  uint8_t levelSwitching = 255;
  uint8_t scanRequestOn = 255;
  uint8_t blockingThreshold = 64;
  uint8_t dipThreshold = 84;
  uint8_t fastConfirm = 0;
  uint8_t smoothingSteps = 6;
  int16_t requestSize = 0;         // P/2
  int16_t filterDistance[3] = {};  // 2P, P/2, P/2
  int16_t trailStep = 0;           // 3P
  int16_t stillRadius = 0;         // 3P/2
  int16_t liftRadius = 0;          // 3P/2, 0 with FunSettings bit 24
  uint16_t zoneMargin = 0;         // 3P
  uint16_t coefficientMin = 0xFFFF;
  uint8_t touchRectFirst = 0, touchRectCount = 0;

  BeamStatus* beamStatus = nullptr;  // beamCount words
  // Dip marks of the current frame, one byte per beam: kept apart from the counter byte of
  // the status word so that the counter runs its full course.
  uint8_t* dipMarks = nullptr;
  BeamStatus* beamStatusLast = nullptr;
  TouchZone* touchZones = nullptr;
  TouchRectArea* touchRectAreas = nullptr;
  TouchRectArea* touchRectOrder = nullptr;
  ScanLine* shadowLines[2] = {};  // per frame: lines of axis groups 1 and 2 that hold Shadows
  ScanLine* scanLines[2] = {};    // every line of axis groups 1 and 2
  void* pairList = nullptr;
  CandidateRegion* candidates[2] = {};
  CandidateRegion* pointList = nullptr;
  // The region stages' work in this frame: region pairs and cuts tried, list walks of the merge
  // and the ghost elimination. Twenty discs on the large frame stay far below the bound.
  WorkBound regionWork{kRegionWork};
  Track* tracks = nullptr;
  LiftMemory* liftMemory = nullptr;
  CoreArena* arena = nullptr;
  StripContext* geometry = nullptr;

  // Slots of the split extractor: a buffer of their own, sized for the longest line.
  SplitSlot* splitSlots = nullptr;
  uint16_t splitSlotCapacity = 0;
  uint16_t longestLine = 0;

  ButtonZone* buttonZones = nullptr;  // built only with the profile's readButtonPages

  CoreHandle* handle = nullptr;

  // Hook at the end of point resolution: chooses the next scan level; null where the variant
  // has no scan levels.
  void (*chooseScanLevel)(ScanLevelBase& core) = nullptr;

  // Stages shared by the variants of this family.
  void AgeTracks();
  void ExtractShadows();
  ScanLine* BuildCandidates(int group);
  void MergeCandidateGroups();
  void RefineCandidatesX(ScanLine* line);
  void RefineCandidatesY(ScanLine* line);
  void ResolvePoints();
  void AssociateTracks();
  // The frame's candidate regions of both groups, their merge and refinement, then point
  // resolution: the stages between the shadows and the tracking.
  void FindFramePoints();
};

// Helpers shared with core type 8.
void ResetThresholds(ScanLevelBase& core);
// Section 2 and 3 parsers shared with core type 8 (results 0, 4 or 5).
[[nodiscard]] CoreResult ParseScanLineTable(ScanLevelBase& core, const uint8_t* table, int32_t length,
                                            uint32_t* highestLevel);
// Keeps the header and derives the touch area's edges and the limits ten pitches inside the rows.
void CopyGeometryHeader(ScanLevelBase& core, const GeometryHeader& header);
// Readies the handle's input frames (full-scan requests) and rewinds the frame timing and the
// frame's lists; the variant's own Rebaseline follows.
void StartInputFrames(ScanLevelBase& core, CoreHandle* handle);
// What every re-baseline does: the request repeat cleared, every beam re-learning, young
// Tracks freed and valid ones ending.
void RebaselineBeamsAndTracks(ScanLevelBase& core);
void AgeTrackRecords(ScanLevelBase& core);
void ExtractLineShadows(ScanLevelBase& core);
uint32_t ExtractLineForward(ScanLine& line, ScanLevelBase& core);
uint32_t ExtractLineBackward(ScanLine& line, ScanLevelBase& core);
uint32_t ExtractLineMirrored(ScanLine& line, ScanLevelBase& core);
uint32_t ExtractLineSplit(ScanLine& line, ScanLevelBase& core);
void CloseShortGaps(ScanLine& line, ScanLevelBase& core);
void FreezeLine(ScanLine& line, ScanLevelBase& core);
// Gives a kept polygon (header and vertex ring) back to the low free lists.
void GiveBackPolygonLow(CoreArena* arena, StripPolygon* polygon);

}  // namespace nuvix::scan_level

namespace nuvix {

// The points entry of a core built on ScanLevelBase (core types 1, 2 and 8 share the Track
// layout): each Track's points carry its outline's vertex ring as their trail.
template <class Core>
bool ScanLevelPoints(CoreHandle* h, PointView* view) {
  return PointsEntry<Core, &scan_level::ScanLevelBase::reportFlags, &scan_level::ScanLevelBase::tracks,
                     OutlineTrailEntry<scan_level::Track, &scan_level::Track::outline>>(h, view);
}

}  // namespace nuvix
