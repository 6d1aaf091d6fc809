/*
 * Reads a file into memory in one bounded loop, for short attributes whose length is not known
 * beforehand.
 */
#include "platform/linux/sysfs_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace nuvix {

std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) return {};
  std::vector<uint8_t> bytes(limit);
  size_t have = 0;
  while (have < limit) {
    const ssize_t r = ::read(fd.Get(), bytes.data() + have, limit - have);
    // A signal may interrupt the read; any other error drops the bytes already read.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return {};
    if (r == 0) break;
    have += size_t(r);
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace nuvix
