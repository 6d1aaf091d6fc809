// Screen calibration: starting the calibration window and taking its results.
#include "panel/ui/main_window.h"

namespace nuvix {

bool PanelMainWindow::OnCalibrationCommand(uintptr_t) { return false; }

bool PanelMainWindow::CalibrationTakesFrame(const TouchPointFrame&) { return false; }

}  // namespace nuvix
