// Output of core type 7: every Track's history of measured positions becomes the trajectory
// that the points collector reports. Without smoothing every measured position of a reported
// Track is output as it is; with smoothing the history goes through the trajectory filter of
// SmoothHistory (t7_smooth_curve.cpp, on core type 9's curve engine).
#include "touchcore/shared/track_points.h"
#include "touchcore/t7/t7_core.h"

namespace nuvix::t7 {

void CTouchCoreT7::EmptyHistory(Track& t) {
  HistoryNode* newest = t.history;
  if (!newest) return;
  HistoryNode* n = newest->next;
  for (;;) {
    HistoryNode* next = n->next;
    arena->GiveBackLow(ArenaKind::Header, n);
    if (n == newest) break;
    n = next;
  }
  t.history = nullptr;
}

void CTouchCoreT7::OutputSamples(Track& t) {
  if (HistoryNode* newest = t.history) {
    for (const HistoryNode* n = newest->next;; n = n->next) {
      AppendTrackPoint(arena, t.Output(), n->x, n->y);
      if (n == newest) break;
    }
  }
  EmptyHistory(t);
}

void CTouchCoreT7::SmoothTracks() {
  for (Track* t = tracks; t; t = t->next) {
    TrailNode* before = t->Output();
    const uint8_t s = t->State();
    if (t->history && s != state::kNew) {
      if (s == state::kReported || (smoothing != 0 && (s == 4 || s == state::kLifted)))
        smoothing == 0 ? OutputSamples(*t) : SmoothHistory(*t);
      else
        EmptyHistory(*t);
    }
    // The first output point of this frame is where the collector starts.
    TrailNode* after = t->Output();
    if (after && after != before && s > state::kValid)
      t->report.rearm = before ? before->next : after->next;
    else if (after && s > state::kReported &&
             (t->report.reportFlags & (kReportedDown | kReportedLift)) == kReportedDown)
      t->report.rearm = after;  // ending without a new point after its down: its up is owed
    else
      t->report.rearm = nullptr;
  }
  outputFlags = 0xFFFF;
  // What the Tracks keep at the low end stays below the next frame's Shadows.
  arena->MarkLow();
}

}  // namespace nuvix::t7
