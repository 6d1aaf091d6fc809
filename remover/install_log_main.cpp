// uninstall_log_writer: run by `cmake --install` after everything else is installed. Writes
// "uninstall.log" below DESTDIR, naming the final paths of the installed files.
//   uninstall_log_writer --destdir=D --prefix=P --log-folder=lib/nuvix [--state-folder=F]
//     [--shared=DIR]... [--shared-tree=DIR]... [--unit-folder=DIR]... [--udev-folder=DIR]...
//     [--menu-folder=DIR]... [--autostart=NAME]... -- INSTALLED...
// DIR is relative to the prefix or absolute; INSTALLED are the final paths cmake installed
// (its manifest, without DESTDIR).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "remover/install_log_writer.h"
#include "remover/path_parts.h"
#include "remover/removal_scope.h"

namespace {

using namespace nuvix::remover;

constexpr const char* kUsage =
    "usage: uninstall_log_writer --destdir=D --prefix=P --log-folder=DIR [--state-folder=F]\n"
    "         [--shared=DIR]... [--shared-tree=DIR]... [--unit-folder=DIR]... [--udev-folder=DIR]...\n"
    "         [--menu-folder=DIR]... [--autostart=NAME]... -- INSTALLED...\n"
    "  writes D/P/DIR/uninstall.log naming the final paths INSTALLED (cmake --install runs it)\n";

int Fail(const std::string& why) {
  std::cerr << "uninstall_log_writer: " << why << "\n";
  return 1;
}

bool Option(const std::string& arg, const char* name, std::string* value) {
  std::string start = std::string(name) + "=";
  if (arg.rfind(start, 0) != 0) return false;
  *value = arg.substr(start.size());
  return true;
}

// mkdir -p of the log's folder below DESTDIR (0755).
int MakeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    pos = path.find('/', pos);
    if (pos == std::string::npos) pos = path.size();
    std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string destdir, prefixArg, logFolder, stateFolder = kStateFolder;
  std::vector<std::string> shared, trees, units, udev, menus, autostart, installedRaw;
  const std::pair<const char*, std::string*> singles[] = {{"--destdir", &destdir},
                                                          {"--prefix", &prefixArg},
                                                          {"--log-folder", &logFolder},
                                                          {"--state-folder", &stateFolder}};
  const std::pair<const char*, std::vector<std::string>*> lists[] = {
      {"--shared", &shared},    {"--shared-tree", &trees}, {"--unit-folder", &units},
      {"--udev-folder", &udev}, {"--menu-folder", &menus}, {"--autostart", &autostart}};
  int i = 1;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) {
    const std::string a = argv[i];
    std::string v;
    bool known = false;
    for (auto [name, value] : singles) {
      if (!known && Option(a, name, &v)) {
        *value = v;
        known = true;
      }
    }
    for (auto [name, list] : lists) {
      if (!known && Option(a, name, &v)) {
        list->push_back(v);
        known = true;
      }
    }
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (!known) {
      std::cerr << "uninstall_log_writer: unknown option " << a << "\n" << kUsage;
      return 2;
    }
  }
  installedRaw.assign(argv + std::min(i + 1, argc), argv + argc);

  InstallLayout layout;
  layout.prefix = NormalisePath(prefixArg);
  layout.stateFolder = NormalisePath(stateFolder);
  if (layout.prefix.empty() || layout.prefix == "/")
    return Fail("the prefix must be an absolute folder, not /");
  if (layout.stateFolder.empty() || layout.stateFolder == "/") return Fail("bad state folder " + stateFolder);
  auto below = [&](const std::string& dir) {
    return NormalisePath(!dir.empty() && dir.front() == '/' ? dir : layout.prefix + "/" + dir);
  };
  const std::string logDir = below(logFolder);
  if (logDir.empty() || !IsSameOrBelow(logDir, layout.prefix) || logDir == layout.prefix ||
      ParentPart(logDir) == layout.prefix) {
    return Fail("the log folder must be two levels below the prefix: " + logFolder);
  }
  layout.logPath = logDir + "/uninstall.log";
  // S1 the prefix, S2 and S3 the two folders below it (removed at the end when empty).
  const std::string s3(GetFileNamePart(logDir));
  const std::string s2 = std::string(ParentPart(logDir)).substr(layout.prefix.size() + 1);

  for (auto [from, to] : {std::pair{&shared, &layout.sharedFolders}, std::pair{&trees, &layout.sharedTrees},
                          std::pair{&units, &layout.unitFolders}, std::pair{&udev, &layout.udevFolders},
                          std::pair{&menus, &layout.menuFolders}}) {
    for (const std::string& d : *from) {
      std::string n = below(d);
      if (n.empty()) return Fail("bad folder " + d);
      to->push_back(n);
    }
  }
  layout.autostartPrograms = autostart;

  std::vector<std::string> installed;
  for (const std::string& raw : installedRaw) {
    std::string final = NormalisePath(raw);
    if (final.empty()) return Fail("not an absolute normalised path: " + raw);
    if (!IsSameOrBelow(final, layout.prefix)) {
      std::cerr << "uninstall_log_writer: warning: " << final
                << " lies outside the prefix; OrvaneRemover will leave it\n";
    }
    installed.push_back(final);
  }

  std::string error;
  auto kindOf = [&](const std::string& final) { return KindOfFile(destdir + final, GetFileNamePart(final)); };
  std::vector<LogRecord> records = PlanUninstallLog(layout, installed, kindOf, &error);
  if (records.empty()) return Fail(error);
  std::vector<uint8_t> bytes = EncodeUninstallLog(layout.prefix, s2, s3, records);
  // The worker must be able to read what was written.
  UninstallLog check;
  if (LogError e = check.Parse(bytes); e != LogError::kNone) {
    return Fail(std::string("the log would be refused: ") + LogErrorName(e) + ": " + check.Refusal().detail);
  }
  const std::string target = destdir + layout.logPath;
  if (int e = MakeFolders(destdir + logDir); e != 0) return Fail(destdir + logDir + ": " + std::strerror(e));
  // The worker reads the log only from a folder nobody else may write to, whatever the
  // umask of the install was; the folder is the project's own.
  if (::chmod((destdir + logDir).c_str(), 0755) != 0)
    return Fail(destdir + logDir + ": " + std::strerror(errno));
  if (int e = WriteLogFile(target, bytes); e != 0) return Fail(target + ": " + std::strerror(e));
  return 0;
}
