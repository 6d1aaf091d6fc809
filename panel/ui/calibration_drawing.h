#pragma once
// The look of the calibration windows: the target window's background, its four targets,
// the instruction line and the two buttons, and the status window's tiles. Everything is
// drawn with QPainter into images the windows show.
#include <QImage>

#include "panel/core/calibration_run.h"
#include "panel/ui/ui_rect.h"

class QPainter;

namespace nuvix {

// The background of a target window of that size: diagonal gradient, 30-pixel grid, frame.
QImage DrawCalBackground(int width, int height);
void DrawCalTarget(QPainter& p, const CalTarget& t);
void DrawCalButton(QPainter& p, const CalWindowButton& b);
void DrawCalMessageLine(QPainter& p, const CalMessageLine& line);

// The area an object repaints, window pixels.
UiRect CalTargetArea(const CalTarget& t);
UiRect CalButtonArea(const CalWindowButton& b);
UiRect CalMessageArea(const CalMessageLine& line);

// Every object over the background into compose (the start of a tile).
void ComposeCalWindow(QImage& compose, const QImage& background, const CalibrationRun& run);
// Only the dirty objects: each one's area from the background, then the object. The areas
// drawn are added to changed.
void ComposeCalDirty(QImage& compose, const QImage& background, const CalibrationRun& run,
                     std::vector<UiRect>* changed);

// The status window over the virtual screen at origin: every tile's state.
void PaintCalStatus(QImage& surface, const CalibrationRun& run, int originX, int originY);

}  // namespace nuvix
