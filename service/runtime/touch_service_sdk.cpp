// CTouchService's side of the SDK server: opening it, what a departing client gives back,
// and the check of every message a client sends.
#include <algorithm>
#include <array>
#include <vector>

#include "common/le_bytes.h"
#include "service/base/service_log.h"
#include "service/device/touch_device.h"
#include "service/runtime/sdk_frame_commands.h"
#include "service/runtime/touch_service.h"

namespace nuvix {

namespace {
// The status of every request until the commands are served.
constexpr uint32_t kStatusUnsupported = 9;
}  // namespace

void CTouchService::OpenSdk() {
  SdkServerConfig config;
  config.address = settings_.sdkAddress;
  config.port = settings_.port;
  config.clientMaxCount = settings_.clientMaxCount;
  config.recvBufferMaxCount = settings_.recvBufferMaxCount;
  config.version = {info_.major, info_.minor, info_.build, info_.revision};
  if (!sdk_.Open(config)) LogPrint(true, "Network initialize failed!");
}

void CTouchService::ReleaseClientDevices(uint8_t slot) {
  for (CTouchDevice* device = devices_; device != nullptr; device = device->next) {
    if (device->ownerClient != slot) continue;
    device->RestoreSettings();
    device->ownerClient = kNoOwnerClient;
  }
}

bool CTouchService::HandleSdkCommand(CSdkClient& client, uint8_t tag, std::span<const uint8_t> message) {
  // A request: [0x36, command, u32 status, u32 data length L, L bytes].
  if (message.size() < kSdkRequestHeader || message[0] != SDK_MSG_REQUEST) return true;
  if (LoadU32(&message[6]) != message.size() - kSdkRequestHeader) return true;
  const uint8_t command = message[1];
  if (IsSdkFrameCommand(command)) {
    const std::span<const uint8_t> data = message.subspan(kSdkRequestHeader);
    if (data.size() < 4) return true;
    const uint32_t id = LoadU32(data.data());
    CTouchDevice* device = devices_;
    while (device != nullptr && id != 0xFFFFFFFFu && device->id != id) device = device->next;
    const SdkCommandResult result = RunSdkFrameCommand(*this, device, client.slot, tag, command, data);
    if (!result.reply) return true;
    std::vector<uint8_t> frameReply(kSdkReplyHeader + result.data.size());
    frameReply[0] = result.replyCode;
    frameReply[1] = command;
    StoreU32(&frameReply[2], result.status);
    StoreU32(&frameReply[6], uint32_t(result.data.size()));
    std::copy(result.data.begin(), result.data.end(), frameReply.begin() + kSdkReplyHeader);
    sdk_.SendReply(client, tag, frameReply);
    return true;
  }
  std::array<uint8_t, kSdkReplyHeader> reply{};
  WriteSdkReplyHeader(reply, message[1], kStatusUnsupported, 0);
  sdk_.SendReply(client, tag, reply);
  return true;
}

}  // namespace nuvix
