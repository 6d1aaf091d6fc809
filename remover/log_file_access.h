#pragma once
// Reading "uninstall.log" only when nobody but its owner could have written it: a regular
// file (not a link) owned by root (or, when not running as root, by the caller), writable
// by nobody else, in a folder owned and protected the same way.
#include <cstdint>
#include <string>
#include <vector>

#include "remover/uninstall_log.h"

namespace nuvix::remover {

struct LogFileBytes {
  std::vector<uint8_t> bytes;
  LogError error = LogError::kNone;  // kMissing, kNotProtected, kTooLarge
  std::string detail;
};

LogFileBytes ReadProtectedLogFile(const std::string& path, size_t maxBytes);

}  // namespace nuvix::remover
