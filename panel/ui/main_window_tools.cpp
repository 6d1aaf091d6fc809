// The device tools of the Diagnosis page: the system reports, the status text to the
// clipboard, restart and factory reset.
#include "panel/ui/main_window.h"

namespace nuvix {

bool PanelMainWindow::OnDeviceToolCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  if (is(widgets_.restartDevice)) {
    if (Loaded() && client_) client_->RestartTouchDevice(deviceModel_.deviceId);
    return true;
  }
  return false;
}

}  // namespace nuvix
