#pragma once
// Small pieces shared by both ends of a simulated interface socket.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>

#include "platform/sim/sim_socket_server.h"

namespace nuvix::simsock {

// Asks for kSimSocketBufferBytes in both directions; privileged processes may go past
// net.core.wmem_max / rmem_max, others get the cap.
inline void SetBuffers(int fd) {
  int size = kSimSocketBufferBytes;
  if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// False when the path does not fit a Unix socket address.
inline bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

}  // namespace nuvix::simsock
