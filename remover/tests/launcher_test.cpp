// The launcher OrvaneRemover in process, running the real worker: where it looks for the
// log, how it asks, and its private copy of the worker.
#include "remover/launcher_app.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "remover/tests/remover_test_support.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::remover {
namespace {

namespace fs = std::filesystem;
using test::LogBuilder;

std::vector<uint8_t> WorkerBytes() {
  std::ifstream in(NUVIX_BINARY_DIR "/remover/OrvaneRemoverCore", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An installed tree below root ("/opt/my nuvix" holds a blank) with the launcher's folder
// and its log, a private temporary folder, and the worker's bytes.
struct Launcher {
  nuvix::test::TempFolder tmp{"rmlaunch"};
  std::string root = tmp.MakeSub("root");
  std::string own = root + "/opt/my nuvix/lib/nuvix/OrvaneRemover";
  std::string temp = tmp.MakeSub("tmpdir");
  std::vector<uint8_t> worker = WorkerBytes();
  std::ostringstream err;

  Launcher() {
    ::setenv("NUVIX_TIME_SCALE_PERCENT", "1", 1);  // the worker's closing pause
    test::WriteText(root + "/opt/my nuvix/bin/tool", "x");
    test::WriteText(own, "launcher");
  }
  std::string Log() const { return fs::path(own).parent_path() / "uninstall.log"; }
  void WriteLog() const {
    test::WriteBytes(Log(), LogBuilder("/opt/my nuvix", "lib", "nuvix")
                                .Text(EntryFolder, "/opt/my nuvix/bin")
                                .Text(EntryFile, "/opt/my nuvix/bin/tool")
                                .Bytes());
  }
  int Run(std::vector<std::string> args, const std::string& answer, bool terminal) {
    err.str("");
    std::istringstream in(answer);
    LauncherContext c;
    c.worker = worker;
    c.ownPath = own;
    c.tempFolder = temp;
    c.in = &in;
    c.inIsTerminal = terminal;
    c.err = &err;
    args.insert(args.end(), {"--root", root});
    return RunLauncher(args, c);
  }
  bool Removed() const { return !fs::exists(root + "/opt/my nuvix/bin/tool"); }
};

TEST(Launcher, WithoutALogBesideItShowsTheErrorAndWritesNothing) {
  Launcher l;
  ASSERT_FALSE(l.worker.empty());
  EXPECT_EQ(l.Run({"--yes"}, "", true), kLauncherFailed);
  EXPECT_EQ(l.err.str(),
            std::string("Error: ") + kLauncherNoLog + "\nIt is looked for beside the uninstaller: " +
                fs::path(l.own).parent_path().string() + "/uninstall.log (No such file or directory).\n");
  EXPECT_TRUE(fs::is_empty(l.temp));
  EXPECT_FALSE(l.Removed());
}

TEST(Launcher, RemovesOnlyWhenTheAnswerIsYes) {
  struct Case {
    const char* answer;
    bool terminal;
    bool yesFlag;
    int status;
  };
  const Case cases[] = {
      {"n\n", true, false, kLauncherCancelled},   // answered no
      {"\n", true, false, kLauncherCancelled},    // the default is no
      {"", true, false, kLauncherCancelled},      // end of input
      {"y\n", false, false, kLauncherCancelled},  // no terminal: only --yes answers
      {"", false, true, 0},
  };
  for (const Case& c : cases) {
    Launcher l;
    l.WriteLog();
    std::vector<std::string> args;
    if (c.yesFlag) args.push_back("--yes");
    EXPECT_EQ(l.Run(args, c.answer, c.terminal), c.status) << c.answer << l.err.str();
    EXPECT_EQ(l.Removed(), c.status == 0) << c.answer;
    EXPECT_NE(l.err.str().find("OrvaneServerV7Install - Uninstallation Wizard\n"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(l.temp)) << c.answer;
  }
  // Asked on a terminal and answered yes: the worker gets the log path with its blanks as
  // one argument and removes the tree.
  Launcher l;
  l.WriteLog();
  EXPECT_EQ(l.Run({}, "y\n", true), 0) << l.err.str();
  EXPECT_NE(l.err.str().find(std::string(kLauncherQuestion) + " [y/N] "), std::string::npos);
  EXPECT_TRUE(l.Removed());
  EXPECT_FALSE(fs::exists(l.root + "/opt/my nuvix/bin"));
  EXPECT_TRUE(fs::is_empty(l.temp));
}

TEST(Launcher, TheWorkerCopyNeverFollowsAPlantedLink) {
  Launcher l;
  l.WriteLog();
  // Links at the names a copy in the temporary folder would predictably get.
  const std::string victim = l.tmp / "victim";
  test::WriteText(victim, "precious");
  fs::create_symlink(victim, l.temp + "/OrvaneRemover");
  fs::create_symlink(victim, l.temp + "/OrvaneRemover.exe");
  const auto before = test::Listing(l.temp);
  EXPECT_EQ(l.Run({"--yes"}, "", false), 0) << l.err.str();
  EXPECT_TRUE(l.Removed());
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_EQ(test::Listing(l.temp), before);  // the links stay, the private folder went
}

TEST(Launcher, FailuresBeforeTheWorkerRunsRemoveNothing) {
  Launcher l;
  l.WriteLog();
  // The temporary folder cannot take the copy.
  l.temp = l.tmp / "no-such-folder";
  EXPECT_EQ(l.Run({"--yes"}, "", false), kLauncherFailed);
  EXPECT_NE(l.err.str().find(std::string("Error: ") + kCreateTempFailed), std::string::npos);
  EXPECT_FALSE(l.Removed());
  // No worker carried.
  l.temp = l.tmp.MakeSub("tmpdir2");
  l.worker.clear();
  EXPECT_EQ(l.Run({"--yes"}, "", false), kLauncherFailed);
  EXPECT_NE(l.err.str().find(kCreateTempFailed), std::string::npos);
  EXPECT_TRUE(fs::is_empty(l.temp));
  // Unknown arguments.
  EXPECT_EQ(l.Run({"--force"}, "", false), kLauncherUsage);
  EXPECT_FALSE(l.Removed());
}

TEST(Launcher, EndsWithTheWorkersTwoWhenAnItemWasRefused) {
  Launcher l;
  l.WriteLog();
  // A folder stands where the logged program was: the worker refuses it.
  fs::remove(l.root + "/opt/my nuvix/bin/tool");
  fs::create_directories(l.root + "/opt/my nuvix/bin/tool");
  EXPECT_EQ(l.Run({"--yes"}, "", false), 2) << l.err.str();
  EXPECT_TRUE(fs::exists(l.root + "/opt/my nuvix/bin/tool"));
  EXPECT_TRUE(fs::is_empty(l.temp));
}

}  // namespace
}  // namespace nuvix::remover
