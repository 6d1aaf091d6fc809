#pragma once
// CTouchCoreT4: the core variant of core type 4. Besides touches it returns, with every frame,
// a request byte and the scan-zone mask of the zones the frame is to light next.
//
// This file holds the object and its records; t4_create.cpp the creation and the section
// parsers, t4_configure.cpp the defaults and the configuration, t4_beam_status.cpp the beam
// stage, t4_shadows.cpp the Shadows, t4_regions*.cpp the candidate regions.
#include <cstdint>

#include "common/le_bytes.h"
#include "touchcore/core_arena.h"
#include "touchcore/core_types.h"
#include "touchcore/geometry/strip_records.h"
#include "touchcore/hardware_data.h"
#include "touchcore/shared/board_table.h"
#include "touchcore/shared/config_records.h"
#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/shared/shadow_pair.h"
#include "touchcore/shared/work_bound.h"

namespace nuvix::t4 {

// The work bound of one frame's region stages (see CTouchCoreT4::regionWork).
inline constexpr uint32_t kRegionWork = 150'000;

// BeamStatus word: byte 0 the reference level L, byte 1 the running minimum M, byte 2 a
// counter C, byte 3 flags.
using BeamStatus = uint32_t;
namespace beam4 {
inline constexpr uint32_t kBelowSeen = 1u << 24;  // level below the reference seen
inline constexpr uint32_t kBit25 = 1u << 25;
inline constexpr uint32_t kMinLowered = 1u << 26;  // minimum just lowered
inline constexpr uint32_t kHeld = 1u << 27;
inline constexpr uint32_t kNoLine = 1u << 28;  // belongs to no ScanLine
inline constexpr uint32_t kReadapt = 1u << 29;
inline constexpr uint32_t kMarked = 1u << 31;      // attenuated
inline constexpr uint32_t kBlocked = 0xC0000000u;  // bits 30 and 31
inline constexpr uint32_t kStrongBlocked = 0xE0000000u;
inline constexpr uint8_t kCountFull = 150;
inline uint8_t Level(uint32_t s) { return uint8_t(s); }
inline uint8_t Minimum(uint32_t s) { return uint8_t(s >> 8); }
inline uint8_t Counter(uint32_t s) { return uint8_t(s >> 16); }
inline void SetLevel(uint32_t& s, int v) { s = (s & ~0xFFu) | uint32_t(uint8_t(v)); }
inline void SetMinimum(uint32_t& s, int v) { s = (s & ~0xFF00u) | (uint32_t(uint8_t(v)) << 8); }
inline void SetCounter(uint32_t& s, int v) { s = (s & ~0xFF0000u) | (uint32_t(uint8_t(v)) << 16); }
}  // namespace beam4

// One ScanBeam of a long-form line, read in place (16 bytes).
struct ScanBeamView {
  const uint8_t* p;
  int16_t StartA() const { return LoadI16(p); }
  int16_t StartB() const { return LoadI16(p + 2); }
  int16_t EndA() const { return LoadI16(p + 4); }
  int16_t EndB() const { return LoadI16(p + 6); }
  uint8_t BackStepA() const { return p[8]; }
  uint8_t BackStepB() const { return p[9]; }
  uint8_t ForwardStepA() const { return p[10]; }
  uint8_t ForwardStepB() const { return p[11]; }
  uint16_t Index() const { return LoadU16(p + 14); }
};

// The walks over the scanned cells read only the rectangle and the link: they lead the
// record, kept beside it rather than read from the layout's zone block each time.
struct ZoneCell {
  int16_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // the block's rectangle
  ZoneCell* next = nullptr;                        // link of ScannedCells
  uint16_t hold = 0;                               // milliseconds
  uint8_t* columnMark = nullptr;
  uint8_t* rowMark = nullptr;
  const uint8_t* block = nullptr;  // 32-byte zone block: four mask words, rectangle at 24..31
  uint32_t Mask(int i) const { return LoadU32(block + 4 * i); }
  int16_t MinX() const { return minX; }
  int16_t MinY() const { return minY; }
  int16_t MaxX() const { return maxX; }
  int16_t MaxY() const { return maxY; }
};
inline constexpr int kZoneBlockBytes = 32;
inline constexpr int kMaxZones = 128;
inline constexpr int kZoneBlocksAt = 346;  // body offset of the first zone block

// Widen amounts of a line, in this order.
enum Widen : int { kWidenStartA = 0, kWidenEndA = 1, kWidenStartB = 2, kWidenEndB = 3 };

struct ScanLine {
  uint8_t kind = 0;
  uint8_t angleClass = 0;
  uint8_t startFlags = 0;  // 0 or 0x40
  uint8_t endFlags = 0;    // 0 or 0x80
  int16_t widen[4] = {};
  uint16_t shadowCount = 0;
  uint16_t weakCount = 0;  // this frame's Shadows without the strong flag
  BeamStrip* strip = nullptr;
  const uint8_t* beams = nullptr;     // first ScanBeam
  const uint8_t* lastBeam = nullptr;  // last ScanBeam before the end entry
  uint16_t beamTotal = 0;
  LineShadow* firstShadow = nullptr;
  LineShadow* lastShadow = nullptr;  // null when the line has none
  ScanLine* next = nullptr;          // group list
  ScanLine* activeNext = nullptr;    // active list
  ScanLine* activePrev = nullptr;
  BeamStrip stripRecord{};
};

// Tracks are the records of the tracking that core type 4 shares with the scan-line cores.
using Track = id_ring::Track;

// A crossing of a group-1 and a group-2 region during point resolution (48 bytes on the
// device; the first ones live in the spent beam-level buffer).
struct RegionCrossing {
  int16_t width = 0, height = 0;
  uint32_t area = 0;
  uint8_t done = 0;
  uint8_t score = 0;
  uint8_t keepMark = 0;
  uint8_t spare = 0;
  StripPolygon* polygon = nullptr;
  ShadowRegion* region1 = nullptr;
  ShadowRegion* region2 = nullptr;
  RegionCrossing* prev1 = nullptr;  // region 1's list, by polygon min y
  RegionCrossing* next1 = nullptr;
  RegionCrossing* prev2 = nullptr;  // region 2's list, by polygon min x
  RegionCrossing* next2 = nullptr;
  RegionCrossing* prevByArea = nullptr;
  RegionCrossing* nextByArea = nullptr;
};

// The nearest Shadow of one line to a box: the Shadow, its line and the gap.
struct ShadowHit {
  LineShadow* shadow;
  ScanLine* line;
  int32_t gap;
  ShadowHit* next;  // the ranked list of a search
};

// Box of four signed values: minimum x, minimum y, maximum x, maximum y.
struct SearchBox {
  int16_t minX, minY, maxX, maxY;
};

class CTouchCoreT4 {
 public:
  static uint32_t Create(CoreHandle* handle, uint8_t* arena, uint32_t arenaSize);
  static uint32_t Configure(CoreHandle* handle);
  static void RestartCore(CoreHandle* handle);
  // After a failed Configure and Reset: the loaded touch count and its identifier ring.
  static void RestoreIdRing(CoreHandle* handle);
  static void SwapInputFrames(CoreHandle* handle, uint8_t* replyMode, uint32_t replyWords[4]);

  uint32_t Reset();  // the defaults
  void ResetIdRing();

  [[nodiscard]] CoreResult ParseBoards(CoreHandle* handle, const uint8_t* s, int64_t length);
  [[nodiscard]] CoreResult ParseGeometryHeader(const uint8_t* h, int64_t length);
  [[nodiscard]] CoreResult ParseGeometryBody(const uint8_t* body, int64_t length);
  [[nodiscard]] CoreResult ParseScanLines(const uint8_t* t, int64_t length);

  // Frame stages.
  static uint32_t UpdateBeamStatusEntry(CoreHandle* handle);
  static uint32_t ExtractShadowsEntry(CoreHandle* handle);
  static uint32_t BuildCandidatesEntry(CoreHandle* handle);
  void UpdateBeamStatus();
  void CheckRebaseline(uint32_t weak, uint32_t counted);
  void ExtractShadows();
  void BuildCandidates();
  void BuildRegions();  // the regions of both groups, refined and cross-checked
  void RebaselineBeams();
  void BridgeShadowGaps(ScanLine& line);
  bool ExtractLineShadows(ScanLine& line);
  bool ExtractLineShadowsMirrored(ScanLine& line);
  void ListScannedCells();

  // Regions.
  bool BoxInTouchArea(const StripPolygon* p) const;
  ShadowRegion* ShadowRegionX(LineShadow* s);
  ShadowRegion* ShadowRegionY(LineShadow* s);
  ShadowRegion* LineRegionsX(ScanLine* l);
  ShadowRegion* LineRegionsY(ScanLine* l);
  void ShadowToStripX(BeamStrip& strip, const LineShadow& s, const ScanLine& l) const;
  void ShadowToStripY(BeamStrip& strip, const LineShadow& s, const ScanLine& l) const;
  ShadowRegion* CrossLinesX(ScanLine* a, ScanLine* b);
  ShadowRegion* CrossLinesY(ScanLine* a, ScanLine* b);
  ShadowRegion* SplitRegions(ShadowRegion* list);
  ShadowRegion* CrossThreeLinesX(ScanLine* a, ScanLine* b, ScanLine* c);
  ShadowRegion* CrossThreeLinesY(ScanLine* a, ScanLine* b, ScanLine* c);
  ScanLine* BuildRegionsX();
  void CrossCheckRegions();
  ShadowRegion* PruneRegions(ShadowRegion* list);
  ShadowRegion* RefineRegionsX(ScanLine* first);
  ShadowRegion* RefineRegionsY(ScanLine* first);
  void RemoveRegion(ShadowRegion** list, ShadowRegion* r);

  // Regions near a box (group 1: X, group 2: Y).
  ShadowHit* NearestShadowX(const SearchBox& box, ScanLine* line);
  ShadowHit* NearestShadowY(const SearchBox& box, ScanLine* line);
  ShadowRegion* RegionNearBoxX(const SearchBox& box);
  ShadowRegion* RegionNearBoxY(const SearchBox& box);

  // Point resolution (both groups, or group 1 alone).
  void ResolvePoints();
  void ResolvePointsOneGroup();
  uint8_t KeepLonelyRegion(ShadowRegion* r);
  uint8_t CandidateStays(RegionCrossing* c);
  uint8_t GhostTestAlongX(RegionCrossing* n, RegionCrossing* chosen);
  uint8_t GhostTestAlongY(RegionCrossing* n, RegionCrossing* chosen);
  uint8_t GhostTestByGap(RegionCrossing* c);
  void UnlinkCandidate(RegionCrossing* c);
  void CountOwnShadows(ShadowRegion* list);
  void KillRegion(ShadowRegion* r);

  // Tracking (the tracking of the scan-line cores on `tracking`, with a box gate, this
  // core's matching rule and the rescue of lost Tracks).
  static uint32_t AgeTracksEntry(CoreHandle* handle);
  static uint32_t TailEntry(CoreHandle* handle);
  void AgeTracks();
  void AssociateTracks();
  void GateCandidates();
  void MatchTracks();
  void RescueTracks();
  // An active Track left without a candidate whose touch lies inside the one another took,
  // grown over both: each takes its share of it.
  void ShareMergedCandidates();
  void LendTracking();
  void TakeBackTracking();

  // Scan request, zone marks, beam holds and the edge flag.
  uint16_t UpdateScanRequest(const RegionCrossing* areaList);
  void MarkZoneRowsCols(const ScanLine* first1, const ScanLine* first2);
  void MarkHeldBeams();
  void UpdateEdgeFlag();
  void BuildScanZoneMask(uint32_t mask[4]);
  void ScanRequest();

  GeometryHeader header;
  uint16_t inputLength = 0;
  uint16_t beamCount = 0;
  const uint8_t* cosineTable = nullptr;
  const uint8_t* angleTable = nullptr;
  int16_t innerMinY = 0, innerMaxY = 0, innerMinX = 0, innerMaxX = 0;
  int16_t marginMinY = 0, marginMaxY = 0;

  // Frame state.
  uint32_t frameTick = 0;
  uint8_t frameInterval = 10;
  uint8_t idRingRead = 0, idRingCount = 0;
  uint8_t zoneCount = 0;
  uint16_t scanRequestHold = 0;
  uint16_t scanHold = 0;
  uint8_t sweepCursor = 0;
  uint8_t edgeFlag = 0;
  uint8_t scanRequestByte = 255;
  uint32_t scanZoneMask[4] = {};
  uint32_t scannedZoneMask[4] = {};
  // Milliseconds until a request lights every zone again while requests name zones.
  uint16_t wholeFrameWait = 0;
  uint8_t* beamLevels = nullptr;
  uint16_t outputFlags = 0;
  // How far lit beams' levels have lately risen back above their references after a dip (the
  // light's flicker; 0 on steady light). On flickering light a beam blocks only on a larger drop.
  uint16_t lightFlicker = 0;
  // Milliseconds since the references were last reset, up to the light meter's learning time:
  // the frame's light is followed once they are learnt.
  uint16_t lightLearnt = 0;

  // Thresholds.
  uint16_t shadowWiden = 0;  // W
  uint32_t rebaselineHold = 5000;
  uint16_t minArea = 0, minIdArea = 0;
  uint32_t maxArea = 0xFFFFFFFFu, maxIdArea = 0xFFFFFFFFu;
  uint16_t minPieceWidth = 0, smallSpan = 0, nearDistance = 0;
  uint32_t smallArea = 0, mediumArea = 0;
  uint16_t regionMargin = 0, hitMaxGap = 0, gateLimit = 0, crowdDistance = 0;
  uint32_t deadContactsKillTime = 0;
  uint8_t maxTouches = 0;
  uint8_t requestEnable = 255;
  uint8_t scanZoneEnable = 255;
  uint8_t unnamedEnable = 255;
  uint8_t blockThreshold = 64;
  uint8_t gapAttenuationThreshold = 64;
  uint8_t quickConfirm = 0;
  uint8_t smoothSteps = 6;
  uint16_t moveLimit = 0, filterNear = 0, filterHalf1 = 0, filterHalf2 = 0, trailStep = 0, settleRadius = 0,
           liftRadius = 0, stillPerMm = 0;
  uint16_t touchZoneThreshold = 0;
  uint16_t coefScaleMin = 0xFFFF;

  // Records.
  uint8_t* idRing = nullptr;
  uint8_t* zoneMarks = nullptr;  // one byte per row, then one per column
  uint8_t* zoneMarksEnd = nullptr;
  BeamStatus* beamStatusFirst = nullptr;
  BeamStatus* beamStatusLast = nullptr;
  ZoneCell* zoneCells = nullptr;
  ZoneCell* zoneCellsEnd = nullptr;
  TouchZone* touchZoneList = nullptr;
  ScanLine* shadowLines1 = nullptr;
  ScanLine* shadowLines2 = nullptr;
  ScanLine* scanLines1 = nullptr;
  ScanLine* scanLines2 = nullptr;
  ZoneCell* scannedCells = nullptr;
  ShadowRegion* regionList1 = nullptr;
  ShadowRegion* regionList2 = nullptr;
  // The region stages' work in this frame: Shadow pairs and cuts tried, the cross-check's
  // region pairs and the pruning's list walks.
  WorkBound regionWork{kRegionWork};
  scan_level::CandidateRegion* candidateList = nullptr;  // the frame's touch regions
  Track* trackList = nullptr;
  id_ring::LiftMemory* liftList = nullptr;
  BoardTableRecord* boards = nullptr;
  CoreArena* arena = nullptr;
  StripContext* strip = nullptr;
  CoreHandle* handle = nullptr;

  id_ring::IdRingBase tracking;  // runs the shared tracking steps over this core's records

  // Per-frame counts the beam stage leaves for tests and benchmarks.
  uint32_t lastWeakBeams = 0, lastCountedBeams = 0;

  BeamStatus& StatusOf(uint16_t beam) { return beamStatusFirst[beam]; }
  uint8_t Attenuation(uint16_t beam) const { return beamLevels ? beamLevels[beam] : 0; }
};

}  // namespace nuvix::t4
