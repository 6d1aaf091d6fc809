#include "panel/ui/main_window_page.h"

#include "panel/ui/main_window.h"

namespace nuvix {

CDeviceModel& MainWindowPage::model() const { return window_.deviceModel(); }

bool MainWindowPage::loaded() const { return window_.deviceModel().loaded; }

SdkClient* MainWindowPage::client() const { return window_.client(); }

}  // namespace nuvix
