#include "service/sdk/sdk_udp_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

namespace nuvix {

int SdkUdpSocket::Open(const std::string& address, uint16_t port, const char** step) {
  Close();
  auto fail = [&](const char* what, int error) {
    if (step != nullptr) *step = what;
    fd_.Reset();
    return error;
  };
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return fail("address", EINVAL);
  fd_.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd_.Valid()) return fail("socket", errno);
  if (::bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return fail("bind", errno);
  return 0;
}

uint16_t SdkUdpSocket::BoundPort() const {
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
  return ntohs(local.sin_port);
}

int SdkUdpSocket::SendTo(const sockaddr_in& to, std::span<const uint8_t> datagram) const {
  const ssize_t n = ::sendto(fd_.Get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n < 0 ? errno : 0;
}

ssize_t SdkUdpSocket::Receive(std::span<uint8_t> buffer, sockaddr_in& from, int& error) const {
  socklen_t len = sizeof from;
  // MSG_TRUNC: the datagram's real length, so one larger than the buffer is seen as such
  // and never handled cut.
  const ssize_t n = ::recvfrom(fd_.Get(), buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) error = errno;
  return n;
}

}  // namespace nuvix
