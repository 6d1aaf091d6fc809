#include "common/ensure_folder.h"

#include <sys/stat.h>

#include <cerrno>

namespace nuvix {
namespace {

bool IsRealDirectory(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// errno for something at path that is not a directory.
int NotADirectoryError(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno;
  return S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
}

}  // namespace

bool EnsureFolder(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (IsRealDirectory(path)) return true;
  // mkdir never follows a link at the last component: a planted link gives EEXIST, and the
  // check below then refuses it.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  if (IsRealDirectory(path)) return true;
  errno = NotADirectoryError(path);
  return false;
}

}  // namespace nuvix
