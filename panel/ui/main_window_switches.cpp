// Device power, the output switches, palm recognition and the protocol settings.
#include "panel/ui/main_window.h"

namespace nuvix {

bool PanelMainWindow::OnSwitchCommand(uintptr_t) { return false; }

}  // namespace nuvix
