#pragma once
// Screenshot pictures of the calibration windows and the video-wall dialog.
#include <QImage>

namespace nuvix {

// An 800 x 600 target window: the first target faded in, active and part-way pressed.
QImage RenderCalibrationTarget();
// The status window with tiles in every state.
QImage RenderCalibrationStatus();
QImage RenderVideoWallDialog();

}  // namespace nuvix
