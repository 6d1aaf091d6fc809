// "uninstall.log" as an installer might have left it: any bytes are either refused whole or
// read into records, and a dry run of the records over a staged tree reports without
// changing the tree, ending a process or running a command.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "remover/uninstall_log.h"
#include "remover/uninstall_worker.h"

namespace {

using namespace nuvix::remover;

void Check(bool ok) {
  if (!ok) std::abort();
}

// A small installed tree, made once; the dry runs must leave it as it is.
const std::string& Root() {
  static const std::string root = [] {
    std::string tmpl = "/tmp/nuvix-uninstall-fuzz-XXXXXX";
    Check(mkdtemp(tmpl.data()) != nullptr);
    for (const char* d :
         {"/opt", "/opt/nuvix", "/opt/nuvix/sbin", "/opt/nuvix/share", "/opt/nuvix/share/nuvix", "/var",
          "/var/lib", "/var/lib/nuvix", "/var/lib/nuvix/Nuvix", "/var/lib/nuvix/Nuvix/.cache"}) {
      Check(mkdir((tmpl + d).c_str(), 0755) == 0);
    }
    for (const char* f :
         {"/opt/nuvix/sbin/NuvixServiceV7", "/opt/nuvix/share/nuvix/doc", "/var/lib/nuvix/Nuvix/r"}) {
      std::ofstream(tmpl + f) << "x";
    }
    Check(symlink("/etc", (tmpl + "/opt/nuvix/etc").c_str()) == 0);
    // Removed at exit; the path outlives every static destructor.
    static const std::string* made = new std::string(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*made, ec);
    });
    return tmpl;
  }();
  return root;
}

bool TreeIntact() {
  struct stat st {};
  const std::string& r = Root();
  return lstat((r + "/opt/nuvix/sbin/NuvixServiceV7").c_str(), &st) == 0 &&
         lstat((r + "/opt/nuvix/share/nuvix/doc").c_str(), &st) == 0 &&
         lstat((r + "/var/lib/nuvix/Nuvix/r").c_str(), &st) == 0 &&
         lstat((r + "/var/lib/nuvix/Nuvix/.cache").c_str(), &st) == 0 &&
         lstat((r + "/opt/nuvix/etc").c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class NoProcesses final : public ProcessControl {
 public:
  std::vector<ProcessInfo> List() override { return {{4242, Root() + "/opt/nuvix/sbin/NuvixServiceV7"}}; }
  EndResult End(pid_t, const std::string&) override {
    std::abort();  // a dry run ends nothing
  }
};

class NoCommands final : public CommandRunner {
 public:
  CommandResult Run(const std::vector<std::string>&, uint32_t, bool) override {
    std::abort();  // a dry run runs nothing
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UninstallLog log;
  LogError e = log.Parse(std::span<const uint8_t>(data, size));
  if (e != LogError::kNone) {
    Check(log.Entries().empty() && !log.Refusal().detail.empty());
    return 0;
  }
  for (const UninstallEntry& entry : log.Entries()) Check(entry.data.size() == size_t(entry.length));

  NoProcesses processes;
  NoCommands commands;
  RemoverEnv env;
  env.processes = &processes;
  env.commands = &commands;
  env.autostartFolder = Root() + "/autostart";
  size_t lines = 0;
  env.report = [&lines](const std::string&) { ++lines; };
  RemovalOptions options;
  options.dryRun = true;
  options.stagingRoot = Root();
  RunUninstall(log, env, options, nullptr);
  Check(lines >= log.Entries().size());
  Check(TreeIntact());
  return 0;
}
