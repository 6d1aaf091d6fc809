#pragma once
// The groups of frame commands behind RunSdkFrameCommand (sdk_frame_commands.cpp), and what
// they share. Every function gets a device that exists and data whose length was checked.
#include <cstdint>
#include <span>

#include "common/sdk_status.h"
#include "service/device/touch_device.h"
#include "service/sdk_commands/sdk_frame_commands.h"

namespace nuvix {

namespace sdk_frame {

inline constexpr char16_t kEditorName[] = u"RodavU7_VOD";

// Sleeps a wait of the timing table (production milliseconds).
void Wait(uint32_t productionMs);

// A reply with the command's own reply code, the status and no data.
SdkCommandResult Status(uint8_t replyCode, uint32_t status);

// The progress fields at the start of a long operation: done 0, total, abort cleared.
void ResetProgress(CDeviceLink& link, uint32_t total);

// The reply of step(CDeviceLink&), run on the device's control link; while the link is
// closed, status not ready with replyCode.
template <class Step>
SdkCommandResult OnControlLink(CTouchDevice& device, uint8_t replyCode, Step&& step) {
  SdkCommandResult r = Status(replyCode, SDK_ST_NOT_READY);
  device.UseControlLink([&](CDeviceLink& link) { r = step(link); });
  return r;
}

// sdk_frame_writes.cpp: restart, status block, file writes, progress, scan-pattern init.
SdkCommandResult RestartDevice(CTouchDevice& device);                                  // 38
SdkCommandResult GetStatusBlock(CTouchDevice& device, std::span<const uint8_t> data);  // 56
// 57 / 65: n bytes of a touch-system file; 58 / 66: HardwareData. pauseMs between steps.
SdkCommandResult WriteTouchSystem(CTouchDevice& device, uint8_t replyCode, std::span<const uint8_t> file,
                                  uint32_t pauseMs);
SdkCommandResult WriteScanPattern(CTouchDevice& device, uint8_t replyCode, std::span<const uint8_t> blob,
                                  uint32_t pauseMs);
SdkCommandResult LoadFile(SdkCommandHost& service, CTouchDevice& device, uint8_t command,
                          std::span<const uint8_t> data);  // 65, 66
SdkCommandResult GetProgress(CTouchDevice& device);        // 59
SdkCommandResult InitScanPattern(CTouchDevice& device);    // 60

// sdk_frame_config.cpp: the frame's stored configuration.
SdkCommandResult GetStoredConfig(CTouchDevice& device);                                 // 61
SdkCommandResult SetStoredConfig(CTouchDevice& device, std::span<const uint8_t> data);  // 62
SdkCommandResult RecoverStoredConfig(CTouchDevice& device);                             // 64

// sdk_frame_copies.cpp: probe, point snapshot, the copies of HardwareData and the image.
SdkCommandResult Probe(CTouchDevice& device);            // 70
SdkCommandResult PointSnapshot(CTouchDevice& device);    // 71
SdkCommandResult GetHardwareData(CTouchDevice& device);  // 75
SdkCommandResult GetConfigImage(CTouchDevice& device);   // 76

// sdk_frame_worker.cpp: 82 and 83, handed to the device's request worker.
SdkCommandResult StartWorkerWrite(CTouchDevice& device, uint8_t clientSlot, uint8_t tag, uint8_t command,
                                  std::span<const uint8_t> data);

}  // namespace sdk_frame
}  // namespace nuvix
