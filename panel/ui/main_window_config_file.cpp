// The KCF configuration file: choose, clear, export, update the device, modify as text.
#include "panel/ui/main_window.h"

namespace nuvix {

bool PanelMainWindow::OnConfigFileCommand(uintptr_t) { return false; }

}  // namespace nuvix
