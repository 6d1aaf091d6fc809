#pragma once
// NuvixServiceV7 of this build tree as a child process, on a folder of its own (data, runtime
// and sim folders) with its SDK on a given port and its log (stderr under --foreground) in a
// file of that folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace touchlink_test {

using namespace std::chrono_literals;

// A UDP port of the loopback that was free a moment ago (0 when none was found).
inline uint16_t FreeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

class ServiceProcess {
 public:
  ~ServiceProcess() { Stop(); }
  bool Start(const std::string& root, uint16_t port) {
    std::filesystem::create_directories(root + "/docs/NuvixV7");
    std::filesystem::create_directories(root + "/run");
    std::filesystem::create_directories(root + "/sim");
    std::ofstream(root + "/docs/NuvixV7/ServiceConfig.ini") << "<SDK Port=\"" << port << "\" />\n";
    log_ = root + "/service.log";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("NUVIX_COMMON_DOCUMENTS=" + root + "/docs");
    env.push_back("NUVIX_RUNTIME_DIR=" + root + "/run");
    std::vector<std::string> args = {std::string(NUVIX_BINARY_DIR) + "/service/NuvixServiceV7",
                                     "--backend=sim:" + root + "/sim", "--foreground"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Waits up to 30 s for text in the service's log.
  bool WaitForLog(const std::string& text) const {
    for (int i = 0; i < 3000; ++i) {
      std::ifstream in(log_);
      const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (all.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  std::string log_;
};

}  // namespace touchlink_test
