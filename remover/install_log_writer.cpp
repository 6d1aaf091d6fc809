/*
 * Turns a list of installed paths into the ordered records of an uninstall log and puts the
 * encoded bytes on disk. PlanUninstallLog drops duplicates, walks up from each path to collect the
 * folders FolderRoles accepts as the project's own, then asks kindOf about each path except the
 * log and picks its record types. Since the log is worked through backwards, what must go last is
 * recorded first: reload commands, then state folders, own folders and finally files. WriteLogFile
 * is separate and takes whatever bytes it is given.
 */
#include "remover/install_log_writer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/unique_fd.h"
#include "remover/path_parts.h"

namespace nuvix::remover {

namespace {

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Matches direct children only: a unit in a subfolder of a listed folder is not found.
bool InAny(const std::string& path, const std::vector<std::string>& folders) {
  return std::find(folders.begin(), folders.end(), std::string(ParentPart(path))) != folders.end();
}

class FolderRoles {
 public:
  explicit FolderRoles(const InstallLayout& layout) : layout_(layout) {}

  // A folder only this project installs into: below the prefix and neither a shared
  // folder, nor on the way to one, nor inside a shared tree.
  bool Own(const std::string& folder) const {
    if (folder == layout_.prefix || !IsSameOrBelow(folder, layout_.prefix)) return false;
    for (const std::string& s : layout_.sharedFolders) {
      // The arguments are turned round to catch parents: with /usr/share/applications shared,
      // /usr/share is refused too, while /usr/share/applications/x passes this test.
      if (IsSameOrBelow(s, folder)) return false;
    }
    for (const std::string& t : layout_.sharedTrees) {
      if (IsSameOrBelow(folder, t)) return false;
    }
    return true;
  }

 private:
  // Held by reference, so the layout must outlive this object.
  const InstallLayout& layout_;
};

}  // namespace

std::string NormalisePath(std::string_view path) {
  if (path.empty() || path.front() != '/') return {};
  std::string out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    // Refused, not resolved: dropping ".." by text alone could name another folder when a link is
    // on the way.
    if (part == "." || part == "..") return {};
    if (!part.empty()) {
      out += '/';
      out += part;
    }
    pos = end + 1;
  }
  return out.empty() ? std::string("/") : out;
}

bool IsSharedLibraryName(std::string_view name) {
  size_t at = name.find(".so");
  while (at != std::string_view::npos) {
    size_t after = at + 3;
    // "libx.so" and "libx.so.1" match; "a.sound" and "libx.so.old" do not, and the search goes on
    // after the hit.
    if (after == name.size() ||
        (after + 1 < name.size() && name[after] == '.' && name[after + 1] >= '0' && name[after + 1] <= '9')) {
      return true;
    }
    at = name.find(".so", after);
  }
  return false;
}

InstalledKind KindOfFile(const std::string& realPath, std::string_view name) {
  struct stat st {};
  if (::lstat(realPath.c_str(), &st) != 0) return InstalledKind::kMissing;
  if (S_ISLNK(st.st_mode)) return InstalledKind::kLink;
  if (S_ISDIR(st.st_mode)) return InstalledKind::kFolder;
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) && !IsSharedLibraryName(name))
    return InstalledKind::kProgram;
  return InstalledKind::kFile;
}

std::vector<LogRecord> PlanUninstallLog(const InstallLayout& layout,
                                        const std::vector<std::string>& installed,
                                        const std::function<InstalledKind(const std::string&)>& kindOf,
                                        std::string* error) {
  std::vector<std::string> files;
  std::set<std::string> seen;
  for (const std::string& p : installed) {
    if (!IsNormalAbsolutePath(p)) {
      *error = "not an absolute normalised path: " + p;
      return {};
    }
    // The log is held back here and added once below, whether or not it was listed.
    if (p != layout.logPath && seen.insert(p).second) files.push_back(p);
  }
  files.push_back(layout.logPath);

  const FolderRoles roles(layout);
  std::set<std::string> ownFolders;  // sorted: a folder before everything below it
  bool unit = false, udev = false;
  for (const std::string& f : files) {
    // The climb ends at "/", which relies on the absolute paths checked above.
    for (std::string folder(ParentPart(f)); folder != "/"; folder = std::string(ParentPart(folder))) {
      if (roles.Own(folder)) ownFolders.insert(folder);
    }
    unit = unit || (InAny(f, layout.unitFolders) && EndsWith(f, ".service"));
    udev = udev || InAny(f, layout.udevFolders);
  }

  std::vector<LogRecord> records;
  if (unit) records.push_back({EntryRunCommand, kDaemonReload});
  if (udev) records.push_back({EntryRunCommand, kUdevReload});
  records.push_back({EntryFolder, layout.stateFolder});
  records.push_back({EntryFolder, layout.stateFolder + "/" + kDataFolderName});
  for (const std::string& folder : ownFolders) records.push_back({EntryFolder, folder});

  for (const std::string& f : files) {
    const std::string name(GetFileNamePart(f));
    if (f == layout.logPath) {
      records.push_back({EntryPlainFile, f});  // read whole before anything goes
      continue;
    }
    const InstalledKind kind = kindOf(f);
    if (kind == InstalledKind::kFolder) {
      // An own folder found on the way up already has its record, so a second one is avoided.
      if (!ownFolders.count(f)) records.push_back({EntryFolder, f});
    } else if (kind == InstalledKind::kProgram) {
      records.push_back({EntryFile, f});
      if (std::find(layout.autostartPrograms.begin(), layout.autostartPrograms.end(), name) !=
          layout.autostartPrograms.end()) {
        records.push_back({EntryRunValue, f});
      }
    } else if (InAny(f, layout.menuFolders) && EndsWith(f, ".desktop") && kind != InstalledKind::kLink) {
      // Drops the 8 characters of ".desktop": /m/a.desktop is recorded as /m/a.
      records.push_back({EntryShortcut, f.substr(0, f.size() - 8)});
    } else if (InAny(f, layout.unitFolders) && EndsWith(f, ".service")) {
      // The file first: backwards, the unit is disabled before its file goes.
      records.push_back({EntryPlainFile, f});
      records.push_back({EntryService, f});
    } else {
      records.push_back({EntryPlainFile, f});
    }
  }
  return records;
}

int WriteLogFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temp = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.Valid()) return errno;
  // err is evaluated by the caller before unlink can overwrite errno.
  auto fail = [&temp](int err) {
    ::unlink(temp.c_str());
    return err;
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    done += size_t(n);
  }
  // mkostemp creates the file with mode 0600 and fchmod ignores the umask; fsync puts the data on
  // disk before the final name points to it.
  if (::fchmod(fd.Get(), 0644) != 0 || ::fsync(fd.Get()) != 0) return fail(errno);
  // Release gives up ownership first, so the descriptor is not closed a second time by the
  // destructor.
  if (::close(fd.Release()) != 0) return fail(errno);
  // rename replaces a link at path with the file; it never writes through one.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return 0;
}

}  // namespace nuvix::remover
