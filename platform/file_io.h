#pragma once
// Whole positioned reads and writes on a file descriptor, retried on EINTR and short counts.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace nuvix {

inline bool WriteAllAt(int fd, const void* data, size_t n, off_t at) {
  auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
    at += w;
  }
  return true;
}

// False at end of file before n bytes, or on an error.
inline bool ReadAllAt(int fd, void* data, size_t n, off_t at) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ssize_t r = pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    at += r;
  }
  return true;
}

}  // namespace nuvix
