#pragma once
// CTouchCoreT9: the touch-core variant of core type 9.
//
// Frames of core type 9 carry one level byte per beam and no scan request. The variant reads
// its geometry header and a short-form scan-line table (class in byte 1, 0..6) from
// HardwareData, takes its parameters from the DeviceConfigBlock, and runs every stage of a
// frame itself (RunFrame): Track ageing, beam status, shadows; the candidate stages, the
// association and the smoothing follow the same order as they are added.
//
// Every record lives in the device's CoreArena: the object, the strip work context, the
// BeamStatus array, the ScanLines and the two input frames at the top for the arena's life,
// the TouchZones of a configuration below them, per-frame scratch below those; Shadows and
// other short-lived detection records at the low end above the frame's low mark, Tracks in
// Track-sized low slots.
#include <cstdint>
#include <span>

#include "touchcore/core_arena.h"
#include "touchcore/core_types.h"
#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/hardware_data.h"
#include "touchcore/shared/config_records.h"
#include "touchcore/shared/polygon_track/track_box.h"
#include "touchcore/shared/polygon_track/track_states.h"
#include "touchcore/shared/work_bound.h"
#include "touchcore/variant_table.h"

namespace nuvix::t9 {

// The Track states, boxes and candidate and Track routines this core shares with core type 7.
using namespace polygon_track;

// BeamStatus word bits.
namespace beam {
inline constexpr uint32_t kBaseline = 0x000000FF;
inline constexpr uint32_t kFloor = 0x0000FF00;
inline constexpr uint32_t kCounter = 0x00FF0000;
inline constexpr uint32_t kBelow = 0x01000000;
inline constexpr uint32_t kNewFloor = 0x04000000;
inline constexpr uint32_t kUnderTouch = 0x08000000;
inline constexpr uint32_t kNoLine = 0x10000000;
inline constexpr uint32_t kReadapt = 0x20000000;
inline constexpr uint32_t kBlocked = 0xC0000000;
inline constexpr uint32_t kWasBlocked = 0x80000000;
inline constexpr uint32_t kStrong = 0xE0000000;  // blocked while its baseline is re-learned
}  // namespace beam

// Beam words of the scan-line table.
inline constexpr uint16_t kBeamIndexMask = 0x3FFF;
inline constexpr uint16_t kStepMask = 0xC000;
inline constexpr uint16_t kStepBoth = 0x0000;
inline constexpr uint16_t kStepInvalid = 0x4000;
inline constexpr uint16_t kStepFirstOnly = 0x8000;   // 10: only the start1 end advances
inline constexpr uint16_t kStepSecondOnly = 0xC000;  // 11: only the start2 end advances
inline constexpr uint16_t kLineOpen = 0xFFFE;
inline constexpr uint16_t kLineEnd = 0xFFFF;

// ScanLine flag bits beside the class.
inline constexpr uint8_t kStartsInside = 0x40;
inline constexpr uint8_t kEndsInside = 0x80;

// Shadow flag bits beside the class (low nibble).
inline constexpr uint8_t kShadowStrong = 0x10;
inline constexpr uint8_t kShadowEdge = 0x40;  // flags >= 0x40: an edge Shadow

struct CandidateRef;
struct Candidate;
struct Track;
class FlatMemo;

// A Track-candidate pair of region resolution (top end, per frame).
struct Pair {
  uint32_t d;  // squared distance from the candidate's point to the Track's prediction
  Candidate* candidate;
  Track* track;
  Pair* nextInCandidate;  // in the candidate's accepted or pending list
  Pair* nextInTrack;      // in the Track's matched or pending list
  Pair* nextInQueue;      // in the assignment queue
};

// A member node of a Track group.
struct GroupMember {
  Track* track;
  GroupMember* next;
};

// Tracks near each other that move alike (top end, per frame).
struct TrackGroup {
  int16_t minX, maxX, minY, maxY;  // reach box
  GroupMember* head;
  GroupMember* tail;
  TrackGroup* next;
};

struct Shadow {
  int16_t lowA, lowB, highA, highB;
  // Candidates holding it. Wider than the device's byte: while a dense frame's pairs are
  // refined, hundreds of candidates can hold one Shadow at once.
  uint16_t useCount;
  uint8_t flags;
  // While candidates are built: the one Shadow of its own of a candidate with misses (a new
  // candidate holding it too would lower that candidate's count): that candidate's mark, from 1
  // (PairFilter::spareOwn).
  uint8_t guarded;
  uint16_t beamTotal;
  uint16_t ringCount;        // ring nodes naming it while candidates are built (0: in no ring)
  const uint8_t* firstBeam;  // the run's first beam word; cleared once its beams are marked
  CandidateRef* sharing;     // the candidates holding it, while ghosts are scored
};

struct ScanLine {
  int16_t start1, start2;
  uint8_t kind;
  uint8_t lineClass;
  uint8_t group;  // 0: runs between edge A and edge B; 1: between side A and side B
  uint8_t startFlags;
  uint8_t endFlags;
  // Widening of this frame's edge Shadows: side A start, side A end, side B start, side B end.
  int16_t widenStartA, widenEndA, widenStartB, widenEndB;
  uint16_t shadowCount;
  const uint8_t* firstBeam;  // first beam word in the table
  const uint8_t* lastBeam;   // the word before the end mark
  BeamStrip* strip;
  Shadow* firstShadow;
  Shadow* lastShadow;  // null when the line has none this frame
  ScanLine* nextInGroup;
  ScanLine* nextActive;
  BeamStrip stripRecord;
};

struct PositionEntry {
  int16_t x, y;
  uint16_t time;
  uint8_t evidence;
  uint8_t repeats;
  PositionEntry* next;  // the ring's newest entry's next is the oldest
};

// The point record of a candidate: position, size and area.
struct CandidatePoint {
  int16_t x, y, w, h;
  uint32_t area;
};

// A node of a candidate's Shadow ring; the ring pointer names one node, the walk starts
// behind it.
struct ShadowRef {
  Shadow* shadow;
  ShadowRef* next;
};

// A node of a Shadow's sharing list.
struct CandidateRef {
  Candidate* candidate;
  CandidateRef* next;
};

// A polygon cut from a candidate by one Shadow of the line being applied (low end, dropped
// after that line).
struct ClipRecord {
  uint32_t area;
  StripPolygon* polygon;
  Shadow* shadow;
  ClipRecord* next;
};

// The Track-candidate pair lists of a candidate (region resolution).
struct PairList {
  Pair* accepted;
  Pair* pending;
};

// One place a touch may be: the polygon where Shadows of several lines cross.
struct Candidate {
  uint8_t evidence;        // misses; later also flags in the high nibble
  uint8_t weakCount;       // normal Shadows of the ring
  uint8_t exclusiveCount;  // ring Shadows used by this candidate alone, not strong
  uint8_t matchCount;
  StripPolygon* polygon;
  uint32_t area;          // the polygon's area while candidates are built
  CandidatePoint* point;  // from the direction stage on
  ShadowRef* ring;
  ClipRecord* clips;  // while a line is applied
  PairList* pairs;    // from the direction stage until the regions are resolved
  Pair* accepted;     // the accepted pairs once the regions are resolved
  Candidate* next;
};

// What MoveTrack and NewTrack take: a candidate's four bytes, a polygon and a point record.
struct MoveRecord {
  uint8_t bytes[4];  // evidence, weakCount, exclusiveCount, matchCount
  StripPolygon* polygon;
  CandidatePoint point;
};

// A Shadow's centre line from side A to side B and its angle (low end, dropped once the
// candidate's point is made).
struct Direction {
  int16_t xA, yA, xB, yB;
  int16_t angle;     // degrees, 0x7FFF for none
  int16_t spare[3];  // keeps consecutive records at the arena's alignment
};
static_assert(sizeof(Direction) % kArenaAlign == 0);

struct JumpHypothesis {
  uint8_t candidateBytes[4];
  StripPolygon* polygon;
  CandidatePoint point;
  int32_t stepSq;
  int16_t velX, velY, accX, accY;
  uint16_t time;
  int16_t baseX, baseY;
  int16_t predX, predY;
};

struct Track {
  uint8_t evidence;        // low nibble miss count, high nibble missing-evidence flags
  uint8_t weakCount;       // the candidate's normal Shadows
  uint8_t exclusiveCount;  // the candidate's Shadows used by it alone
  uint8_t matchCount;
  uint8_t state;
  uint8_t id;
  uint8_t matchedFrames;
  uint8_t missedFrames;
  uint32_t flags;
  uint32_t age;
  uint32_t standTime;
  int32_t stepSq;
  int16_t startX, startY;
  int16_t velX, velY;
  int16_t accX, accY;
  uint16_t sinceUpdate;
  int16_t prevX, prevY;
  int16_t posX, posY;
  int16_t predX, predY;
  // Trajectory smoothing state.
  int16_t smoothX, smoothY;
  uint8_t smoothDt, smoothCount, ringIndex, curveLag, prevDt, spare;
  int16_t smoothSpeed;
  int16_t histX[4], histY[4];
  int16_t outX, outY, lagX, lagY;
  int16_t width, height;
  uint32_t area;
  StripPolygon* polygon;
  JumpHypothesis* hypothesis;
  PositionEntry* positions;  // newest entry
  TrailNode* trajectory;     // newest point
  Pair* matched;
  Pair* pending;  // during region resolution; the first new trajectory point is report.rearm
  Track* next;
  // What CollectPoints reads: identifier, state, position, size, the trajectory ring and its
  // cursor; filled by SmoothTracks.
  TrackReport report;
};

// A hypothesis lives in a Track-sized slot.
static_assert(sizeof(JumpHypothesis) <= sizeof(Track));

inline constexpr uint32_t kTrackLeftStart = 0x8000;
// A reported Track no candidate took while a Shadow of this frame still covers its predicted
// point: the touch is seen by a line, only not by two (a stylus between two lines' beams).
inline constexpr uint32_t kTrackStillSeen = 0x0100;
// How long (ms since its last measured position) such a Track coasts with its identifier.
inline constexpr uint32_t kSeenCoastTime = 100;

inline constexpr uint32_t kNone32 = 0xFFFFFFFFu;

// The work bound of one frame's candidate stage (see CTouchCoreT9::candidateWork), in box
// tests. What random levels do far more of than touches counts more: a pair refined in full
// counts kPairWorkPerShadow units for each Shadow of the frame, each candidate a refinement
// hands on kHandedOnWork. Twenty moving discs on the large frame spend up to about 700,000
// units (most frames about 260,000; a pair cut into more than kPairPieces pieces ends early);
// random levels on every beam reach the bound within about 16 ms of a frame.
inline constexpr uint32_t kCandidateWork = 1'500'000;
inline constexpr uint32_t kPairWorkPerShadow = 20;
inline constexpr uint32_t kHandedOnWork = 50;
// The most clips one line may cut a pair's pieces into (see CTouchCoreT9::pairPieces). Twenty
// moving discs on the large frame cut at most about 2,000 in all but a few frames in a
// thousand, where a pair's pieces and their rings would outgrow the arena.
inline constexpr uint32_t kPairPieces = 2'048;
// The bound of one frame's candidate-list work (see CTouchCoreT9::listWork): twenty discs on
// the large frame spend up to about 40,000 units, random levels about 300,000.
inline constexpr uint32_t kListWork = 1'000'000;

class CTouchCoreT9 {
 public:
  static uint32_t Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize);
  static uint32_t Configure(CoreHandle* handle);
  static uint32_t RunFrame(CoreHandle* handle);
  uint32_t Reset();
  // Section 2: the beam count and the handle's lead bytes and beam table.
  [[nodiscard]] static CoreResult ParseBeamTable(CTouchCoreT9& core, CoreHandle* handle,
                                                 std::span<const uint8_t> section2);
  [[nodiscard]] CoreResult ParseGeometryHeader(const uint8_t* header, int32_t length);
  [[nodiscard]] CoreResult ParseScanLines(const uint8_t* table, int32_t length);
  static void ClearState(CoreHandle* handle);
  void Rebaseline();

  // Frame stages.
  void AgeTracks();
  void UpdateBeamStatus();
  // Moves the baselines with a change of the whole frame's light (shared/light_change.h).
  void FollowLight();
  void ExtractShadows();
  bool ExtractLineShadows(ScanLine& line);
  void BuildCandidates();
  bool PairAllowed(const Shadow& q, const Shadow& p) const;
  Candidate* NewCandidatePair(Shadow& q, Shadow& p);
  struct PairFilter;
  // The Shadows of each line that can matter to a refinement; the others are passed over.
  // dropMissed (the list is settled, so the insertion would remove every candidate with a miss
  // again): a candidate is removed as soon as it has a miss; true when none is left.
  struct NearSet;
  bool RefineCandidate(Candidate** list, const ScanLine* formingA, const ScanLine* formingB,
                       uint64_t* work = nullptr, const NearSet* near = nullptr, bool dropMissed = false);
  ClipRecord* KeepClip(StripPolygon* polygon, int16_t depth, uint32_t candidateArea);
  // area and candidateArea: callables, asked only where the rule needs them.
  bool ClipKept(int16_t minX, int16_t minY, int16_t maxX, int16_t maxY, int16_t depth, const auto& area,
                const auto& candidateArea) const;
  // How the settled refinement of the pair whose strips are filled in would end, worked out on
  // flat polygons: no polygon, every candidate gone, some candidate kept, or not known (more
  // vertices or pieces than the arrays hold).
  enum class PairFate : uint8_t { kNoPolygon, kGone, kKept, kUnknown };
  struct FlatPieces;
  PairFate FlatRefine(const ScanLine* formingA, const ScanLine* formingB, bool sameGroup, const NearSet* near,
                      uint64_t* work, FlatPieces& pieces);
  void ExpandClips(Candidate* list);
  void InsertCandidates(Candidate* list, PairFilter& f);
  void MarkGuardedShadows(PairFilter& f);
  // What the sweep of an insertion whose new candidates all go again leaves: the list's
  // candidates with misses recounted.
  void RecountWithMisses(PairFilter& f);
  bool PairAllowedIn(PairFilter& f, const Shadow& q, const Shadow& p) const;
  // True when no candidate holds both (two Shadows in rings): the held bits, gathered first when
  // they are stale, or the list itself.
  bool NotHeldTogether(PairFilter& f, const Shadow& q, const Shadow& p) const;
  // Whether no candidate holds q and p together in its ring (always so when either is in none).
  bool RingsApart(PairFilter& f, const Shadow& q, const Shadow& p) const;
  // The candidate stage's phases: the filter's line reach, held span, cover (coverKept: the
  // filter's cover is already that of the frame's lines) and grid; every
  // pair of Shadows of two lines (false: the stage ends at a work bound); one pair refined into
  // the list while the list still changes, or once its counts are settled.
  void StartPairFilter(PairFilter& f, bool coverKept);
  bool CrossLinePair(PairFilter& f, ScanLine& s, int sIndex, ScanLine& c, int cIndex);
  StripPolygon* PairCrossing(const ScanLine& s, const ScanLine& c);
  Candidate* PairCandidate(Shadow& q, Shadow& p, StripPolygon* polygon);
  void RefinePair(PairFilter& f, ScanLine& s, ScanLine& c, Shadow& q, Shadow& p);
  void RefineSettledPair(PairFilter& f, ScanLine& s, ScanLine& c, Shadow& q, Shadow& p, int kq, int kp);
  void DropCandidates(Candidate* list);
  void GiveUpPair(Candidate** list, uint8_t* clipsFrom);
  void SetUpGrid(PairFilter& f) const;
  bool LineCuts(const PairFilter& f, const ScanLine& a, int index, const StripPolygon& polygon) const;
  bool NearShadows(PairFilter& f, const StripPolygon& polygon, uint64_t* near, uint64_t* lines) const;
  bool PairChangesNothing(PairFilter& f, const StripPolygon& polygon, const Shadow& q, const Shadow& p,
                          const ScanLine* formingA, const ScanLine* formingB);
  void RemoveCandidate(Candidate& c);
  uint8_t RecountExclusive(Candidate& c) const;
  void MergeRefs(Candidate& c, Candidate& o);
  void ComputeDirections();
  void MarkExplainedBeams();
  void BuildPointList();
  void GhostScore();
  bool ComputeCandidatePoint(Candidate& c);
  bool ConfineToFrame(Candidate& c);
  void UpdateMatchedTrack(Track& t);
  void HandOutIds();
  bool NextFreeId();
  static void ReleaseTrack(Track& t, CoreArena& arena);

  // Region resolution.
  void ResolveRegions();
  void GroupTrack(Track& t);
  void LinkTrackCandidates(Track& t);
  Pair* NewPair(uint32_t d, Track& t, Candidate& c);
  static void SortGroup(TrackGroup& g);
  void ResolveGroup(TrackGroup& g);
  void AssignCandidates();
  void ReassignInGroups();
  static void MoveToAccepted(Pair& p, Candidate& c);

  // Association and motion.
  void AssociateTracks();
  // Before the frame's Shadows go: which unmatched reported Tracks a Shadow still covers.
  // candidatesDropped: the frame's candidate stage stopped at a work bound, so the frame tells
  // nothing against a reported Track: each coasts as if a Shadow still covered it.
  void NoteTracksStillSeen(bool candidatesDropped);
  void AddHistory(Track& t);
  Track* NewTrack(const MoveRecord& r);
  void WeightedPoint(CandidatePoint& p, const Track& t) const;
  void MoveTrack(MoveRecord& r, Track& t);
  // MoveTrack's phases: a jump hypothesis confirmed (a new Track at its target) or adopted, and
  // the normal update; the start point that follows a Track once it left it.
  void ConfirmHypothesis(MoveRecord& r, Track& t, JumpHypothesis& h, int64_t m);
  void StartAtHypothesisTarget(MoveRecord& r, const Track& t, const JumpHypothesis& h, Track& n);
  void AdoptHypothesis(Track& t, JumpHypothesis& h);
  void MoveTrackBy(MoveRecord& r, Track& t, int64_t g);
  void MoveStartAlong(Track& x) const;
  void SplitCandidate(Candidate& c);
  void MergeTrack(Track& t);
  bool OpenHypothesis(const MoveRecord& r, Track& t, int32_t since);

  // Trajectory smoothing (the shared curve engine does the fitting, shared/curve_engine.h).
  void SmoothTracks();
  void PushTrajectory(Track& t);
  void StartSmoothing(int16_t x, int16_t y, Track& t);
  void CurveStep(Track& t);
  void CurveStepChecked(Track& t);
  void FeedPoint(PositionEntry& e, Track& t);
  bool ConfirmOutlier(PositionEntry& e, Track& t);
  void SmoothSteps(Track& t);
  void StartCurve(Track& t);
  void FinishCurve(Track& t);
  int32_t Dist(int32_t dx, int32_t dy) const;

  GeometryHeader header;  // its zone grid is not used by this core type

  const uint8_t* cosTable = nullptr;
  const uint8_t* atanTable = nullptr;
  uint32_t lastTick = 0;
  uint8_t frameInterval = 10;
  uint8_t lastId = 0;
  uint8_t* levels = nullptr;
  int16_t shadowGrowBase = 0;
  uint16_t shadowGrow = 0;
  uint32_t rebaselineHold = 5000;
  // Ms since the baselines were last learnt afresh, up to LightChangeMeter::kLearnMs: the light
  // is followed once they are.
  uint16_t lightLearnt = 0;
  uint16_t minArea = 0;
  uint32_t maxArea = kNone32;
  int16_t minPolygon = 0;
  uint32_t smallArea = 0;
  uint32_t mergeArea = 0;
  uint32_t len1000 = 0;
  uint32_t gate200Sq = 0, gate800Sq = 0, gate300Sq = 0, gate100Sq = 0;
  uint32_t halfPitchSq = 0;
  uint32_t jumpSq = 0;
  uint32_t killTime = kNone32;
  uint8_t maxTouches = 0;
  uint8_t sensitivity = 64;
  uint8_t smoothing = 6;
  int16_t curveGate = 0, curveStep = 0, mergeStep = 0;
  uint32_t curveGateSq = 0;
  uint32_t speedHigh = 0;
  int16_t speedLow = 0;
  int16_t stepLimit = 0;
  int16_t threePitch = 0;
  uint16_t minCoefScale = 0xFFFF;
  uint32_t* beamStatus = nullptr;
  uint32_t* lastBeamStatus = nullptr;
  TouchZone* zones = nullptr;
  ScanLine* group1Lines = nullptr;
  ScanLine* group2Lines = nullptr;
  ScanLine* activeLines = nullptr;
  Candidate* candidates = nullptr;
  void* zoneLimits = nullptr;  // never filled by this variant
  TrackGroup* groups = nullptr;
  Pair* pairs = nullptr;  // the assignment queue
  Pair newTrackMark{};    // what a new Track's matched list names
  Track* tracks = nullptr;
  uint16_t reportFlags = 0;  // kReportPending | kReportRearm after every SmoothTracks
  uint16_t inputCapacity = 0, beamCount = 0;
  CoreArena* arena = nullptr;
  StripWorkContext* strip = nullptr;

  // Shadows of this frame (contiguous at the low end) and their count.
  Shadow* frameShadows = nullptr;
  uint32_t frameShadowCount = 0;
  // Clear beams of this frame read below their baselines (attenuation above 0).
  uint32_t shadedBeams = 0;
  // Frames whose candidate stage stopped at the work bound, and that bound: box tests and strip
  // tests of one frame's pairs, and the Shadows looked at when those near a pair's polygon are
  // gathered. The stage stops inside a pair's refinement too; a frame that reaches the bound
  // hands on no candidates.
  uint32_t workCapped = 0;
  uint32_t candidateWork = kCandidateWork;
  // A pair whose refinement cuts more pieces than this in one line is given up: it yields no
  // candidate and the frame goes on with the other pairs.
  uint32_t pairPieces = kPairPieces;
  uint32_t pairsGivenUp = 0;
  // The candidate list's own work in this frame: the places passed when a pair's candidates
  // are merged into the list and the candidates recounted after it. It grows with the list
  // times the pairs inserted; the list stays short on any frame of touches and runs to
  // thousands on random levels; a frame past this bound gives no candidates at all.
  WorkBound listWork{kListWork};
  // False: every allowed pair is formed and refined in full, without the shortcuts that leave
  // out pairs whose candidates would all be removed at once, and PairAllowed asks the list
  // itself (the same list either way).
  bool pairShortcuts = true;
  // The last frame's flat refinements (t9_flat_memo.h), kept when the arena has room to spare.
  FlatMemo* flatMemo = nullptr;
};

// The box of a Track's polygon, or its position when it has none.
Box16 TrackBox(const Track& t);

// Shadows both candidates' rings hold, edge Shadows not counted.
int SharedShadows(const Candidate& c, const Candidate& o);

// The geometry record CTouchSystem copies: the type-9 header has no zone grid.
bool T9Geometry(const CoreHandle* handle, VariantGeometry* out);

}  // namespace nuvix::t9

namespace nuvix {
using t9::CTouchCoreT9;
}  // namespace nuvix
