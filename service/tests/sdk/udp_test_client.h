#pragma once
// A raw SDK client for tests, written from the datagram bytes: its own UDP socket on
// 127.0.0.1, the hello, data datagrams with its own sequence, and receiving with a limit.
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tools/testsupport/service_process.h"  // FreeUdpPort

namespace nuvix::test {

using Bytes = std::vector<uint8_t>;

// The 136-byte hello: [5, 0, major, minor, slot, kind, 64 UTF-16 units of name, frames, flag].
Bytes HelloBytes(uint8_t slot, const std::string& asciiName, uint8_t major = 7, uint8_t minor = 1,
                 uint8_t receiveTouchFrames = 1);
// A request message [0x36, command, u32 status 0, u32 length, data].
Bytes RequestBytes(uint8_t command, const Bytes& data = {});

class UdpTestClient {
 public:
  explicit UdpTestClient(uint16_t serverPort);
  bool Valid() const { return fd_.Valid(); }
  uint16_t Port() const { return port_; }
  int Fd() const { return fd_.Get(); }

  void Send(const Bytes& datagram) const;
  // The next datagram within the limit; its sender's port in *fromPort when given.
  std::optional<Bytes> Receive(std::chrono::milliseconds limit = std::chrono::milliseconds(3000),
                               uint16_t* fromPort = nullptr) const;
  // The next datagram for which want is true, answering heartbeat probes on the way
  // unless answerProbes is false; other datagrams are dropped.
  std::optional<Bytes> ReceiveWhere(const std::function<bool(const Bytes&)>& want,
                                    std::chrono::milliseconds limit = std::chrono::milliseconds(3000),
                                    bool answerProbes = true) const;

  // Sends the hello and returns the answer to it.
  std::optional<Bytes> Connect(uint8_t slot, const std::string& name = "test", uint8_t major = 7,
                               uint8_t minor = 1);
  // Sends a data datagram [0, slot, tag, sequence, message]; the sequence counts up
  // unless given.
  void SendData(uint8_t tag, const Bytes& message, std::optional<uint8_t> sequence = std::nullopt);

  uint8_t slot = 0;

 private:
  UniqueFd fd_;
  uint16_t port_ = 0;
  uint16_t serverPort_ = 0;
  uint8_t sequence_ = 0;
};

// Sends the SDK echo [5, 2, 0] from a client of its own until the service on serverPort
// answers [5, 2, 1]: its SDK server listens. False when it never answers within limit.
bool WaitForSdkEcho(uint16_t serverPort, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace nuvix::test
