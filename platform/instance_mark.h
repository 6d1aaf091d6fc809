#pragma once
// Single-instance mark of the service: an exclusive flock on a file named after the mark in
// the runtime folder. The kernel drops the lock when the holder's process ends, however it
// ends, so the mark never goes stale after a crash. The file holds the holder's executable
// path in 512 bytes: UTF-16LE, NUL-terminated, NUL-padded (at most 255 characters).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace nuvix {

enum class MarkStatus {
  kHeld,         // this object holds the mark
  kHeldByOther,  // another process (or another open of the file) holds it
  kUnavailable,  // the mark file could not be opened or locked: no instance is held off
};

class InstanceMark {
 public:
  static constexpr size_t kContentBytes = 512;

  InstanceMark() = default;
  ~InstanceMark();
  InstanceMark(InstanceMark&& other) noexcept;
  InstanceMark& operator=(InstanceMark&& other) noexcept;
  InstanceMark(const InstanceMark&) = delete;
  InstanceMark& operator=(const InstanceMark&) = delete;

  // $NUVIX_RUNTIME_DIR, else the first folder of $RUNTIME_DIRECTORY (systemd), else
  // /run/nuvix for root and $XDG_RUNTIME_DIR (or /run/nuvix when unset) for other users.
  static std::string DefaultDirectory();

  // Takes the mark `name` (letters, digits, '.', '_', '-'; not starting with '.') in dir,
  // creating dir (one level) and the file when missing, and writes exePath into it.
  // The open and the lock are one atomic step for the kernel; a planted link is refused.
  static InstanceMark Acquire(std::string_view name, const std::string& dir, std::string_view exePath);
  // The same in DefaultDirectory() with this process's own executable path.
  static InstanceMark Acquire(std::string_view name);

  // The path written by the process that holds the mark now; nothing when the mark is free
  // or its file cannot be read. (The check takes a shared lock for a moment, so a process
  // acquiring at that very moment may be refused.)
  static std::optional<std::string> ReadHolderPath(std::string_view name, const std::string& dir);

  // This process's executable path (/proc/self/exe), empty when unknown.
  static std::string OwnExecutablePath();

  bool isValid() const { return fd_.Valid(); }
  MarkStatus status() const { return status_; }
  // When the mark is kUnavailable after Acquire: the errno of why (the folder could not be
  // made, the file not opened or locked); 0 otherwise.
  int error() const { return error_; }
  // Gives the mark up; the file stays (removing it would let two holders lock two files).
  void Release();

 private:
  InstanceMark(UniqueFd fd, MarkStatus status) : fd_(std::move(fd)), status_(status) {}
  UniqueFd fd_;
  MarkStatus status_ = MarkStatus::kUnavailable;
  int error_ = 0;
};

}  // namespace nuvix
