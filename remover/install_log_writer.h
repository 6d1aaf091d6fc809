#pragma once
// What `cmake --install` writes into "uninstall.log": every installed file, classified by
// kind, the project's own folders before their contents, the unit, the menu and autostart
// entries, the state folders and the reload commands, so the worker removes the tree again.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "remover/uninstall_log.h"

namespace nuvix::remover {

// Commands run after everything else went (logged first: the worker goes backwards).
inline constexpr const char* kDaemonReload = "/usr/bin/systemctl daemon-reload";
inline constexpr const char* kUdevReload = "/usr/bin/udevadm control --reload-rules";
// The service's data folder inside the state folder.
inline constexpr const char* kDataFolderName = "NuvixV7";

// Final paths (as on the installed system, without DESTDIR), absolute and normalised.
struct InstallLayout {
  std::string prefix;
  std::string logPath;                         // uninstall.log itself
  std::string stateFolder;                     // /var/lib/nuvix
  std::vector<std::string> sharedFolders;      // each one and its parents belong to others too
  std::vector<std::string> sharedTrees;        // each one and everything below it as well
  std::vector<std::string> unitFolders;        // a .service file there is the unit
  std::vector<std::string> udevFolders;        // rules there need udev to reload
  std::vector<std::string> menuFolders;        // a .desktop file there is a menu entry
  std::vector<std::string> autostartPrograms;  // file names of programs with an autostart entry
};

enum class InstalledKind { kMissing, kProgram, kFile, kLink, kFolder };

// "/a//b/" -> "/a/b"; empty when path is not absolute or holds "." or "..".
std::string NormalisePath(std::string_view path);

// A shared library's file name: "X.so" or "X.so.N...".
bool IsSharedLibraryName(std::string_view name);

// The kind of the file at realPath (not following a link): a regular file executable by
// its owner is a program unless name is a shared library's.
InstalledKind KindOfFile(const std::string& realPath, std::string_view name);

// The records for the installed paths (final, in install order; the log itself may be
// among them); kindOf is asked with final paths. Empty with *error set when a path is not absolute and
// normalised.
std::vector<LogRecord> PlanUninstallLog(const InstallLayout& layout,
                                        const std::vector<std::string>& installed,
                                        const std::function<InstalledKind(const std::string&)>& kindOf,
                                        std::string* error);

// Writes bytes to path through a new file in the same folder renamed over it (mode 0644,
// never following a link at path). 0 or the errno.
int WriteLogFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace nuvix::remover
