#include "platform/autorun_value.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/unique_fd.h"

namespace nuvix {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Opens an absolute folder path component by component from "/", following no link.
UniqueFd OpenFolderNoFollow(const std::string& path, int* error) {
  UniqueFd dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  size_t pos = 1;
  while (dir.Valid() && pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      *error = EINVAL;
      return UniqueFd();
    }
    dir = UniqueFd(::openat(dir.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!dir.Valid()) *error = errno == ENOTDIR ? ELOOP : errno;
  return dir;
}

}  // namespace

std::string AutostartFolder() {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {
    std::string home = Env("HOME");
    if (home.empty()) return {};
    config = home + "/.config";
  }
  return config + "/autostart";
}

std::string AutostartFolderOfUser(const std::string& user) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir ||
      pw.pw_dir[0] != '/') {
    return {};
  }
  return std::string(pw.pw_dir) + "/.config/autostart";
}

std::string InvokingUserAutostartFolder() {
  std::string sudoUser = Env("SUDO_USER");
  if (::geteuid() == 0 && !sudoUser.empty()) return AutostartFolderOfUser(sudoUser);
  return AutostartFolder();
}

std::string AutoRunEntryName(std::string_view executablePath) {
  size_t slash = executablePath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  if (name.empty()) return {};
  return std::string(name) + ".desktop";
}

int DeleteAutoRunValue(std::string_view executablePath, const std::string& folder) {
  std::string name = AutoRunEntryName(executablePath);
  if (name.empty() || folder.empty() || folder[0] != '/') return EINVAL;
  int error = 0;
  UniqueFd dir = OpenFolderNoFollow(folder, &error);
  if (!dir.Valid()) return error;
  if (::unlinkat(dir.Get(), name.c_str(), 0) != 0) return errno;
  return 0;
}

}  // namespace nuvix
