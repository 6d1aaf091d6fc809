#pragma once
// CTouchCoreT6: the touch-core variant of core type 6. Long-form scan lines between the frame's
// four edges (two axis groups), a scan-zone grid, and two requests per frame: the scan lines
// (request byte) and the scan zones (ScanZoneMask) of the next frame.
#include <cstddef>
#include <cstdint>

#include "touchcore/core_arena.h"
#include "touchcore/core_types.h"
#include "touchcore/hardware_data.h"
#include "touchcore/shared/work_bound.h"
#include "touchcore/t6/t6_records.h"

namespace nuvix::t6 {

// The work bound of one frame's cell stages (see CTouchCoreT6::regionWork).
inline constexpr uint32_t kRegionWork = 250'000;

struct CandidateRegion;
struct CandidateCell;
struct ShadowLink;
struct MemberNode;
struct Pair;

// The thresholds that Reset derives from the pitch P and the unit U and Configure adjusts.
struct T6Thresholds {
  int16_t openShadowMinWidth = 0;   // 3P - 2(P/3)
  uint16_t openShadowWidening = 0;  // P/3
  int16_t shadowPairGap = 0;        // 5P
  uint32_t rebaselineHold = 5000;   // all ones: never
  uint16_t minArea = 0;
  uint32_t maxArea = 0xFFFFFFFFu;
  int16_t nearDistance = 0;         // P/2
  int16_t searchDistance = 0;       // 20P
  uint32_t minRegionArea = 0;       // P^2
  uint32_t largeRegionArea = 0;     // 16P^2
  uint32_t smallTrackArea = 0;      // 2P^2
  int16_t coverDistance = 0;        // 100P/U, the product taken as 16 bits
  int32_t zoneWidening = 0;         // 400P/U
  int64_t matchRadius2 = 0;         // (300P/U)^2
  int64_t stillRadius2Partial = 0;  // (60P/U)^2
  int64_t stillRadius2Full = 0;     // (120P/U)^2
  int32_t clusterReach = 0;         // 1000P/U
  int64_t jumpRadius2 = 0;          // (300P/U)^2
  int64_t gateRadius2 = 0;          // (800P/U)^2
  int32_t gateRadius = 0;           // 800P/U: the farthest a prediction or a coast reaches
  int64_t mergeRadius2 = 0;         // (200P/U)^2
  int32_t blendWeight = 0;          // (P/2)^2
  int64_t restartRadius2 = 0;       // (200P/U)^2
  uint32_t deadContactTime = 0xFFFFFFFFu;
  int64_t smoothRestartRadius2 = 0;  // (100P/U)^2
  int64_t tapSnapRadius2 = 0;        // (100P/U)^2; 0 off
  uint8_t lineRequestSwitch = 255;
  uint8_t zoneRequestSwitch = 255;
  uint8_t blockingThreshold = 64;
  uint8_t fastResponse = 0;
  uint8_t smoothing = 6;
  int32_t speedBlend2 = 0;    // (P/2)^2
  uint16_t speedStep = 0;     // 2P/3
  int32_t speedBase = 0;      // 4P^2
  int32_t speedScale = 0;     // (2P/3) 4P^2
  int32_t curveWeight = 0;    // (P/2)^2
  uint16_t resampleStep = 0;  // 3P
  uint16_t fifteenPitch = 0;  // 15P/U, the product taken as 16 bits
  uint16_t zoneCentre = 0;    // 3P
};

struct CTouchCoreT6 {
  GeometryHeader header;
  uint16_t inputCapacity = 0;
  uint16_t beamCount = 0;
  const uint8_t* cosineTable = nullptr;
  const uint8_t* angleTable = nullptr;
  int16_t halfPitch = 0;
  int16_t innerYMin = 0, innerYMax = 0, innerXMin = 0, innerXMax = 0;
  int16_t centreYMin = 0, centreYMax = 0, centreXMin = 0, centreXMax = 0;

  // Frame state.
  uint32_t lastTick = 0;
  uint8_t frameInterval = 10;
  uint8_t lastIdentifier = 0;
  uint16_t fullScanCountdown = 3000;
  uint16_t lineRequestHold = 1500;
  uint8_t groupLineBits[2] = {};
  uint8_t scanRequestByte = 255;
  uint8_t scannedLineBits = 255;
  uint32_t scanZoneMask[4] = {~0u, ~0u, ~0u, ~0u};
  uint32_t scannedZoneMask[4] = {~0u, ~0u, ~0u, ~0u};
  uint8_t* beamData = nullptr;
  int16_t tapX = 0, tapY = 0;
  uint16_t tapCountdown = 0;
  uint16_t collectFlags = 0;

  T6Thresholds t;
  uint8_t maxTouches = 0;

  uint8_t* zoneFlags = nullptr;  // row flags, then column flags
  uint8_t* zoneFlagsEnd = nullptr;
  uint8_t* history = nullptr;
  uint16_t historySize = 0;
  BeamStatus* beamStatus = nullptr;
  BeamStatus* beamStatusLast = nullptr;
  // Dim marks of the frame, one byte per beam, kept beside the status words so that the
  // counter byte runs its full course with odd steps. Once the frame's touches are found they
  // mark the beams listed in heldBeams (kHeldListed) until the next frame's beam stage.
  uint8_t* dimMarks = nullptr;
  // The beams MarkExplainedBeams held at the end of the last frame, each once. The beam stage
  // follows a fall of the light on them: a held beam's reference does not follow it by itself.
  uint16_t* heldBeams = nullptr;
  uint16_t heldCount = 0;
  // The fall of the light the unread beams' references have still to follow, in 1/65536.
  uint32_t unreadFall = 1u << 16;
  // How far lit beams' levels have lately risen back above their references after a dip (the
  // light's flicker; 0 on steady light). On flickering light a beam blocks only on a larger drop.
  uint16_t lightFlicker = 0;
  // The lit beams' levels against their references in the last frame, per mille (0: none yet).
  uint16_t lightRatio = 0;
  // Every beam is on exactly one scan line: the line walks of the beam stage see each once.
  bool linesCoverBeams = false;
  ScanZone* zones = nullptr;
  ScanZone* zonesEnd = nullptr;
  ScanLine* lines[2] = {};  // first line of each group
  TouchZone* touchZones = nullptr;
  ShortcutPage* shortcutPages = nullptr;
  int16_t frameShadows = 0;
  uint8_t activeLines[2] = {};
  ScanLine* activeLineList = nullptr;
  CandidateRegion* candidates = nullptr;  // the frame's region list
  // The cell stages' work in this frame: cells built, cells and regions each refining Shadow
  // visits, the pruning's cell walks.
  WorkBound regionWork{kRegionWork};
  CandidateCell* cells = nullptr;  // rows of `gridColumns` cells
  uint16_t gridColumns = 0, gridRows = 0;
  TouchRectArea* touchRects = nullptr;
  void* clusters = nullptr;
  void* pairs = nullptr;
  Track* tracks = nullptr;
  CoreArena* arena = nullptr;
  StripContext* geometry = nullptr;
  CoreHandle* handle = nullptr;

  // Entries.
  static uint32_t Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize);
  static uint32_t Configure(CoreHandle* handle);
  uint32_t Reset();
  static void ResetInputFrames(CoreHandle* handle);
  void Rebaseline();

  // Creation parsers.
  [[nodiscard]] CoreResult ParseGeometryHeader(const uint8_t* header, int64_t length);
  [[nodiscard]] CoreResult ParseGeometryBody(const uint8_t* body, int64_t length);
  [[nodiscard]] CoreResult ParseScanLines(const uint8_t* table, int64_t length);

  // Configuration.
  [[nodiscard]] CoreResult AddShortcutPage(const uint8_t* page, uint32_t length);
  bool AddTouchRect(const uint8_t* entry);  // false: arena exhausted

  // Frame stages.
  void AgeTracks();
  void UpdateBeamStatus();
  void CheckRebaseline(uint32_t half, uint32_t lit);
  void FindTouches();
  void FinishFrame();
  bool ExtractShadows(ScanLine& line);
  bool ExtractShadowsMirrored(ScanLine& line);
  void FreeTrack(Track* track);

  // Candidate regions.
  void BuildCells(ScanLine& columns, ScanLine& rows);
  void AttachTracksToCells();
  void MarkTrackedCandidates();
  void RefineByLineX(ScanLine& line);
  void RefineByLineY(ScanLine& line);
  void AlignShadows(ShadowLink* links, int count);
  bool KeepClippedPiece(const StripPolygon* piece, int16_t depth, const CandidateRegion* region) const;
  void SplitCandidates();
  void PruneCandidates();
  CandidateRegion* SingleLineCandidateX(Shadow* s, const ScanLine& line);
  CandidateRegion* SingleLineCandidateY(Shadow* s, const ScanLine& line);
  // The line's strip from a Shadow; open ends reach the frame's limit plus the line's widening.
  void SetStrip(ScanLine& line, const Shadow* s) const;

  // Track recovery and line pairs.
  void RecoverTracks();
  void RecoverAt(int16_t x, int16_t y);
  Shadow* NearestShadowX(int16_t x, int16_t y, ScanLine& line);
  Shadow* NearestShadowY(int16_t x, int16_t y, ScanLine& line);
  void PairRegions();
  // Extends a region by every active line other than `skipA` and `skipB`.
  void ExtendRegion(CandidateRegion* r, const ScanLine* skipA = nullptr, const ScanLine* skipB = nullptr);
  void DropRedundantRegions();

  // Ghost removal and points.
  void ResolveCells();
  void MergeMembers(const MemberNode* members, CandidateRegion* target);
  bool IsCrowded(const CandidateRegion* r, const CandidateCell* cell) const;
  bool IsGhost(const CandidateRegion* r, const CandidateCell* cell) const;
  // The nearest regions to r above or below (vertical) and beside it (horizontal) within the
  // search distance, with their signed box gaps along y and x.
  struct GhostNeighbours {
    const CandidateRegion* vertical = nullptr;
    const CandidateRegion* horizontal = nullptr;
    int32_t gapY = INT32_MAX, gapX = INT32_MAX;
  };
  GhostNeighbours FindGhostNeighbours(const CandidateRegion* r, const CandidateCell* cell) const;
  void PlacePoints();
  bool PointOfRegion(CandidateRegion* r);
  void MarkExplainedBeams();
  // Member lists go once the line request has counted them; the Shadows' use counts stay.
  void ReleaseMembers();

  // Track association and identifiers.
  void AssociateTracks();
  Pair* AddPair(CandidateRegion* r, Track* tr, int32_t distance2);
  void PairsForTrack(Track* tr);
  void JoinCluster(Track* tr);
  void MatchClusters();
  void ConfirmClusters();
  void MatchPairs();
  void RefineMatch(Track* tr);
  void AbsorbPieces(Track* tr);
  void UpdateTrack(Track* tr);
  Track* NewTrack(CandidateRegion* r);
  void UpdateTrackState(Track* tr);
  void CoastTrack(Track* tr);
  void AssignIdentifiers();
  bool NextIdentifier(uint8_t* id);
  void FindShortcut(Track* tr);
  TouchZone* NearestTouchZone(int32_t x, int32_t y);
  uint16_t Doubtful(const Track* tr) const;
  bool AddSample(Track* tr, int16_t x, int16_t y, uint16_t time);

  // Trajectory smoothing.
  void SmoothTracks();
  void FeedWindow(const SampleNode& s, Track* tr);
  void Resample(Track* tr);
  void UpdateCurve(Track* tr);
  void AdvanceCurve(int32_t distance, Track* tr);
  void FlushSmoother(Track* tr);
  void EmitPoint(int16_t x, int16_t y, Track* tr);

  // Scan requests.
  void MarkZones(const ScanLine* columns, const ScanLine* rows);
  void UpdateLineRequest();
  void BuildScanZoneMask(uint32_t* mask);

  int16_t Pitch() const { return int16_t(header.beamPitch); }
  uint32_t PitchSquared() const { return uint32_t(header.beamPitch) * header.beamPitch; }
  CandidateCell* CellAt(int column, int row) const;

  // Time a length constant of n units covers: n P / U device units.
  int32_t Units(int32_t n) const {
    return header.pitchTenthsMm ? n * int32_t(header.beamPitch) / header.pitchTenthsMm : 0;
  }
};

// Beam-entry view helpers.
inline const uint8_t* NextEntry(const uint8_t* e) { return e + entry::kBytes; }

}  // namespace nuvix::t6

namespace nuvix {
using t6::CTouchCoreT6;
}  // namespace nuvix
