// Whiteboard shortcut icons: their dialog and their calibration by touch.
#include "panel/ui/main_window.h"

namespace nuvix {

bool PanelMainWindow::OnShortcutCommand(uintptr_t) { return false; }

bool PanelMainWindow::ShortcutCalibrationTakesFrame(const TouchPointFrame&) { return false; }

}  // namespace nuvix
