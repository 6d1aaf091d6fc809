// The SDK commands that change a device's configuration copies: the view writes with their
// persist rule, calibration fine tuning, and recovering and applying the configuration.
#include <algorithm>
#include <variant>

#include "common/sdk_config_views.h"
#include "common/sdk_messages.h"
#include "common/sdk_status.h"
#include "service/device/touch_device.h"
#include "service/sdk_commands/sdk_command_host.h"
#include "service/sdk_commands/sdk_commands.h"

namespace nuvix {

namespace {

// Request data opens with the four-byte device identifier, so the persist flag is byte 4 and the
// encoded view takes everything from byte 5 on.
constexpr size_t kPersistByte = 4;
constexpr size_t kViewStart = 5;

using AnyView = std::variant<SettingView, TouchView, CalibrationView, AdvanceView, FunctionView>;

// The view a write carries; false for a count above 32 (nothing is changed then).
template <class View, bool (*Decode)(std::span<const uint8_t>, View&)>
bool ReadView(std::span<const uint8_t> bytes, AnyView& view) {
  // Decodes into a local first, so view keeps its old value when Decode refuses the bytes.
  View v;
  if (!Decode(bytes, v)) return false;
  view = v;
  return true;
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
  // The alternative held by the variant picks the overload, so a view type added to AnyView needs
  // an operator() here or this stops compiling.
  std::visit(Apply{c}, view);
}

// Applies the view to one device; false when it has no working copy. The persist rule and
// the re-apply rule follow; the frame is written after the copies changed (the write takes
// the control mutex first).
bool WriteViewTo(CTouchDevice& d, const AnyView& view, bool persist, uint8_t slot) {
  // Nothing after this line runs for a device without a working copy: its ownership stays as it
  // was and no re-apply is asked for.
  if (!d.ChangeWorkingConfig([&](HardwareDevConfig& working) { ApplyView(view, working); })) return false;
  // The frame is written only when the commit reports success, so it never gets a configuration
  // that was not committed first.
  if (persist && d.CommitWorkingConfig()) d.ApplyConfigToDevice();
  if (persist) {
    d.ReleaseOwner();
  } else {
    // Without persist the change lives in the working copy alone. The client's slot claims the
    // device, so that other clients are turned away with SDK_ST_HELD while the edit is pending.
    d.ClaimOwner(slot);
  }
  ReapplyIfRunning(d);
  return true;
}

// Working -> applied and the write to the frame; no owner then.
void ApplyTo(CTouchDevice& d) {
  if (d.CommitWorkingConfig()) d.ApplyConfigToDevice();
  d.ReleaseOwner();
}

// Shared body of the five view commands. The view is decoded once, before a device is looked up,
// so malformed bytes change nothing anywhere; the same decoded view then goes to one device or to
// the whole list. The data must already hold at least five bytes, because subspan and the persist
// byte are used unchecked.
template <class View, bool (*Decode)(std::span<const uint8_t>, View&)>
SdkCommandResult WriteView(const SdkRequest& q) {
  AnyView view;
  if (!ReadView<View, Decode>(q.data.subspan(kViewStart), view)) return SdkStatus(SDK_ST_PARSE_FAILED);
  const bool persist = q.data[kPersistByte] != 0;
  const uint8_t slot = q.client.slot;
  if (q.AllDevices()) {
    if (q.service.Devices() == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
    // Tested over the whole list before the first write: one device held by another client refuses
    // the command for all, rather than leaving some devices changed and others not.
    if (AnyHeldByOther(q.service, slot)) return SdkStatus(SDK_ST_HELD);
    // The result of each write is dropped here. A device without a working copy is passed over and
    // the reply is still OK, whereas the single-device path below answers SDK_ST_NOT_READY.
    for (CTouchDevice* d = q.service.Devices(); d != nullptr; d = d->next)
      WriteViewTo(*d, view, persist, slot);
    return SdkStatus(SDK_ST_OK);
  }
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  if (d->HeldByOther(slot)) return SdkStatus(SDK_ST_HELD);
  return SdkStatus(WriteViewTo(*d, view, persist, slot) ? SDK_ST_OK : SDK_ST_NOT_READY);
}

}  // namespace

namespace sdk_command {

SdkCommandResult SetSettingConfig(const SdkRequest& q) {
  return WriteView<SettingView, DecodeSettingView>(q);
}

SdkCommandResult SetTouchConfig(const SdkRequest& q) { return WriteView<TouchView, DecodeTouchView>(q); }

SdkCommandResult SetCalibrationConfig(const SdkRequest& q) {
  return WriteView<CalibrationView, DecodeCalibrationView>(q);
}

SdkCommandResult SetAdvanceConfig(const SdkRequest& q) {
  return WriteView<AdvanceView, DecodeAdvanceView>(q);
}

// A function view changes no configuration field, yet with persist set it still commits whatever
// earlier writes left in the working copy. Without persist it just claims the device and runs the
// re-apply rule.
SdkCommandResult SetFunctionConfig(const SdkRequest& q) {
  return WriteView<FunctionView, DecodeFunctionView>(q);
}

// Adjusts one calibration rectangle in the working copy: byte 4 is its index, byte 5 the
// operation, byte 6 the step. Edits stay pending under the client's ownership until a save commits
// them.
SdkCommandResult FineTuneCalibration(const SdkRequest& q) {
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  if (d->HeldByOther(q.client.slot)) return SdkStatus(SDK_ST_HELD);
  const uint8_t index = q.data[4];
  const uint8_t operation = q.data[5];
  // The step is signed: byte 0xFF is -1 and moves the edge value down by one.
  const int step = int8_t(q.data[6]);
  uint32_t status = SDK_ST_OK;
  const bool ready = d->ChangeWorkingConfig([&](HardwareDevConfig& c) {
    // Bounded by the stored count and by the array size, so a count larger than the array cannot
    // lead past its end. With a count of 3, indexes 0 to 2 pass. The check covers every operation,
    // a save included.
    if (index >= std::min<int>(c.CalRectCount, kMaxCalRects)) {
      status = SDK_ST_BAD_FINE_TUNE;
      return;
    }
    CalRect& e = c.CalRects[index];
    int8_t* stretch = nullptr;
    switch (operation) {
      case kFineTuneSave:  // the copy is applied below
        break;
      case kFineTuneZero:
        e.StretchLeft = e.StretchRight = e.StretchTop = e.StretchBottom = 0;
        break;
      case kFineTuneTop:
        stretch = &e.StretchTop;
        break;
      case kFineTuneBottom:
        stretch = &e.StretchBottom;
        break;
      case kFineTuneLeft:
        stretch = &e.StretchLeft;
        break;
      case kFineTuneRight:
        stretch = &e.StretchRight;
        break;
      default:
        status = SDK_ST_BAD_FINE_TUNE;
        return;
    }
    if (stretch != nullptr) {
      // Looks at the value before the step, not at the sum. From 119 a step of 20 gives 139, which
      // is kept as 127; the next step then finds 127 and is refused.
      if (*stretch < -119 || *stretch > 119) {
        status = SDK_ST_STRETCH_RANGE;
        return;
      }
      // Saturates: kept in 8 bits a sum past 127 would turn into the other direction.
      *stretch = int8_t(std::clamp(*stretch + step, -127, 127));
    }
  });
  // Must come before the status test: when there is no working copy, status still holds its
  // initial OK.
  if (!ready) return SdkStatus(SDK_ST_NOT_READY);
  // A refused edit returns before the ownership and re-apply calls, and the lambda left the
  // rectangle untouched.
  if (status != SDK_ST_OK) return SdkStatus(status);
  if (operation == 0) {
    if (d->CommitWorkingConfig()) d->ApplyConfigToDevice();
    d->ReleaseOwner();
    return SdkStatus(SDK_ST_OK);
  }
  d->ClaimOwner(q.client.slot);
  ReapplyIfRunning(*d);
  return SdkStatus(SDK_ST_OK);
}

// Recovers the working copy and gives up ownership, ending a pending edit. Nothing is committed or
// written to the frame here; a running device is just asked to re-apply.
SdkCommandResult RecoverConfig(const SdkRequest& q) {
  const uint8_t slot = q.client.slot;
  if (q.AllDevices()) {
    if (q.service.Devices() == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
    if (AnyHeldByOther(q.service, slot)) return SdkStatus(SDK_ST_HELD);
    for (CTouchDevice* d = q.service.Devices(); d != nullptr; d = d->next) {
      if (d->RecoverWorkingConfig()) ReapplyIfRunning(*d);
      d->ReleaseOwner();
    }
    return SdkStatus(SDK_ST_OK);
  }
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  if (d->HeldByOther(slot)) return SdkStatus(SDK_ST_HELD);
  // The reply rests on whether a working copy exists, so it is read separately from the result of
  // the recovery, which decides only about the re-apply.
  const bool ready = d->HasWorkingConfig();
  if (ready && d->RecoverWorkingConfig()) ReapplyIfRunning(*d);
  d->ReleaseOwner();
  return SdkStatus(ready ? SDK_ST_OK : SDK_ST_NOT_READY);
}

// Commits what earlier writes without persist collected in the working copy, then frees the device
// for other clients.
SdkCommandResult ApplyConfig(const SdkRequest& q) {
  const uint8_t slot = q.client.slot;
  if (q.AllDevices()) {
    if (q.service.Devices() == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
    if (AnyHeldByOther(q.service, slot)) return SdkStatus(SDK_ST_HELD);
    for (CTouchDevice* d = q.service.Devices(); d != nullptr; d = d->next) ApplyTo(*d);
    return SdkStatus(SDK_ST_OK);
  }
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  if (d->HeldByOther(slot)) return SdkStatus(SDK_ST_HELD);
  if (!d->HasWorkingConfig()) {
    // Ownership is dropped on this failure too, so a device that is not ready does not stay
    // claimed.
    d->ReleaseOwner();
    return SdkStatus(SDK_ST_NOT_READY);
  }
  ApplyTo(*d);
  return SdkStatus(SDK_ST_OK);
}

}  // namespace sdk_command

}  // namespace nuvix
