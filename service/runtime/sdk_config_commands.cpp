// The SDK commands that change a device's configuration copies: the view writes with their
// persist rule, calibration fine tuning, and recovering and applying the configuration.
#include <algorithm>
#include <mutex>
#include <variant>

#include "common/sdk_config_views.h"
#include "common/sdk_messages.h"
#include "common/sdk_status.h"
#include "service/device/touch_device.h"
#include "service/runtime/sdk_commands.h"
#include "service/runtime/touch_service.h"

namespace nuvix {

namespace {

// Offsets in the request data of a view write: one flag byte, where any value but 0 means persist,
// then the view up to the end. The data must reach at least to the view's start.
constexpr size_t kPersistByte = 4;
constexpr size_t kViewStart = 5;

using AnyView = std::variant<SettingView, TouchView, CalibrationView, AdvanceView, FunctionView>;

// The view a write carries; false for a count above 32 (nothing is changed then).
bool ReadView(uint8_t command, std::span<const uint8_t> bytes, AnyView& view) {
  // Each case decodes into a local view and assigns it only on success, so a failed decode leaves
  // the caller's variant as it was.
  switch (command) {
    case SDK_CMD_SET_SETTING_CONFIG: {
      SettingView v;
      if (!DecodeSettingView(bytes, v)) return false;
      view = v;
      return true;
    }
    case SDK_CMD_SET_TOUCH_CONFIG: {
      TouchView v;
      if (!DecodeTouchView(bytes, v)) return false;
      view = v;
      return true;
    }
    case SDK_CMD_SET_CALIBRATION_CONFIG: {
      CalibrationView v;
      if (!DecodeCalibrationView(bytes, v)) return false;
      view = v;
      return true;
    }
    case SDK_CMD_SET_ADVANCE_CONFIG: {
      AdvanceView v;
      if (!DecodeAdvanceView(bytes, v)) return false;
      view = v;
      return true;
    }
    // Takes every command not listed above, so a new view command needs its own case or it is
    // decoded as a function view.
    default: {
      FunctionView v;
      if (!DecodeFunctionView(bytes, v)) return false;
      view = v;
      return true;
    }
  }
}

void ApplyView(const AnyView& view, HardwareDevConfig& c) {
  struct Apply {
    HardwareDevConfig& c;
    void operator()(const SettingView& v) const { ApplySettingConfig(v, c); }
    void operator()(const TouchView& v) const { ApplyTouchConfig(v, c); }
    void operator()(const CalibrationView& v) const { ApplyCalibrationConfig(v, c); }
    void operator()(const AdvanceView& v) const { ApplyAdvanceConfig(v, c); }
    void operator()(const FunctionView&) const {}  // only the persist rule acts
  };
  // The overload is chosen by the type the variant holds. A type added to AnyView without an
  // overload here does not compile.
  std::visit(Apply{c}, view);
}

// Working -> applied under the data mutex; true when they differed (the applied copy is
// then to be written to the frame).
bool CopyWorkingToApplied(CTouchDevice& d) {
  // False here means the same to callers as equal copies: there is nothing to write to the frame.
  if (!d.workingConfig) return false;
  if (!d.appliedConfig) d.appliedConfig = std::make_unique<HardwareDevConfig>();
  return CopyConfigRecord(*d.workingConfig, *d.appliedConfig);
}

// Applies the view to one device; false when it has no working copy. The persist rule and
// the re-apply rule follow; the frame is written outside the data mutex (the write takes the
// control mutex first).
bool WriteViewTo(CTouchDevice& d, const AnyView& view, bool persist, uint8_t slot) {
  // Carries the decision out of the locked block, so that the frame write can follow once the data
  // mutex is released.
  bool write = false;
  {
    std::lock_guard lock(d.dataMutex);
    if (!d.workingConfig) return false;
    ApplyView(view, *d.workingConfig);
    if (persist) write = CopyWorkingToApplied(d);
  }
  if (write) d.ApplyConfigToDevice();
  // A persisted write leaves the device without an owner; one that changes just the working copy
  // records the client's slot.
  d.ownerClient = persist ? kNoOwnerClient : slot;
  ReapplyIfRunning(d);
  return true;
}

// Working -> applied and the write to the frame; owner 255.
void ApplyTo(CTouchDevice& d) {
  bool write = false;
  {
    std::lock_guard lock(d.dataMutex);
    write = CopyWorkingToApplied(d);
  }
  if (write) d.ApplyConfigToDevice();
  d.ownerClient = kNoOwnerClient;
}

// Applied -> working; true when they differed.
bool RecoverTo(CTouchDevice& d) {
  std::lock_guard lock(d.dataMutex);
  if (!d.workingConfig || !d.appliedConfig) return false;
  return CopyConfigRecord(*d.appliedConfig, *d.workingConfig);
}

}  // namespace

SdkCommandResult RunConfigWrite(const SdkRequest& q) {
  AnyView view;
  // The view is decoded once, before any device is looked up, so malformed data is reported even
  // when no device exists.
  if (!ReadView(q.command, q.data.subspan(kViewStart), view)) return SdkStatus(SDK_ST_PARSE_FAILED);
  const bool persist = q.data[kPersistByte] != 0;
  const uint8_t slot = q.client.slot;
  if (q.id == kSdkAllDevices) {
    if (q.service.Devices() == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
    // Tested for all devices before the first write, so one held device stops the command with
    // nothing changed.
    if (AnyHeldByOther(q.service, slot)) return SdkStatus(SDK_ST_HELD);
    // The results are dropped: a device without a working copy is skipped and the command still
    // reports OK, while the same device addressed by its id gives NOT_READY.
    for (CTouchDevice* d = q.service.Devices(); d != nullptr; d = d->next)
      WriteViewTo(*d, view, persist, slot);
    return SdkStatus(SDK_ST_OK);
  }
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  if (HeldByOther(*d, slot)) return SdkStatus(SDK_ST_HELD);
  return SdkStatus(WriteViewTo(*d, view, persist, slot) ? SDK_ST_OK : SDK_ST_NOT_READY);
}

SdkCommandResult RunFineTuning(const SdkRequest& q) {
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  if (HeldByOther(*d, q.client.slot)) return SdkStatus(SDK_ST_HELD);
  const uint8_t index = q.data[4];
  const uint8_t operation = q.data[5];
  // The step is a signed byte: 0xFB is -5.
  const int step = int8_t(q.data[6]);
  bool write = false;
  {
    std::lock_guard lock(d->dataMutex);
    if (!d->workingConfig) return SdkStatus(SDK_ST_NOT_READY);
    HardwareDevConfig& c = *d->workingConfig;
    // The index must lie below both the configured count and the array size. This holds for
    // operation 0 too, although that one does not use the rectangle.
    if (index >= std::min<int>(c.CalRectCount, kMaxCalRects)) return SdkStatus(SDK_ST_BAD_FINE_TUNE);
    CalRect& e = c.CalRects[index];
    int8_t* stretch = nullptr;
    switch (operation) {
      case 0:
        // Persists the whole working configuration, not just the rectangle named by index.
        write = CopyWorkingToApplied(*d);
        break;
      case 1:
        e.StretchLeft = e.StretchRight = e.StretchTop = e.StretchBottom = 0;
        break;
      case 2:
        stretch = &e.StretchTop;
        break;
      case 3:
        stretch = &e.StretchBottom;
        break;
      case 4:
        stretch = &e.StretchLeft;
        break;
      case 5:
        stretch = &e.StretchRight;
        break;
      default:
        return SdkStatus(SDK_ST_BAD_FINE_TUNE);
    }
    if (stretch != nullptr) {
      // Tests the value before the step is added: 119 with a step of 5 is stored as 124, and a
      // further step on 124 is refused. A step of 20 from 119 would be 139 and is stored as 127.
      if (*stretch < -119 || *stretch > 119) return SdkStatus(SDK_ST_STRETCH_RANGE);
      // Saturates: kept in 8 bits a sum past 127 would turn into the other direction.
      *stretch = int8_t(std::clamp(*stretch + step, -127, 127));
    }
  }
  // Runs after the locked block because the frame write takes the control mutex before the data
  // mutex. The other operations touched just the working copy, so they record the client as owner
  // and reapply.
  if (operation == 0) {
    if (write) d->ApplyConfigToDevice();
    d->ownerClient = kNoOwnerClient;
    return SdkStatus(SDK_ST_OK);
  }
  d->ownerClient = q.client.slot;
  ReapplyIfRunning(*d);
  return SdkStatus(SDK_ST_OK);
}

SdkCommandResult RunRecoverConfig(const SdkRequest& q) {
  const uint8_t slot = q.client.slot;
  if (q.id == kSdkAllDevices) {
    if (q.service.Devices() == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
    if (AnyHeldByOther(q.service, slot)) return SdkStatus(SDK_ST_HELD);
    for (CTouchDevice* d = q.service.Devices(); d != nullptr; d = d->next) {
      // Running state is refreshed only where the working copy really changed; the owner is
      // cleared either way.
      if (RecoverTo(*d)) ReapplyIfRunning(*d);
      d->ownerClient = kNoOwnerClient;
    }
    return SdkStatus(SDK_ST_OK);
  }
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  if (HeldByOther(*d, slot)) return SdkStatus(SDK_ST_HELD);
  bool ready = false;
  {
    std::lock_guard lock(d->dataMutex);
    // Read in a block of its own, as RecoverTo takes the data mutex again.
    ready = d->workingConfig != nullptr;
  }
  if (ready && RecoverTo(*d)) ReapplyIfRunning(*d);
  d->ownerClient = kNoOwnerClient;
  // OK tells that a working copy exists, not that anything was recovered: equal copies or a
  // missing applied copy give OK as well.
  return SdkStatus(ready ? SDK_ST_OK : SDK_ST_NOT_READY);
}

SdkCommandResult RunApplyConfig(const SdkRequest& q) {
  const uint8_t slot = q.client.slot;
  if (q.id == kSdkAllDevices) {
    if (q.service.Devices() == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
    if (AnyHeldByOther(q.service, slot)) return SdkStatus(SDK_ST_HELD);
    // Devices without a working copy get no write, but they lose their owner and do not change the
    // OK status.
    for (CTouchDevice* d = q.service.Devices(); d != nullptr; d = d->next) ApplyTo(*d);
    return SdkStatus(SDK_ST_OK);
  }
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  if (HeldByOther(*d, slot)) return SdkStatus(SDK_ST_HELD);
  bool ready = false;
  {
    std::lock_guard lock(d->dataMutex);
    ready = d->workingConfig != nullptr;
  }
  if (!ready) {
    // The owner is given up even though nothing could be applied, as RunRecoverConfig does in the
    // same case.
    d->ownerClient = kNoOwnerClient;
    return SdkStatus(SDK_ST_NOT_READY);
  }
  ApplyTo(*d);
  return SdkStatus(SDK_ST_OK);
}

}  // namespace nuvix
