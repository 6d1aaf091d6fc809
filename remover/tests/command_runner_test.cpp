/*
 * Covers the three steps of a logged command: splitting its text into arguments, judging whether
 * the program file may be run, and running it. The last two use real files and programs of the
 * machine, so the tests depend on a usual Linux layout with tools in /usr/bin.
 */
#include "remover/command_runner.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "remover/tests/remover_test_support.h"
#include "tools/testsupport/scoped_time_scale.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::remover {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, SplitsAtBlanksWithQuotesGrouping) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // An empty pair of quotes yields an empty argument, while an unclosed quote gives up the whole
  // line, including the words before it.
  const Case cases[] = {
      {"/opt/nuvix/bin/post", {"/opt/nuvix/bin/post"}},
      {"  /a/b   -x\t--y  ", {"/a/b", "-x", "--y"}},
      {"\"/opt/my tools/run\" \"a b\" c", {"/opt/my tools/run", "a b", "c"}},
      {"/a \"\"", {"/a", ""}},
      {"/a \"open", {}},
      {"", {}},
      {"/a;rm -rf /", {"/a;rm", "-rf", "/"}},  // no shell: ';' is just a character
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(CommandLine, RunsOnlyRootOwnedProgramsInProtectedFolders) {
  nuvix::test::TempFolder tmp("rmtrust");
  const std::string script = tmp / "post.sh";
  test::WriteText(script, "#!/bin/sh\n");
  ::chmod(script.c_str(), 0755);
  EXPECT_EQ(TrustedProgramFault("/usr/bin/true"), "");
  EXPECT_NE(TrustedProgramFault("usr/bin/true"), "");
  EXPECT_NE(TrustedProgramFault("/usr/bin/../bin/true"), "");
  EXPECT_NE(TrustedProgramFault("/usr/bin"), "");  // a folder
  EXPECT_NE(TrustedProgramFault("/usr/bin/absent-program-x"), "");
  struct stat st {};
  // Asserted just where the file exists and its owner may not execute it, so an unusual machine
  // does not fail the test.
  if (::stat("/etc/passwd", &st) == 0 && !(st.st_mode & S_IXUSR)) {
    EXPECT_EQ(TrustedProgramFault("/etc/passwd"), "not executable");
  }
  EXPECT_NE(TrustedProgramFault(script), "");  // /tmp is writable by others
  if (fs::is_symlink("/bin")) {
    EXPECT_NE(TrustedProgramFault("/bin/true"), "");  // a link on the way
  }
}

TEST(SpawnCommandRunner, ExitCodeCleanEnvironmentAndTimeLimit) {
  nuvix::test::ScopedTimeScale fast(1);
  SpawnCommandRunner runner;
  // Set in this process to show that a child does not inherit it; the exact output below would
  // contain it otherwise.
  setenv("NUVIX_SECRET_FOR_TEST", "leak", 1);
  CommandResult env = runner.Run({"/usr/bin/env"}, 10000, true);
  unsetenv("NUVIX_SECRET_FOR_TEST");
  EXPECT_EQ(env.exitStatus, 0);
  EXPECT_EQ(env.output, "PATH=/usr/sbin:/usr/bin:/sbin:/bin\nLANG=C\n");

  CommandResult pwd = runner.Run({"/usr/bin/pwd"}, 10000, true);
  EXPECT_EQ(pwd.output, "/usr/bin\n");  // runs in its own folder

  CommandResult fails = runner.Run({"/usr/bin/sh", "-c", "exit 7"}, 10000, false);
  EXPECT_EQ(fails.exitStatus, 7);
  EXPECT_FALSE(fails.timedOut);

  CommandResult slow = runner.Run({"/usr/bin/sleep", "100"}, 200, false);
  EXPECT_TRUE(slow.timedOut);
  // A program ended by a signal is reported as 128 plus the signal number, here 137 for SIGKILL.
  EXPECT_EQ(slow.exitStatus, 128 + 9);

  // A relative path is rejected through error, whereas an absolute path to a missing program comes
  // back as exit status 127.
  EXPECT_EQ(runner.Run({"relative"}, 100, false).error, EINVAL);
  EXPECT_EQ(runner.Run({"/nonexistent/program"}, 10000, false).exitStatus, 127);
}

}  // namespace
}  // namespace nuvix::remover
