#pragma once
// Track routines that core types 9 and 7 each run on their own records: they read a Track's
// matched pairs ({candidate, nextInTrack}) and the candidates' polygons, or its fields through
// MatchedRefs, and hand what differs (a candidate's count of Shadows of its own, how a Track
// takes a move) to the caller.
#include <algorithm>
#include <cstdint>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/shared/polygon_track/track_box.h"
#include "touchcore/shared/polygon_track/track_states.h"

namespace nuvix::polygon_track {

// A matched Track's fields as the frame's confirmation reads and writes them, under each core's
// names (type 7 in brackets).
struct MatchedRefs {
  uint8_t& matchedFrames;
  uint8_t& missedFrames;
  uint32_t& age;        // (lifetime)
  uint32_t& standTime;  // (restTime)
  uint32_t& flags;      // kTrackValid, kTrackReportable
  uint8_t& state;
  uint8_t evidence;  // miss count low, missing-evidence flags high (axisFlags)
  uint8_t shadows;   // the candidate's good Shadows (reliableShadows)
  uint8_t own;       // those it alone uses (exclusiveShadows)
  uint32_t area;
};

struct MatchedLimits {
  uint32_t frameInterval, killTime, minArea, maxArea;
};

// Whether a Track's evidence makes it valid: seen fully by both directions it needs more than
// half its Shadows as its own (or 50 ms of life); with one direction missing and misses, more
// than 3 Shadows, over half its own and 80 ms (or 150 ms of life); otherwise at least 3 Shadows,
// all of them its own (or 50 ms). Without a Shadow of its own it never is.
inline bool EarnsValidity(uint8_t evidence, uint32_t shadows, uint32_t own, uint32_t age) {
  if (own == 0) return false;
  if (evidence == 0) return own > shadows / 2 || age > 50;
  if (evidence >= 64 && (evidence & 0x0F) != 0)
    return (shadows > 3 && age > 80 && own > shadows / 2) || age > 150;
  return (shadows >= 3 && own >= shadows) || age > 50;
}

// A Track matched this frame: one more matched frame, none missed, older and longer at rest;
// it may become valid; new -> seen when valid or older than 150 ms; a reported Track outside
// its rest time or area limits leaves (4); a valid seen Track becomes ready and reportable.
inline void ConfirmMatched(MatchedRefs t, const MatchedLimits& l) {
  if (t.matchedFrames < 255) ++t.matchedFrames;
  t.missedFrames = 0;
  t.age += l.frameInterval;
  t.standTime += l.frameInterval;
  if (!(t.flags & kTrackValid) && EarnsValidity(t.evidence, t.shadows, t.own, t.age)) t.flags |= kTrackValid;
  const bool valid = t.flags & kTrackValid;
  if (t.state == state::kNew && (valid || t.age > 150)) t.state = state::kOld;
  if (t.state == state::kReported &&
      !(t.standTime <= l.killTime && l.minArea <= t.area && t.area <= l.maxArea))
    t.state = state::kOutOfLimits;
  else if (t.state == state::kOld && valid) {
    t.state = state::kValid;
    t.flags |= kTrackReportable;
  }
}

// A Track taking its matched candidates together: a copy of its polygon moves by the shift from
// its box onto the union of the candidates' boxes (only those with Shadows of their own, when
// any has one), and `move(copy, sx, sy)` applies it. Nothing happens when no candidate has a
// polygon or the arena has no room for the copy.
template <class Pair, class ExclusiveOf, class Move>
void MergeTrackIn(const Pair* matched, const StripPolygon* polygon, CoreArena* arena, ExclusiveOf exclusiveOf,
                  Move move) {
  if (!matched || !polygon) return;
  const Pair* from = matched;
  while (from && exclusiveOf(*from->candidate) == 0) from = from->nextInTrack;
  const bool ownOnly = from != nullptr;
  if (!from) from = matched;
  bool any = false;
  Box16 u{};
  for (const Pair* p = from; p; p = p->nextInTrack) {
    const auto& c = *p->candidate;
    if ((ownOnly && exclusiveOf(c) == 0) || !c.polygon) continue;
    const Box16 b = PolygonBox(c.polygon);
    if (!any) u = b;
    u = Box16{std::min(u.minX, b.minX), std::min(u.minY, b.minY), std::max(u.maxX, b.maxX),
              std::max(u.maxY, b.maxY)};
    any = true;
  }
  if (!any) return;
  int32_t sx, sy;
  BoxShift(PolygonBox(polygon), u, &sx, &sy);
  StripPolygon* copy = CopyPolygon(polygon, arena);
  if (!copy) return;
  MovePolygon(copy, sx, sy);
  move(copy, sx, sy);
  ReleasePolygon(copy, arena);
}

}  // namespace nuvix::polygon_track
