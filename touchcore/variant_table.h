#pragma once
// The dispatch table through which CTouchSystem reaches a core variant. One VariantOps per
// variant: its Create, Configure and Reset, the feed hook, the frame stages and the stage tail,
// the copy of its geometry header and the view of its Tracks that CollectPoints reads.
//
// How a variant plugs in
// ----------------------
// 1. Write the variant's entries with the signatures below (wrap an entry that takes the
//    variant object: `handle->variant` is the object; touchcore/shared/entry_ops.h has the
//    common ones).
// 2. Put in the variant's folder a header with one function returning its table, e.g.
//        touchcore/t12/t12_variant_ops.h : const VariantOps& T12VariantOps();  (core types 1, 2)
//        touchcore/t8/t8_variant_ops.h   : const VariantOps& T8VariantOps();
// 3. Register it in the core-type table (touchcore/core_types.cpp): include the header and
//    name the function in the row of each core type it serves (`&T5VariantOps`). The table
//    then refers to the variant strongly and the static library links it in.
// A core type whose row names no function has no table: Load of that core type fails cleanly
// and every later call does nothing.
// Tests may install a table of their own with RegisterVariant.
#include <cstdint>

#include "touchcore/core_types.h"

namespace nuvix {

// ---------------------------------------------------------------------------------------
// What CollectPoints reads and keeps in a Track. A variant embeds one TrackReport in each of
// its Track records (anywhere; its PointView maps between the two).

// A trail-ring node as the variants keep them: position and link. The ring's newest node's
// next is its oldest.
struct TrailNode {
  int16_t x, y;
  TrailNode* next;
};

inline constexpr uint8_t kReportedDown = 0x01;  // TrackReport::reportFlags
inline constexpr uint8_t kReportedLift = 0x02;

struct TrackReport {
  uint8_t touchId = 0;
  uint8_t state = 0;        // the variant's state byte; above 3: ending
  uint8_t reportFlags = 0;  // kReportedDown, kReportedLift (kept by CollectPoints)
  int16_t x = 0, y = 0;     // the Track's current position
  int16_t rawWidth = 0, rawHeight = 0;
  uint32_t rawArea = 0;
  TrailNode* cursor = nullptr;  // report cursor into the trail ring (null: nothing to report)
  TrailNode* newest = nullptr;  // newest trail node
  TrailNode* rearm = nullptr;   // node the cursor returns to on a re-arm
};

// Variant report-flags word bits.
inline constexpr uint16_t kReportPending = 0x8000;  // new points to collect
inline constexpr uint16_t kReportRearm = 0x4000;    // re-arm every Track's cursor

// Visitor of one trail ring, oldest node first; returns false to stop the walk.
using TrailVisit = bool (*)(void* context, int16_t x, int16_t y);

struct PointView {
  uint16_t* reportFlags = nullptr;   // the variant's report-flags word
  int16_t originX = 0, originY = 0;  // touch-area origin subtracted from every raw position
  TrackReport* first = nullptr;      // first Track in list order
  // Next Track in list order, null at the end.
  TrackReport* (*next)(void* variant, TrackReport* track) = nullptr;
  // Walks the ring that becomes the point's trail (core types 1, 2: the outline polygon's
  // vertex ring) from the oldest node to the newest; null or no ring: no trail.
  void (*forEachTrailNode)(void* variant, const TrackReport* track, void* context,
                           TrailVisit visit) = nullptr;
};

// ---------------------------------------------------------------------------------------
// The geometry header the variant parsed, which CreateCore copies into the geometry record.
struct VariantGeometry {
  uint8_t pitchTenthsMm = 0;
  uint8_t beamPitch = 0;  // unit
  uint8_t beamWidth = 0;  // gap
  // In the geometry record's order: outer y min, max, outer x min, max, row y min, max,
  // row x min, max, touch-area x origin, y origin, width, height.
  int16_t extents[12] = {};
  uint8_t zoneColumns = 0, zoneRows = 0;  // 0 for core types 3, 5, 9
  uint16_t workingBeams = 0, totalBeams = 0;
};

// ---------------------------------------------------------------------------------------
// Feeds. CTouchSystem checks the spare record and the capacity, copies the frame value,
// sequence byte, four scan words, length and payload into the spare record (a payload shorter
// than the capacity gets its tail zeroed), swaps current and spare (unless the variant swaps
// itself) and calls the variant's feed hook. The hook updates the variant's timing
// (UpdateFrameTiming), keeps the payload pointer and scan words it uses, and writes its next
// request into the reply. CTouchSystem then writes back the payload length of the record that
// is spare and the reply fields of the feed kind.
enum class FeedKind : uint8_t {
  ScanWord,    // types 1, 2, 7: reply.words[0] becomes the first scan word
  LengthOnly,  // types 3, 5, 9: only the payload length goes back
  ZoneMask,    // types 4, 6, 8: reply.modeByte and the four reply words go back
};

struct FeedReply {
  uint8_t modeByte = 0xFF;
  uint32_t words[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

// ---------------------------------------------------------------------------------------
using CreateFn = uint32_t (*)(CoreHandle* handle, uint8_t* arena, uint32_t arenaSize);
using HandleFn = uint32_t (*)(CoreHandle* handle);

inline constexpr int kMaxStages = 5;

struct VariantOps {
  const char* name = nullptr;
  // Lays the arena header, carves the object, parses sections 2 and 3 (HardwareData checks
  // in hardware_data.h), runs Configure (Reset on failure). Sets handle->variant exactly when
  // the core is usable.
  CreateFn create = nullptr;
  HandleFn configure = nullptr;  // begins with the variant's Reset
  HandleFn reset = nullptr;      // rewinds the arena, restores the built-in thresholds
  // After a failed Configure and Reset: copies the handle's maxTouches into the variant (core
  // types 1, 2, 4, 6, 7, 8, 9) and whatever else the variant re-does (core type 4: the
  // identifier ring). Null: nothing more.
  void (*afterFailedConfigure)(CoreHandle* handle) = nullptr;
  // Copies the parsed geometry header and beam counts; false when the variant has none.
  bool (*geometry)(const CoreHandle* handle, VariantGeometry* out) = nullptr;

  // Feeds.
  uint16_t (*inputCapacity)(const CoreHandle* handle) = nullptr;
  FeedKind feedKind = FeedKind::LengthOnly;
  bool swapsInputs = false;  // core type 4: the hook swaps current and spare itself
  // The payload must fill the capacity exactly (core types with two-byte levels: a short or
  // odd payload would leave beams reading level 0, which is dark, not "not read").
  bool wholePayload = false;
  void (*feed)(CoreHandle* handle, FeedReply* reply) = nullptr;

  // Per frame: the stages in order, then the tail, whose result ProcessFrame returns.
  HandleFn stages[kMaxStages] = {};
  HandleFn tail = nullptr;

  // Tracks to points; null: the variant yields no points.
  bool (*points)(CoreHandle* handle, PointView* view) = nullptr;
};

// The table of a core type; null when no variant for it exists (or for 0 and 10 and above).
const VariantOps* FindVariant(uint8_t coreType);

// Installs (or with null removes) the table of a core type in place of the built-in one.
// For tests; not thread-safe, call before any CTouchSystem uses the core type.
void RegisterVariant(uint8_t coreType, const VariantOps* ops);
// Drops every table installed with RegisterVariant.
void ResetRegisteredVariants();

}  // namespace nuvix
