/*
 * Looks up the host's selected device model and returns its loaded flag.
 */
#include "panel/ui/main_window_page.h"

#include "panel/ui/device_model.h"

namespace nuvix {

bool MainWindowPage::loaded() const { return host_.deviceModel().loaded; }

}  // namespace nuvix
