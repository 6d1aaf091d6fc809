// Frame commands over the control link that take it for their whole length: the restart,
// the status block, the touch-system and HardwareData writes (from the request or from a
// file of the data folder), the progress of those writes and the scan-pattern init.
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "common/sdk_status.h"
#include "platform/safe_file.h"
#include "service/base/service_log.h"
#include "service/device/device_protocol.h"
#include "service/device/hardware_data_check.h"
#include "service/device/touch_device.h"
#include "service/sdk_commands/sdk_command_host.h"
#include "service/sdk_commands/sdk_frame_parts.h"

namespace nuvix::sdk_frame {

namespace {

constexpr uint8_t kRestartModeTarget = 4;
constexpr uint32_t kRestartWaitMs = 200;
constexpr int32_t kStatusBlockMaxRequest = 4096;
constexpr uint32_t kTouchSystemMinSize = 1024;
constexpr uint32_t kInitSspPauseMs = 200;
constexpr size_t kMaxPathChars = 256;
constexpr size_t kLoadFileMaxSize = size_t(2) << 20;

bool HasControlLink(CTouchDevice& device) {
  return device.UseControlLink([](CDeviceLink&) {});
}

// The steps around every long write: the frame stops scanning before it and resumes after
// it. write runs with the control mutex held; false from it or from a run-control command
// fails the whole write.
template <class Write>
uint32_t RunFrameWrite(CTouchDevice& device, uint32_t pauseMs, Write write) {
  uint32_t status = SDK_ST_NOT_READY;
  device.UseControlLink([&](CDeviceLink& link) {
    Wait(pauseMs);
    link.progressDone = 0;
    link.abort = false;
    bool ok = link.SetRunControl(0) == DE_OK;
    Wait(pauseMs);
    ok = write(link) && ok;
    Wait(pauseMs);
    ok = link.SetRunControl(255) == DE_OK && ok;
    status = ok ? SDK_ST_OK : SDK_ST_FAILED;
  });
  return status;
}

}  // namespace

SdkCommandResult RestartDevice(CTouchDevice& device) {
  if (!HasControlLink(device)) return Status(SDK_MSG_REPLY, SDK_ST_NOT_READY);
  // The device thread is stopped before the control mutex is taken: it takes that mutex
  // itself after a failed frame read, and StopThread refuses to join it under the mutex.
  device.StopThread();
  const bool open = device.EndControlLink([](CDeviceLink& link) {
    Wait(kRestartWaitMs);
    link.SwitchModeAndClose(kRestartModeTarget);
  });
  return Status(SDK_MSG_REPLY, open ? SDK_ST_OK : SDK_ST_NOT_READY);
}

SdkCommandResult GetStatusBlock(CTouchDevice& device, std::span<const uint8_t> data) {
  const int32_t requested = int32_t(LoadU32(&data[4]));
  // The size comes from the client: a block of a few dozen bytes is never read into more
  // than a page.
  if (requested > kStatusBlockMaxRequest) return Status(SDK_MSG_REPLY, SDK_ST_FAILED);
  const uint32_t size = requested > 0 ? uint32_t(requested) : 0;
  return OnControlLink(device, SDK_MSG_REPLY, [&](CDeviceLink& link) {
    std::vector<uint8_t> buffer(size, 0);
    ResetProgress(link, size);
    uint32_t length = size;
    if (link.ReadData(DC_DEVICE_STATUS, size > 0 ? buffer.data() : nullptr, length) != DE_OK)
      return Status(SDK_MSG_REPLY, SDK_ST_FAILED);
    SdkCommandResult r = Status(SDK_MSG_REPLY, SDK_ST_OK);
    r.data.resize(4 + size);
    StoreU32(r.data.data(), length);
    std::copy(buffer.begin(), buffer.end(), r.data.begin() + 4);
    return r;
  });
}

SdkCommandResult WriteTouchSystem(CTouchDevice& device, uint8_t replyCode, std::span<const uint8_t> file,
                                  uint32_t pauseMs) {
  const uint32_t status = RunFrameWrite(device, pauseMs, [&](CDeviceLink& link) {
    // A file shorter than 1,024 bytes is no touch-system file: not written.
    if (file.size() < kTouchSystemMinSize) return false;
    link.progressTotal = uint32_t(file.size());
    return link.WriteData(DC_TOUCH_SYSTEM, file.data(), uint32_t(file.size())) == DE_OK;
  });
  return Status(replyCode, status);
}

SdkCommandResult WriteScanPattern(CTouchDevice& device, uint8_t replyCode, std::span<const uint8_t> blob,
                                  uint32_t pauseMs) {
  // A blob the loader would refuse never reaches the frame, which would then fail every
  // identification with it.
  if (!HardwareDataFits(blob)) {
    LogPrint(true, "[E] Scan pattern not written: the HardwareData is not a valid container!");
    return Status(replyCode, SDK_ST_FAILED);
  }
  const uint32_t status = RunFrameWrite(device, pauseMs, [&](CDeviceLink& link) {
    return SetDeviceHardwareData(link, blob.data(), uint32_t(blob.size())) == DE_OK;
  });
  if (status == SDK_ST_OK) {
    // The next identification reads the new HardwareData and loads the core on it.
    DeviceStateCode ready = DeviceStateCode::Ready;
    device.deviceState.compare_exchange_strong(ready, DeviceStateCode::Known);
  }
  return Status(replyCode, status);
}

SdkCommandResult LoadFile(SdkCommandHost& service, CTouchDevice& device, uint8_t command,
                          std::span<const uint8_t> data) {
  const uint8_t replyCode = command;
  // The path as sent, up to its NUL and at most 256 characters. Only a regular file lying
  // directly in the data folder is read: a bare name, or the folder's own path and a name.
  std::string path;
  for (size_t i = 0; i < data.size() && i < kMaxPathChars && data[i] != 0; ++i) path.push_back(char(data[i]));
  const std::string& folder = service.DataFolder();
  std::string name = path;
  if (!folder.empty() && path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
      path[folder.size()] == '/')
    name = path.substr(folder.size() + 1);
  if (folder.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    LogPrint(true, "[E] File not loaded: only files of the data folder are read!");
    return Status(replyCode, SDK_ST_FILE_OPEN);
  }
  const OpenedFile dir = OpenFolder(folder);
  if (dir.error != 0) return Status(replyCode, SDK_ST_FILE_OPEN);
  FileBytes file = ReadRegularFileAt(dir.fd.Get(), name, kLoadFileMaxSize);
  if (file.error == ENOMEM) return Status(replyCode, SDK_ST_NO_MEMORY);
  if (file.error != 0) return Status(replyCode, SDK_ST_FILE_OPEN);
  if (file.bytes.empty()) return Status(replyCode, SDK_ST_FILE_EMPTY);
  return command == 65 ? WriteTouchSystem(device, replyCode, file.bytes, 200)
                       : WriteScanPattern(device, replyCode, file.bytes, 200);
}

SdkCommandResult GetProgress(CTouchDevice& device) {
  return OnControlLink(device, 59, [&](CDeviceLink& link) {
    const uint32_t done = link.progressDone;
    const uint32_t total = link.progressTotal;
    const uint8_t percent = done < total && total != 0 ? uint8_t(uint64_t(done) * 100 / total) : 100;
    SdkCommandResult r = Status(59, SDK_ST_OK);
    r.data = {percent};
    return r;
  });
}

SdkCommandResult InitScanPattern(CTouchDevice& device) {
  return OnControlLink(device, 60, [&](CDeviceLink& link) {
    Wait(kInitSspPauseMs);
    link.progressDone = 0;
    link.abort = false;
    link.SetRunControl(0);
    Wait(kInitSspPauseMs);
    const bool ok = link.InitSsp() == DE_OK;
    Wait(kInitSspPauseMs);
    link.SetRunControl(255);
    return Status(60, ok ? SDK_ST_OK : SDK_ST_FAILED);
  });
}

}  // namespace nuvix::sdk_frame
