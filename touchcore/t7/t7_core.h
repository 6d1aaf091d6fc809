#pragma once
// CTouchCoreT7: the touch-core variant of core type 7.
//
// Frames of core type 7 carry one level byte per beam and one scan word: the classes of scan
// line and the scan zones the frame lit. The variant reads the board table of section 2, the
// geometry header and body (with the scan-zone grid) and the short-form scan-line table of
// section 3, takes its parameters from the DeviceConfigBlock, and runs its stages per frame:
// Track ageing, beam status, shadows (the candidate stages follow). After every frame it hands
// back the scan word of the next frame (scanMode | zoneRequest).
//
// Every record lives in the device's CoreArena: the object, the strip context, the board
// records, the zone grid, the BeamStatus array, the ScanLines and the input frames at the top
// for the arena's life; the configuration's records below them; Shadows at the low end above
// the frame's low mark, Tracks in Track-sized low slots.
#include <cstdint>

#include "touchcore/core_arena.h"
#include "touchcore/core_types.h"
#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/shared/config_records.h"
#include "touchcore/shared/work_bound.h"
#include "touchcore/t7/t7_geometry.h"
#include "touchcore/variant_table.h"

namespace nuvix::t7 {

// BeamStatus word bits.
namespace beam {
inline constexpr uint32_t kBaseline = 0x000000FF;
inline constexpr uint32_t kMinimum = 0x0000FF00;
inline constexpr uint32_t kCounter = 0x00FF0000;
inline constexpr uint32_t kSpikeMark = 0x00010000;
inline constexpr uint32_t kFalling = 0x01000000;
inline constexpr uint32_t kSpikePhase = 0x02000000;
inline constexpr uint32_t kRealMinimum = 0x04000000;
inline constexpr uint32_t kTouched = 0x08000000;
inline constexpr uint32_t kNoLine = 0x10000000;
inline constexpr uint32_t kReadapt = 0x20000000;
inline constexpr uint32_t kBlocked = 0xC0000000;
inline constexpr uint32_t kReleased = 0x80000000;
inline constexpr uint32_t kBlockedReadapting = 0xE0000000;
}  // namespace beam

// Shadow flag bits beside the line's kind (low nibble).
inline constexpr uint8_t kShadowUnreliable = 0x10;
inline constexpr uint8_t kShadowAtStart = 0x40;
inline constexpr uint8_t kShadowAtEnd = 0x80;

struct Shadow {
  int16_t start, end;        // on the line's start1 edge
  int16_t farStart, farEnd;  // on its start2 edge
  uint8_t useCount;
  uint8_t flags;
  uint16_t beamCount;
  const uint8_t* firstBeam;  // the run's first beam word (null for an empty boundary Shadow)
};

struct ScanLine {
  int16_t advance = 0;  // per position
  int16_t widthPart = 0;
  int16_t offset = 0;
  int16_t start1 = 0, start2 = 0;
  uint32_t classBits = 0;                        // class << 29
  uint8_t lineFlags = 0;                         // bit 1: one extra beam per position, bit 2: two
  uint8_t kind = 0;                              // 1..10
  uint8_t startFlags = 0;                        // kind | 0x40 when a run at the start is open-ended
  uint8_t endFlags = 0;                          // kind | 0x80 when a run at the end is open-ended
  int16_t startWiden = 0, endWiden = 0;          // of this frame's boundary Shadows
  int16_t startWidenCopy = 0, endWidenCopy = 0;  // for the candidate stage
  uint16_t shadowCount = 0;
  uint16_t positionCount = 0;
  const uint8_t* firstBeam = nullptr;
  const uint8_t* lastBeam = nullptr;
  BeamStrip* strip = nullptr;
  Shadow* firstShadow = nullptr;
  Shadow* lastShadow = nullptr;  // null when the line has none this frame
  ScanLine* nextInGroup = nullptr;
  ScanLine* nextActive = nullptr;
  BeamStrip stripRecord{};
};

// Track states.
namespace state {
inline constexpr uint8_t kNew = 0;
inline constexpr uint8_t kOld = 1;
inline constexpr uint8_t kValid = 2;
inline constexpr uint8_t kReported = 3;
inline constexpr uint8_t kLifted = 7;
inline constexpr uint8_t kEnding = 9;
inline constexpr uint8_t kDropped = 255;
}  // namespace state

inline constexpr uint32_t kTrackValid = 0x1;
inline constexpr uint32_t kTrackNewId = 0x4000;
inline constexpr uint32_t kTrackMoved = 0x8000;
// The axis-flag bit of a history point that the smoothing reads as weak (64 or more).
inline constexpr uint8_t kWeakMeasurement = 0x40;

struct MatchPair;
struct TrackAreaNode;
struct Candidate;
struct TrackGroup;

// A history node of a Track (newest first; the newest node's next is the oldest).
struct HistoryNode {
  int16_t x, y;
  uint16_t time;  // milliseconds since the previous node
  uint8_t axisFlags;
  uint8_t repeats;
  HistoryNode* next;
};

// The measured point of a candidate: position, size and area.
struct PointRecord {
  int16_t x, y, w, h;
  uint32_t area;
};

// A pending jump of a Track (Track-sized slot): the candidate it was measured on and the motion
// the Track takes when the next frame confirms it.
struct PendingJump {
  StripPolygon* polygon;
  int16_t posX, posY, velX, velY, accX, accY;
  int16_t predX, predY;
  uint8_t axisFlags, reliableShadows, exclusiveShadows;
  PointRecord point;
  uint16_t time, step;
};

struct Track {
  TrackReport report;  // touch id, state, position, size and trail as CollectPoints reads them
  uint8_t axisFlags, reliableShadows, exclusiveShadows, links;
  uint8_t matchedFrames, missedFrames;
  uint32_t flags;
  uint32_t lifetime, restTime;
  int16_t anchorX, anchorY;
  int16_t velX, velY, accX, accY;
  uint16_t sinceUpdate, step;
  int16_t prevX, prevY, predX, predY;
  uint16_t slowTime;
  uint8_t matchedNow;  // it had a candidate this frame
  uint8_t seenClass;   // line classes of the last frame that matched it; kMissedNarrower
  int16_t startX, startY;
  // Smoothing state.
  int16_t smoothX, smoothY;       // the filter's input point
  uint8_t sampleDt, sampleFlags;  // interval and axisFlags of the sample being fed
  uint8_t smoothCount;            // ring points, bit 7: a rejected sample waits; 255: not started
  uint8_t ringIndex;              // the newest ring point
  uint8_t curveLag;               // output lag in ms
  uint8_t prevDt, prevFlags;      // of the last filtered sample
  uint8_t holdWeight;             // 0..128
  int16_t smoothSpeed;            // smoothed step length
  int16_t histX[4], histY[4];     // ring of filtered points
  int16_t targetX, targetY, lagDist;
  int16_t outVelX, outVelY, outX, outY;  // last output step and point
  StripPolygon* polygon;
  PendingJump* pending;
  HistoryNode* history;  // newest node of the history ring
  MatchPair* linked;     // this frame's linked pairs
  MatchPair* open;       // this frame's open pairs (at most 3, by value)
  TrackAreaNode* areas;  // touch-rectangle areas it lies in while it waits for an identifier
  Track* next;

  uint8_t& State() { return report.state; }
  uint8_t State() const { return report.state; }
  uint8_t& Id() { return report.touchId; }
  int16_t& PosX() { return report.x; }
  int16_t& PosY() { return report.y; }
  TrailNode*& Output() { return report.newest; }
};
static_assert(sizeof(PendingJump) <= sizeof(Track));

inline constexpr uint32_t kNone32 = 0xFFFFFFFFu;
inline constexpr uint32_t kNoZoneRequest = 0x1FFFFFFEu;
inline constexpr uint32_t kAllClasses = 0xE0000000u;
inline constexpr uint32_t kClass2Lines = 0x40000000u;  // scan words of line classes 0 to 2
// How long the survivors of a ghost tie wait for the lines that tell them apart.
inline constexpr uint16_t kGuessWaitMs = 40;
// A Track younger than this may still be a ghost of the others.
inline constexpr uint32_t kYoungTrackMs = 200;

// A scan word's class limit as a class number (0..7), and the Track mark of a frame that
// scanned fewer classes than last saw the Track and missed it.
inline constexpr uint8_t ScanClassOf(uint32_t mode) { return uint8_t(mode >> 29); }
inline constexpr uint8_t kMissedNarrower = 0x80;

// The attenuation byte of a beam that read no light at all (the frame did not light it): its
// state is unknown, and the Shadow stage reads it as clear.
inline constexpr uint8_t kUnlitBeam = 0xFF;

// Geometry of core type 7 beside core type 6: the centre window lies 10 pitches inside the
// area and the grid has at most 28 zones (they must fit the scan word's zone bits).
inline constexpr int kCentreMarginPitches = 10;
inline constexpr int kMaxZones = 28;

// The work bound of one frame's candidate stage (see CTouchCoreT7::candidateWork). Twenty discs
// on the large frame spend at most about 4,500 units, the e2e table's crowd of fingers 9,300;
// random levels on every beam of the large frame 27,000 to 170,000 (85,000 typical), and after
// steady light up to 2,100,000.
inline constexpr uint32_t kCandidateWork = 50'000;

class CTouchCoreT7 : public ScanGeometry {
 public:
  static uint32_t Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize);
  static uint32_t Configure(CoreHandle* handle);
  uint32_t Reset();
  [[nodiscard]] CoreResult ParseBoardTable(const uint8_t* section, int32_t length, CoreHandle* handle);
  [[nodiscard]] CoreResult ParseGeometryHeader(const uint8_t* header, int32_t length);
  [[nodiscard]] CoreResult ParseGeometryBody(const uint8_t* body, int32_t length);
  [[nodiscard]] CoreResult ParseScanLines(const uint8_t* table, int32_t length);
  static void ResetInputFrames(CoreHandle* handle);
  void AddTouchRect(const uint8_t* entry);
  void Rebaseline();
  static void FreeTrack(Track& t, CoreArena& arena);

  // Frame stages.
  static uint32_t AgeTracksEntry(CoreHandle* h);
  static uint32_t UpdateBeamStatusEntry(CoreHandle* h);
  static uint32_t ExtractShadowsEntry(CoreHandle* h);
  void AgeTracks();
  void UpdateBeamStatus();
  void CheckRebaseline(uint32_t lit, uint32_t half);
  // The light's quartile against the baselines in 64ths (0: unknown), the sums of the free
  // sampled beams' baselines now and at their reference, the largest rise of a beam back above
  // its baseline after a short dip, and how many sampled beams were lit and read their baselines
  // exactly (SampleLight).
  struct LightSample {
    int gain = 0;
    uint32_t now = 0, then = 0;
    int flicker = 0;
    uint32_t lit = 0, steady = 0;
    bool dim = false;
  };
  LightSample SampleLight();
  void ScaleBaselines(int scale, bool heldOnly);
  void FollowLight(bool zoned);
  void MarkSpikes(const ScanLine& line);
  void ExtractShadows();
  bool LineShadows(ScanLine& line);
  bool LineShadowsCorner(ScanLine& line, bool kind10);
  bool LineShadowsKind10(ScanLine& line) { return LineShadowsCorner(line, true); }
  bool LineShadowsKind9(ScanLine& line) { return LineShadowsCorner(line, false); }
  bool LineShadowsMulti(ScanLine& line);
  bool Scanned(const ScanLine& line) const { return line.classBits <= frameScanMode; }

  // Candidates and ghost removal.
  void BuildCandidates();
  Candidate* NewCandidate(Shadow& s);
  Candidate* NewCandidatePair(Shadow& a, Shadow& b);
  Candidate* ShadowPolygonAcross(const ScanLine& line, Shadow& s) { return ShadowPolygon(line, s); }
  Candidate* ShadowPolygonAlong(const ScanLine& line, Shadow& s) { return ShadowPolygon(line, s); }
  Candidate* ShadowPolygon(const ScanLine& line, Shadow& s);
  void SetStrip(ScanLine& line, const Shadow& s, bool boundaryAtArea);
  void CandidatesFromLine(ScanLine& line);
  void CandidatesFromLinePair(ScanLine& first, ScanLine& second);
  void RefineCandidatesByLine(ScanLine& line);
  bool KeepClippedPiece(Candidate& c, StripPolygon* piece, Shadow& s, int16_t nearWidth);
  void ExpandClips();
  void PruneCandidates();
  void FinishCandidates();
  bool BeyondFrame(const StripPolygon& p) const;  // its box lies wholly past an edge or side
  // The box of the polygon's part between the frame's edges and sides; false when none is left.
  bool ConfinedBox(const Candidate& c, int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1);
  bool CandidatePoint(Candidate& c);
  void EdgePull(int16_t& v, int32_t lo, int32_t hi, int32_t areaLo, int32_t areaHi, int32_t innerLo,
                int32_t innerHi) const;
  void MarkTouchedBeams();
  void ScoreCandidates();
  // The axes (1 across, 2 along) of the candidate's shared Shadows that have a stretch under it
  // and under no other candidate; and the stretch of a Shadow's line under a polygon.
  uint8_t ExplainsAlone(const Candidate& c) const;
  // The same axes for the stretches of the candidate's shared Shadows about its point that no
  // other candidate's point lies about; and a point's place on a Shadow's line.
  uint8_t BlocksBeamsAlone(const Candidate& c) const;
  int32_t AlongOf(const Shadow& s, int32_t x, int32_t y) const;
  // Whether [from, to] of Shadow s keeps a pitch that the stretches of the other candidates
  // holding s (stretchOf: a candidate's stretch on it, false for none) leave uncovered.
  bool LeftUncovered(const Candidate& c, const Shadow& s, int32_t from, int32_t to,
                     bool (*stretchOf)(const CTouchCoreT7&, const Candidate&, const Shadow&, int32_t*,
                                       int32_t*)) const;
  void RangeAlong(const StripPolygon& p, const Shadow& s, int32_t* lo, int32_t* hi) const;
  void RemoveGhosts();
  void RemoveCandidate(Candidate& c);
  void DropCandidates();  // the whole list, records given back
  void UnlinkCandidate(Candidate& c);

  // Track matching.
  void MatchTracks();
  MatchPair* NewMatchPair();
  void GroupTrack(Track& t);
  static void SortGroup(TrackGroup& g);
  void ResolveGroup(TrackGroup& g);
  void ApplyMatches();
  void ReassignInGroups();

  // Association and identifiers.
  void AssociateTracks();
  void UpdateTrack(const Candidate& c, Track& t);
  // UpdateTrack's phases: a pending jump confirmed (a new Track at its target), believed (the
  // Track arrives there first) or let go; and the common move of a Track by its candidate.
  void ConfirmJump(const Candidate& c, Track& t, PendingJump* p, int32_t g, int32_t jump);
  void StartAtJumpTarget(const Candidate& c, const Track& t, const PendingJump& p, Track& n, int32_t g);
  void BelieveJump(Track& t, PendingJump* p);
  void FreePending(Track& t, PendingJump* p, bool polygonToo);
  void MoveTrackTo(const Candidate& c, Track& t, int32_t d);
  void FilterPoint(int32_t g, int16_t& x, int16_t& y, const Track& t) const;
  void PushHistory(Track& t, bool lineOnly = false);
  bool CandidateNear(const Track& t, const Candidate& skip, int32_t r) const;
  Track* NewTrack(const Candidate& c);
  void SplitSharedCandidate(Candidate& c);
  void MergeTrack(Track& t);
  void CoastTrack(Track& t, const TrackGroup* g);
  void ConfirmTrack(Track& t);
  // The Track lies in a palm's rows beside it and in the column of another finger's Track with
  // reliable Shadows (or in its columns and that finger's row).
  bool GhostBesidePalm(const Track& t) const;
  void AssignIds();
  bool NextFreeId();
  int32_t Distance(int32_t dx, int32_t dy) const;
  bool MakePending(const Candidate& c, Track& t, int32_t d);

  // Smoothing and output.
  void SmoothTracks();
  void SmoothHistory(Track& t);  // smoothing on: the trajectory filter
  void StartSmoothing(Track& t);
  void StartSmoothingAt(Track& t, int16_t x, int16_t y);
  void SmoothSample(const HistoryNode& e, Track& t);
  void FillGap(Track& t);
  void FilterSample(Track& t);
  void EmitPoint(Track& t);
  void FlushSmoothing(Track& t);
  int32_t LagDistance(int32_t v) const;
  void OutputSamples(Track& t);  // smoothing off: every history node becomes an output point
  void EmptyHistory(Track& t);

  // Scan-mode request.
  void ScanStatistics();
  void UpdateScanMode();
  uint32_t ScanModeRequest();
  bool FrameLitAt(int32_t x, int32_t y) const;

  uint16_t inputCapacity = 0, beamCount = 0;
  uint32_t lastTick = 0;
  uint8_t frameInterval = 10;
  uint8_t lastId = 0;
  uint16_t clusterSize = 0;
  uint32_t highestClass = 0;
  uint16_t modeCounter = 0, zoneHold = 0;
  // Milliseconds until a frame lights every zone again while the request names zones only.
  uint16_t wholeFrameWait = 0;
  uint32_t scanMode = kAllClasses, zoneRequest = kNoZoneRequest;
  uint32_t frameScanMode = kAllClasses, frameZones = kNoZoneRequest;
  uint8_t* levels = nullptr;
  int16_t tapX = 0, tapY = 0;
  uint16_t tapCountdown = 0;
  int16_t unread255 = 255, unreadMinus1 = -1;
  uint16_t outputFlags = 0;
  // This frame's ghost removal left candidates of a tie that opened no Track (RemoveGhosts),
  // and the milliseconds such frames have followed each other.
  bool guessHeld = false;
  uint16_t guessWait = 0;
  // The light against the baselines in 64ths the two whole frames and the two frames of zones
  // before (SampleLight; 0: none yet), and whether the baselines followed a step of it the frame
  // before.
  uint8_t lastLightGain[2][2] = {};
  // The light's flicker as the beam stage sees it (touchcore/shared/light_flicker.h).
  uint16_t lightFlicker = 0;
  // Most lit beams of the light sample read dim (SampleLight).
  bool dimLight = false;
  bool lightStepped = false;
  // The scan word of the frame before, and the sampled beams' baselines when they were
  // taken as the reference of the light's drift (0: none, the beam not free since).
  uint32_t lastLightWord = 0;
  static constexpr uint16_t kLightSamples = 256;
  uint8_t driftFrom[kLightSamples] = {};

  // Thresholds (Reset and Configure).
  int16_t shadowGrowBase = 0;
  uint16_t shadowGrow = 0;
  int16_t clusterGap = 0;
  uint32_t rebaselineHold = 5000;
  uint16_t minAreaBase = 0, minArea = 0;
  uint32_t maxAreaBase = kNone32, maxArea = kNone32;
  int16_t minPolygon = 0;
  int16_t tenPitch = 0;
  int32_t twoPitchSq = 0;
  int32_t mergeArea = 0;
  int16_t len100 = 0;
  int32_t len1000 = 0;
  int32_t gate200Sq = 0, gate800Sq = 0;
  uint16_t jumpLimit = 0, stepLimit = 0;
  int32_t filterWeight = 0;
  int32_t jumpSq = 0, slowSq = 0, fastSq = 0;
  uint32_t killTime = kNone32;
  int32_t len80Sq = 0;
  int32_t tapDistanceSq = 0;
  uint8_t maxTouches = 0;
  uint8_t modeSwitching = 0xFF, zoneRequesting = 0xFF, rightButton = 0xFF;
  uint8_t sensitivity = 64;
  uint8_t superResponse = 0;
  uint8_t smoothing = 6;
  int16_t curveGate = 0, curveStep = 0, mergeStep = 0;
  int32_t curveGateSq = 0;
  int32_t speedHigh = 0;
  int16_t speedLow = 0;
  int16_t filterSpan = 0, filterGain = 0;
  int16_t lagMin = 0, cornerStep = 0;
  int16_t len15 = 0;
  uint16_t threePitch = 0;
  uint16_t minCoefScale = 0xFFFF;

  uint8_t* history = nullptr;
  uint16_t historySize = 0;
  int16_t historyWord = 0;
  uint32_t* beamStatus = nullptr;
  uint32_t* lastBeamStatus = nullptr;
  ScanLine* group1Lines = nullptr;
  ScanLine* group2Lines = nullptr;
  TouchZone* zoneList = nullptr;
  uint8_t chainedGroup1 = 0, chainedGroup2 = 0;
  ScanLine* activeLines = nullptr;
  Candidate* candidates = nullptr;
  // The candidate stage's work in this frame: Shadow pairs tried, candidate-Shadow tests of
  // the refinement, and the places passed while the list is ordered and checked for cover. A
  // frame past the bound hands no candidates to the matching.
  WorkBound candidateWork{kCandidateWork};
  TouchRectArea* touchRects = nullptr;
  TrackGroup* groups = nullptr;
  MatchPair* pairs = nullptr;     // the chosen pairs, by value
  MatchPair* pairPool = nullptr;  // the frame's level bytes as pair records
  uint32_t pairPoolLeft = 0;
  Track* tracks = nullptr;
  CoreArena* arena = nullptr;
  StripWorkContext* strip = nullptr;
};

// The geometry record CTouchSystem copies.
bool T7Geometry(const CoreHandle* handle, VariantGeometry* out);

}  // namespace nuvix::t7

namespace nuvix {
using t7::CTouchCoreT7;
}  // namespace nuvix
