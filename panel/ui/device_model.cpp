/*
 * Reads one device's records through the SDK client and keeps them for the panel, converting
 * excluded areas between device units and window pixels. LoadDevice fills info, settings and
 * calibration for an id; LoadTouchRects reads the areas separately, because their pixels depend on
 * the rectangle given to SetPreviewRect. SaveTouchRects maps back through the same rectangle, so
 * the regions must always belong to the current one. The owner learns of changes by a message that
 * carries no data.
 */
#include "panel/ui/device_model.h"

namespace nuvix {

namespace {

constexpr float kUnits = static_cast<float>(kDeviceUnitMax);

bool FieldUsable(const UiRect& r) { return r.w > 0 && r.h > 0; }

// Device units of a window position; an area dragged past the field stays on the device.
int16_t ToUnits(float v) {
  // Written as a negated test so that NaN also gives 0.
  if (!(v > 0.0f)) return 0;
  return v >= kUnits ? static_cast<int16_t>(kDeviceUnitMax) : static_cast<int16_t>(v);
}

}  // namespace

void CDeviceModel::Notify() {
  if (owner_) owner_->SendWidgetMessage(WM_DEVICE_MODEL_CHANGED, 0, 0);
}

// On failure only the loaded flag changes, the old id and records stay; the owner is told either
// way.
void CDeviceModel::LoadDevice(uint32_t id) {
  DeviceInfo record{};
  record.deviceId = id;
  if (!client_ || client_->GetDeviceInfo(&record) != kSdkOk) {
    loaded = false;
  } else {
    deviceId = id;
    loaded = true;
    info = record;
    deviceId = info.deviceId;
    settings.deviceId = deviceId;
    client_->GetDeviceSettingConfig(&settings);
    advance.deviceId = deviceId;
    client_->GetDeviceAdvanceConfig(&advance);
    LoadCalibrationConfig(false);
  }
  Notify();
}

int CDeviceModel::LoadCalibrationConfig(bool notify) {
  if (!client_) return SDK_ERR_NOT_CONNECTED;
  DeviceCalibrationConfig config{};
  config.deviceId = deviceId;
  if (const int rc = client_->GetDeviceCalibrationConfig(&config)) return rc;
  // At most 32 entries are copied, but calibrationCount keeps the number the device reported and
  // can exceed the list's size.
  const int count = config.count < 32 ? config.count : 32;
  calibrationCount = config.count;
  calibration.clear();
  for (int i = 0; i < count; ++i) {
    const CalibrationEntry& e = config.entries[i];
    calibration.push_back(
        {e.touchRectId,
         {e.virtualCoordinateX, e.virtualCoordinateY, e.virtualCoordinateWidth, e.virtualCoordinateHeight},
         e.monitorId,
         {e.monitorVirtualX, e.monitorVirtualY, e.monitorVirtualWidth, e.monitorVirtualHeight},
         false});
  }
  if (notify) Notify();
  return kSdkOk;
}

void CDeviceModel::LoadTouchRects(bool notify) {
  if (!client_) return;
  DeviceTouchConfig config{};
  config.deviceId = deviceId;
  if (client_->GetDeviceTouchConfig(&config) != kSdkOk) return;
  touch = config;
  regions.clear();
  // A field of no size (an extreme aspect ratio) shows no areas.
  if (FieldUsable(preview)) {
    const float px = static_cast<float>(preview.x), py = static_cast<float>(preview.y);
    const float w = static_cast<float>(preview.w), h = static_cast<float>(preview.h);
    const int count = touch.count < 32 ? touch.count : 32;
    for (int i = 0; i < count; ++i) {
      const DeviceTouchRect& e = touch.entries[i];
      if (e.maxContacts != 0) continue;
      // With a field at x 100, 400 wide, left 16383 and right 32767 give x 100 and width 200: the
      // field's left half.
      const int x = static_cast<int>(px + (1.0f - e.right / kUnits) * w);
      const int y = static_cast<int>(py + e.top / kUnits * h);
      const int rw = static_cast<int>((e.right - e.left) / kUnits * w);
      const int rh = static_cast<int>((e.bottom - e.top) / kUnits * h);
      regions.insert(regions.begin(), QRegion(x, y, rw, rh));
    }
  }
  if (notify) Notify();
}

void CDeviceModel::SaveTouchRects() {
  if (!client_ || !FieldUsable(preview)) return;
  const float px = static_cast<float>(preview.x), py = static_cast<float>(preview.y);
  const float w = static_cast<float>(preview.w), h = static_cast<float>(preview.h);
  int n = 0;
  for (const QRegion& region : regions) {
    if (n >= 32) break;
    const QRect b = region.boundingRect();
    DeviceTouchRect& e = touch.entries[n++];
    e.maxContacts = 0;
    // Mirroring makes the region's right edge the device's left: in the same field, x 100 and
    // width 200 give left 16383 and right 32767.
    e.left = ToUnits((1.0f - (b.x() - px + b.width()) / w) * kUnits);
    e.right = ToUnits((1.0f - (b.x() - px) / w) * kUnits);
    e.top = ToUnits((b.y() - py) / h * kUnits);
    e.bottom = ToUnits((b.y() - py + b.height()) / h * kUnits);
  }
  touch.count = static_cast<uint8_t>(n);
  touch.deviceId = deviceId;
  // After a refused write of areas, the regions are read again so that they show what the device
  // really holds.
  if (client_->SetDeviceTouchConfig(touch, 1) != kSdkOk && n > 0) LoadTouchRects(true);
}

void CDeviceModel::SetPreviewRect(const UiRect& rect) {
  preview = rect;
  LoadTouchRects(false);
}

void CDeviceModel::Deselect() { loaded = false; }

}  // namespace nuvix
