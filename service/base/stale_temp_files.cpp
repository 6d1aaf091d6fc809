/*
 * Finds temporary files left by dead processes from their names alone and deletes them from the
 * data folder. RemoveStaleTemporaryFiles hands each directory entry to IsServiceTemporaryName,
 * which takes the name apart from the right and accepts it only if what remains is a name
 * IsReplacedName knows. The pid found there then goes to ProcessRuns, and only a regular file of a
 * process that is gone is unlinked. Failures are not reported: an unreadable folder gives an empty
 * list, and an entry that cannot be removed is missing from it.
 */
#include "service/base/stale_temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/safe_file.h"
#include "service/base/service_config.h"

namespace nuvix {
namespace {

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The name of a file the service writes through a temporary one.
bool IsReplacedName(std::string_view base) {
  const std::string_view config = kServiceConfigFileName;
  if (base == config) return true;
  // The exact length is needed as well: the prefix and suffix tests alone would also accept other
  // text between the two.
  if (base.size() == config.size() + std::string_view(kBadFileSuffix).size() && base.starts_with(config) &&
      base.ends_with(kBadFileSuffix))
    return true;
  // A recording: the serial number's [A-Za-z0-9_-] and ".kd".
  if (!base.ends_with(".kd") || base.size() == 3) return false;
  for (char c : base.substr(0, base.size() - 3)) {
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!keep) return false;
  }
  return true;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means it exists under another
// user. pid must be positive, since kill takes 0 and negative values as process groups. A number
// reused by another process counts as running, so its file stays.
bool ProcessRuns(pid_t pid) { return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

bool IsServiceTemporaryName(std::string_view name, pid_t* pid) {
  // BASE.PID-N.tmp
  if (!name.ends_with(".tmp")) return false;
  std::string_view rest = name.substr(0, name.size() - 4);
  // The last dot is the right one because the base has dots of its own: "AB12.kd.812-3.tmp" splits
  // into base "AB12.kd", pid 812 and counter 3.
  const size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view numbers = rest.substr(dot + 1);
  const size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view pidText = numbers.substr(0, dash);
  if (!AllDigits(pidText) || !AllDigits(numbers.substr(dash + 1))) return false;
  long value = 0;
  const auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), value);
  // Digits alone may still overflow long or pid_t, and pid 0 would make the kill test ask about a
  // process group.
  if (ec != std::errc() || end != pidText.data() + pidText.size() || value <= 0 || value > 0x7FFFFFFF)
    return false;
  if (!IsReplacedName(rest.substr(0, dot))) return false;
  if (pid != nullptr) *pid = pid_t(value);
  return true;
}

std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& dataFolder) {
  std::vector<std::string> removed;
  OpenedFile folder = OpenFolder(dataFolder);
  if (!folder.fd.Valid()) return removed;
  // A descriptor of its own for the listing; unlinkat works on the folder's.
  const int listFd = openat(folder.fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return removed;
  DIR* dir = fdopendir(listFd);
  // Only a successful fdopendir takes the descriptor over, to be closed by closedir; after a
  // failure it still has to be closed here.
  if (dir == nullptr) {
    close(listFd);
    return removed;
  }
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    pid_t pid = 0;
    if (!IsServiceTemporaryName(name, &pid) || ProcessRuns(pid)) continue;
    // Without following links, a symbolic link shows up as a link and fails the S_ISREG test, like
    // a folder or a socket.
    struct stat st {};
    if (fstatat(folder.fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (unlinkat(folder.fd.Get(), name.c_str(), 0) == 0) removed.push_back(name);
  }
  closedir(dir);
  return removed;
}

}  // namespace nuvix
