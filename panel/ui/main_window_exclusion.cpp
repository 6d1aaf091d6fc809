// The touch-area exclusion wizard of Diagnosis sub-page 1.
#include "panel/ui/main_window.h"

namespace nuvix {

bool PanelMainWindow::OnExclusionCommand(uintptr_t) { return false; }

}  // namespace nuvix
