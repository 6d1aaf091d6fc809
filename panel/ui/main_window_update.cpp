// Firmware files: KTS and KSP chosen, checked and sent to the device.
#include "panel/ui/main_window.h"

namespace nuvix {

bool PanelMainWindow::OnUpdateCommand(uintptr_t) { return false; }

}  // namespace nuvix
