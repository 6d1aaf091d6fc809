// The service a test starts is the test's own: the caller's NUVIX_* settings do not lead it
// to other folders, and it ends with the test even when the test is killed.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "service/tests/faults/service_child.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;

// Sets a variable of the test's own environment for the owner's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The value is copied before setenv, which may invalidate the pointer from getenv. had_ tells
    // a variable that was set but empty from one that was not set, so the destructor restores
    // either state.
    if (const char* v = ::getenv(name)) old_ = v, had_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// Whether pid no longer runs: gone, or a zombie nobody has reaped yet.
bool Ended(pid_t pid) {
  // Signal 0 checks for existence without sending anything. ESRCH means gone, while EPERM means
  // the process exists, so that gives false.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  std::getline(stat, all);
  // The line reads "pid (name) state ...", and the name may itself contain a parenthesis, so the
  // last one counts: in "42 (a) b) Z 1" the state is two characters after it. If the process
  // vanishes before the read, the line is empty and the result false; the next call then meets
  // ESRCH.
  const size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

// A folder that does not exist counts as empty.
bool Empty(const std::string& dir) {
  std::error_code ec;
  return !std::filesystem::exists(dir, ec) || std::filesystem::is_empty(dir, ec);
}

class ServiceProcessLife : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(test::ServiceBinaryPath().c_str(), X_OK) != 0) GTEST_SKIP() << "the service is not built";
    ASSERT_TRUE(root_.Valid());
    ASSERT_TRUE(elsewhere_.Valid());
  }
  test::TempFolder root_{"svclife"};
  test::TempFolder elsewhere_{"svcelse"};
};

TEST_F(ServiceProcessLife, TheCallersSettingsAreReplacedForTheChild) {
  ScopedEnv docs("NUVIX_COMMON_DOCUMENTS", elsewhere_.MakeSub("docs"));
  ScopedEnv run("NUVIX_RUNTIME_DIR", elsewhere_.MakeSub("run"));
  ScopedEnv scale("NUVIX_TIME_SCALE_PERCENT", "1");
  ScopedEnv notify("NOTIFY_SOCKET", elsewhere_ / "notify");

  test::ServiceOptions o = test::ServiceInFolder(root_.Path(), test::FreeUdpPort());
  const std::vector<std::string> env = test::ServiceEnvironment(o);
  auto count = [&](const std::string& prefix) {
    return std::count_if(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  };
  // Exactly two means the caller's time scale is dropped too, not only the folders replaced.
  EXPECT_EQ(count("NUVIX_"), 2);
  EXPECT_EQ(count("NUVIX_COMMON_DOCUMENTS=" + root_.Path() + "/docs"), 1);
  EXPECT_EQ(count("NUVIX_RUNTIME_DIR=" + root_.Path() + "/run"), 1);
  EXPECT_EQ(count("NOTIFY_SOCKET="), 0);
  // An entry with a value sets the variable; a bare name is expected to remove it.
  o.env = {"NUVIX_TIME_SCALE_PERCENT=20", "HOME"};
  const std::vector<std::string> given = test::ServiceEnvironment(o);
  EXPECT_EQ(std::count(given.begin(), given.end(), "NUVIX_TIME_SCALE_PERCENT=20"), 1);
  EXPECT_EQ(
      std::count_if(given.begin(), given.end(), [](const std::string& e) { return e.starts_with("HOME="); }),
      0);

  // The service itself writes its log and instance mark into the test's folders only.
  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(test::ServiceInFolder(root_.Path(), test::FreeUdpPort())));
  ASSERT_TRUE(service.WaitForStderr("SDK listen thread startup!"));
  EXPECT_NE(test::ReadServiceLog(root_ / "docs/NuvixV7").find("SDK listen thread startup!"),
            std::string::npos);
  // Shows that the service did write its mark, which gives the two empty folders below their
  // meaning.
  EXPECT_FALSE(Empty(root_ / "run"));
  EXPECT_TRUE(Empty(elsewhere_ / "docs"));
  EXPECT_TRUE(Empty(elsewhere_ / "run"));
  EXPECT_EQ(service.Stop(), 0);
}

TEST_F(ServiceProcessLife, AKilledTestLeavesNoServiceBehind) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const uint16_t port = test::FreeUdpPort();
  // A test run of its own that starts the service and is then killed.
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    ::close(pipeFds[0]);
    test::ServiceProcess service;
    // A failed start is sent as -1, so the parent fails on the pid check instead of waiting for a
    // log that never comes.
    pid_t pid = service.Start(test::ServiceInFolder(root_.Path(), port)) ? service.Pid() : -1;
    if (::write(pipeFds[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
    // Never leaving this block keeps the ServiceProcess destructor from running, so nothing in
    // this process stops the service in an orderly way.
    for (;;) ::pause();
  }
  ::close(pipeFds[1]);
  pid_t service = -1;
  const ssize_t n = ::read(pipeFds[0], &service, sizeof service);
  ::close(pipeFds[0]);
  ASSERT_EQ(n, ssize_t(sizeof service));
  ASSERT_GT(service, 0);
  const std::string log = root_ / "service.log";
  // Killing the run only once the service is up makes the test cover a working service, not one
  // still starting.
  const bool started = test::WaitUntil(
      [&] {
        std::ifstream in(log);
        const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return all.find("SDK listen thread startup!") != std::string::npos;
      },
      30s);
  EXPECT_TRUE(started);
  // The SIGKILL below goes to the run's pid alone, so the service has to end for another reason
  // than that signal.
  EXPECT_EQ(::getpgid(service), service) << "the service leads a group of its own";

  ::kill(run, SIGKILL);
  // Reaping the run first makes sure it is dead before the 10 s for the service begin.
  ASSERT_EQ(::waitpid(run, nullptr, 0), run);
  // The service is not a child of this process and cannot be waited for, so its state is polled.
  const bool ended = test::WaitUntil([&] { return Ended(service); }, 10s);
  EXPECT_TRUE(ended) << "the service outlived the killed test";
  // Cleans up after a failure, so the service does not outlast this test as well.
  if (!ended) ::kill(service, SIGKILL);
}

}  // namespace
}  // namespace nuvix
