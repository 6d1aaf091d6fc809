// The OrvaneRemoverCore command line: which log it reads, what the terminal shows and the
// exit codes.
#include "remover/core_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "remover/tests/remover_test_support.h"
#include "tools/testsupport/scoped_time_scale.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::remover {
namespace {

namespace fs = std::filesystem;
using test::LogBuilder;

// One temporary tree with fake processes and commands. Member order matters: templates and root
// are made inside tmp, and both fakes are given the address of journal, so tmp and journal must be
// declared before their users.
struct App {
  nuvix::test::TempFolder tmp{"rmapp"};
  std::string templates = tmp.MakeSub("Templates");  // where the launcher puts the worker
  std::string root = tmp.MakeSub("root");
  std::vector<std::string> journal;
  test::FakeProcesses processes{&journal};
  test::FakeCommands commands{&journal};
  std::ostringstream out, err;

  // Clears the two streams but not the journal or the tree, so output checks see the latest run
  // while file changes carry over from one run to the next.
  int Run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    CoreAppContext c;
    c.processes = &processes;
    c.commands = &commands;
    c.out = &out;
    c.err = &err;
    // The program need not exist there; its folder is where the fallback uninstall.log is looked
    // for.
    c.ownPath = templates + "/OrvaneRemover";
    c.autostartFolder = tmp / "autostart";
    return RunRemoverCore(args, c);
  }
};

// Holds two entries, a file and a command. The three header strings also matter: the report names
// /opt/nuvix/share/nuvix, which is no entry of its own.
std::vector<uint8_t> SmallLog() {
  return LogBuilder("/opt/nuvix", "share", "nuvix")
      .Text(EntryPlainFile, "/opt/nuvix/a")
      .Text(EntryRunCommand, "/usr/bin/true")
      .Bytes();
}

TEST(RemoverCoreApp, ReadsTheNamedLogElseTheOneBesideItself) {
  nuvix::test::ScopedTimeScale fast(1);
  App app;
  test::WriteText(app.root + "/opt/nuvix/a", "x");
  const std::string named = app.tmp.MakeSub("setup") + "/uninstall.log";
  test::WriteBytes(named, SmallLog());

  // Staged dry run of the named log: the title, n/N, the report; nothing changes or runs.
  EXPECT_EQ(app.Run({"-f", named, "--dry-run", "--root", app.root}), 0);
  // Two entries give three counter lines, because the count is shown at 0 before the first one.
  EXPECT_EQ(app.err.str(), std::string(kWizardTitle) + "\n0/2\n1/2\n2/2\n");
  // The command was logged second but is reported first: entries are handled from the last to the
  // first. The two "missing" lines follow after the entries.
  EXPECT_EQ(app.out.str(),
            "skipped 3 /usr/bin/true (staged root)\n"
            "would remove /opt/nuvix/a\n"
            "missing /opt/nuvix/share/nuvix\n"
            "missing /var/lib/nuvix/Nuvix\n");
  EXPECT_TRUE(fs::exists(app.root + "/opt/nuvix/a"));
  // The fakes share this journal, so an empty one shows that neither was asked to end a process or
  // run a command.
  EXPECT_TRUE(app.journal.empty());

  // No log anywhere.
  EXPECT_EQ(app.Run({"--root", app.root}), 1);
  // This run has no -f, and the templates folder does not hold a log yet.
  EXPECT_NE(app.err.str().find(kNoLogMessage), std::string::npos);
  EXPECT_EQ(app.out.str(), "");

  // A quoted path is taken with its quotes and not found: the log beside the program is.
  test::WriteBytes(app.templates + "/uninstall.log", SmallLog());
  // The quotes are part of the argument, as no shell strips them here. This run has no --dry-run,
  // so the file that survived the first run now really goes.
  EXPECT_EQ(app.Run({"-f", "\"" + named + "\"", "--root", app.root}), 0);
  EXPECT_NE(app.out.str().find("removed /opt/nuvix/a\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(app.root + "/opt/nuvix/a"));
}

TEST(RemoverCoreApp, RefusedLogsAndBadArguments) {
  App app;
  const std::string named = app.tmp.MakeSub("setup") + "/uninstall.log";
  // Mode 0666 lets other users write the log. It is refused for that even though its content is
  // the same valid log as in the test above.
  test::WriteBytes(named, SmallLog(), 0666);
  EXPECT_EQ(app.Run({"-f", named, "--dry-run"}), 1);
  EXPECT_NE(app.err.str().find("not protected"), std::string::npos);
  EXPECT_NE(app.err.str().find(kNoLogMessage), std::string::npos);

  // The two leading entries are still sound, so the empty report shows that the log is parsed to
  // its end before the first entry is acted on.
  std::vector<uint8_t> broken = SmallLog();
  broken.push_back(10);  // a record cut after its kind
  test::WriteBytes(named, broken);
  EXPECT_EQ(app.Run({"-f", named, "--dry-run"}), 1);
  EXPECT_NE(app.err.str().find("truncated record"), std::string::npos);
  EXPECT_EQ(app.out.str(), "");  // refused before anything acts

  // Argument errors give 2, unlike the 1 for a log that cannot be used: an unknown option, -f
  // without its value, and a root folder that does not exist.
  EXPECT_EQ(app.Run({"--bogus"}), 2);
  EXPECT_EQ(app.Run({"-f"}), 2);
  EXPECT_EQ(app.Run({"--root", app.tmp / "absent"}), 2);
}

TEST(RemoverCoreApp, ExitsTwoOnlyWhenAnItemWasRefusedOrKeptForAnError) {
  nuvix::test::ScopedTimeScale fast(1);
  struct Case {
    const char* what;
    std::function<void(const std::string& root)> stage;
    const char* line;  // a report line the case gives
    int status;
  };
  // The first three cases end with 0: a missing file or a folder kept for someone's own file is a
  // normal outcome. The last two find something else where the logged item was, and that makes the
  // status kRemovalIncomplete.
  const Case cases[] = {
      {"all removed", [](const std::string&) {}, "removed /opt/nuvix/bin/tool\n", 0},
      {"already missing", [](const std::string& r) { fs::remove(r + "/opt/nuvix/bin/tool"); },
       "missing /opt/nuvix/bin/tool\n", 0},
      {"kept because not empty",
       [](const std::string& r) { test::WriteText(r + "/opt/nuvix/bin/mine", "x"); },
       "kept /opt/nuvix/bin (not empty)\n", 0},
      {"a folder where the file was",
       [](const std::string& r) {
         fs::remove(r + "/opt/nuvix/bin/tool");
         fs::create_directories(r + "/opt/nuvix/bin/tool");
       },
       "refused /opt/nuvix/bin/tool (a folder)\n", kRemovalIncomplete},
      {"a link on the way",
       [](const std::string& r) {
         // The real folder moves aside and a link takes its place, so the tool is still reachable
         // through the logged path. The refusal shows that the link is not followed.
         fs::rename(r + "/opt/nuvix/bin", r + "/opt/elsewhere");
         fs::create_directory_symlink(r + "/opt/elsewhere", r + "/opt/nuvix/bin");
       },
       "refused /opt/nuvix/bin/tool (a link or non-folder on the way)\n", kRemovalIncomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new App for each case gives it its own tree, so changes staged by one case do not reach
    // the next.
    App app;
    test::WriteText(app.root + "/opt/nuvix/bin/tool", "x");
    c.stage(app.root);
    const std::string log = app.tmp.MakeSub("setup") + "/uninstall.log";
    // The folder is logged before its file, as an installer would create them. Handled in reverse,
    // the file goes first and the folder can then be empty.
    test::WriteBytes(log, LogBuilder("/opt/nuvix", "share", "nuvix")
                              .Text(EntryFolder, "/opt/nuvix/bin")
                              .Text(EntryPlainFile, "/opt/nuvix/bin/tool")
                              .Bytes());
    // A dry run foresees what the removal then gives.
    EXPECT_EQ(app.Run({"-f", log, "--root", app.root, "--dry-run"}), c.status) << app.out.str();
    EXPECT_EQ(app.Run({"-f", log, "--root", app.root}), c.status) << app.out.str();
    // Run has cleared the dry run's text, so this looks at the real removal, which says "removed"
    // and not "would remove".
    EXPECT_NE(app.out.str().find(c.line), std::string::npos) << app.out.str();
  }
}

TEST(RemoverCoreApp, ProgramExitsOneWithoutALog) {
  // Starts the built program itself instead of calling RunRemoverCore, so the program's own main
  // and its exit status are covered too.
  SpawnCommandRunner runner;
  nuvix::test::TempFolder tmp("rmbin");
  CommandResult r =
      runner.Run({NUVIX_BINARY_DIR "/remover/OrvaneRemoverCore", "-f", tmp / "absent.log"}, 60000, true);
  // Zero here shows that the runner itself had no failure, so the status 1 below comes from the
  // program.
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.output, "");
}

}  // namespace
}  // namespace nuvix::remover
