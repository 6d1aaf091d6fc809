#pragma once
// Where the worker may remove, and how: a logged path must be absolute, normalised and
// below one of the roots; it is walked from "/" (or the staging folder) without following
// any link, and its last name is removed with unlinkat, a link as a link. Tree walks follow
// no link and stay on the file system of the folder they start in. In a dry run nothing is
// removed: what would go is remembered, so later checks (is a folder empty?) answer as the
// real run would.
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace nuvix::remover {

// The unit's state folder, also the common documents folder of the installed service.
inline constexpr const char* kStateFolder = "/var/lib/nuvix";

struct Located {
  UniqueFd parent;   // the folder that holds the last name
  std::string name;  // the last name
  int error = 0;     // 0, ENOENT (missing on the way), ELOOP (link or non-folder on the way), ...
  bool exists = false;
  struct stat st {};  // lstat of the entry when it exists
};

class RemovalScope {
 public:
  using Report = std::function<void(const std::string&)>;

  // installFolder: the log's first header string (a root when it is absolute, normalised
  // and not "/"). staging: empty, or the canonical folder every absolute path is taken
  // below.
  RemovalScope(const std::string& installFolder, std::string staging, bool dryRun, Report report);

  bool DryRun() const { return dry_; }
  bool Staged() const { return !staging_.empty(); }
  // The path on this machine of a logged path.
  std::string RealPath(const std::string& logPath) const { return staging_ + logPath; }
  const std::vector<std::string>& Roots() const { return roots_; }

  // Empty when logPath may be acted on, else the reason.
  std::string PathFault(const std::string& logPath) const;
  Located Locate(const std::string& logPath) const;

  // Each reports one line per path and never stops the caller. Files: a file or a link.
  // Folders: an empty folder, or a link in its place.
  void RemoveFile(const std::string& logPath);
  void RemoveFolder(const std::string& logPath, bool quietWhenMissing = false);
  // Removes folder and every empty folder below it, depth first; files stay.
  void RemoveEmptyFolderTree(const std::string& logPath);
  // Removes folder with everything in it.
  void DeleteFolderTree(const std::string& logPath);

  // For the report: "removed"/"would remove".
  void Say(const std::string& line) const { report_(line); }
  void SayRemoved(const std::string& p) const { report_((dry_ ? "would remove " : "removed ") + p); }
  // A located path that cannot be used: reports missing or refused and answers true.
  bool ReportUnusable(const std::string& logPath, const Located& at) const;

 private:
  bool IsGone(const std::string& logPath) const;
  void MarkGone(const std::string& logPath) { gone_.insert(logPath); }
  // Names in folder fd, without "." and "..".
  std::vector<std::string> Names(int fd) const;
  // Whether the folder is empty afterwards (its subfolders handled first).
  bool EmptyBelow(int fd, dev_t dev, const std::string& logPath);
  // Whether everything below went; reason of the first failure.
  bool DeleteBelow(int fd, dev_t dev, const std::string& logPath, std::string* reason);
  bool RemoveName(int parent, const std::string& name, bool folder, const std::string& logPath, int* error);

  std::vector<std::string> roots_;
  std::string staging_;
  bool dry_;
  Report report_;
  std::set<std::string> gone_;
};

}  // namespace nuvix::remover
