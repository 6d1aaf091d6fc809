#pragma once
// One connected SDK client and what the service needs of its owner to serve it.
#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/sdk_transfer.h"

namespace nuvix {

struct CSdkClient {
  uint8_t slot = 0;  // its index in the client table
  uint8_t kind = 0;
  uint16_t port = 0;                // network order, as received
  uint32_t address = 0;             // network order, as received
  std::array<char16_t, 64> name{};  // NUL-terminated
  uint8_t receiveTouchFrames = 0;
  uint8_t secondFlag = 0;
  // Written by the system control thread and the heartbeat thread.
  std::atomic<uint64_t> lastContact{0};
  std::atomic<uint32_t> missedHeartbeats{0};
  uint8_t sendSequence = 0;
  uint8_t lastSequence = 0;
  std::unique_ptr<SdkTransferEngine> transfers;

  sockaddr_in Peer() const;
  bool IsSender(const sockaddr_in& from) const {
    return from.sin_addr.s_addr == address && from.sin_port == port;
  }
  std::string NameText() const;  // UTF-8, for the log
};

// What the SDK server asks of the service (implemented by CTouchService).
class SdkServerHost {
 public:
  // Every device held by the client on slot gets its settings restored and owner 255.
  virtual void ReleaseClientDevices(uint8_t slot) = 0;
  // One whole message from a client, with the tag of the datagram or transfer.
  virtual bool HandleSdkCommand(CSdkClient& client, uint8_t tag, std::span<const uint8_t> message) = 0;

 protected:
  ~SdkServerHost() = default;
};

}  // namespace nuvix
