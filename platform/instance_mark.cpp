#include "platform/instance_mark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "common/ensure_folder.h"
#include "common/utf16.h"
#include "platform/file_io.h"
#include "platform/safe_file.h"

namespace nuvix {
namespace {

constexpr size_t kMaxPathUnits = InstanceMark::kContentBytes / 2 - 1;

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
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

UniqueFd OpenMarkFile(std::string_view name, const std::string& dir, int flags) {
  if (!ValidName(name) || dir.empty()) return {};
  return OpenRegularFile(dir + "/" + std::string(name), flags).fd;
}

}  // namespace

InstanceMark::~InstanceMark() { Release(); }

InstanceMark::InstanceMark(InstanceMark&& other) noexcept
    : fd_(std::move(other.fd_)),
      status_(std::exchange(other.status_, MarkStatus::kUnavailable)),
      error_(std::exchange(other.error_, 0)) {}

InstanceMark& InstanceMark::operator=(InstanceMark&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    status_ = std::exchange(other.status_, MarkStatus::kUnavailable);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

void InstanceMark::Release() {
  fd_.Reset();  // closing the last descriptor of the open file drops the lock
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

InstanceMark InstanceMark::Acquire(std::string_view name, const std::string& dir, std::string_view exePath) {
  InstanceMark refused;
  if (!ValidName(name) || dir.empty()) {
    refused.error_ = EINVAL;
    return refused;
  }
  // A folder that exists already (or is a link set up on purpose) is used as it is.
  const int folderError = EnsureFolder(dir) ? 0 : errno;
  OpenedFile file = OpenRegularFile(dir + "/" + std::string(name), O_RDWR | O_CREAT);
  if (!file.fd.Valid()) {
    // The folder's own failure says more than the ENOENT of a file in a folder not there.
    refused.error_ = folderError != 0 && file.error == ENOENT ? folderError : file.error;
    return refused;
  }
  UniqueFd fd = std::move(file.fd);
  int rc;
  do {
    rc = flock(fd.Get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    refused.status_ = errno == EWOULDBLOCK ? MarkStatus::kHeldByOther : MarkStatus::kUnavailable;
    refused.error_ = refused.status_ == MarkStatus::kUnavailable ? errno : 0;
    return refused;
  }
  // Held from here on; a failed write of the path does not give the mark up.
  auto content = EncodeContent(exePath);
  if (ftruncate(fd.Get(), 0) == 0) WriteAllAt(fd.Get(), content.data(), content.size(), 0);
  return InstanceMark(std::move(fd), MarkStatus::kHeld);
}

InstanceMark InstanceMark::Acquire(std::string_view name) {
  return Acquire(name, DefaultDirectory(), OwnExecutablePath());
}

std::optional<std::string> InstanceMark::ReadHolderPath(std::string_view name, const std::string& dir) {
  UniqueFd fd = OpenMarkFile(name, dir, O_RDONLY);
  if (!fd.Valid()) return std::nullopt;
  // Nobody holds the mark when a shared lock is had: what the file says is left from an
  // earlier holder.
  if (flock(fd.Get(), LOCK_SH | LOCK_NB) == 0) return std::nullopt;
  std::array<uint8_t, kContentBytes> bytes{};
  ssize_t n = pread(fd.Get(), bytes.data(), bytes.size(), 0);
  if (n < 0) return std::nullopt;
  return Utf16ToUtf8(ReadUtf16Le(std::span<const uint8_t>(bytes.data(), size_t(n))));
}

}  // namespace nuvix
