// The worker on a staged copy of the installed layout with traps, ending the test's own
// child processes for real.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "remover/tests/program_copy.h"
#include "remover/tests/remover_test_support.h"
#include "tools/testsupport/scoped_time_scale.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::remover {
namespace {

namespace fs = std::filesystem;
using test::ExeOf;
using test::LogBuilder;
using test::StartProgramCopy;

// Runs program (a copy of sleep) as a child and waits until the child runs it.
pid_t StartProgram(const std::string& program) { return StartProgramCopy(program); }

// With WNOHANG, waitpid answers 0 for a child that still runs. For one that has ended it answers
// the pid and reaps it, so the exit status is lost to later calls. It works for the test's own
// children only.
bool StillRunning(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// Ends and reaps what is still listed when the test leaves, also through a failed assertion. A pid
// that the test has reaped itself must be taken out first, since its number may belong to another
// process by then.
struct Children {
  std::vector<pid_t> pids;
  ~Children() {
    for (pid_t p : pids) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }
};

// Builds a staged tree that mixes logged files, files in no record and links that lead elsewhere,
// together with a log that names more than may be removed. Run then drives the worker from loading
// that log to its end and hands back the report. The tree is built once per test, so a dry run
// must come before the real one.
class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Valid());
    root_ = tmp_.MakeSub("root");
    const std::string r = root_;
    // Some of these are in no record and must outlive the removal: user-added.txt, nuvix-panel
    // without its extension, ServiceLog.txt and important.rules. The contents of
    // /var/lib/nuvix/Nuvix are not logged either, but that folder goes as a whole.
    for (const char* f :
         {"/opt/nuvix/lib/systemd/system/nuvix-touch.service", "/opt/nuvix/lib/sysusers.d/nuvix-touch.conf",
          "/opt/nuvix/lib/nuvix/libTouchLinkV7.so", "/opt/nuvix/lib/nuvix/user-added.txt",
          "/opt/nuvix/share/nuvix/doc.txt", "/opt/nuvix/share/applications/nuvix-panel.desktop",
          "/opt/nuvix/share/applications/nuvix-panel", "/var/lib/nuvix/NuvixV7/ServiceLog.txt",
          "/var/lib/nuvix/Nuvix/report.txt", "/var/lib/nuvix/Nuvix/.cache/thumb", "/etc/outside.conf",
          "/etc/important.rules"}) {
      test::WriteText(r + f, std::string("content of ") + f);
    }
    // Made by hand because copy_file and create_symlink don't create missing parents.
    fs::create_directories(r + "/opt/nuvix/lib/udev/rules.d");
    fs::create_directories(r + "/opt/nuvix/sbin");
    fs::copy_file("/usr/bin/sleep", r + "/opt/nuvix/sbin/NuvixServiceV7");
    // Another copy of the program, outside the tree.
    fs::create_directories(tmp_ / "elsewhere/opt/nuvix/sbin");
    // Same file name and same path below another folder, so a match by name or by the end of the
    // path would end the wrong process.
    fs::copy_file("/usr/bin/sleep", tmp_ / "elsewhere/opt/nuvix/sbin/NuvixServiceV7");
    // Traps: a logged folder and a logged file swapped for links to outside ones.
    test::WriteText(tmp_ / "outside/plugins/keep.so", "outside");
    // The log calls plugins a folder and lists keep.so inside it. Following the link would delete
    // a file outside the root.
    fs::create_symlink(tmp_ / "outside/plugins", r + "/opt/nuvix/lib/nuvix/plugins");
    // Here the target lies inside the root but in no record, so the link must go and
    // important.rules must stay.
    fs::create_symlink(r + "/etc/important.rules", r + "/opt/nuvix/lib/udev/rules.d/70-nuvix-touch.rules");

    LogBuilder b("/opt/nuvix", "share", "nuvix");
    // Folders stand before their contents because the log is worked through from the end. The
    // later records are there to be refused, skipped or found missing: a path in /etc, one with
    // ".." parts, a registry key and a file that doesn't exist.
    b.Text(EntryFolder, "/opt/nuvix/sbin")
        .Text(EntryFile, "/opt/nuvix/sbin/NuvixServiceV7")
        .Text(EntryFolder, "/opt/nuvix/lib/nuvix")
        .Text(EntryPlainFile, "/opt/nuvix/lib/nuvix/libTouchLinkV7.so")
        .Text(EntryFolder, "/opt/nuvix/lib/nuvix/plugins")
        .Text(EntryPlainFile, "/opt/nuvix/lib/nuvix/plugins/keep.so")
        .Text(EntryPlainFile, "/opt/nuvix/lib/systemd/system/nuvix-touch.service")
        .Text(EntryPlainFile, "/opt/nuvix/lib/sysusers.d/nuvix-touch.conf")
        .Text(EntryPlainFile, "/opt/nuvix/lib/udev/rules.d/70-nuvix-touch.rules")
        .Text(EntryService, "/opt/nuvix/lib/systemd/system/nuvix-touch.service")
        .Text(EntryPlainFile, "/opt/nuvix/share/nuvix/doc.txt")
        .Text(EntryShortcut, "/opt/nuvix/share/applications/nuvix-panel")
        .Text(EntryFolder, "/var/lib/nuvix/NuvixV7")
        .Text(EntryPlainFile, "/etc/outside.conf")
        .Text(EntryPlainFile, "/opt/nuvix/../../etc/outside.conf")
        .Text(EntryRunCommand, "/usr/bin/true")
        .Text(EntryRunValue, "/opt/nuvix/bin/OrvaneDozerI7")
        .RegKey(0x80000001u, "Software\\Orvane")
        .Text(EntryPlainFile, "/opt/nuvix/sbin/missing-file");
    logBytes_ = b.Bytes();
  }

  std::vector<std::string> Run(bool dry) {
    std::vector<std::string> report;
    ProcProcessControl processes;
    RemoverEnv env;
    env.processes = &processes;
    // The callback writes into a local vector of this method, so the worker must be finished with
    // it before Run returns.
    env.report = [&](const std::string& line) { report.push_back(line); };
    RemovalOptions options;
    options.dryRun = dry;
    options.stagingRoot = root_;
    // Commands, units and autostart entries are skipped and reported as "(staged root)", which is
    // why no command runner is set in env.
    options.systemActions = false;
    // The log is read from a file, as the program does, and removed on the worker's thread.
    const std::string logPath = tmp_ / "uninstall.log";
    // Written anew with the same bytes for each call, so both runs start from an equal log.
    test::WriteBytes(logPath, logBytes_);
    UninstallWorker worker(env, options);
    // An ASSERT can't be used here, because it returns without a value and this method gives back
    // the report.
    EXPECT_EQ(worker.Load(logPath), LogError::kNone) << worker.Log().Refusal().detail;
    worker.Start(&window_);
    // Start works on another thread; Destroy has to come before the report is read.
    worker.Destroy();
    return report;
  }

  nuvix::test::TempFolder tmp_{"rmtree"};
  std::string root_;
  std::vector<uint8_t> logBytes_;
  test::RecordingWindow window_;
};

TEST_F(InstalledTree, RemovesOnlyLoggedItemsInsideTheRootsAndEndsOnlyThatProgram) {
  nuvix::test::ScopedTimeScale fast(10);  // SIGTERM has 3 s before SIGKILL
  Children children;
  const pid_t logged = StartProgram(root_ + "/opt/nuvix/sbin/NuvixServiceV7");
  const pid_t other = StartProgram(tmp_ / "elsewhere/opt/nuvix/sbin/NuvixServiceV7");
  ASSERT_GT(logged, 0);
  ASSERT_GT(other, 0);
  children.pids = {logged, other};
  // Written before the listing is taken, so that the log Run writes doesn't show up as a new file.
  test::WriteBytes(tmp_ / "uninstall.log", logBytes_);
  const auto before = test::Listing(tmp_.Path());

  // The dry run changes nothing and ends nothing.
  window_.messages.clear();
  std::vector<std::string> dry = Run(true);
  // The listing covers the whole temporary folder, so a change outside the staging root would show
  // too.
  EXPECT_EQ(test::Listing(tmp_.Path()), before);
  EXPECT_TRUE(StillRunning(logged));
  EXPECT_TRUE(StillRunning(other));

  std::vector<std::string> real = Run(false);

  // Only the logged items inside the roots went; links went as links.
  auto expected = before;
  // Only the plugins link is listed, not keep.so behind it. share/nuvix and the Nuvix state folder
  // have no records of their own; they belong to the folders the remover clears at the end.
  for (const char* gone :
       {"root/opt/nuvix/sbin/NuvixServiceV7", "root/opt/nuvix/sbin",
        "root/opt/nuvix/lib/nuvix/libTouchLinkV7.so", "root/opt/nuvix/lib/nuvix/plugins",
        "root/opt/nuvix/lib/systemd/system/nuvix-touch.service",
        "root/opt/nuvix/lib/sysusers.d/nuvix-touch.conf",
        "root/opt/nuvix/lib/udev/rules.d/70-nuvix-touch.rules", "root/opt/nuvix/share/nuvix/doc.txt",
        "root/opt/nuvix/share/nuvix", "root/opt/nuvix/share/applications/nuvix-panel.desktop",
        "root/var/lib/nuvix/Nuvix", "root/var/lib/nuvix/Nuvix/report.txt", "root/var/lib/nuvix/Nuvix/.cache",
        "root/var/lib/nuvix/Nuvix/.cache/thumb"}) {
    // An erase count of 1 proves that the item was there before; a misspelt path would give 0.
    EXPECT_EQ(expected.erase(gone), 1u) << gone;
  }
  expected["uninstall.log"] = before.at("uninstall.log");
  // Comparing everything that is left also catches a file removed without being listed above.
  EXPECT_EQ(test::Listing(tmp_.Path()), expected);

  // The logged program was ended in the first pass; its other copy runs on.
  int status = 0;
  // The answer must come without waiting, so the program was already gone when the real run
  // returned. This call also reaps it.
  ASSERT_EQ(::waitpid(logged, &status, WNOHANG), logged);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // The reaped pid is dropped, and only the other copy is left for the destructor.
  children.pids = {other};
  EXPECT_TRUE(StillRunning(other));

  auto has = [&](const std::string& line) { return std::find(real.begin(), real.end(), line) != real.end(); };
  const std::string ended = "ended " + std::to_string(logged) + " /opt/nuvix/sbin/NuvixServiceV7";
  // The items are wrapped in std::string because a braced list in a loop needs one type, and ended
  // is already a string. The keep.so record is met before the plugins record, so it is refused
  // while the link still stands in its way, and the link goes right after. The number after
  // "skipped" is the kind of the record, such as 4 for the service and 3 for the command.
  for (const std::string& line : {
           ended,
           std::string("removed /opt/nuvix/lib/nuvix/plugins"),
           std::string("refused /opt/nuvix/lib/nuvix/plugins/keep.so (a link or non-folder on the way)"),
           std::string("removed /opt/nuvix/lib/udev/rules.d/70-nuvix-touch.rules"),
           std::string("refused /etc/outside.conf (outside the installed tree)"),
           std::string("refused /opt/nuvix/../../etc/outside.conf (not an absolute normalised path)"),
           std::string("kept /opt/nuvix/lib/nuvix (not empty)"),
           std::string("kept /var/lib/nuvix/NuvixV7 (not empty)"),
           std::string("missing /opt/nuvix/sbin/missing-file"),
           std::string("removed /opt/nuvix/share/applications/nuvix-panel.desktop"),
           std::string("skipped 4 /opt/nuvix/lib/systemd/system/nuvix-touch.service (staged root)"),
           std::string("skipped 3 /usr/bin/true (staged root)"),
           std::string("skipped 22 /opt/nuvix/bin/OrvaneDozerI7 (staged root)"),
           std::string("skipped 2 Software\\Orvane (registry)"),
           std::string("removed /opt/nuvix/share/nuvix"),
           std::string("kept /opt/nuvix/share (not empty)"),
           std::string("removed /var/lib/nuvix/Nuvix"),
       }) {
    EXPECT_TRUE(has(line)) << line;
  }
  // The program is ended before anything is removed; a folder after its contents.
  EXPECT_EQ(real.front(), ended);
  // Gives the position of a line in the report, or the report's length when it isn't there.
  auto at = [&](const std::string& line) { return std::find(real.begin(), real.end(), line) - real.begin(); };
  EXPECT_LT(at("removed /opt/nuvix/sbin/NuvixServiceV7"), at("removed /opt/nuvix/sbin"));

  // The dry run announced exactly what the real run then did.
  for (std::string& line : dry) {
    // "would remove " is 13 characters long and "would end " is 10, so the rest of the line starts
    // there. Lines such as "kept" and "refused" are worded the same in both runs and stay as they
    // are.
    if (line.rfind("would remove ", 0) == 0)
      line = "removed " + line.substr(13);
    else if (line.rfind("would end ", 0) == 0)
      line = "ended " + line.substr(10);
  }
  // For this to hold, the dry run must count what it would have removed: share/nuvix is reported
  // as going although doc.txt still lies in it at that point.
  EXPECT_EQ(dry, real);
}

}  // namespace
}  // namespace nuvix::remover
