#include "service/tests/faults/service_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "common/utf16.h"

extern char** environ;

namespace nuvix::test {

using Clock = std::chrono::steady_clock;

std::string ServiceBinaryPath() { return std::string(NUVIX_BINARY_DIR) + "/service/NuvixServiceV7"; }

ServiceChild::~ServiceChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

bool ServiceChild::Spawn(const ServiceChildOptions& o) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    bool replaced = v.starts_with("NOTIFY_SOCKET=") || v.starts_with("NUVIX_COMMON_DOCUMENTS=") ||
                    v.starts_with("NUVIX_RUNTIME_DIR=");
    for (const auto& x : o.extraEnv) replaced |= v.starts_with(x.substr(0, x.find('=') + 1));
    if (!replaced) env.emplace_back(v);
  }
  env.push_back("NUVIX_COMMON_DOCUMENTS=" + o.docs);
  env.push_back("NUVIX_RUNTIME_DIR=" + o.runDir);
  env.insert(env.end(), o.extraEnv.begin(), o.extraEnv.end());
  std::vector<char*> envp;
  for (auto& x : env) envp.push_back(x.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = o.wrapper;
  args.push_back(ServiceBinaryPath());
  args.push_back("--backend=sim:" + o.simDir);
  args.insert(args.end(), o.extraArgs.begin(), o.extraArgs.end());
  std::vector<char*> argv;
  for (auto& x : args) argv.push_back(x.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (o.stderrFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, o.stderrFd, 2);
  } else if (!o.stderrPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, o.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

void ServiceChild::Signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

int ServiceChild::Wait(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (pid_ > 0) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

std::string ReadServiceLog(const std::string& dataFolder) {
  std::ifstream in(dataFolder + "/ServiceLog.txt", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Utf16ToUtf8(ReadUtf16Le(bytes, false));
}

}  // namespace nuvix::test
