// The service binary as a new user meets it: data folders it cannot use, a log it cannot
// open, a settings file with a slip, and the signals that stop it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/tests/faults/service_child.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
using Service = test::ServiceProcess;
namespace fs = std::filesystem;

// Runs the service binary as a child process inside a temporary folder and judges it from outside,
// by exit code, standard error, log text and the files it leaves. The fixture lays out the folders
// and Options() points the child at them, so a test has only to plant its fault before the start.
// Where the service stays up, a test polls Err() or Log() for the expected text before it sends
// the signal, because start-up runs in parallel with the test. The refused sim folders need no
// signal: there the child ends by itself.
const std::string kBinary = test::ServiceBinaryPath();

// A file that cannot be opened reads as an empty string, so a poll may start before the child has
// created it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ServiceStart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kBinary.c_str(), X_OK) != 0) GTEST_SKIP() << kBinary << " is not built";
    tmp_.emplace("start");
    ASSERT_TRUE(tmp_->Valid());
    dir_ = tmp_->Path();
    for (const char* sub : {"/sim", "/docs", "/run"}) fs::create_directories(dir_ + sub);
  }
  void TearDown() override {
    // GoogleTest calls TearDown() even when SetUp() has skipped, and then there is no folder to
    // clear.
    if (!tmp_) return;
    std::error_code ec;
    fs::permissions(dir_ + "/docs", fs::perms::owner_all, fs::perm_options::add, ec);
    tmp_.reset();
  }
  std::string Data() const { return dir_ + "/docs/NuvixV7"; }
  std::string Err() const { return ReadFile(dir_ + "/stderr.txt"); }
  std::string Log() const { return test::ReadServiceLog(Data()); }
  test::ServiceOptions Options(const std::string& docs = "") const {
    test::ServiceOptions o;
    o.docs = docs.empty() ? dir_ + "/docs" : docs;
    o.runDir = dir_ + "/run";
    o.simDir = dir_ + "/sim";
    o.stderrPath = dir_ + "/stderr.txt";
    return o;
  }
  bool Spawn(Service& s, const std::string& docs = "") { return s.Start(Options(docs)); }
  // Optional so that one test can drop its folder and make another by calling TearDown() and
  // SetUp() itself.
  std::optional<test::TempFolder> tmp_;
  std::string dir_;
};

TEST_F(ServiceStart, UnusableLogPlacesAreSaidOnStandardError) {
  struct Case {
    const char* what;
    // Takes the folder as an argument because the table is built before the loop gives each case a
    // new dir_.
    std::function<std::string(const std::string& dir)> prepare;  // gives the documents folder
    // The system's text for ENOENT, EISDIR, EACCES and ELOOP, in the order of the cases; null
    // leaves a case out.
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"missing parent of the documents folder", [](const std::string& d) { return d + "/gone/docs"; },
       "No such file or directory"},
      {"a folder in the log's place",
       [](const std::string& d) {
         fs::create_directories(d + "/docs/NuvixV7/ServiceLog.txt");
         return d + "/docs";
       },
       "Is a directory"},
      {"a read-only log",
       [](const std::string& d) {
         fs::create_directories(d + "/docs/NuvixV7");
         // The file has to exist before chmod() can take its write permission away.
         std::ofstream(d + "/docs/NuvixV7/ServiceLog.txt") << "";
         chmod((d + "/docs/NuvixV7/ServiceLog.txt").c_str(), 0444);
         return d + "/docs";
       },
       geteuid() == 0 ? nullptr : "Permission denied"},
      {"a link planted at the data folder",
       [](const std::string& d) {
         // The link's target is a real folder, so the refusal comes from the link itself and not
         // from a missing target. ELOOP needs no loop: open() also gives it for a single link it
         // was told not to follow.
         fs::create_directories(d + "/elsewhere");
         fs::create_directory_symlink(d + "/elsewhere", d + "/docs/NuvixV7");
         return d + "/docs";
       },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.expected == nullptr) continue;  // root opens any file
    // Each case needs an empty folder: a log folder, link or stderr.txt left by the case before
    // would decide the result. The first round also replaces the folder GoogleTest's own SetUp()
    // made.
    TearDown();
    SetUp();
    const std::string docs = c.prepare(dir_);
    Service s;
    ASSERT_TRUE(Spawn(s, docs));
    ASSERT_TRUE(test::WaitUntil([&] { return Err().find(c.expected) != std::string::npos; })) << Err();
    const std::string err = Err();
    EXPECT_NE(err.find("NUVIX_COMMON_DOCUMENTS"), std::string::npos) << err;
    // Equal first and last positions mean a single occurrence; the check above rules out that both
    // are npos.
    EXPECT_EQ(err.find("NUVIX_COMMON_DOCUMENTS"), err.rfind("NUVIX_COMMON_DOCUMENTS"))
        << "said once: " << err;
    s.Signal(SIGTERM);
    EXPECT_EQ(s.Wait(), 0);
    // Nothing lands where a planted link points.
    EXPECT_FALSE(fs::exists(dir_ + "/elsewhere/ServiceLog.txt"));
    EXPECT_FALSE(fs::exists(dir_ + "/elsewhere/ServiceConfig.ini"));
  }
}

// A sim folder that is a file, or lies below one, would leave the service without a frame
// ever: it ends at once with exit 2 and the reason, as a record file on a folder does.
TEST_F(ServiceStart, ASimFolderThatCannotBeOneIsRefused) {
  std::ofstream(dir_ + "/frames.txt") << "not a folder\n";
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"--backend=sim:" + dir_ + "/frames.txt", "is not a folder"},
      {"--backend=sim:" + dir_ + "/frames.txt/sim", "Not a directory"},
      {"--virtual-hid=record:" + dir_, "cannot open the report record"},
  };
  for (const auto& c : cases) {
    test::ServiceOptions o = Options();
    // With simDir emptied, the case's own argument is the only place these options name a sim
    // folder.
    o.simDir.clear();
    o.args = {c.args};
    Service s;
    ASSERT_TRUE(s.Start(o));
    // No signal has been sent, so the 2 is the service's own exit code.
    EXPECT_EQ(s.Wait(), 2) << c.args;
    EXPECT_NE(Err().find(c.says), std::string::npos) << c.args << "\n" << Err();
  }
  // The cases share one folder, so a single check at the end covers all three.
  EXPECT_FALSE(fs::exists(Data())) << "nothing is started";
}

TEST_F(ServiceStart, UnparsableSettingsAreKeptAsBadAndNamedInTheLog) {
  fs::create_directories(Data());
  // The second element lacks its closing "/>" and runs into the SDK line.
  const std::string slip =
      "<DevicePlugInStartup Switch=\"0\" />\n<DeviceExceptionRestart Switch=\"0\" \n<SDK Port=\"7550\" />\n";
  std::ofstream(Data() + "/ServiceConfig.ini") << slip;
  // An older .bad file is already there, so the comparison below also shows that the newer slip
  // replaces it.
  std::ofstream(Data() + "/ServiceConfig.ini.bad") << "an earlier one";
  Service s;
  ASSERT_TRUE(Spawn(s));
  ASSERT_TRUE(test::WaitUntil([&] {
    return Log().find("kept as ServiceConfig.ini.bad") != std::string::npos;
  })) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("ServiceConfig.ini: "), std::string::npos);
  EXPECT_NE(log.find(" at line "), std::string::npos) << log;
  EXPECT_EQ(ReadFile(Data() + "/ServiceConfig.ini.bad"), slip);
  EXPECT_NE(ReadFile(Data() + "/ServiceConfig.ini"), slip);  // rewritten with the defaults
  s.Signal(SIGTERM);
  EXPECT_EQ(s.Wait(), 0);
}

TEST_F(ServiceStart, UnwritableSettingsAreLoggedOnEveryStart) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes any folder";
  fs::create_directories(Data());
  // The log is created while the folder is still writable. Mode 0555 then stops new files in the
  // folder but not writing to this one, so the service can still report the failure.
  std::ofstream(Data() + "/ServiceLog.txt") << "";
  chmod(Data().c_str(), 0555);
  for (int start = 1; start <= 2; ++start) {
    Service s;
    ASSERT_TRUE(Spawn(s));
    ASSERT_TRUE(test::WaitUntil([&] {
      const std::string log = Log();
      size_t n = 0;
      for (size_t at = log.find("cannot be written"); at != std::string::npos;
           at = log.find("cannot be written", at + 1))
        ++n;
      // The log carries over from one start to the next: one line after the first, two after the
      // second. A service that stayed silent on the second start would leave n at 1 and time out.
      return n == size_t(start);
    })) << Log();
    s.Signal(SIGTERM);
    EXPECT_EQ(s.Wait(), 0);
  }
  // Without write permission on the folder its files could not be removed afterwards.
  chmod(Data().c_str(), 0755);
}

TEST_F(ServiceStart, HangupIsAStop) {
  Service s;
  ASSERT_TRUE(Spawn(s));
  ASSERT_TRUE(
      test::WaitUntil([&] { return Log().find("System control thread startup!") != std::string::npos; }));
  // The default action of SIGHUP kills a process, so exit code 0 and the shutdown line together
  // show that the service handled it.
  s.Signal(SIGHUP);
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_NE(Log().find("System control thread shutdown!"), std::string::npos);
}

}  // namespace
}  // namespace nuvix
