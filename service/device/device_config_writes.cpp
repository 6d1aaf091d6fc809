// Writes of the applied configuration to the frame, the restore of the working copy, and
// the start, cancel and end of diagnosis recordings.
#include <cstring>

#include "common/clock.h"
#include "common/utf16.h"
#include "service/base/service_log.h"
#include "service/device/touch_device.h"
#include "service/outputs/diag_record.h"

namespace nuvix {

namespace {
constexpr char16_t kEditorName[] = u"RodavU7_VOD";
}  // namespace

bool CTouchDevice::ApplyConfigToDevice() {
  // Control mutex first, then the data mutex: the stamp and the copy it is written from are
  // made where the device thread and the recorder read the applied copy.
  std::lock_guard control(controlMutex);
  HardwareDevConfig copy;
  {
    std::lock_guard data(dataMutex);
    if (!appliedConfig_) return false;
    appliedConfig_->SetEditorName(kEditorName);
    appliedConfig_->Time = GetLocalDateTime(&appliedConfig_->Date);
    copy = *appliedConfig_;
  }
  const DeviceError e = controlLink ? SetDeviceHardwareConfig(*controlLink, copy) : DE_DEV_NOT_OPENED;
  return e == DE_OK;
}

bool CTouchDevice::RestoreSettings() {
  std::lock_guard lock(dataMutex);
  if (!appliedConfig_) return false;
  if (workingConfig_ && SameHardwareDevConfig(*workingConfig_, *appliedConfig_)) return true;
  if (workingConfig_) {
    *workingConfig_ = *appliedConfig_;
  } else {
    workingConfig_ = std::make_unique<HardwareDevConfig>(*appliedConfig_);
  }
  const RunState state = runState;
  if (state == RunState::Running) {
    runCommand = RunCommand::Reapply;
  } else if (state == RunState::Paused) {
    // The paused loop wakes, re-applies and pauses again.
    runCommand = RunCommand::Reapply;
    if (threadEvent) threadEvent->Set();
  }
  return true;
}

void CTouchDevice::DiscardRecorder() { recorder.reset(); }

bool CTouchDevice::StartRecord() {
  {
    std::lock_guard lock(dataMutex);
    DiscardRecorder();
    recording = true;
  }
  StartThread();
  return true;
}

bool CTouchDevice::CancelRecord() {
  std::lock_guard lock(dataMutex);
  DiscardRecorder();
  recording = false;
  return true;
}

bool SaveDeviceRecord(CTouchDevice& device, const std::string& folder, std::u16string* pathOut) {
  std::unique_ptr<CDiagRecord> record;
  std::string path;
  {
    std::lock_guard lock(device.dataMutex);
    if (!device.recorder) return false;
    path = KdFilePath(folder, device.serialNumber);
    // Taken out under the mutex with the flag cleared, so the device thread makes no new
    // recorder; the file is written without holding the device's frames up.
    record = std::move(device.recorder);
    device.recording = false;
  }
  if (path.empty()) {
    LogPrint(true, "[E] Diagnosis record dropped: the device was never identified!");
    return false;
  }
  if (!record->Save(path)) return false;
  if (pathOut != nullptr) *pathOut = Utf8ToUtf16(path);
  return true;
}

}  // namespace nuvix
