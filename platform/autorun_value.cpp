/*
 * Manages a program's autostart entry, a .desktop file in the user's autostart folder. The folder
 * comes from one of the lookup functions and the file name from the executable's path, so set,
 * query and delete agree on the entry when given the same two arguments. The folder is walked one
 * component at a time without following links, and the file is then reached relative to that open
 * descriptor. Setting and deleting return 0 or an errno value.
 */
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

// An unset variable and an empty one look the same to the callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Opens an absolute folder path component by component from "/", following no link.
UniqueFd OpenFolderNoFollow(const std::string& path, int* error) {
  // The walk skips the first character without looking at it, so callers check beforehand that the
  // path starts with a slash.
  UniqueFd dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  size_t pos = 1;
  while (dir.Valid() && pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(pos, end - pos);
    pos = end + 1;
    // Doubled slashes and "." name no new folder.
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      *error = EINVAL;
      return UniqueFd();
    }
    dir = UniqueFd(::openat(dir.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  // Linux reports a link opened with O_DIRECTORY and O_NOFOLLOW as ENOTDIR, so that becomes ELOOP.
  // A plain file in the path gives the same result.
  if (!dir.Valid()) *error = errno == ENOTDIR ? ELOOP : errno;
  return dir;
}

}  // namespace

std::string AutostartFolder() {
  std::string config = Env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of the default under HOME.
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
  // pw_dir points into buf, so the path is copied out before the buffer goes. A failed lookup
  // gives an empty string, which the entry functions refuse as a folder.
  return std::string(pw.pw_dir) + "/.config/autostart";
}

std::string InvokingUserAutostartFolder() {
  std::string sudoUser = Env("SUDO_USER");
  // Under sudo the entry belongs to the user who ran the command, not to root. If that user cannot
  // be looked up, the result is empty and root's folder is not used instead.
  if (::geteuid() == 0 && !sudoUser.empty()) return AutostartFolderOfUser(sudoUser);
  return AutostartFolder();
}

std::string AutoRunEntryName(std::string_view executablePath) {
  size_t slash = executablePath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
  // Cuts at the first dot: "/opt/x/panel.1.bin" gives "panel.desktop". A name that starts with a
  // dot, or a path that ends in a slash, leaves nothing and gives an empty result.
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
  struct stat st {};
  if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // A link is accepted because unlinkat removes the link itself and leaves its target alone. A
  // folder or other special file under this name is refused.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return EPERM;
  if (::unlinkat(dir.Get(), name.c_str(), 0) != 0) return errno;
  return 0;
}

std::string AutoRunExecValue(std::string_view executablePath) {
  std::string out = "\"";
  for (const char c : executablePath) {
    // A line break would end the Exec line early, so a path with control characters gives an empty
    // value, which SetAutoRunValue turns into EINVAL.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    // Inside quotes ", `, $ and \ take a backslash; the value's own escaping then
    // doubles every backslash. % is the field-code mark.
    if (c == '"' || c == '`' || c == '$') {
      // A dollar sign is written as two backslashes and the sign: reading the value halves the
      // backslashes, and the quoting rule then removes the last one. A backslash needs four for
      // the same reason.
      out += "\\\\";
      out += c;
    } else if (c == '\\') {
      out += "\\\\\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out + "\" -h";
}

bool QueryAutoRunValue(std::string_view executablePath, const std::string& folder) {
  const std::string name = AutoRunEntryName(executablePath);
  if (name.empty() || folder.empty() || folder[0] != '/') return false;
  int error = 0;
  UniqueFd dir = OpenFolderNoFollow(folder, &error);
  if (!dir.Valid()) return false;
  struct stat st {};
  // Only the file's presence counts, its content is not read. Unlike deletion, this does not
  // accept a link, and errors also read as false.
  return ::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

int SetAutoRunValue(std::string_view executablePath, const std::string& folder) {
  const std::string name = AutoRunEntryName(executablePath);
  const std::string exec = AutoRunExecValue(executablePath);
  if (name.empty() || exec.empty() || folder.empty() || folder[0] != '/') return EINVAL;
  // The folder, each missing level made private.
  int error = 0;
  UniqueFd dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (size_t pos = 1; dir.Valid() && pos < folder.size();) {
    size_t end = folder.find('/', pos);
    if (end == std::string::npos) end = folder.size();
    const std::string part = folder.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return EINVAL;
    // An existing name is fine here, because the open that follows refuses it unless it is a real
    // folder.
    if (::mkdirat(dir.Get(), part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    dir = UniqueFd(::openat(dir.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.Valid()) error = errno == ENOTDIR ? ELOOP : errno;
  }
  // The error is still 0 when "/" itself could not be opened, hence EIO.
  if (!dir.Valid()) return error ? error : EIO;
  // The 8 characters removed are ".desktop".
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + name.substr(0, name.size() - 8) +
                           "\nExec=" + exec + "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
  std::string temp;
  UniqueFd out;
  for (int attempt = 0; attempt < 100 && !out.Valid(); ++attempt) {
    // The text goes to a temporary file in the same folder and is renamed at the end, so a reader
    // finds the old entry or the complete new one. O_EXCL refuses a name already taken, and the
    // next attempt number is tried.
    temp = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
    out = UniqueFd(
        ::openat(dir.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.Valid() && errno != EEXIST) return errno;
  }
  if (!out.Valid()) return EEXIST;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(out.Get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, as repeating it could loop forever.
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      ::unlinkat(dir.Get(), temp.c_str(), 0);
      return e;
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so the final name does not come to stand for unwritten
  // content. The rename replaces an existing entry.
  if (::fsync(out.Get()) != 0 || ::renameat(dir.Get(), temp.c_str(), dir.Get(), name.c_str()) != 0) {
    // Saved first because unlinkat may overwrite errno.
    const int e = errno;
    ::unlinkat(dir.Get(), temp.c_str(), 0);
    return e;
  }
  return 0;
}

}  // namespace nuvix
