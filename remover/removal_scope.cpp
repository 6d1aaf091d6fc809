/*
 * Removes logged files and folders through folder descriptors, so a path is not looked up again by
 * its full text between check and removal. The four public removal methods share one sequence:
 * PathFault judges the text, Locate opens the parent folder, ReportUnusable sorts out missing and
 * blocked paths, the entry type is checked, and RemoveName unlinks or, in a dry run, records the
 * path in gone_. IsGone reads that set back, which is how a dry run sees the effect of its earlier
 * steps. Callers must therefore remove contents before their folder, in a dry run as well.
 */
#include "remover/removal_scope.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "remover/path_parts.h"

namespace nuvix::remover {

namespace {

// With O_DIRECTORY and O_NOFOLLOW together, opening a link fails even when it points to a folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string Child(const std::string& parent, const std::string& name) { return parent + "/" + name; }

}  // namespace

RemovalScope::RemovalScope(const std::string& installFolder, std::string staging, bool dryRun, Report report)
    : staging_(std::move(staging)), dry_(dryRun), report_(std::move(report)) {
  // An install folder of the wrong shape is dropped without an error; paths below it are then
  // refused as outside the installed tree, and just the state folder remains as a root.
  if (IsNormalAbsolutePath(installFolder)) roots_.push_back(installFolder);
  roots_.push_back(kStateFolder);
}

std::string RemovalScope::PathFault(const std::string& logPath) const {
  if (!IsNormalAbsolutePath(logPath)) return "not an absolute normalised path";
  for (const std::string& root : roots_) {
    if (IsSameOrBelow(logPath, root)) return {};
  }
  return "outside the installed tree";
}

// Tests each leading part of the path, so marking a folder covers what is below it: for
// "/opt/nuvix/a" it looks up "/opt", then "/opt/nuvix", then the whole path.
bool RemovalScope::IsGone(const std::string& logPath) const {
  if (gone_.empty()) return false;
  for (size_t pos = 1;; ++pos) {
    pos = logPath.find('/', pos);
    if (gone_.count(pos == std::string::npos ? logPath : logPath.substr(0, pos))) return true;
    if (pos == std::string::npos) return false;
  }
}

// Expects a path that PathFault accepted. For "/opt/nuvix/a" it opens "opt", then "nuvix" inside
// it, and returns that folder's descriptor with the name "a". The staging folder itself is opened
// with links followed; the components below it are not.
Located RemovalScope::Locate(const std::string& logPath) const {
  Located at;
  UniqueFd dir(::open(staging_.empty() ? "/" : staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) {
    at.error = errno;
    return at;
  }
  size_t pos = 1;
  while (true) {
    size_t end = logPath.find('/', pos);
    if (end == std::string::npos) break;
    std::string name = logPath.substr(pos, end - pos);
    UniqueFd next(::openat(dir.Get(), name.c_str(), kFolderFlags));
    if (!next.Valid()) {
      // Linux answers ENOTDIR for a link opened with these flags, so a link and a plain file on
      // the way are both turned into ELOOP, which ReportUnusable words as one case.
      at.error = (errno == ENOTDIR) ? ELOOP : errno;
      return at;
    }
    dir = std::move(next);
    pos = end + 1;
  }
  at.name = logPath.substr(pos);
  // A missing last name is no error here: error stays 0 and exists stays false. ENOENT in error
  // means that a folder on the way was missing.
  if (::fstatat(dir.Get(), at.name.c_str(), &at.st, AT_SYMLINK_NOFOLLOW) == 0) {
    at.exists = !IsGone(logPath);
  } else if (errno != ENOENT) {
    at.error = errno;
  }
  at.parent = std::move(dir);
  return at;
}

bool RemovalScope::ReportUnusable(const std::string& logPath, const Located& at) const {
  if (at.error == ENOENT || (at.error == 0 && !at.exists)) {
    report_("missing " + logPath);
  } else if (at.error == ELOOP) {
    report_("refused " + logPath + " (a link or non-folder on the way)");
  } else if (at.error != 0) {
    report_("refused " + logPath + " (" + std::strerror(at.error) + ")");
  } else {
    return false;
  }
  return true;
}

bool RemovalScope::RemoveName(int parent, const std::string& name, bool folder, const std::string& logPath,
                              int* error) {
  // Succeeds without touching the disk. The recorded path is what makes a later IsGone or
  // emptiness check agree with a real run.
  if (dry_) {
    MarkGone(logPath);
    return true;
  }
  if (::unlinkat(parent, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0) return true;
  *error = errno;
  return false;
}

void RemovalScope::RemoveFile(const std::string& logPath) {
  if (std::string fault = PathFault(logPath); !fault.empty()) {
    report_("refused " + logPath + " (" + fault + ")");
    return;
  }
  Located at = Locate(logPath);
  if (ReportUnusable(logPath, at)) return;
  if (S_ISDIR(at.st.st_mode)) {
    report_("refused " + logPath + " (a folder)");
    return;
  }
  int error = 0;
  if (RemoveName(at.parent.Get(), at.name, false, logPath, &error)) {
    SayRemoved(logPath);
  } else {
    report_("refused " + logPath + " (" + std::strerror(error) + ")");
  }
}

void RemovalScope::RemoveFolder(const std::string& logPath, bool quietWhenMissing) {
  if (std::string fault = PathFault(logPath); !fault.empty()) {
    report_("refused " + logPath + " (" + fault + ")");
    return;
  }
  Located at = Locate(logPath);
  // Quiet covers both forms of missing, on the way and at the last name; refusals are still
  // reported.
  if (quietWhenMissing && (at.error == ENOENT || (at.error == 0 && !at.exists))) return;
  if (ReportUnusable(logPath, at)) return;
  int error = 0;
  if (S_ISLNK(at.st.st_mode)) {
    // A link where the folder was goes as a link; what it points to stays.
    if (RemoveName(at.parent.Get(), at.name, false, logPath, &error))
      SayRemoved(logPath);
    else
      report_("refused " + logPath + " (" + std::strerror(error) + ")");
    return;
  }
  if (!S_ISDIR(at.st.st_mode)) {
    report_("refused " + logPath + " (not a folder)");
    return;
  }
  // The real run leaves the emptiness test to unlinkat, but here the files are still on disk. A
  // folder holding just "tool" counts as empty once "tool" was marked gone; one more unmarked name
  // keeps it.
  if (dry_) {
    UniqueFd fd(::openat(at.parent.Get(), at.name.c_str(), kFolderFlags));
    bool empty = fd.Valid();
    if (empty) {
      for (const std::string& n : Names(fd.Get())) {
        if (!IsGone(Child(logPath, n))) empty = false;
      }
    }
    if (!empty) {
      report_("kept " + logPath + " (not empty)");
      return;
    }
  }
  if (RemoveName(at.parent.Get(), at.name, true, logPath, &error)) {
    SayRemoved(logPath);
  } else if (error == ENOTEMPTY || error == EEXIST) {
    report_("kept " + logPath + " (not empty)");
  } else {
    report_("refused " + logPath + " (" + std::strerror(error) + ")");
  }
}

// The names are gathered completely before the caller removes anything, so no folder is read while
// it changes.
std::vector<std::string> RemovalScope::Names(int fd) const {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so a duplicate is used and the caller keeps fd.
  // Both share one read position, hence the rewind below.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return names;
  }
  ::rewinddir(d);
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  return names;
}

// Works depth first: a subfolder is removed once its own call reports it empty, which can make
// this folder empty in turn. One kept entry does not stop the loop, so its siblings are still
// handled.
bool RemovalScope::EmptyBelow(int fd, dev_t dev, const std::string& logPath) {
  bool empty = true;
  for (const std::string& name : Names(fd)) {
    std::string child = Child(logPath, name);
    if (IsGone(child)) continue;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_dev != dev) {
      empty = false;  // files, links and other file systems stay
      continue;
    }
    UniqueFd sub(::openat(fd, name.c_str(), kFolderFlags));
    if (!sub.Valid() || !EmptyBelow(sub.Get(), dev, child)) {
      report_("kept " + child + " (not empty)");
      empty = false;
      continue;
    }
    int error = 0;
    if (RemoveName(fd, name, true, child, &error)) {
      SayRemoved(child);
    } else {
      report_("kept " + child + " (" + std::strerror(error) + ")");
      empty = false;
    }
  }
  return empty;
}

// Unlike RemoveFolder and DeleteFolderTree, this refuses a link in the folder's place instead of
// removing it.
void RemovalScope::RemoveEmptyFolderTree(const std::string& logPath) {
  if (std::string fault = PathFault(logPath); !fault.empty()) {
    report_("refused " + logPath + " (" + fault + ")");
    return;
  }
  Located at = Locate(logPath);
  if (ReportUnusable(logPath, at)) return;
  if (!S_ISDIR(at.st.st_mode)) {
    report_("refused " + logPath + " (not a folder)");
    return;
  }
  UniqueFd fd(::openat(at.parent.Get(), at.name.c_str(), kFolderFlags));
  if (!fd.Valid() || !EmptyBelow(fd.Get(), at.st.st_dev, logPath)) {
    report_("kept " + logPath + " (not empty)");
    return;
  }
  int error = 0;
  if (RemoveName(at.parent.Get(), at.name, true, logPath, &error))
    SayRemoved(logPath);
  else
    report_("kept " + logPath + " (" + std::strerror(error) + ")");
}

// Carries on after a failure, so as much as possible goes, and entries already removed stay
// removed when the result is false. Unlike EmptyBelow it writes no report lines; the caller gives
// one line for the whole tree.
bool RemovalScope::DeleteBelow(int fd, dev_t dev, const std::string& logPath, std::string* reason) {
  bool all = true;
  for (const std::string& name : Names(fd)) {
    std::string child = Child(logPath, name);
    if (IsGone(child)) continue;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // went meanwhile
    bool folder = S_ISDIR(st.st_mode);
    if (folder) {
      if (st.st_dev != dev) {
        if (reason->empty()) *reason = child + " is on another file system";
        all = false;
        continue;
      }
      UniqueFd sub(::openat(fd, name.c_str(), kFolderFlags));
      if (!sub.Valid() || !DeleteBelow(sub.Get(), dev, child, reason)) {
        // A failed inner call has already set the reason, so this text is used when the subfolder
        // could not be opened. The message thus names the first entry that failed, not its
        // parents.
        if (reason->empty()) *reason = child + " cannot be emptied";
        all = false;
        continue;
      }
    }
    int error = 0;
    if (!RemoveName(fd, name, folder, child, &error)) {
      if (reason->empty()) *reason = child + ": " + std::strerror(error);
      all = false;
    }
  }
  return all;
}

void RemovalScope::DeleteFolderTree(const std::string& logPath) {
  if (std::string fault = PathFault(logPath); !fault.empty()) {
    report_("refused " + logPath + " (" + fault + ")");
    return;
  }
  Located at = Locate(logPath);
  if (ReportUnusable(logPath, at)) return;
  int error = 0;
  if (S_ISLNK(at.st.st_mode)) {
    if (RemoveName(at.parent.Get(), at.name, false, logPath, &error))
      SayRemoved(logPath);
    else
      report_("refused " + logPath + " (" + std::strerror(error) + ")");
    return;
  }
  if (!S_ISDIR(at.st.st_mode)) {
    report_("refused " + logPath + " (not a folder)");
    return;
  }
  UniqueFd fd(::openat(at.parent.Get(), at.name.c_str(), kFolderFlags));
  std::string reason;
  if (!fd.Valid()) reason = std::strerror(errno);
  if (!fd.Valid() || !DeleteBelow(fd.Get(), at.st.st_dev, logPath, &reason)) {
    report_("kept " + logPath + " (" + reason + ")");
    return;
  }
  // Can still fail after a complete walk, for example when a new file appeared in the folder
  // meanwhile.
  if (RemoveName(at.parent.Get(), at.name, true, logPath, &error))
    SayRemoved(logPath);
  else
    report_("kept " + logPath + " (" + std::strerror(error) + ")");
}

}  // namespace nuvix::remover
