#pragma once
// Records that the cores on the scan-level base (core types 1, 2 and 8) keep in the CoreArena;
// the Shadow and LiftMemory records serve core types 5, 3 and 4 as well.
#include <cstdint>

#include "common/le_bytes.h"
#include "touchcore/shared/config_records.h"
#include "touchcore/shared/core_deps.h"
#include "touchcore/shared/scan_board_table.h"

namespace nuvix::scan_level {

using nuvix::ScanBoardRecord;
using nuvix::TouchRectArea;
using nuvix::TouchZone;

// One 32-bit word per beam. Byte 0 baseline, byte 1 running minimum, byte 2 counter, bits
// 24-31 the flags below. The frame's dip marks are kept beside the words (ScanLevelBase::dipMarks).
using BeamStatus = uint32_t;
namespace beam {
inline constexpr uint32_t kFalling = 0x01000000;
inline constexpr uint32_t kDipHold = 0x02000000;
inline constexpr uint32_t kMinMoved = 0x04000000;
inline constexpr uint32_t kFrozen = 0x08000000;
inline constexpr uint32_t kNoLine = 0x10000000;
inline constexpr uint32_t kLearning = 0x20000000;
inline constexpr uint32_t kBlockedBit = 0x40000000;
inline constexpr uint32_t kRead = 0x80000000;
inline constexpr uint32_t kBlocked = 0xC0000000;  // read | blocked: words at or above are blocked
inline constexpr uint32_t kStrong = 0xE0000000;   // blocked while learning
}  // namespace beam

// Scan-line beam entries are 16-bit words in the HardwareData copy: a beam index in the low
// 14 bits and a step kind in the top two. 0xFFFE opens a list, 0xFFFF ends it.
inline constexpr uint16_t kLineOpen = 0xFFFE;
inline constexpr uint16_t kLineEnd = 0xFFFF;
inline constexpr uint16_t kEntryIndexMask = 0x3FFF;
inline constexpr uint16_t kEntryGroup = 0x4000;
inline constexpr uint16_t kEntryFirstOnly = 0x8000;
inline constexpr uint16_t kEntrySecondOnly = 0xC000;
inline uint16_t EntryAt(const uint8_t* e) { return LoadU16(e); }
inline uint16_t EntryBeam(const uint8_t* e) { return LoadU16(e) & kEntryIndexMask; }

struct Shadow;

struct ScanLine {
  uint16_t step = 0;
  uint16_t halfWidth = 0;
  uint16_t quarterWidth = 0;
  int16_t start1 = 0;
  int16_t start2 = 0;
  uint32_t levelMask = 0;  // ScanLevelBits of the table level
  uint8_t kind = 0;        // bits 1 and 2: split strips (beam groups)
  uint8_t angleClass = 0;
  uint8_t edgeAFlags = 0;  // angle class | 0x40 when the first beam starts inside the inner box
  uint8_t edgeBFlags = 0;  // angle class | 0x80 when the last beam ends inside
  int16_t edgeARunWidth = 0;
  int16_t edgeBRunWidth = 0;
  uint16_t shadowCount = 0;
  uint16_t weakShadowCount = 0;
  uint16_t beamCount = 0;             // steps of the line (a beam group counts once)
  uint16_t entryCount = 0;            // 16-bit entries of the list, groups included
  const uint8_t* beams = nullptr;     // first entry (after 0xFFFE)
  const uint8_t* lastBeam = nullptr;  // last entry (before 0xFFFF)
  BeamStrip* strip = nullptr;
  // Shadows of the frame lie next to each other in the scratch region, the first at the
  // highest address; walk them with NextShadow / PrevShadow.
  Shadow* firstShadow = nullptr;
  Shadow* lastShadow = nullptr;
  ScanLine* next = nullptr;        // next line of the axis group
  ScanLine* shadowNext = nullptr;  // frame's Shadow-line list
  ScanLine* shadowPrev = nullptr;
  BeamStrip stripRecord{};
};

struct Shadow {
  int16_t startA;
  int16_t startB;
  int16_t endA;
  int16_t endB;
  uint8_t useCount;
  uint8_t flags;             // edge flag byte of the line, | 0x10 strong
  uint16_t beamCount;        // bit 15: visit mark of the candidate stage
  const uint8_t* firstBeam;  // entry in the line's beam list; null for a line-end Shadow
  void* sharing;             // regions sharing the Shadow (candidate stage); null when made
};
inline Shadow* NextShadow(Shadow* s) { return s - 1; }
inline Shadow* PrevShadow(Shadow* s) { return s + 1; }
inline Shadow* ShadowAt(const ScanLine& l, int i) { return l.firstShadow - i; }

namespace shadow_flag {
inline constexpr uint8_t kStrong = 0x10;
inline constexpr uint8_t kEdgeA = 0x40;
inline constexpr uint8_t kEdgeB = 0x80;
}  // namespace shadow_flag

struct ZoneCell {
  uint32_t zoneBit;  // 2, 4, 8, ... row-major
  uint8_t* columnMark;
  uint8_t* rowMark;
  uint16_t countdown;
  int16_t left, top, right, bottom;  // cell widened by 10P on every side
};

using BoardRecord = ScanBoardRecord;

struct TrackFilter;
struct CandidateRegion;

enum TrackState : uint8_t {
  kTrackNew = 0,
  kTrackConfirmed = 1,
  kTrackValid = 2,
  kTrackReported = 3,
  kTrackLosing = 4,  // 4..6 back to 1 without identifier
  kTrackEnding = 7,  // 7..9 then freed
  kTrackFree = 255,
};

// The fields that CTouchSystem::CollectPoints reads live in `report`: state, touch identifier,
// report flags, position, raw size and area, and the trail ring (report.newest names the newest
// node, whose next is the oldest; report.cursor is the report cursor and report.rearm the trail
// node to report first).
struct Track {
  TrackReport report;
  uint8_t flags;          // bit 0 valid: size and still-time accepted
  uint8_t quality;        // candidate's unique count, bit 7 when it reached its weak count
  uint8_t kind;           // candidate kind
  uint8_t matchedFrames;  // stops at 255
  uint8_t unmatchedFrames;
  uint8_t buttonPage;   // 0 none, 1..4, 255 outside every zone
  uint8_t buttonIndex;  // 1-based
  uint32_t stillTime;   // ms
  uint16_t lifetime;    // ms, stops at 0x7FFF
  int16_t anchorX, anchorY;
  int16_t meanX, meanY;
  int16_t predictedX, predictedY;
  int16_t stepLength;
  StripPolygon* outline;  // kept copy of the last matched candidate's polygon
  TrackFilter* filter;
  CandidateRegion* candidate;  // matched candidate during association
  void* pairs;                 // pair list during association
  Track* next;

  uint8_t& State() { return report.state; }
  uint8_t& TouchId() { return report.touchId; }
  TrailNode*& Trail() { return report.newest; }
};
inline constexpr uint8_t kTrackValidFlag = 0x01;
// Bit 1: the Track was found, and since only matched, in frames that lit the lowest scan level
// alone, whose lines are too few to cross-check a point.
inline constexpr uint8_t kTrackLowestLevelFlag = 0x02;

struct TrackFilter {
  int16_t ax, ay, bx, by, cx, cy;
  uint16_t gain;
  int16_t count;
  int32_t sumX, sumY;
  int16_t lastX, lastY;
  int16_t outX, outY;
  int16_t curveX, curveY;
  uint16_t holdTime;
  uint16_t stepCounter;
  uint8_t settled;
  TrackFilter* next;
};

// Tracks and their filters share one free list, so both take the larger size.
inline constexpr size_t kTrackRecordSize =
    ((sizeof(Track) > sizeof(TrackFilter) ? sizeof(Track) : sizeof(TrackFilter)) + 7) & ~size_t(7);

struct LiftMemory {
  int16_t x, y;
  uint16_t age;  // ms
  LiftMemory* next;
};

// Configuration records (TouchZone and TouchRectArea: touchcore/shared/config_records.h).
struct ButtonNode {
  const uint8_t* cell;  // 12-byte cell record inside the DeviceConfigBlock
  ButtonNode* next;
};

struct ButtonZone {
  ButtonNode* buttons;
  TouchZone* zone;
  ButtonZone* next;
  TouchZone zoneRecord;
};

}  // namespace nuvix::scan_level
