#include "udp_test_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include "tools/testsupport/wait_until.h"

namespace nuvix::test {

Bytes HelloBytes(uint8_t slot, const std::string& asciiName, uint8_t major, uint8_t minor,
                 uint8_t receiveTouchFrames) {
  Bytes d(136, 0);
  d[0] = 5;
  d[1] = 0;
  d[2] = major;
  d[3] = minor;
  d[4] = slot;
  d[5] = 0;
  // One UTF-16 unit per character, with its high byte left 0. The limit of 63 characters ends at
  // byte 131 and keeps the 64th unit as the terminator.
  for (size_t i = 0; i < asciiName.size() && i < 63; ++i) d[6 + 2 * i] = uint8_t(asciiName[i]);
  d[134] = receiveTouchFrames;
  d[135] = 0;
  return d;
}

Bytes RequestBytes(uint8_t command, const Bytes& data) {
  Bytes m = {0x36, command, 0, 0, 0, 0};
  const uint32_t n = uint32_t(data.size());
  for (int i = 0; i < 4; ++i) m.push_back(uint8_t(n >> (8 * i)));
  m.insert(m.end(), data.begin(), data.end());
  return m;
}

namespace {
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}
}  // namespace

UdpTestClient::UdpTestClient(uint16_t serverPort) : serverPort_(serverPort) {
  fd_.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = Loopback(0);
  // On failure the client stays without a socket: Valid() is false and Port() is 0.
  if (::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    fd_.Reset();
    return;
  }
  int size = 4 << 20;
  ::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  socklen_t len = sizeof a;
  ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

void UdpTestClient::Send(const Bytes& datagram) const {
  sockaddr_in to = Loopback(serverPort_);
  ::sendto(fd_.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::optional<Bytes> UdpTestClient::Receive(std::chrono::milliseconds limit, uint16_t* fromPort) const {
  pollfd p{fd_.Get(), POLLIN, 0};
  if (::poll(&p, 1, int(limit.count())) != 1) return std::nullopt;
  // Larger than a UDP datagram can be, so nothing is cut off.
  Bytes d(65536);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(fd_.Get(), d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return std::nullopt;
  d.resize(size_t(n));
  if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
  return d;
}

std::optional<Bytes> UdpTestClient::ReceiveWhere(const std::function<bool(const Bytes&)>& want,
                                                 std::chrono::milliseconds limit, bool answerProbes) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // The limit covers the whole search, so unwanted datagrams do not extend it.
    if (left.count() <= 0) return std::nullopt;
    std::optional<Bytes> d = Receive(left);
    if (!d) return std::nullopt;
    // Asked before the probe check, so a test can wait for a probe itself; that one is then not
    // answered.
    if (want(*d)) return d;
    if (answerProbes && d->size() == 3 && (*d)[0] == 5 && (*d)[1] == 1) Send(Bytes{5, 2, (*d)[2]});
  }
}

std::optional<Bytes> UdpTestClient::Connect(uint8_t s, const std::string& name, uint8_t major,
                                            uint8_t minor) {
  slot = s;
  Send(HelloBytes(s, name, major, minor));
  return ReceiveWhere([](const Bytes& d) { return d.size() >= 3 && d[0] == 5 && d[1] == 0; });
}

void UdpTestClient::SendData(uint8_t tag, const Bytes& message, std::optional<uint8_t> sequence) {
  // A sequence given by the caller leaves the counter alone; the counter goes from 255 back to 0.
  Bytes d = {0, slot, tag, sequence ? *sequence : sequence_++};
  d.insert(d.end(), message.begin(), message.end());
  Send(d);
}

bool WaitForSdkEcho(uint16_t serverPort, std::chrono::milliseconds limit) {
  UdpTestClient probe(serverPort);
  return WaitUntil(
      [&] {
        // Sent again on each try, since an echo sent before the server listens is lost.
        probe.Send(Bytes{5, 2, 0});
        return probe.Receive(std::chrono::milliseconds(50)) == Bytes{5, 2, 1};
      },
      limit);
}

}  // namespace nuvix::test
