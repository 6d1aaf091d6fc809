// The client library against the touch service itself (no frame): it connects, stays
// connected through the service's heartbeat probes, reads the service's version and says
// goodbye when freed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sdk/include/TouchLinkV7.h"
#include "sdk/tests/scripted_service.h"
#include "tools/testsupport/scoped_time_scale.h"
#include "tools/testsupport/temp_folder.h"

extern char** environ;

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<int> g_connects;

void OnConnect(int connected, uint32_t) {
  std::lock_guard lock(g_mutex);
  g_connects.push_back(connected);
  g_cv.notify_all();
}

// The service as a child process, its stderr (the --foreground copy of its log) in a file.
class ServiceChild {
 public:
  ~ServiceChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Start(const std::string& root, uint16_t port) {
    for (const char* sub : {"/docs", "/docs/NuvixV7", "/run", "/sim"}) ::mkdir((root + sub).c_str(), 0755);
    std::ofstream(root + "/docs/NuvixV7/ServiceConfig.ini") << "<SDK Port=\"" << port << "\" />\n";
    log_ = root + "/stderr.txt";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("NUVIX_COMMON_DOCUMENTS=" + root + "/docs");
    env.push_back("NUVIX_RUNTIME_DIR=" + root + "/run");
    env.push_back("NUVIX_TIME_SCALE_PERCENT=20");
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
  // Waits up to 10 s for a line of the service's log that holds text.
  bool WaitForLog(const std::string& text) const {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(log_);
      std::stringstream all;
      all << in.rdbuf();
      if (all.str().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  std::string log_;
};

TEST(ServiceLink, TheClientConnectsStaysThroughProbesAndSaysGoodbye) {
  nuvix::test::ScopedTimeScale fast(20);
  nuvix::test::TempFolder root("touchlink-e2e");
  uint16_t port = 0;
  {
    touchlink_test::ScriptedService probe;  // only to find a free port
    port = probe.Port();
  }
  ServiceChild service;
  ASSERT_TRUE(service.Start(root.Path(), port));
  ASSERT_TRUE(service.WaitForLog("SDK listen thread startup!"));

  SdkClientInfo info{};
  const char16_t name[] = u"e2e";
  std::copy(std::begin(name), std::end(name), info.name);
  SdkUser* user = nullptr;
  ASSERT_EQ(InitSdkUser(touchlink_test::Loopback(), port, &info, &user), 0);
  SetOnConnectStateChangePro(OnConnect, 0, user);
  ASSERT_TRUE(service.WaitForLog("SDK client(e2e) connect to the server"));
  ServiceInfo version{};
  {
    std::unique_lock lock(g_mutex);
    g_cv.wait_for(lock, std::chrono::seconds(5), [&] { return GetServiceInfo(&version, user) == 0; });
  }
  ASSERT_EQ(GetServiceInfo(&version, user), 0);
  EXPECT_EQ(version.versionMajor, 7u);

  // Eight probe intervals of the service: every probe is answered, nobody is lost.
  {
    std::unique_lock lock(g_mutex);
    EXPECT_FALSE(g_cv.wait_for(lock, std::chrono::milliseconds(8 * 200), [] {
      return std::find(g_connects.begin(), g_connects.end(), 0) != g_connects.end();
    }));
  }
  EXPECT_EQ(GetServiceInfo(&version, user), 0);

  FreeSdkUser(&user);
  EXPECT_TRUE(service.WaitForLog("SDK client(e2e) disconnect from server!"));
}

}  // namespace
