#pragma once
// The SDK server's one UDP socket: bound to the configured IPv4 address and port, it
// receives every datagram and sends every answer, so replies come from the service port.
// Its receive buffer is large, and it is read in batches, so that a burst of datagrams
// (a flood from a stranger included) is taken off the kernel's queue before it overflows.
#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace nuvix {

// One datagram of a batch: the caller's buffer, and what was received into it.
struct SdkReceiveSlot {
  std::span<uint8_t> buffer;
  sockaddr_in from{};
  size_t length = 0;       // bytes stored
  bool truncated = false;  // the datagram was longer than the buffer
};

class SdkUdpSocket {
 public:
  // Most datagrams one ReceiveBatch takes.
  static constexpr size_t kMaxBatch = 32;
  // What the socket asks of the kernel as its receive buffer (the kernel may cap it).
  static constexpr int kReceiveBufferBytes = 4 << 20;

  // 0, or the errno of the step that failed; *step (when given) names it: "socket",
  // "address" (not an IPv4 address, EINVAL) or "bind".
  int Open(const std::string& address, uint16_t port, const char** step = nullptr);
  void Close() { fd_.Reset(); }
  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  uint16_t BoundPort() const;  // host order

  // Sends one datagram; the errno on failure, else 0.
  int SendTo(const sockaddr_in& to, std::span<const uint8_t> datagram) const;
  // Receives up to kMaxBatch datagrams without blocking, one into each slot's buffer.
  // Returns how many (0 when none is waiting), or -1 with the errno in error.
  int ReceiveBatch(std::span<SdkReceiveSlot> slots, int& error) const;
  // The receive buffer the kernel granted, in bytes (0 when unknown).
  int ReceiveBufferBytes() const;

 private:
  UniqueFd fd_;
};

}  // namespace nuvix
