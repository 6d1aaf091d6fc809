#pragma once
// A plain TCP client of a FLASH server: reads the NUL-terminated documents it is sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix::test {

// A TCP port below 32,768 (a FLASH word holds 15 bits of port) that was free a moment ago
// on 127.0.0.1, different on every call of this process.
inline uint16_t FreeTcpPort() {
  static uint16_t next = uint16_t(20000 + (::getpid() % 500) * 20);
  for (int tries = 0; tries < 2000; ++tries) {
    const uint16_t port = next;
    next = next >= 32000 ? 20000 : uint16_t(next + 1);
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return port;
  }
  return 0;
}

class FlashClientSocket {
 public:
  // Connects to address:port; receiveBuffer > 0 shrinks the socket's receive buffer first.
  bool Connect(uint16_t port, uint32_t address = INADDR_LOOPBACK, int receiveBuffer = 0) {
    fd_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (receiveBuffer > 0)
      ::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(address);
    return ::connect(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // The next document (without its NUL); false when none came within timeoutMs or the
  // server closed the connection.
  bool Next(std::string& doc, int timeoutMs = 5000) {
    for (;;) {
      const size_t nul = pending_.find('\0');
      if (nul != std::string::npos) {
        doc = pending_.substr(0, nul);
        pending_.erase(0, nul + 1);
        return true;
      }
      pollfd p{fd_.Get(), POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) != 1) return false;
      char buf[4096];
      const ssize_t n = ::recv(fd_.Get(), buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending_.append(buf, size_t(n));
    }
  }
  // True when nothing at all arrives within ms.
  bool Quiet(int ms) {
    if (!pending_.empty()) return false;
    pollfd p{fd_.Get(), POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
  }
  // True when the server closed the connection within timeoutMs (documents before the
  // close are skipped).
  bool Closed(int timeoutMs = 5000) {
    char buf[4096];
    for (;;) {
      pollfd p{fd_.Get(), POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) != 1) return false;
      const ssize_t n = ::recv(fd_.Get(), buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
  }
  void Close() { fd_.Reset(); }

 private:
  UniqueFd fd_;
  std::string pending_;
};

}  // namespace nuvix::test
