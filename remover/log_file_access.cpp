/*
 * Reads a whole log into memory after checking who owns it and who may write to it. The folder is
 * opened and checked first, the file is then opened relative to that descriptor, and its type,
 * protection and size are tested before a byte is read. Each failure returns through Fail with no
 * bytes, a LogError and a text.
 */
#include "remover/log_file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace nuvix::remover {

namespace {

// The effective uid counts, so when run with root's rights only root's own files pass.
bool OwnerTrusted(uid_t owner) {
  uid_t me = geteuid();
  return owner == 0 || owner == me;
}

// Empty when st is owned and protected as a log or its folder must be.
std::string ProtectionFault(const struct stat& st) {
  if (!OwnerTrusted(st.st_uid)) return "owned by uid " + std::to_string(st.st_uid);
  if (geteuid() == 0 && st.st_uid != 0) return "not owned by root";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by group or others";
  return {};
}

LogFileBytes Fail(LogError e, std::string detail) {
  LogFileBytes r;
  r.error = e;
  r.detail = std::move(detail);
  return r;
}

}  // namespace

LogFileBytes ReadProtectedLogFile(const std::string& path, size_t maxBytes) {
  size_t slash = path.rfind('/');
  // "/x.log" gives folder "/", "x.log" gives "." and "/a/x.log" gives "/a".
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return Fail(LogError::kMissing, "no file name");

  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return Fail(LogError::kMissing, folder + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(dir.Get(), &st) != 0) return Fail(LogError::kMissing, folder + ": " + std::strerror(errno));
  if (std::string fault = ProtectionFault(st); !fault.empty()) {
    return Fail(LogError::kNotProtected, "folder " + folder + " is " + fault);
  }

  // Opening through dir keeps to the folder just checked, even if its path is renamed meanwhile.
  // O_NONBLOCK keeps a FIFO from stalling the open before its type is tested.
  UniqueFd fd(::openat(dir.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    int err = errno;
    if (err == ELOOP) return Fail(LogError::kNotProtected, "the log is a symbolic link");
    return Fail(LogError::kMissing, std::string() + std::strerror(err));
  }
  // Asked of the open descriptor, so the answers belong to the file that is read.
  if (::fstat(fd.Get(), &st) != 0) return Fail(LogError::kMissing, std::string() + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Fail(LogError::kNotProtected, "the log is not a regular file");
  if (std::string fault = ProtectionFault(st); !fault.empty()) {
    return Fail(LogError::kNotProtected, "the log is " + fault);
  }
  if (st.st_size < 0 || uint64_t(st.st_size) > maxBytes) {
    return Fail(LogError::kTooLarge, "the log is larger than " + std::to_string(maxBytes) + " bytes");
  }

  LogFileBytes out;
  out.bytes.resize(size_t(st.st_size));
  size_t got = 0;
  while (true) {
    // An empty log comes here at once and returns no bytes without an error.
    if (got == out.bytes.size()) {
      // Grown since the fstat: read one more byte to tell.
      uint8_t extra;
      ssize_t n = ::read(fd.Get(), &extra, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) return Fail(LogError::kTooLarge, "the log grew while read");
      break;
    }
    ssize_t n = ::read(fd.Get(), out.bytes.data() + got, out.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(LogError::kMissing, std::string() + std::strerror(errno));
    // The file shrank after the fstat; what was read is returned, cut to its length.
    if (n == 0) {
      out.bytes.resize(got);
      break;
    }
    got += size_t(n);
  }
  return out;
}

}  // namespace nuvix::remover
