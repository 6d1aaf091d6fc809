/*
 * Wraps one non-blocking IPv4 datagram socket for a caller that polls it. Open creates, binds and
 * sizes the socket, ReceiveBatch then drains waiting datagrams with one system call, and SendTo
 * answers through the same descriptor, so replies leave from the bound port. That descriptor is
 * the only state between calls, and failures come back as errno values or, from the two query
 * methods, as 0.
 */
#include "service/sdk/sdk_udp_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace nuvix {

int SdkUdpSocket::Open(const std::string& address, uint16_t port, const char** step) {
  // A second Open drops the old socket first, so a failed reopen leaves none at all.
  Close();
  // The callers' errno is copied into the parameter before Reset closes the descriptor, so the
  // close cannot overwrite the reported cause.
  auto fail = [&](const char* what, int error) {
    if (step != nullptr) *step = what;
    fd_.Reset();
    return error;
  };
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  // Parsing comes before the socket is created. inet_pton takes dotted decimal only, so a host
  // name such as "localhost" ends here with EINVAL.
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return fail("address", EINVAL);
  fd_.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd_.Valid()) return fail("socket", errno);
  if (::bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    return fail("bind", errno);
  // Beyond the system's cap only with CAP_NET_ADMIN; otherwise as much as the cap allows.
  const int bytes = kReceiveBufferBytes;
  // Neither result fails Open, since the socket also works with a smaller buffer.
  if (::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    (void)::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  return 0;
}

uint16_t SdkUdpSocket::BoundPort() const {
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // After a bind to port 0 this yields the port the kernel picked.
  if (::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
  return ntohs(local.sin_port);
}

int SdkUdpSocket::SendTo(const sockaddr_in& to, std::span<const uint8_t> datagram) const {
  // The socket never blocks, so a full send buffer returns EAGAIN at once and the datagram is not
  // kept for a retry.
  const ssize_t n = ::sendto(fd_.Get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n < 0 ? errno : 0;
}

int SdkUdpSocket::ReceiveBatch(std::span<SdkReceiveSlot> slots, int& error) const {
  // The arrays below have fixed room, so 40 slots offered means the first 32 are used.
  const size_t count = std::min(slots.size(), kMaxBatch);
  std::array<mmsghdr, kMaxBatch> messages{};
  std::array<iovec, kMaxBatch> vectors{};
  for (size_t i = 0; i < count; ++i) {
    vectors[i].iov_base = slots[i].buffer.data();
    vectors[i].iov_len = slots[i].buffer.size();
    msghdr& h = messages[i].msg_hdr;
    h.msg_name = &slots[i].from;
    // The kernel reads this as the room for the address and overwrites it with the stored length,
    // so it is set anew for each batch.
    h.msg_namelen = sizeof slots[i].from;
    h.msg_iov = &vectors[i];
    h.msg_iovlen = 1;
  }
  const int n = ::recvmmsg(fd_.Get(), messages.data(), unsigned(count), MSG_DONTWAIT, nullptr);
  if (n < 0) {
    error = errno;
    // An empty queue returns 0 with error still set to EAGAIN, so callers go by the return value
    // first.
    if (error == EAGAIN || error == EWOULDBLOCK) return 0;
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    SdkReceiveSlot& slot = slots[size_t(i)];
    // A datagram longer than the buffer is marked, so it is never handled cut.
    slot.truncated = (messages[size_t(i)].msg_hdr.msg_flags & MSG_TRUNC) != 0;
    slot.length = std::min<size_t>(messages[size_t(i)].msg_len, slot.buffer.size());
  }
  return n;
}

int SdkUdpSocket::ReceiveBufferBytes() const {
  int bytes = 0;
  socklen_t len = sizeof bytes;
  // Linux doubles the requested size for its own bookkeeping and reports the doubled figure, so a
  // fully granted 4 MiB request reads as 8 MiB.
  if (::getsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, &len) != 0) return 0;
  return bytes;
}

}  // namespace nuvix
