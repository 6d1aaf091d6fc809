#pragma once
// The SDK commands that act on the frame itself through the device's control link (restart,
// status block, touch-system and HardwareData writes, progress, InitSsp, the stored
// configuration, files from the data folder, probe, point snapshot, the copies of
// HardwareData and the configuration image, and the request-worker writes 82 and 83).
// The command table routes them here once the request's length fits and the device exists. System control
// thread only.
#include <cstdint>
#include <span>
#include <vector>

#include "common/sdk_wire.h"

namespace nuvix {

class SdkCommandHost;
struct CTouchDevice;

struct SdkCommandResult {
  uint8_t replyCode = SDK_MSG_REPLY;  // 0x37, or the command's own code (57..60, 65, 66)
  uint32_t status = 0;
  std::vector<uint8_t> data;  // reply data; empty in every failure reply
  bool reply = true;          // false: no reply now (82, 83: the request worker answers)
};

// A frame command's request, for a device that exists.
struct SdkFrameRequest {
  SdkCommandHost& service;
  CTouchDevice& device;
  uint8_t clientSlot;
  uint8_t tag;
  uint8_t command;
  uint8_t replyCode;              // the command's reply code (SdkReplyCode)
  std::span<const uint8_t> data;  // starting with the device identifier, length checked
};

// Carries out one frame command (a row of the command table with a frame handler). device: the device the
// identifier names (0xFFFFFFFF: the first of the list), null when there is none. data: the request data,
// starting with the device identifier, its length already checked against the command table.
SdkCommandResult RunSdkFrameCommand(SdkCommandHost& service, CTouchDevice* device, uint8_t clientSlot,
                                    uint8_t tag, uint8_t command, std::span<const uint8_t> data);

}  // namespace nuvix
