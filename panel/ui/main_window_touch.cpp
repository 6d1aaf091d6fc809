// Touch frames of the service: the dots of the General page, the touches of the exclusion
// wizard, and the panel's own mouse emulation. The emulation reads each device's info,
// switches and calibration from a cache filled when first needed and dropped on that
// device's events and the panel's reloads, so a frame costs no request to the service.
#include <algorithm>
#include <cmath>

#include "panel/ui/main_window.h"

namespace nuvix {

namespace {

constexpr int kMaxTouchRects = 100;

}  // namespace

void PanelMainWindow::OnTouchFrame(const TouchPointFrame& frame) {
  if (!calibration_.CalibrationTakesFrame(frame) && !calibration_.ShortcutCalibrationTakesFrame(frame) &&
      Loaded() && frame.deviceId == deviceModel_.deviceId) {
    if (currentPage_ == kPageGeneral)
      general_.AddFrameDots(frame);
    else if (currentPage_ == kPageDiagnosis && currentSubPage_ == 1 && diagnosis_.exclusionRunning() &&
             frame.deviceId == diagnosis_.exclusionDevice())
      diagnosis_.AddFrameExclusionRects(frame);
  }
  CopyPanelFrame(frame, &frameCopy_);
  const EmulationDevice& device = EmulationDeviceFor(frame.deviceId);
  mouse_.EmulateMouseFromFrame(frameCopy_, device);
}

const EmulationDevice& PanelMainWindow::EmulationDeviceFor(uint32_t id) {
  auto found = emulationCache_.find(id);
  if (found != emulationCache_.end()) return found->second;
  EmulationDevice d;
  if (client_) {
    DeviceInfo info{};
    info.deviceId = id;
    if (client_->GetDeviceInfo(&info) == kSdkOk) {
      d.loaded = true;
      DeviceSettingConfig settings{};
      settings.deviceId = info.deviceId;
      if (client_->GetDeviceSettingConfig(&settings) == kSdkOk) d.mouseOutput = settings.mouseOutput != 0;
      DeviceCalibrationConfig calibration{};
      calibration.deviceId = info.deviceId;
      if (client_->GetDeviceCalibrationConfig(&calibration) == kSdkOk) {
        const int count = std::min<int>(calibration.count, 32);
        for (int i = 0; i < count; ++i) {
          const CalibrationEntry& e = calibration.entries[i];
          d.nodes.push_back({e.touchRectId, e.monitorId, e.monitorVirtualX, e.monitorVirtualY});
        }
      }
    }
  }
  // A device the service does not know is cached too: its next event or a reload asks again.
  return emulationCache_.insert_or_assign(id, std::move(d)).first->second;
}

void PanelMainWindow::ForgetEmulationCache(uint32_t deviceId) {
  if (deviceId == SDK_ALL_DEVICES)
    emulationCache_.clear();
  else
    emulationCache_.erase(deviceId);
}

}  // namespace nuvix
