#pragma once
// The SDK server's one UDP socket: bound to the configured IPv4 address and port, it
// receives every datagram and sends every answer, so replies come from the service port.
#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace nuvix {

class SdkUdpSocket {
 public:
  // 0, or the errno of the step that failed; *step (when given) names it: "socket",
  // "address" (not an IPv4 address, EINVAL) or "bind".
  int Open(const std::string& address, uint16_t port, const char** step = nullptr);
  void Close() { fd_.Reset(); }
  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  uint16_t BoundPort() const;  // host order

  // Sends one datagram; the errno on failure, else 0.
  int SendTo(const sockaddr_in& to, std::span<const uint8_t> datagram) const;
  // Receives one datagram without blocking. Returns its full length, which may exceed
  // buffer (then only the buffer's bytes were stored), or -1 with the errno in error.
  ssize_t Receive(std::span<uint8_t> buffer, sockaddr_in& from, int& error) const;

 private:
  UniqueFd fd_;
};

}  // namespace nuvix
