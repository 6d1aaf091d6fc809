// The frame step of core types 1 and 2, track ageing and the scan-zone marks.
#include <new>

#include "touchcore/shared/trail_ring.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

using enum CoreResult;

void GiveBackPolygonLow(CoreArena* arena, StripPolygon* polygon) {
  if (polygon) ReleasePolygon(polygon, arena);
}

namespace {

// Keeps only the newest node of a trail ring.
void CutTrail(CoreArena* arena, Track& t) { KeepNewestTrailNode(arena, t.Trail()); }

void DropTrail(CoreArena* arena, Track& t) {
  GiveBackTrailLow(arena, t.Trail());
  t.Trail() = nullptr;
}

void DropOutline(CoreArena* arena, Track& t) {
  GiveBackPolygonLow(arena, t.outline);
  t.outline = nullptr;
}

}  // namespace

void AgeTrackRecords(T12Base& c) {
  CoreArena* arena = c.arena;
  const uint16_t interval = c.frameInterval;

  for (LiftMemory** link = &c.liftMemory; *link;) {
    LiftMemory* m = *link;
    if (m->age <= 800) {
      m->age = uint16_t(m->age + interval);
      link = &m->next;
    } else {
      *link = m->next;
      arena->GiveBackLow(ArenaKind::Header, m);
    }
  }

  for (Track** link = &c.tracks; *link;) {
    Track& t = **link;
    uint8_t& state = t.State();
    bool release = false;
    switch (state) {
      case 0:
        if (!(t.flags & kTrackValidFlag)) DropTrail(arena, t);
        break;
      case 1:
        DropTrail(arena, t);
        DropOutline(arena, t);
        break;
      case 2:
      case 3:
        CutTrail(arena, t);
        break;
      case 4:
        state = 5;
        CutTrail(arena, t);
        break;
      case 5:
        state = 6;
        break;
      case 6:
        t.TouchId() = 255;
        state = 1;
        t.flags = 0;
        t.report.reportFlags = 0;
        break;
      case 7:
        state = 8;
        CutTrail(arena, t);
        break;
      case 8:
        state = 9;
        break;
      case 9:
        if (t.TouchId() != 255 && t.Trail() && t.lifetime < 500 && t.unmatchedFrames != 255) {
          if (void* mem = arena->TakeLow(ArenaKind::Header, sizeof(LiftMemory))) {
            auto* m = new (mem) LiftMemory{t.Trail()->x, t.Trail()->y, 0, c.liftMemory};
            c.liftMemory = m;
          }
        }
        release = true;
        break;
      default:
        release = true;
        break;
    }
    if (!release) {
      link = &t.next;
      continue;
    }
    DropOutline(arena, t);
    DropTrail(arena, t);
    if (t.filter) arena->GiveBackLow(ArenaKind::Record, t.filter);
    *link = t.next;
    arena->GiveBackLow(ArenaKind::Record, &t);
  }

  // With nothing alive in the low region it starts over; the scratch region always does
  // (its rewind also tells the geometry context that its cached edges are gone).
  arena->FrameReset(c.tracks != nullptr || c.liftMemory != nullptr);
  if (c.geometry) ResetStripFrame(c.geometry);
}

void T12Base::AgeTracks() { AgeTrackRecords(*this); }

void CTouchCoreT12::MarkZones() {
  if (!zoneGrid) return;
  for (uint8_t* m = zoneMarks; m != zoneMarksEnd; ++m) *m = 0;
  const int columns = zoneColumns, rows = zoneRows;

  // Columns from the first line of axis group 1, rows from the first line of axis group 2.
  for (int axis = 0; axis < 2; ++axis) {
    const ScanLine* line = shadowLines[axis];
    const int count = axis == 0 ? columns : rows;
    for (int i = 0; i < count; ++i) {
      const ZoneCell& cell = axis == 0 ? zoneGrid[i] : zoneGrid[i * columns];
      uint8_t* mark = axis == 0 ? cell.columnMark : cell.rowMark;
      if (!line) *mark = 255;
    }
    if (!line || line->shadowCount == 0) continue;
    int cursor = 0;
    for (int i = 0; i < count; ++i) {
      const ZoneCell& cell = axis == 0 ? zoneGrid[i] : zoneGrid[i * columns];
      const int low = axis == 0 ? cell.left : cell.top;
      const int high = axis == 0 ? cell.right : cell.bottom;
      while (cursor < line->shadowCount && ShadowAt(*line, cursor)->endA < low) ++cursor;
      if (cursor < line->shadowCount && ShadowAt(*line, cursor)->startA <= high) {
        *(axis == 0 ? cell.columnMark : cell.rowMark) = 255;
      }
    }
  }
}

void T12Base::FindFramePoints() {
  regionWork.Start();
  ScanLine* rest1 = BuildCandidates(0);
  ScanLine* rest2 = BuildCandidates(1);
  // Past the bound no further stage starts on the lists the last one left half-built.
  if (!regionWork.Over()) MergeCandidateGroups();
  if (!regionWork.Over()) RefineCandidatesX(rest1);
  if (!regionWork.Over()) RefineCandidatesY(rest2);
  // A frame that ran out of work gives no new points rather than those of half-built lists.
  if (regionWork.Finish()) candidates[0] = candidates[1] = nullptr;
  ResolvePoints();
}

uint32_t CTouchCoreT12::FrameStep(CoreHandle* h) {
  auto* c = static_cast<CTouchCoreT12*>(h ? h->variant : nullptr);
  if (!c) return ResultWord(kNoCandidates);
  if (h->currentInput) c->beamData = h->currentInput->data;
  c->AgeTracks();
  c->UpdateBeamStatus();
  c->ExtractShadows();
  c->MarkZones();
  c->FindFramePoints();
  const CoreResult result = c->pointList ? kOk : kNoCandidates;
  c->AssociateTracks();
  c->ScanModeRequest();
  return ResultWord(result);
}

}  // namespace nuvix::t12
