// The diagnosis record of Diagnosis sub-page 2 and its report.
#include "panel/ui/main_window.h"

namespace nuvix {

bool PanelMainWindow::OnRecordCommand(uintptr_t) { return false; }

}  // namespace nuvix
