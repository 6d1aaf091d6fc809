#pragma once
// NuvixServiceV7 (as a ServiceProcess) and helper programs as child processes, on a sim
// folder of their own, for the end-to-end checks of the TUIO and FLASH outputs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"

extern char** environ;

namespace nuvix::test {

// One helper program (not the service) as a child process with extra environment and its stdout in a file (or
// /dev/null); ended with SIGTERM, then SIGKILL, when the owner goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
             const std::string& stdoutPath = "/dev/null") {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, argv;
    for (auto& x : env) envp.push_back(x.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (WaitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(10),
                  std::chrono::milliseconds(10))) {
      pid_ = -1;
      return;
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A folder with the service's data folder, runtime folder and sim folder, removed at the end.
class ServiceFolders {
 public:
  ServiceFolders() {
    if (!root_.Valid()) return;
    for (const char* sub : {"docs", "run", "sim"}) root_.MakeSub(sub);
  }
  bool Valid() const { return root_.Valid(); }
  std::string Sim() const { return root_ / "sim"; }
  std::string Path(const std::string& name) const { return root_ / name; }
  // Starts the service on the sim folder, its standard error in service.log.
  bool StartService(ServiceProcess& service) const {
    ServiceOptions o;
    o.docs = Path("docs");
    o.runDir = Path("run");
    o.simDir = Sim();
    o.args = {"--foreground"};
    o.stderrPath = Path("service.log");
    return service.Start(o);
  }

 private:
  TempFolder root_{"tuioflash"};
};

}  // namespace nuvix::test
