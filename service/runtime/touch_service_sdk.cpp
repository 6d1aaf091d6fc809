// CTouchService's side of the SDK server: opening it, what a departing client gives back,
// and every message a client sends.
#include <algorithm>

#include "common/le_bytes.h"
#include "common/sdk_events.h"
#include "common/sdk_messages.h"
#include "common/sdk_status.h"
#include "service/base/service_log.h"
#include "service/device/touch_device.h"
#include "service/runtime/touch_service.h"
#include "service/sdk_commands/sdk_command_table.h"
#include "service/sdk_commands/sdk_commands.h"

namespace nuvix {

void CTouchService::OpenSdk() {
  SdkServerConfig config;
  config.address = settings_.sdkAddress;
  config.port = settings_.port;
  config.clientMaxCount = settings_.clientMaxCount;
  config.recvBufferMaxCount = settings_.recvBufferMaxCount;
  config.version = {info_.major, info_.minor, info_.build, info_.revision};
  if (!sdk_.Open(config)) LogPrint(true, "Network initialize failed!");
}

// Walks the whole list without stopping at the first match, because one client can own several
// devices.
void CTouchService::ReleaseClientDevices(uint8_t slot) {
  for (CTouchDevice* device = devices_; device != nullptr; device = device->next) {
    if (device->OwnerClient() != slot) continue;
    // Settings go back while the device still has its owner, so ownership is given up last. The
    // result is not checked: the owner is released either way.
    device->RestoreSettings();
    device->ReleaseOwner();
  }
}

// An empty optional means that nothing is sent back: the header did not decode, the message was
// not a request, its length did not fit the command, or the command asked for no reply. An unknown
// command is still answered, with SDK_ST_UNSUPPORTED. The returned span points into reply_, so it
// holds just until the next request resizes or overwrites that buffer.
std::optional<std::span<const uint8_t>> CTouchService::RunSdkRequest(CSdkClient& client, uint8_t tag,
                                                                     std::span<const uint8_t> message) {
  const std::optional<SdkMessageHeader> header = DecodeSdkMessageHeader(message);
  if (!header || header->code != SDK_MSG_REQUEST) return std::nullopt;
  const uint8_t command = header->command;
  const std::span<const uint8_t> data = message.subspan(kSdkRequestHeader);
  SdkCommandResult result;
  if (const SdkCommandEntry* entry = FindSdkCommand(command); entry == nullptr) {
    result.status = SDK_ST_UNSUPPORTED;
  } else if (!SdkRequestLengthFits(*entry, data)) {
    return std::nullopt;
  } else {
    // The first four data bytes are passed along as the id. Shorter data gives 0, and so does
    // SDK_CMD_SET_CLIENT_SETTINGS, whatever its data holds.
    const uint32_t id = data.size() >= 4 && command != SDK_CMD_SET_CLIENT_SETTINGS ? LoadU32(data.data()) : 0;
    result = RunSdkCommand(*entry, SdkRequest{*this, client, tag, command, data, id});
    if (!result.reply) return std::nullopt;
  }
  // Every failure reply carries no data.
  const bool withData = result.status == SDK_ST_OK || result.status == SDK_ST_PRESENT;
  // A failed command that left 20 bytes in result.data still gets length 0, so the header and the
  // copy below agree on an empty body.
  const size_t length = withData ? result.data.size() : 0;
  reply_.resize(kSdkReplyHeader + length);
  EncodeSdkMessageHeader({result.replyCode, command, result.status, uint32_t(length)}, reply_);
  std::copy_n(result.data.begin(), length, reply_.begin() + kSdkReplyHeader);
  return std::span<const uint8_t>(reply_);
}

bool CTouchService::HandleSdkCommand(CSdkClient& client, uint8_t tag, std::span<const uint8_t> message) {
  // The reply is handed over before this call returns, while reply_ still holds it.
  if (const auto reply = RunSdkRequest(client, tag, message)) sdk_.SendReply(client, tag, *reply);
  return true;
}

void CTouchService::SendDeviceEvent(uint8_t code, CTouchDevice& device) {
  // Spares building an event, and taking a pooled node for it, when nobody would receive it.
  if (clients_.connectedClients <= 0) return;
  if (code == SDK_EVT_DEVICE_STATE) {
    SendDeviceState(DeviceStateEvent{SDK_EVT_DEVICE_STATE, device.id, device.frameRate,
                                     WireByte(device.runState), WireByte(device.deviceState),
                                     WireCode(device.status)});
    return;
  }
  if (code != SDK_EVT_DEVICE_ADDED && code != SDK_EVT_DEVICE_REMOVED) return;
  const DeviceInfoWire info = MakeDeviceInfoWire(device);
  SdkSendNode* node = CreateSdkSendBuffer(int32_t(DeviceEventSize(info)));
  // Without a node the event is dropped; it is not kept for a later try.
  if (node == nullptr) return;
  EncodeDeviceEvent(code, info, node->MessageSpan());
  node->target = kSdkSendAll;
  QueueSdkSend(node);
}

}  // namespace nuvix
