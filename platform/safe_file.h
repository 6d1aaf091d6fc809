#pragma once
// Careful access to files named by settings, command lines or the sim folder: no final
// symbolic link is followed, descriptors are close-on-exec, only regular files are opened
// and reads are capped. Failures are errno values, for callers to log with strerror.
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace nuvix {

// An open file, or the errno of why there is none.
struct OpenedFile {
  UniqueFd fd;
  int error = 0;  // 0 when fd is valid
};

// No size cap on an open.
inline constexpr off_t kAnyFileSize = -1;

// open(2) with O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK added to flags (O_NONBLOCK keeps a FIFO
// planted at the path from blocking the open; it means nothing for a regular file).
// Refused: a symbolic link (ELOOP), a directory (EISDIR), any other file that is not a
// regular one (EINVAL, unless the open itself failed first) and a file larger than
// maxBytes (EFBIG) unless maxBytes is kAnyFileSize.
OpenedFile OpenRegularFile(const std::string& path, int flags, mode_t mode = 0644,
                           off_t maxBytes = kAnyFileSize);

// A folder to open files in with the ...At calls below: opened as a directory, never
// through a final symbolic link (ELOOP). Files opened relative to it stay inside it even
// when its path is later made to lead elsewhere.
OpenedFile OpenFolder(const std::string& path);

// OpenRegularFile, ReadRegularFile and ReplaceFile for a name inside an open folder
// (openat, renameat); the name is one component, without '/'.
OpenedFile OpenRegularFileAt(int folderFd, const std::string& name, int flags, mode_t mode = 0644,
                             off_t maxBytes = kAnyFileSize);

// The whole content of a regular file of at most maxBytes bytes, or the errno of the
// failure (EFBIG when the file is larger, also when it grows past the cap while read).
struct FileBytes {
  std::vector<uint8_t> bytes;
  int error = 0;
};
FileBytes ReadRegularFile(const std::string& path, size_t maxBytes);
FileBytes ReadRegularFileAt(int folderFd, const std::string& name, size_t maxBytes);

// A file a user names to a command-line tool: followed through symbolic links as any
// command would, but only a regular file (EISDIR for a folder, EINVAL for a device or FIFO)
// of at most maxBytes bytes (EFBIG); read errors are returned, never thrown.
FileBytes ReadToolFile(const std::string& path, size_t maxBytes);
// "PATH: why" for a failure of ReadToolFile or ReadRegularFile.
std::string ToolFileError(const std::string& path, int error, size_t maxBytes);

// Replaces path with bytes in one step: writes a new file beside it (O_EXCL | O_NOFOLLOW,
// then chmod to mode), syncs it, renames it over path and syncs the folder. Returns 0, or
// the errno of the step that failed; then path is as it was and no temporary file is left.
// Once the rename is done, a folder that cannot be synced is not reported as a failure.
int ReplaceFile(const std::string& path, std::span<const uint8_t> bytes, mode_t mode = 0644);
int ReplaceFileAt(int folderFd, const std::string& name, std::span<const uint8_t> bytes, mode_t mode = 0644);

}  // namespace nuvix
