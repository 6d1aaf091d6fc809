/*
 * Turns a frame command's code into a reply. RunSdkFrameCommand finds the command's table row,
 * refuses what cannot run, and passes the rest to the row's handler, whose result it returns
 * unchanged. The small helpers build replies, sleep, and reset the link's progress fields for
 * those handlers.
 */
#include "service/sdk_commands/sdk_frame_commands.h"

#include <chrono>
#include <thread>

#include "common/config_image.h"
#include "common/le_bytes.h"
#include "common/sdk_messages.h"
#include "common/sdk_status.h"
#include "platform/timing.h"
#include "service/device/device_link.h"
#include "service/sdk_commands/sdk_command_table.h"
#include "service/sdk_commands/sdk_frame_parts.h"

namespace nuvix {

namespace sdk_frame {

void Wait(uint32_t productionMs) {
  // Blocks the calling thread, and any mutex the caller holds stays held meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(timing::Ms(productionMs)));
}

SdkCommandResult Status(uint8_t replyCode, uint32_t status) {
  SdkCommandResult r;
  r.replyCode = replyCode;
  r.status = status;
  return r;
}

void ResetProgress(CDeviceLink& link, uint32_t total) {
  link.progressDone = 0;
  link.progressTotal = total;
  link.abort = false;
}

}  // namespace sdk_frame

SdkCommandResult RunSdkFrameCommand(SdkCommandHost& service, CTouchDevice* device, uint8_t clientSlot,
                                    uint8_t tag, uint8_t command, std::span<const uint8_t> data) {
  using namespace sdk_frame;
  const SdkCommandEntry* entry = FindSdkCommand(command);
  // No row means no reply code of its own, hence the general one.
  if (entry == nullptr || entry->onFrame == nullptr) return Status(SDK_MSG_REPLY, SDK_ST_UNSUPPORTED);
  const uint8_t code = entry->replyCode;
  // The handler checks the length first; a request that slips past gets no reply here either.
  if (!SdkRequestLengthFits(*entry, data)) {
    SdkCommandResult none;
    none.reply = false;
    return none;
  }
  // Must precede the next line, which binds a reference to the device.
  if (device == nullptr) return Status(code, SDK_ST_NO_DEVICE);
  return entry->onFrame(SdkFrameRequest{service, *device, clientSlot, tag, command, code, data});
}

}  // namespace nuvix
