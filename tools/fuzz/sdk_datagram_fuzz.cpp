// SDK datagrams from outside: a sequence of datagrams from two senders goes through the
// server's handling (hellos, data, transfers, heartbeats, disconnects) and, with a clock
// the input moves, through a transfer engine of its own (the server's engines pace their
// bursts with real sleeps, so their periodic work runs here only through that one). Nothing may overrun, and
// a delivered message is never longer than the largest message.
//
// Input: records of [sender and clock byte, u16 length, that many bytes]; bit 0 of the
// first byte picks the sender, the other bits advance the engine's clock.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include <arpa/inet.h>

#include "common/sdk_transfer.h"
#include "common/sdk_wire.h"
#include "service/sdk/sdk_server.h"

namespace {

using namespace nuvix;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Replies to every message, so that replies and outgoing transfers run too.
class Host : public SdkServerHost {
 public:
  CSdkServer* server = nullptr;
  void ReleaseClientDevices(uint8_t) override {}
  bool HandleSdkCommand(CSdkClient& client, uint8_t tag, std::span<const uint8_t> message) override {
    Check(message.size() <= size_t(kSdkMaxMessageLength));
    server->SendReply(client, tag, message);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host host;
  SdkClientTable table;
  // Never opened: its sends go nowhere, everything else runs as in the service.
  CSdkServer server(host, table, nullptr);
  host.server = &server;

  uint64_t now = 1;
  SdkTransferLimits limits;
  limits.maxIncomingBytes = size_t(1) << 20;
  SdkTransferHooks hooks;
  hooks.now = [&] { return now; };
  hooks.send = [](std::span<const uint8_t> d) { Check(!d.empty() && d.size() <= 8181); };
  hooks.deliver = [](uint8_t, std::span<const uint8_t> m) {
    Check(m.size() <= size_t(kSdkMaxMessageLength));
  };
  SdkTransferEngine engine(0, limits, hooks);

  auto packet = std::make_unique<SdkRecvPacket>();
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t control = data[at];
    size_t n = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
    at += 3;
    n = std::min(n, size - at);
    n = std::min(n, packet->buffer.size());
    std::copy(data + at, data + at + n, packet->buffer.begin());
    at += n;
    packet->length = n;
    packet->sender = sockaddr_in{};
    packet->sender.sin_family = AF_INET;
    packet->sender.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    packet->sender.sin_port = htons((control & 1) ? 40001 : 40002);
    server.HandleSdkPacket(*packet);
    engine.HandleDatagram(packet->Bytes());
    now += control >> 1;
    engine.Poll();
  }
  return 0;
}
