// The device's two configuration copies, each reached under the data mutex.
#include "common/device_config_block.h"
#include "common/sdk_config_views.h"
#include "service/device/touch_device.h"

namespace nuvix {

namespace {

// Returns a full copy, so the caller can go on using it after the data mutex is released.
std::optional<HardwareDevConfig> CopyOf(const std::unique_ptr<HardwareDevConfig>& config) {
  if (!config) return std::nullopt;
  return *config;
}

// Puts a new object in place or, for nullopt, drops the copy. Either way the old object is
// destroyed, so a pointer from AppliedConfigHeld must not outlive the lock it was taken under.
void Replace(std::unique_ptr<HardwareDevConfig>& copy, std::optional<HardwareDevConfig> config) {
  if (config) {
    copy = std::make_unique<HardwareDevConfig>(std::move(*config));
  } else {
    copy.reset();
  }
}

}  // namespace

bool CTouchDevice::HasWorkingConfig() const {
  std::lock_guard lock(dataMutex);
  return workingConfig_ != nullptr;
}

std::optional<HardwareDevConfig> CTouchDevice::WorkingConfig() const {
  std::lock_guard lock(dataMutex);
  return CopyOf(workingConfig_);
}

std::optional<HardwareDevConfig> CTouchDevice::AppliedConfig() const {
  std::lock_guard lock(dataMutex);
  return CopyOf(appliedConfig_);
}

void CTouchDevice::SetWorkingConfig(std::optional<HardwareDevConfig> config) {
  std::lock_guard lock(dataMutex);
  Replace(workingConfig_, std::move(config));
}

void CTouchDevice::SetAppliedConfig(std::optional<HardwareDevConfig> config) {
  std::lock_guard lock(dataMutex);
  Replace(appliedConfig_, std::move(config));
}

// Working to applied. An absent applied copy is created first because CopyConfigRecord needs a
// record to write into; without a working copy nothing changes.
bool CTouchDevice::CommitWorkingConfig() {
  std::lock_guard lock(dataMutex);
  if (!workingConfig_) return false;
  if (!appliedConfig_) appliedConfig_ = std::make_unique<HardwareDevConfig>();
  return CopyConfigRecord(*workingConfig_, *appliedConfig_);
}

// The opposite direction, applied to working, but here both copies must already exist: a missing
// working copy is not created.
bool CTouchDevice::RecoverWorkingConfig() {
  std::lock_guard lock(dataMutex);
  if (!workingConfig_ || !appliedConfig_) return false;
  return CopyConfigRecord(*appliedConfig_, *workingConfig_);
}

// The applied copy is created when absent, while the working copy is only updated if there is one,
// so HasWorkingConfig gives the same answer before and after.
void CTouchDevice::StoreInCopies(const HardwareDevConfig& record) {
  std::lock_guard lock(dataMutex);
  if (appliedConfig_) {
    CopyConfigRecord(record, *appliedConfig_);
  } else {
    appliedConfig_ = std::make_unique<HardwareDevConfig>(record);
  }
  if (workingConfig_) CopyConfigRecord(record, *workingConfig_);
}

// Without an applied copy the record keeps the tail it came with.
void CTouchDevice::KeepRawTail(HardwareDevConfig& record) const {
  std::lock_guard lock(dataMutex);
  if (!appliedConfig_) return;
  record.RawTail = appliedConfig_->RawTail;
  record.RawTailLength = appliedConfig_->RawTailLength;
}

// Falls back in two ways: with no applied copy it returns the default for the hardware letter with
// an empty tail; with a tail that is absent, too long or undecodable it returns that default with
// the applied copy's tail.
HardwareDevConfig CTouchDevice::FactoryConfig() const {
  std::lock_guard lock(dataMutex);
  HardwareDevConfig record;
  if (!appliedConfig_) {
    record = MakeDefaultHardwareDevConfigForLetter(hardwareLetter);
    record.RawTailLength = 0;
    return record;
  }
  record = *appliedConfig_;
  // Length and tail are copied out before decoding, since the decoder writes into the same record
  // that holds them.
  const uint16_t length = record.RawTailLength;
  // The tail is the factory configuration as a block of its own.
  const auto tail = record.RawTail;
  const bool factory =
      length != 0 && length <= kMaxRawTailLength &&
      DecodeDeviceConfigBlock(std::span<const uint8_t>(tail.data(), length), record) == kConfigBlockDecoded;
  if (!factory) {
    // The whole record is replaced, so nothing a failed decode may have written into it survives;
    // the tail is then put back from the applied copy.
    record = MakeDefaultHardwareDevConfigForLetter(hardwareLetter);
    record.RawTail = appliedConfig_->RawTail;
    record.RawTailLength = appliedConfig_->RawTailLength;
  }
  return record;
}

// The unused parameter makes the caller show a held lock. The type cannot tell which mutex it is:
// it must be dataMutex. The result may be null and is valid only while that lock is held.
const HardwareDevConfig* CTouchDevice::AppliedConfigHeld(const std::lock_guard<std::mutex>&) const {
  return appliedConfig_.get();
}

}  // namespace nuvix
