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
  if (!CalibrationTakesFrame(frame) && !ShortcutCalibrationTakesFrame(frame) && Loaded() &&
      frame.deviceId == deviceModel_.deviceId) {
    if (currentPage_ == kPageGeneral)
      general_.AddFrameDots(frame);
    else if (currentPage_ == kPageDiagnosis && currentSubPage_ == 1 && exclusionRunning_ &&
             frame.deviceId == exclusionDeviceId_)
      AddFrameExclusionRects(frame);
  }
  CopyPanelFrame(frame, &frameCopy_);
  const EmulationDevice& device = EmulationDeviceFor(frame.deviceId);
  mouse_.EmulateMouseFromFrame(frameCopy_, device);
}

void PanelMainWindow::AddFrameExclusionRects(const TouchPointFrame& frame) {
  const UiRect& f = previewGeometry_.exclusionField;
  const DeviceInfo& info = deviceModel_.info;
  newExclusionRects_.clear();
  if (!timers_->IsRunning(kTimerTouchDots)) timers_->Start(kTimerTouchDots, 33);
  // Any of the four ranges 0 would divide by zero: such a device adds no rectangle.
  if (info.xRange == 0 || info.yRange == 0 || info.frameWidth <= 0 || info.frameHeight <= 0 || !frame.points)
    return;
  const double X = f.x, Y = f.y, W = f.w, H = f.h;
  const double A = W * 50 / info.frameWidth, G = H * 50 / info.frameHeight;
  const double xr = info.xRange, yr = info.yRange;
  for (int i = 0; i < frame.pointCount && static_cast<int>(newExclusionRects_.size()) < kMaxTouchRects; ++i) {
    const TouchPointInfo& p = frame.points[i];
    if (p.state == kPointUp) continue;
    const double cx = X + std::trunc((1.0 - p.rawX / xr) * W);
    const double cy = Y + std::trunc(p.rawY / yr * H);
    int left = static_cast<int>(std::trunc(cx - A / 2));
    left = std::min(std::max(left, f.x), static_cast<int>(std::trunc(X + W - A)));
    int top = static_cast<int>(std::trunc(cy - G / 2));
    top = std::min(std::max(top, f.y), static_cast<int>(std::trunc(Y + H - G)));
    const int64_t rw = static_cast<int64_t>(std::max<int>(p.rawWidth, 0));
    const int64_t rh = static_cast<int64_t>(std::max<int>(p.rawHeight, 0));
    int width = static_cast<int>(std::trunc(static_cast<double>(2 * rw * f.w / 32767) + A));
    int height = static_cast<int>(std::trunc(static_cast<double>(2 * rh * f.h / 32767) + G));
    width = std::max(width, 5);
    height = std::max(height, 5);
    width = std::min(width, f.x + f.w - left);
    height = std::min(height, f.y + f.h - top);
    if (width <= 0 || height <= 0) continue;
    newExclusionRects_.push_back(UiRect{left, top, width, height});
  }
  canvasPending_ = !newExclusionRects_.empty() || canvasPending_;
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
