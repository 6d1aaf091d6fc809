#pragma once
// Records that core type 6 keeps in its CoreArena: the beam status word, scan lines, Shadows,
// scan zones, configuration records and the Track.
#include <cstdint>

#include "touchcore/core_arena.h"
#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/shared/config_records.h"
#include "touchcore/variant_table.h"

namespace nuvix::t6 {

// One word per beam: baseline level in bits 0-7, dark level in 8-15, counter in 16-23 (bit 16
// the dim mark of the frame), flags above.
using BeamStatus = uint32_t;
namespace beam {
inline constexpr uint32_t kLevelMask = 0xFF;
inline constexpr uint32_t kDimMark = 0x00010000;
inline constexpr uint32_t kCounterMask = 0x00FF0000;
inline constexpr uint32_t kFalling = 0x01000000;
inline constexpr uint32_t kDim = 0x02000000;
inline constexpr uint32_t kDarkLowered = 0x04000000;
inline constexpr uint32_t kHold = 0x08000000;
inline constexpr uint32_t kNoLine = 0x10000000;
inline constexpr uint32_t kReadapt = 0x20000000;
inline constexpr uint32_t kReleased = 0x80000000;
inline constexpr uint32_t kBlocked = 0xC0000000;  // words at or above are blocked
inline constexpr uint32_t kBlockedMask = 0xC0000000;
inline constexpr uint32_t kAdaptingBlocked = 0xE0000000;  // blocked while re-adapting
// A beam's dim-mark byte once it is listed among the held beams of the frame.
inline constexpr uint8_t kHeldListed = 2;
}  // namespace beam

// A beam entry of a scan line (16 bytes in the HardwareData copy).
namespace entry {
inline constexpr int kBytes = 16;
inline constexpr int kLowA = 0, kLowB = 2, kHighA = 4, kHighB = 6;
inline constexpr int kUpA = 8, kUpB = 9, kDownA = 10, kDownB = 11;
inline constexpr int kIndex = 14;
inline constexpr uint16_t kStart = 0xFFFE;
inline constexpr uint16_t kEnd = 0xFFFF;
}  // namespace entry

namespace shadow_flag {
inline constexpr uint8_t kKindMask = 0x0F;
inline constexpr uint8_t kAdapting = 0x10;
inline constexpr uint8_t kOpenStart = 0x40;
inline constexpr uint8_t kOpenEnd = 0x80;
}  // namespace shadow_flag

struct Shadow {
  int16_t edge1A, edge1B;  // low-side edge line at frame edges A and B
  int16_t edge2A, edge2B;  // high-side edge line
  uint8_t useCount;
  uint8_t flags;
  uint16_t beamCount;
  const uint8_t* firstBeam;  // first beam entry of the run; null for an empty Shadow
};

struct ScanLine {
  uint8_t header = 0;
  uint8_t kind = 0;
  uint8_t lineBit = 0;
  uint8_t startFlags = 0;  // kind | 0x40 when the first beam does not begin at the frame's limit
  uint8_t endFlags = 0;    // kind | 0x80 when the last beam does not end at it
  // Widening of the open-ended Shadows of this frame: start at A, end at A, start at B, end at B.
  uint16_t widening[4] = {};
  uint16_t shadowCount = 0;
  BeamStrip* strip = nullptr;
  const uint8_t* firstBeam = nullptr;  // first and last beam entry in the table
  const uint8_t* lastBeam = nullptr;
  Shadow* firstShadow = nullptr;  // this frame's Shadows, contiguous; null when not scanned
  Shadow* lastShadow = nullptr;
  ScanLine* next = nullptr;        // next line of the same group
  ScanLine* nextActive = nullptr;  // next line with Shadows in this frame
  BeamStrip stripRecord{};
};
inline constexpr int kWidenStartA = 0, kWidenEndA = 1, kWidenStartB = 2, kWidenEndB = 3;

// One cell of the scan-zone grid.
struct ScanZone {
  uint16_t hold = 0;  // milliseconds; 0 idle
  uint8_t* columnFlag = nullptr;
  uint8_t* rowFlag = nullptr;
  const uint8_t* descriptor = nullptr;  // 32 bytes in the geometry body
};
inline constexpr int kZoneDescriptorBytes = 32;
inline constexpr int kZoneDescriptorsAt = 346;  // body offset of descriptor 0
inline constexpr int kMaxZones = 128;

// A shortcut page: its zone and the cells that are buttons.
struct ButtonNode {
  const uint8_t* cell;  // 12-byte cell record in the configuration block
  ButtonNode* next;
};
struct ShortcutPage {
  ButtonNode* buttons = nullptr;
  TouchZone zone{};
  ShortcutPage* next = nullptr;
};

// A 12-byte sample node of a Track.
struct SampleNode {
  int16_t x, y;
  uint16_t sincePrevious;
  uint16_t doubtful;
  SampleNode* next;
};

// The alternative position a Track keeps while its match jumps.
struct TrackBranch {
  uint8_t regionBytes[4];  // missing lines, settled, exclusive members, flags of its region
  int16_t velocityX, velocityY;
  int16_t accelX, accelY;
  uint16_t time;  // milliseconds since the branch started
  int16_t x, y;   // the measured branch point
  int16_t filteredX, filteredY;
  int16_t predictedX, predictedY;
  int16_t width, height;
  uint32_t area;
  StripPolygon* outline;  // a kept copy of the branch region's polygon
};

// The embedded trajectory smoother.
struct TrackSmoother {
  int32_t jitter = 0;
  int32_t anchorX = 0, anchorY = 0;  // the resampling anchor, or the sum while anchors gather
  int16_t filteredX = 0, filteredY = 0;
  uint8_t windowCount = 0, newestSlot = 0;
  int16_t windowX[4] = {}, windowY[4] = {};
  uint16_t newestTime = 0;
  int16_t step = 0;
  int16_t curveX[3] = {}, curveY[3] = {};    // start, control, end
  int16_t vectorX[2] = {}, vectorY[2] = {};  // control - start, end - control
  int16_t lastX = 0, lastY = 0;              // the point last reached on the curve
  uint16_t phase = 0xFFFF;                   // 0xFFFF: no curve yet
  int32_t length = 0;                        // before the first curve: anchors gathered
  int16_t outputX = 0, outputY = 0;
  uint16_t time = 0;  // milliseconds gathered toward the first anchor
};

namespace track_flag {
inline constexpr uint32_t kValid = 0x1;
inline constexpr uint32_t kReportable = 0x4000;  // became reportable this frame
inline constexpr uint32_t kMoved = 0x8000;       // moved away from its anchor
}  // namespace track_flag

// TrackState values.
namespace track_state {
inline constexpr uint8_t kNew = 0, kConfirmed = 1, kReportable = 2, kReported = 3;
inline constexpr uint8_t kLift1 = 4, kLift2 = 5, kLift3 = 6;
inline constexpr uint8_t kRelease1 = 7, kRelease2 = 8, kRelease3 = 9;
inline constexpr uint8_t kFree = 255;
}  // namespace track_state

// The Track. Its report carries the state, the touch identifier, the report flags, the
// measured position (x, y), the size, the trail ring (newest), the output cursor (cursor) and
// the first new output point (rearm), which CollectPoints reads.
struct Pair;
struct RectNode;

struct Track {
  TrackReport report;
  uint8_t missingLines = 0;  // the four bytes copied from the matched region
  uint8_t settledMembers = 0;
  uint8_t exclusiveMembers = 0;
  uint8_t matchMark = 0;  // 255 while unmatched during association
  uint8_t matchedFrames = 0;
  uint8_t missedFrames = 0;
  uint32_t flags = 0;
  uint32_t age = 0;
  uint32_t anchorTime = 0;
  int16_t anchorX = 0, anchorY = 0;
  int16_t velocityX = 0, velocityY = 0;  // units per 32 ms
  int16_t accelX = 0, accelY = 0;
  uint16_t sinceMeasurement = 0;
  int16_t previousX = 0, previousY = 0;
  int16_t currentX = 0, currentY = 0;
  int16_t predictedX = 0, predictedY = 0;
  uint8_t shortcutPage = 0;
  uint8_t shortcutButton = 0;
  StripPolygon* outline = nullptr;
  TrackBranch* branch = nullptr;  // null, or &branchRecord
  TrackSmoother* smoother = nullptr;
  SampleNode* samples = nullptr;  // newest node of the sample ring
  Track* next = nullptr;
  Pair* pairs = nullptr;      // this frame's pairs, nearest first (association only)
  Pair* matched = nullptr;    // the pair it is matched by (association only)
  RectNode* rects = nullptr;  // touch rectangles it lies in (identifier hand-out only)
  TrackBranch branchRecord{};
  TrackSmoother smootherRecord;

  uint8_t& State() { return report.state; }
};

}  // namespace nuvix::t6
