/*
 * Opens, reads and replaces files with the checks made on the open descriptor rather than on the
 * path, so what was checked is what gets used. The path versions of open and read pass AT_FDCWD to
 * the folder-relative ones, and both readers end in one capped read loop. Replacing goes through a
 * temporary file in the same folder, and its order matters: write, sync, close, rename, then sync
 * the folder. The one piece of shared state is an atomic counter that keeps temporary names apart
 * between threads.
 */
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

namespace nuvix {
namespace {

std::atomic<unsigned> tempCounter{0};

// A write may take only part of the bytes, so the loop moves on by what was accepted. Callers read
// errno after false, which is why a write of 0 bytes sets EIO itself. An empty span succeeds
// without a write.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// "/etc/a.conf" gives "/etc", and "/a.conf" gives "/", where cutting at the slash would leave an
// empty string.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The rest of an open file, at most maxBytes bytes (EFBIG past them).
FileBytes ReadOpenFile(int fd, size_t maxBytes) {
  FileBytes out;
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno;
      out.bytes.clear();
      return out;
    }
    if (n == 0) return out;
    // The stored size never exceeds maxBytes, so the subtraction cannot wrap. With a cap of 100000
    // and 65536 bytes stored, 34464 more still fit and 34465 fail; the partial content is dropped.
    if (size_t(n) > maxBytes - out.bytes.size()) {  // grew past the cap since the open
      out.error = EFBIG;
      out.bytes.clear();
      return out;
    }
    out.bytes.insert(out.bytes.end(), buf, buf + n);
  }
}

}  // namespace

OpenedFile OpenRegularFile(const std::string& path, int flags, mode_t mode, off_t maxBytes) {
  return OpenRegularFileAt(AT_FDCWD, path, flags, mode, maxBytes);
}

OpenedFile OpenFolder(const std::string& path) {
  OpenedFile out;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // A folder this user may search and write but not list is still a folder to work in.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    struct stat st {};
    // A link to a folder fails as "not a directory": say what it is.
    if (out.error == ENOTDIR && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) out.error = ELOOP;
    return out;
  }
  out.fd.Reset(fd);
  return out;
}

OpenedFile OpenRegularFileAt(int folderFd, const std::string& name, int flags, mode_t mode, off_t maxBytes) {
  OpenedFile out;
  int fd;
  do {
    fd = ::openat(folderFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  // Owns the descriptor during the checks, so each refusal below closes it. It moves into the
  // result only at the end, which keeps fd valid exactly when error is 0.
  UniqueFd owned(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    out.error = errno;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return out;
  }
  // This judges the size at the time of opening; a file that grows later is caught by the count in
  // ReadOpenFile.
  if (maxBytes != kAnyFileSize && st.st_size > maxBytes) {
    out.error = EFBIG;
    return out;
  }
  out.fd = std::move(owned);
  return out;
}

FileBytes ReadRegularFile(const std::string& path, size_t maxBytes) {
  return ReadRegularFileAt(AT_FDCWD, path, maxBytes);
}

FileBytes ReadRegularFileAt(int folderFd, const std::string& name, size_t maxBytes) {
  constexpr off_t kMaxOff = std::numeric_limits<off_t>::max();
  // A maxBytes beyond the range of off_t would turn negative in a plain cast, and the largest
  // size_t could become -1, which is kAnyFileSize and would switch the size check off.
  off_t cap = maxBytes > size_t(kMaxOff) ? kMaxOff : off_t(maxBytes);
  OpenedFile f = OpenRegularFileAt(folderFd, name, O_RDONLY, 0, cap);
  if (!f.fd.Valid()) return {{}, f.error};
  return ReadOpenFile(f.fd.Get(), maxBytes);
}

FileBytes ReadToolFile(const std::string& path, size_t maxBytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {{}, errno};
  UniqueFd owned(fd);
  struct stat st {};
  // The errno value is copied into the result before owned closes the descriptor, so the close
  // cannot change it.
  if (fstat(fd, &st) != 0) return {{}, errno};
  if (!S_ISREG(st.st_mode)) return {{}, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
  if (uint64_t(st.st_size) > maxBytes) return {{}, EFBIG};
  return ReadOpenFile(fd, maxBytes);
}

// The first three codes are the ones ReadToolFile sets itself, where strerror's general wording
// would not tell the user what is wrong with the file.
std::string ToolFileError(const std::string& path, int error, size_t maxBytes) {
  switch (error) {
    case EISDIR:
      return path + ": is a folder, not a file";
    case EINVAL:
      return path + ": not a regular file";
    case EFBIG:
      return path + ": larger than " + std::to_string(maxBytes) + " bytes, the most read here";
    default:
      return path + ": " + std::strerror(error);
  }
}

// The folder is opened once and the steps that follow work relative to it, so the temporary file
// and the rename stay in one directory even if the path changes meanwhile. Links leading to the
// folder are followed here.
int ReplaceFile(const std::string& path, std::span<const uint8_t> bytes, mode_t mode) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ReplaceFileAt(AT_FDCWD, path, bytes, mode);
  int dir;
  do {
    dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dir < 0 && errno == EINTR);
  // O_PATH needs no read permission on the folder, so one that can be written and searched but not
  // listed still works.
  if (dir < 0 && errno == EACCES) dir = ::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  UniqueFd folder(dir);
  return ReplaceFileAt(folder.Get(), path.substr(slash + 1), bytes, mode);
}

int ReplaceFileAt(int folderFd, const std::string& name, std::span<const uint8_t> bytes, mode_t mode) {
  // A name of this process that no earlier run left behind; O_EXCL refuses anything found
  // there, a planted link included.
  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd.Valid(); ++attempt) {
    // For name "a.conf", process 812 and counter 3 this gives "a.conf.812-3.tmp". A name already
    // taken leads to another attempt with the next counter value.
    temp = name + "." + std::to_string(getpid()) + "-" + std::to_string(tempCounter++) + ".tmp";
    int raw = ::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (raw >= 0) {
      fd.Reset(raw);
    } else if (errno != EEXIST && errno != EINTR) {
      return errno;
    }
  }
  if (!fd.Valid()) return EEXIST;

  // The mode given to openat is reduced by the umask, so fchmod sets it exactly: 0666 under umask
  // 022 would otherwise end as 0644. The chain stops at the first failure, leaving its errno.
  // Syncing before the rename keeps a crash from putting the name on content that never reached
  // the disk.
  bool ok = fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), bytes) && fsync(fd.Get()) == 0;
  int error = ok ? 0 : errno;
  // A delayed write error can surface at close, so its result counts, unless an earlier error is
  // already held. Release hands over the descriptor so that it is closed only once.
  if (::close(fd.Release()) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // The rename swaps the directory entry atomically: readers see the old file or the new one, and
  // a symbolic link at name is itself replaced, not followed.
  if (ok && ::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlinkat(folderFd, temp.c_str(), 0);
    return error;
  }
  // AT_FDCWD is a marker and not a descriptor, so fsync needs the current folder opened for real.
  if (folderFd == AT_FDCWD) {
    int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      UniqueFd folder(dir);
      [[maybe_unused]] int synced = fsync(folder.Get());
    }
  } else {
    [[maybe_unused]] int synced = fsync(folderFd);  // best effort: an O_PATH folder cannot be synced
  }
  return 0;
}

}  // namespace nuvix
