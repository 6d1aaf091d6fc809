// The built OrvaneRemover asking on a real terminal (a pseudo-terminal as its standard
// input), with the worker it carries.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "remover/tests/remover_test_support.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::remover {
namespace {

namespace fs = std::filesystem;

// A status of -1 means the launcher was never started, because the terminal could not be set up.
// No exit status (0 to 255) or signal result (128 and up) can be mistaken for it.
struct Answered {
  int status = -1;
  std::string output;
};

// Runs the launcher with a pseudo-terminal as standard input holding answer.
Answered RunOnTerminal(const std::string& launcher, const std::vector<std::string>& args,
                       const std::string& answer, const std::string& temp, const std::string& outFile) {
  Answered r;
  // O_CLOEXEC closes the master side in the child at exec, so the launcher holds only the slave
  // end. O_NOCTTY keeps the test from taking the terminal as its controlling one.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
  // Copied at once, since ptsname returns a buffer that a later call may overwrite.
  const std::string slave = ::ptsname(master);
  // Typed before the launcher reads: the terminal keeps the line.
  if (::write(master, answer.data(), answer.size()) != ssize_t(answer.size())) return r;
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::setenv("TMPDIR", temp.c_str(), 1);
    ::setenv("NUVIX_TIME_SCALE_PERCENT", "1", 1);
    // The program path goes first as argv[0], and execv needs the closing null pointer. The casts
    // only fit its signature; the strings are not modified.
    std::vector<char*> argv = {const_cast<char*>(launcher.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the buffers copied from the test process.
    _exit(127);
  }
  // The master stays open until the child has ended: closing it earlier would hang up the terminal
  // and could lose the typed answer.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  // A death by signal is folded into the status as a shell does it: SIGTERM (15) gives 143, which
  // matches neither status expected below.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(outFile);
  r.output.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

TEST(LauncherOnATerminal, AsksAndRemovesOnlyOnYes) {
  nuvix::test::TempFolder tmp{"rmterm"};
  const std::string root = tmp.MakeSub("root"), temp = tmp.MakeSub("tmpdir");
  const std::string launcher = root + "/opt/nuvix/lib/nuvix/OrvaneRemover";
  fs::create_directories(fs::path(launcher).parent_path());
  fs::copy_file(NUVIX_BINARY_DIR "/remover/OrvaneRemover", launcher);
  test::WriteText(root + "/opt/nuvix/bin/tool", "x");
  test::WriteBytes(
      root + "/opt/nuvix/lib/nuvix/uninstall.log",
      test::LogBuilder("/opt/nuvix", "lib", "nuvix").Text(EntryPlainFile, "/opt/nuvix/bin/tool").Bytes());

  // Without --yes the typed line is the only consent. This run comes first because it must leave
  // the tree whole for the second one to remove.
  Answered no = RunOnTerminal(launcher, {"--root", root}, "n\n", temp, tmp / "out.txt");
  EXPECT_EQ(no.status, 3) << no.output;
  EXPECT_NE(
      no.output.find("OrvaneServerV7Install - Uninstallation Wizard\nDo you want to completely remove the "
                     "selected application an all of it's features? [y/N] "),
      std::string::npos)
      << no.output;
  EXPECT_TRUE(fs::exists(root + "/opt/nuvix/bin/tool"));

  // The same output file serves again: it is opened with O_TRUNC, so the text checked below comes
  // from this run alone.
  Answered yes = RunOnTerminal(launcher, {"--root", root}, "y\n", temp, tmp / "out.txt");
  EXPECT_EQ(yes.status, 0) << yes.output;
  EXPECT_NE(yes.output.find("removed /opt/nuvix/bin/tool\n"), std::string::npos) << yes.output;
  EXPECT_FALSE(fs::exists(root + "/opt/nuvix/bin/tool"));
  EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace nuvix::remover
