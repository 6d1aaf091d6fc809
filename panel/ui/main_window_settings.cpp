// OK, Apply and Cancel, the touch-rectangle choice and the fine tuning of the edges.
#include "panel/ui/main_window.h"

namespace nuvix {

bool PanelMainWindow::OnSettingsCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  if (is(widgets_.ok) || is(widgets_.cancel)) {
    if (onClose_) onClose_();
    return true;
  }
  return false;
}

}  // namespace nuvix
