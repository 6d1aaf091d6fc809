// The frame step of core types 1 and 2 and the scan-zone marks.
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

using enum CoreResult;

// Runs one frame through its stages in a fixed order and records which zone rows and columns the
// frame's Shadows touch. MarkZones needs the lines that ExtractShadows has just linked, and
// ScanModeRequest at the end reads the marks together with the Tracks.
void CTouchCoreT12::MarkZones() {
  if (!zoneGrid) return;
  for (uint8_t* m = zoneMarks; m != zoneMarksEnd; ++m) *m = 0;
  const int columns = header.zoneColumns, rows = header.zoneRows;

  // Columns from the first line of axis group 1, rows from the first line of axis group 2.
  for (int axis = 0; axis < 2; ++axis) {
    const ScanLine* line = shadowLines[axis];
    const int count = axis == 0 ? columns : rows;
    for (int i = 0; i < count; ++i) {
      const ZoneCell& cell = axis == 0 ? zoneGrid[i] : zoneGrid[i * columns];
      uint8_t* mark = axis == 0 ? cell.columnMark : cell.rowMark;
      // Without a line on this axis nothing is known about it, so the whole axis counts as touched
      // and the other one decides.
      if (!line) *mark = 255;
    }
    if (!line || line->shadowCount == 0) continue;
    // The cursor never goes back, which relies on cells and Shadows both ascending. It stays on a
    // matching Shadow, since that may reach several widened cells.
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

uint32_t CTouchCoreT12::FrameStep(CoreHandle* h) {
  auto* c = static_cast<CTouchCoreT12*>(h ? h->variant : nullptr);
  if (!c) return ResultWord(kNoCandidates);
  if (h->currentInput) c->beamData = h->currentInput->data;
  c->AgeTracks();
  c->UpdateBeamStatus();
  c->ExtractShadows();
  c->MarkZones();
  c->FindFramePoints();
  // Taken before AssociateTracks, which empties pointList.
  const CoreResult result = c->pointList ? kOk : kNoCandidates;
  c->AssociateTracks();
  c->ScanModeRequest();
  return ResultWord(result);
}

}  // namespace nuvix::t12
