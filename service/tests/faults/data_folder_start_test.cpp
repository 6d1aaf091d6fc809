// What the service finds in its data folder at start: temporary files of writes that a
// kill cut short, and a log that cannot be opened beside settings that can be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "service/base/stale_temp_files.h"
#include "service/tests/faults/service_child.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = fork();
  // _exit leaves at once, without running the exit handlers or flushing the stdio buffers the
  // child copied from the test program.
  if (child == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child stays a zombie and its id still counts as an existing
  // process.
  waitpid(child, &status, 0);
  return child;
}

TEST(StaleTemporaryFiles, OnlyTheServicesOwnWritesMatch) {
  struct Case {
    const char* name;
    bool matches;
  };
  // A match needs a known file name, then a dot, a process id above zero, a dash, a number and
  // .tmp at the very end. For .kd files the part before the suffix may be neither empty nor
  // contain a space.
  const Case cases[] = {
      {"ServiceConfig.ini.4242-0.tmp", true},
      {"ServiceConfig.ini.bad.17-3.tmp", true},
      {"ZSIM00000000001.kd.4242-12.tmp", true},
      {"Z_S-1.kd.1-0.tmp", true},
      {"ServiceConfig.ini", false},
      {"ServiceConfig.ini.tmp", false},
      {"ServiceConfig.ini.4242.tmp", false},
      {"ServiceConfig.ini.x-0.tmp", false},
      {"ServiceConfig.ini.0-0.tmp", false},
      {"ServiceConfig.ini.4242-0.tmp.old", false},
      {"ServiceLog.txt.4242-0.tmp", false},
      {"notes.4242-0.tmp", false},
      {"a b.kd.4242-0.tmp", false},
      {".kd.4242-0.tmp", false},
  };
  for (const Case& c : cases) {
    pid_t pid = 0;
    EXPECT_EQ(IsServiceTemporaryName(c.name, &pid), c.matches) << c.name;
  }
  pid_t pid = 0;
  ASSERT_TRUE(IsServiceTemporaryName("ZSIM00000000001.kd.4242-12.tmp", &pid));
  // The id is the number before the dash, 4242, and not the 12 after it. The service needs it to
  // tell an ended writer from a running one.
  EXPECT_EQ(pid, 4242);
}

class DataFolderStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (access(test::ServiceBinaryPath().c_str(), X_OK) != 0) GTEST_SKIP() << "NuvixServiceV7 is not built";
    ASSERT_TRUE(tmp_.Valid());
    port_ = test::FreeUdpPort();
    ASSERT_NE(port_, 0);
    options_ = test::ServiceInFolder(tmp_.Path(), port_);
    // The folder has to exist before the service starts, since the tests plant their files in it
    // first.
    fs::create_directories(Data());
  }
  std::string Data() const { return tmp_.Path() + "/docs/NuvixV7"; }
  std::string Log() const { return test::ReadServiceLog(Data()); }
  // The stream is a temporary that closes at the end of the statement, so the text is on file when
  // Plant returns.
  void Plant(const std::string& name) const { std::ofstream(Data() + "/" + name) << "half a write"; }

  test::TempFolder tmp_{"datastart"};
  uint16_t port_ = 0;
  test::ServiceOptions options_;
};

TEST_F(DataFolderStart, TemporaryFilesOfEndedWritesAreRemoved) {
  const std::string ended = std::to_string(EndedProcess());
  // This test's own process outlives the service's start, so its id stands for a writer still at
  // work.
  const std::string running = std::to_string(getpid());
  const std::vector<std::string> stale = {"ServiceConfig.ini." + ended + "-0.tmp",
                                          "ZSIM00000000001.kd." + ended + "-3.tmp"};
  // A write that may still be under way, files of others, and a link are left alone.
  const std::vector<std::string> kept = {"ZSIM00000000002.kd." + running + "-0.tmp",
                                         "notes." + ended + "-0.tmp", "ZSIM00000000003.kd",
                                         "link.kd." + ended + "-0.tmp"};
  for (const std::string& name : stale) Plant(name);
  // The last name is left out because it becomes the link on the next line. That link has a
  // matching name and an ended id, so being a link is all that saves it.
  for (size_t i = 0; i + 1 < kept.size(); ++i) Plant(kept[i]);
  fs::create_symlink(Data() + "/notes." + ended + "-0.tmp", Data() + "/" + kept.back());

  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(options_));
  // The removal is checked without further waiting, so it has to be done and logged by the time
  // this line appears.
  ASSERT_TRUE(
      test::WaitUntil([&] { return Log().find("System control thread startup!") != std::string::npos; }, 20s))
      << Log();
  for (const std::string& name : stale) {
    // symlink_status looks at the entry itself. Following the link would report on its target
    // instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Data() + "/" + name))) << name;
    EXPECT_NE(Log().find("Removed " + name + ", left by a write that did not end"), std::string::npos)
        << Log();
  }
  for (const std::string& name : kept)
    EXPECT_TRUE(fs::exists(fs::symlink_status(Data() + "/" + name))) << name;
  EXPECT_EQ(service.Stop(), 0);
}

TEST_F(DataFolderStart, ALogThatCannotBeOpenedDoesNotDenyTheSettings) {
  // Opening a folder for writing fails with EISDIR, even for root, which a file without write
  // permission would not ensure.
  fs::create_directory(Data() + "/ServiceLog.txt");  // a folder where the log belongs
  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(options_));
  // There is no log to poll in this test, so the startup line is awaited on stderr.
  ASSERT_TRUE(service.WaitForStderr("System control thread startup!")) << service.Stderr();
  const std::string err = service.Stderr();
  EXPECT_NE(err.find("cannot be opened: Is a directory; the service runs without its log. Make "),
            std::string::npos)
      << err;
  // The trouble with the log must not be reported as trouble with the settings file beside it.
  EXPECT_EQ(err.find("settings file"), std::string::npos) << err;
  EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace nuvix
