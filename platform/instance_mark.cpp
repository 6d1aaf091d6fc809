#include "platform/instance_mark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "common/ensure_folder.h"
#include "common/utf16.h"
#include "platform/file_io.h"

namespace nuvix {
namespace {

constexpr size_t kMaxPathUnits = InstanceMark::kContentBytes / 2 - 1;

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

std::array<uint8_t, InstanceMark::kContentBytes> EncodeContent(std::string_view exePath) {
  std::array<uint8_t, InstanceMark::kContentBytes> bytes{};
  std::u16string wide = Utf8ToUtf16(exePath);
  if (wide.size() > kMaxPathUnits) wide.resize(kMaxPathUnits);
  for (size_t i = 0; i < wide.size(); ++i) {
    bytes[2 * i] = uint8_t(wide[i]);
    bytes[2 * i + 1] = uint8_t(wide[i] >> 8);
  }
  return bytes;
}

int OpenMarkFile(std::string_view name, const std::string& dir, int flags) {
  if (!ValidName(name) || dir.empty()) return -1;
  std::string path = dir + "/" + std::string(name);
  int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

InstanceMark::~InstanceMark() { Release(); }

InstanceMark::InstanceMark(InstanceMark&& other) noexcept
    : fd_(other.fd_), status_(other.status_) {
  other.fd_ = -1;
  other.status_ = MarkStatus::kUnavailable;
}

InstanceMark& InstanceMark::operator=(InstanceMark&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    status_ = other.status_;
    other.fd_ = -1;
    other.status_ = MarkStatus::kUnavailable;
  }
  return *this;
}

void InstanceMark::Release() {
  if (fd_ >= 0) {
    close(fd_);  // closing the last descriptor of the open file drops the lock
    fd_ = -1;
  }
  status_ = MarkStatus::kUnavailable;
}

std::string InstanceMark::DefaultDirectory() {
  std::string dir = EnvOrEmpty("NUVIX_RUNTIME_DIR");
  if (!dir.empty()) return dir;
  dir = EnvOrEmpty("RUNTIME_DIRECTORY");
  if (!dir.empty()) return dir.substr(0, dir.find(':'));
  if (geteuid() != 0) {
    dir = EnvOrEmpty("XDG_RUNTIME_DIR");
    if (!dir.empty()) return dir;
  }
  return "/run/nuvix";
}

std::string InstanceMark::OwnExecutablePath() {
  std::array<char, 4096> buf{};
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), size_t(n));
}

InstanceMark InstanceMark::Acquire(std::string_view name, const std::string& dir,
                                   std::string_view exePath) {
  if (!ValidName(name) || dir.empty()) return {};
  EnsureFolder(dir);  // a folder that exists already (or is a link set up on purpose) is used as it is
  int fd = OpenMarkFile(name, dir, O_RDWR | O_CREAT);
  if (fd < 0) return {};
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    MarkStatus why = errno == EWOULDBLOCK ? MarkStatus::kHeldByOther : MarkStatus::kUnavailable;
    close(fd);
    InstanceMark refused;
    refused.status_ = why;
    return refused;
  }
  // Held from here on; a failed write of the path does not give the mark up.
  auto content = EncodeContent(exePath);
  if (ftruncate(fd, 0) == 0) WriteAllAt(fd, content.data(), content.size(), 0);
  return InstanceMark(fd, MarkStatus::kHeld);
}

InstanceMark InstanceMark::Acquire(std::string_view name) {
  return Acquire(name, DefaultDirectory(), OwnExecutablePath());
}

std::optional<std::string> InstanceMark::ReadHolderPath(std::string_view name,
                                                        const std::string& dir) {
  int fd = OpenMarkFile(name, dir, O_RDONLY);
  if (fd < 0) return std::nullopt;
  if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    close(fd);  // nobody holds the mark: what the file says is left from an earlier holder
    return std::nullopt;
  }
  std::array<uint8_t, kContentBytes> bytes{};
  ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  close(fd);
  if (n < 0) return std::nullopt;
  return Utf16ToUtf8(ReadUtf16Le(std::span<const uint8_t>(bytes.data(), size_t(n))));
}

}  // namespace nuvix
