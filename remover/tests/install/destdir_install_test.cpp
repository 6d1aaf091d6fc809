// `cmake --install` of this build into a temporary DESTDIR writes uninstall.log, and the
// installed OrvaneRemover removes that tree again: only what was installed, with a
// program of the tree running.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "remover/install_log_writer.h"
#include "remover/path_parts.h"
#include "remover/tests/program_copy.h"
#include "remover/tests/remover_test_support.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::remover {
namespace {

namespace fs = std::filesystem;
using test::ExeOf;
using test::StartProgramCopy;

// Runs the real `cmake --install` and then the installed remover as child processes, and compares
// the log, the CMake manifest and the disk at each stage. Install fills the stage, Manifest and
// LogBytes read back what it wrote, and Remover starts the binary that lies in the stage. The
// single test is one long sequence in which each stage builds on the tree the last one left:
// install, install again, add foreign files, dry run, real run, run without a log. ReadAll gives
// an empty string for a file it can't open, so a missing file shows up as a failed comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs argv with env added, standard input from /dev/null and both outputs into *output;
// answers the exit status.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& outFile, std::string* output) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    // Truncated at each start, so the output read back belongs to this run alone.
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // putenv keeps the pointer instead of copying; the strings in env stay alive until execv
    // replaces the process.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    // Reached only when execv fails. _exit keeps the child from running the test program's exit
    // handlers and flushing its buffers a second time; 127 is what a shell answers for a command
    // it can't find.
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  *output = ReadAll(outFile);
  // A death by signal is told apart from a plain exit as in a shell: SIGTERM, 15, gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A copy of a program started from the tree, waited for until it runs that copy.
pid_t StartFromTree(const std::string& program) { return StartProgramCopy(program); }

// Ends and reaps the process when the test leaves early through an assertion. A pid of -1 means
// nothing to end; the check matters because kill with -1 would signal every process the user may
// signal.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

class DestdirInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Valid());
    stage_ = tmp_.MakeSub("stage");
    // Becomes the remover's TMPDIR, so anything it leaves behind there can be seen.
    tmpdir_ = tmp_.MakeSub("tmpdir");
    prefix_ = NUVIX_INSTALL_PREFIX;
    // Kept without the stage, as the log and the manifest show it; put stage_ in front to reach
    // the file on disk.
    logPath_ = prefix_ + "/lib/nuvix/uninstall.log";
  }

  void Install() {
    std::string out;
    ASSERT_EQ(RunProgram({NUVIX_CMAKE_COMMAND, "--install", NUVIX_BINARY_DIR}, {"DESTDIR=" + stage_},
                         tmp_ / "install.txt", &out),
              0)
        << out;
  }
  // The manifest of the last install, DESTDIR taken off.
  std::set<std::string> Manifest() const {
    std::set<std::string> out;
    std::istringstream in(ReadAll(NUVIX_BINARY_DIR "/install_manifest.txt"));
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      // With a stage of /tmp/a/stage, the line /tmp/a/stage/usr/bin/x becomes /usr/bin/x. A line
      // without that start is kept whole.
      if (line.compare(0, stage_.size(), stage_) == 0) line = line.substr(stage_.size());
      out.insert(NormalisePath(line));
    }
    return out;
  }
  std::vector<uint8_t> LogBytes() const {
    std::string s = ReadAll(stage_ + logPath_);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  // Starts the installed copy, which a real run deletes along with the rest of the tree.
  int Remover(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {stage_ + prefix_ + "/lib/nuvix/OrvaneRemover"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {"TMPDIR=" + tmpdir_, "NUVIX_TIME_SCALE_PERCENT=1"}, tmp_ / "remover.txt", out);
  }

  nuvix::test::TempFolder tmp_{"rminstall"};
  std::string stage_, tmpdir_, prefix_, logPath_;
};

TEST_F(DestdirInstall, TheLogListsTheInstallAndTheRemoverTakesItAway) {
  Install();
  const std::set<std::string> manifest = Manifest();
  ASSERT_TRUE(manifest.count(logPath_));
  ASSERT_TRUE(manifest.count(prefix_ + "/lib/nuvix/OrvaneRemover"));
  struct stat st {};
  ASSERT_EQ(::stat((stage_ + logPath_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  UninstallLog log;
  const std::vector<uint8_t> bytes = LogBytes();
  ASSERT_EQ(log.Parse(bytes), LogError::kNone) << log.Refusal().detail;
  EXPECT_EQ(log.Header(0), prefix_);
  EXPECT_EQ(log.Header(1), "lib");
  EXPECT_EQ(log.Header(2), "nuvix");

  // File and link records cover the manifest exactly; folders come before their contents.
  std::set<std::string> files, folders, programs, units;
  std::vector<std::string> commands;
  for (const UninstallEntry& e : log.Entries()) {
    switch (e.kind) {
      // A program is also a file of the manifest, so it falls through to be counted there as well.
      case EntryFile:
        programs.insert(e.text);
        [[fallthrough]];
      case EntryPlainFile:
        // The insert fails on a path seen before, so no file may have two file records.
        EXPECT_TRUE(files.insert(e.text).second) << e.text;
        break;
      case EntryShortcut:
        // Shortcut records leave out ".desktop"; it is put back to match the manifest.
        EXPECT_TRUE(files.insert(e.text + ".desktop").second) << e.text;
        break;
      case EntryFolder:
        folders.insert(e.text);
        break;
      // The unit file has its own plain-file record, so adding it to files here would count it
      // twice.
      case EntryService:
        units.insert(e.text);
        break;
      case EntryRunCommand:
        commands.push_back(e.text);
        break;
      case EntryRunValue:
        break;
      default:
        ADD_FAILURE() << "kind " << int(e.kind) << " " << e.text;
    }
    if (e.kind != EntryFolder && e.kind != EntryRunCommand) {
      // Climbs from the entry to the root and checks the parents within lib/nuvix. Since folders
      // holds only the records read so far, a folder logged after its contents fails.
      for (std::string f(ParentPart(e.text)); f != "/"; f = std::string(ParentPart(f))) {
        if (IsSameOrBelow(f, prefix_ + "/lib/nuvix")) {
          EXPECT_TRUE(folders.count(f)) << f << " after " << e.text;
        }
      }
    }
  }
  EXPECT_EQ(files, manifest);
  EXPECT_TRUE(folders.count(prefix_ + "/lib/nuvix"));
  EXPECT_TRUE(folders.count("/var/lib/nuvix"));
  EXPECT_TRUE(folders.count("/var/lib/nuvix/NuvixV7"));
  // Other packages may use these folders too, so the log must not claim them.
  for (const char* shared :
       {"", "/bin", "/sbin", "/lib", "/include", "/share", "/lib/systemd", "/lib/systemd/system",
        "/lib/sysusers.d", "/lib/udev", "/lib/udev/rules.d", "/share/applications"}) {
    EXPECT_FALSE(folders.count(prefix_ + shared)) << shared;
  }
  EXPECT_TRUE(programs.count(prefix_ + "/sbin/NuvixServiceV7"));
  EXPECT_TRUE(programs.count(prefix_ + "/lib/nuvix/OrvaneRemover"));
  EXPECT_FALSE(programs.count(logPath_));
  EXPECT_EQ(units, std::set<std::string>{prefix_ + "/lib/systemd/system/nuvix-touch.service"});
  ASSERT_GE(log.Entries().size(), 2u);
  EXPECT_EQ(commands, (std::vector<std::string>{kDaemonReload, kUdevReload}));
  // Removal reads the log backwards, so commands at the front run last, once the unit and rule
  // files are gone.
  EXPECT_EQ(log.Entries()[0].text, kDaemonReload);
  EXPECT_EQ(log.Entries()[1].text, kUdevReload);

  // A second install rewrites the log the same.
  Install();
  EXPECT_EQ(LogBytes(), bytes);
  EXPECT_EQ(Manifest(), manifest);

  // Beside the installed tree: the service's data, another package's files, files outside
  // the prefix; and a copy of a helper at an installed program's path, running.
  const std::string data = stage_ + "/var/lib/nuvix/NuvixV7/ServiceLog.txt";
  // Lies in a logged folder without being logged, so it must keep that folder alive.
  test::WriteText(data, "log");
  test::WriteText(stage_ + prefix_ + "/bin/other-package-tool", "other");
  test::WriteText(stage_ + prefix_ + "/lib/systemd/system/other.service", "other");
  test::WriteText(stage_ + "/etc/keep.conf", "outside");
  const std::string service = stage_ + prefix_ + "/sbin/NuvixServiceV7";
  // Replaces the installed service with sleep, which stays running at the very path the log names.
  fs::copy_file("/usr/bin/sleep", service, fs::copy_options::overwrite_existing);
  Child running;
  running.pid = StartFromTree(service);
  ASSERT_GT(running.pid, 0);

  // Without a terminal to answer on and without --yes nothing happens; the dry run reports
  // every installed file and changes and ends nothing.
  const auto before = test::Listing(tmp_.Path());
  std::string out;
  // RunProgram gives /dev/null as input, so the question can't be answered and the run ends with
  // status 3.
  EXPECT_EQ(Remover({"--root", stage_}, &out), 3) << out;
  EXPECT_NE(out.find("Cancelled"), std::string::npos) << out;
  EXPECT_EQ(Remover({"--root", stage_, "--dry-run", "--yes"}, &out), 0) << out;
  // The remover's output file was created after the listing was taken and would count as a change.
  fs::remove(tmp_ / "remover.txt");
  EXPECT_EQ(test::Listing(tmp_.Path()), before);
  // Zero means that the child still runs; nothing is reaped yet.
  EXPECT_EQ(::waitpid(running.pid, nullptr, WNOHANG), 0);
  for (const std::string& f : manifest) {
    // The line break in the search text keeps a path from matching a longer one, as libX.so would
    // match libX.so.7.
    EXPECT_NE(out.find("would remove " + f + "\n"), std::string::npos) << f;
  }
  EXPECT_NE(out.find("would end " + std::to_string(running.pid) + " " + prefix_ + "/sbin/NuvixServiceV7\n"),
            std::string::npos)
      << out;

  // The real run.
  EXPECT_EQ(Remover({"--root", stage_, "--yes"}, &out), 0) << out;
  int status = 0;
  // WNOHANG doesn't wait, so this holds only if the process had already ended when the remover
  // returned.
  EXPECT_EQ(::waitpid(running.pid, &status, WNOHANG), running.pid) << out;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // The child has been reaped and its number may be given to another process, which the destructor
  // must not kill.
  running.pid = -1;
  // symlink_status looks at the link itself; exists alone would miss a library link left behind
  // with its target gone.
  for (const std::string& f : manifest) EXPECT_FALSE(fs::exists(fs::symlink_status(stage_ + f))) << f;
  for (const std::string& f : folders) {
    // Both state folders stay because ServiceLog.txt is still inside.
    if (f != "/var/lib/nuvix" && f != "/var/lib/nuvix/NuvixV7") {
      EXPECT_FALSE(fs::exists(stage_ + f)) << f;
    }
  }
  EXPECT_EQ(ReadAll(data), "log");
  EXPECT_EQ(ReadAll(stage_ + prefix_ + "/bin/other-package-tool"), "other");
  EXPECT_EQ(ReadAll(stage_ + prefix_ + "/lib/systemd/system/other.service"), "other");
  EXPECT_EQ(ReadAll(stage_ + "/etc/keep.conf"), "outside");
  EXPECT_TRUE(fs::is_empty(tmpdir_));

  // Run again (from a fresh copy, the installed one went): no log any more.
  fs::create_directories(stage_ + prefix_ + "/lib/nuvix");
  fs::copy_file(NUVIX_BINARY_DIR "/remover/OrvaneRemover", stage_ + prefix_ + "/lib/nuvix/OrvaneRemover");
  EXPECT_EQ(Remover({"--root", stage_, "--yes"}, &out), 1);
  EXPECT_EQ(out,
            "Error: Could not find the uninstallation log file!\nIt is looked for beside the uninstaller: " +
                stage_ + prefix_ + "/lib/nuvix/uninstall.log (No such file or directory).\n");
  EXPECT_TRUE(fs::is_empty(tmpdir_));
}

}  // namespace
}  // namespace nuvix::remover
