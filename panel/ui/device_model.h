#pragma once
// The panel's picture of one touch device: its info, output switches, advanced settings,
// calibration entries and excluded touch areas. The areas are regions in window pixels on
// the exclusion field of the Diagnosis page (the preview rectangle); device units run
// 0..32767 on both axes with x mirrored: device x 32767 is the field's left edge.
#include <QRegion>

#include <cstdint>
#include <vector>

#include "panel/core/sdk_client.h"
#include "panel/ui/ui_rect.h"
#include "panel/ui/widget_owner.h"

namespace nuvix {

inline constexpr uint32_t WM_DEVICE_MODEL_CHANGED = kWmUser + 0x2C;
inline constexpr int kDeviceUnitMax = 32767;
inline constexpr uint8_t kRunStateRunning = 4;

struct CalibrationNode {
  uint8_t touchRectId = 0;
  UiRect virtualRect;  // the entry's virtual coordinate rectangle
  uint8_t monitorId = 0;
  UiRect monitorRect;
  bool pending = false;  // a fine-tuning change not saved yet
};

// Record states of a diagnosis recording.
enum RecordState : int {
  kRecordNone = 0,
  kRecordRunning = 1,
  kRecordFinished = 2,
  kRecordFailed = 3,
  kRecordCancelled = 4
};

class CDeviceModel {
 public:
  // owner: told with WM_DEVICE_MODEL_CHANGED; nullptr for none.
  CDeviceModel(SdkClient* client, WidgetOwner* owner) : client_(client), owner_(owner) {}

  void SetClient(SdkClient* client) { client_ = client; }

  void LoadDevice(uint32_t id);
  int LoadCalibrationConfig(bool notify);
  void LoadTouchRects(bool notify);
  // Writes the areas back as the device's touch configuration (persisting). A field of
  // no width or height writes nothing: the device keeps its areas.
  void SaveTouchRects();
  // The exclusion field the areas are mapped into; the areas are loaded again.
  void SetPreviewRect(const UiRect& rect);
  void Deselect();

  bool loaded = false;
  uint32_t deviceId = 0;
  DeviceInfo info{};
  DeviceSettingConfig settings{};
  DeviceAdvanceConfig advance{};
  DeviceTouchConfig touch{};
  int calibrationCount = 0;
  std::vector<CalibrationNode> calibration;
  bool regionsChanged = false;
  // Excluded areas, the newest first.
  std::vector<QRegion> regions;
  int recordState = kRecordNone;
  int recordTicks = 0;
  UiRect preview;

 private:
  void Notify();

  SdkClient* client_;
  WidgetOwner* owner_;
};

}  // namespace nuvix
