// The removal passes against faked processes, units and commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "remover/tests/remover_test_support.h"
#include "tools/testsupport/scoped_time_scale.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::remover {
namespace {

namespace fs = std::filesystem;
using test::LogBuilder;

// Feeds encoded uninstall logs to RunUninstall and checks what it did through three traces: the
// journal of process ends and commands, the report lines, and the files left under a staging root.
// The journal is shared by both fakes, so one vector proves the order between ending a program and
// calling systemctl. Run may be called again on the same rig, with files, journal and report
// carried over, so a test that compares a whole report must clear it between runs. Member order
// matters, because root is made inside tmp.
struct Rig {
  nuvix::test::TempFolder tmp{"rmengine"};
  std::string root = tmp.MakeSub("root");
  std::vector<std::string> journal;  // process ends and commands, in order
  std::vector<std::string> report;
  test::FakeProcesses processes{&journal};
  test::FakeCommands commands{&journal};
  test::RecordingWindow window;

  void Run(const std::vector<uint8_t>& bytes, bool dry = false) {
    UninstallLog log;
    // A failed assertion here leaves Run only, not the calling test, whose later expectations then
    // fail on empty traces.
    ASSERT_EQ(log.Parse(bytes), LogError::kNone) << log.Refusal().detail;
    RemoverEnv env;
    env.processes = &processes;
    env.commands = &commands;
    // Lies beside the staging root, not below it, so reports about it show the full temporary
    // path, while staged files are reported without the root.
    env.autostartFolder = tmp / "autostart";
    env.report = [this](const std::string& line) { report.push_back(line); };
    RemovalOptions options;
    options.dryRun = dry;
    options.stagingRoot = root;
    RunUninstall(log, env, options, &window);
  }
  // Matches whole lines, so a changed reason in brackets counts as not reported.
  bool Reported(const std::string& line) const {
    return std::find(report.begin(), report.end(), line) != report.end();
  }
};

TEST(RemovalPasses, EndProgramsAndStopUnitsFirstThenActOnEveryRecordInReverse) {
  nuvix::test::ScopedTimeScale fast(1);
  Rig rig;
  const std::string program = "/opt/nuvix/sbin/NuvixServiceV7";
  const std::string shortcut = "/opt/nuvix/share/applications/nuvix-panel";
  test::WriteText(rig.root + program, "program");
  test::WriteText(rig.root + shortcut, "not logged itself");
  test::WriteText(rig.root + shortcut + ".desktop", "[Desktop Entry]");
  test::WriteText(rig.tmp / "autostart/OrvaneDozerI7.desktop", "[Desktop Entry]");
  // Both processes have the same path below their own folder. Only 4242 runs from the staging
  // root, so 4343 must not turn up in the journal.
  rig.processes.running = {{4242, rig.root + program}, {4343, rig.tmp / "elsewhere" + program}};
  // Answers to is-active in order: "active" makes the first pass issue the stop, "deactivating"
  // makes it ask again, "inactive" ends the wait.
  rig.commands.activeAnswers = {"active", "deactivating", "inactive"};

  LogBuilder b("/opt/nuvix", "share", "nuvix");
  // Record order matters, since the second pass walks it backwards. The service is logged by path,
  // but systemctl gets only its last part, nuvix-touch.service.
  b.Text(EntryService, "/opt/nuvix/lib/systemd/system/nuvix-touch.service")
      .Text(EntryFile, program)
      .Text(EntryRunCommand, "/usr/bin/true --after \"two words\"")
      .Text(EntryRunCommand, rig.tmp / "script.sh")  // in /tmp: writable by others on the way
      .Text(99, "whatever the installer meant")
      .Text(EntryShortcut, shortcut)
      .Text(EntryRunValue, "/opt/nuvix/bin/OrvaneDozerI7.bin");
  rig.Run(b.Bytes());

  const std::string unit = "nuvix-touch.service";
  const std::vector<std::string> expected = {
      "end 4242 " + rig.root + program,  // first pass: the program, then the unit
      "/usr/bin/systemctl is-active -- " + unit, "/usr/bin/systemctl stop -- " + unit,
      "/usr/bin/systemctl is-active -- " + unit,  // still deactivating
      "/usr/bin/systemctl is-active -- " + unit,
      "/usr/bin/true --after two words",  // second pass, from the last record back
      "/usr/bin/systemctl is-active -- " + unit, "/usr/bin/systemctl disable -- " + unit,
  };
  // Comparing the whole journal also proves that script.sh was not run and 4343 was not ended. The
  // quoted argument arrives without its quotes.
  EXPECT_EQ(rig.journal, expected);

  EXPECT_TRUE(rig.Reported("ended 4242 " + program));
  EXPECT_TRUE(rig.Reported("stopped " + unit));
  EXPECT_TRUE(rig.Reported("disabled " + unit));
  EXPECT_TRUE(rig.Reported("ran /usr/bin/true --after \"two words\" (exit 0)"));
  EXPECT_TRUE(rig.Reported("skipped 99 whatever the installer meant (unknown kind)"));
  EXPECT_TRUE(rig.Reported("removed " + shortcut + ".desktop"));
  // The run value names OrvaneDozerI7.bin, and the autostart file is found by dropping the folder
  // and ".bin" and adding ".desktop".
  EXPECT_TRUE(rig.Reported("removed " + (rig.tmp / "autostart/OrvaneDozerI7.desktop")));
  EXPECT_TRUE(rig.Reported("removed " + program));
  EXPECT_TRUE(std::any_of(rig.report.begin(), rig.report.end(), [&](const std::string& l) {
    // Tests for a starting text only, as the rest of the reason is not pinned here.
    return l.rfind("refused " + (rig.tmp / "script.sh") + " (folder /tmp is writable", 0) == 0;
  }));
  EXPECT_TRUE(fs::exists(rig.root + shortcut));  // kind 7 takes only P.desktop
  EXPECT_FALSE(fs::exists(rig.root + program));

  // Every record advances the bar, the unknown one too.
  const std::vector<std::string> progress = {"7,0", "1,1", "2,1", "3,1", "4,1", "5,1", "6,1", "7,1", "close"};
  // The first message carries the total, 7 records, then the position climbs from 1 to 7 even for
  // refused and skipped records, and "close" comes last.
  EXPECT_EQ(rig.window.messages, progress);
}

TEST(RemovalPasses, DryRunRunsAndEndsNothing) {
  nuvix::test::ScopedTimeScale fast(1);
  Rig rig;
  test::WriteText(rig.root + "/opt/nuvix/sbin/prog", "program");
  rig.processes.running = {{4242, rig.root + "/opt/nuvix/sbin/prog"}};
  LogBuilder b("/opt/nuvix", "share", "nuvix");
  // Logged without a suffix here; the report shows that ".service" is added.
  b.Text(EntryService, "nuvix-touch")
      .Text(EntryFile, "/opt/nuvix/sbin/prog")
      .Text(EntryRunCommand, "/usr/bin/true");
  rig.Run(b.Bytes(), true);
  // Not even the is-active query goes out in a dry run.
  EXPECT_TRUE(rig.journal.empty());
  // The first two lines come from the first pass, the next three from the reverse pass. The
  // missing folder under /opt is put together from the three header texts given to LogBuilder.
  const std::vector<std::string> expected = {
      "would end 4242 /opt/nuvix/sbin/prog",
      "would stop nuvix-touch.service",
      "would run /usr/bin/true",
      "would remove /opt/nuvix/sbin/prog",
      "would disable nuvix-touch.service",
      "missing /opt/nuvix/share/nuvix",
      "missing /var/lib/nuvix/Nuvix",
  };
  EXPECT_EQ(rig.report, expected);
  EXPECT_TRUE(fs::exists(rig.root + "/opt/nuvix/sbin/prog"));
}

TEST(RemovalPasses, InstallFoldersStayWhileAFileRemains) {
  nuvix::test::ScopedTimeScale fast(1);
  Rig rig;
  const std::string s123 = "/opt/nuvix/share/nuvix";
  test::WriteText(rig.root + s123 + "/left.txt", "not logged");
  test::WriteText(rig.root + s123 + "/logged/file", "logged");
  // These folders are in no record, yet empty folders below the install folder go too, the deepest
  // first.
  fs::create_directories(rig.root + s123 + "/empty/deeper");
  // A folder logged before its contents goes after them.
  LogBuilder b("/opt/nuvix", "share", "nuvix");
  b.Text(EntryFolder, s123 + "/logged").Text(EntryPlainFile, s123 + "/logged/file");
  rig.Run(b.Bytes());
  const std::vector<std::string> first = {
      "removed " + s123 + "/logged/file",  "removed " + s123 + "/logged",
      "removed " + s123 + "/empty/deeper", "removed " + s123 + "/empty",
      "kept " + s123 + " (not empty)",     "kept /opt/nuvix/share (not empty)",
      "missing /var/lib/nuvix/Nuvix",
  };
  EXPECT_EQ(rig.report, first);
  EXPECT_TRUE(fs::exists(rig.root + s123 + "/left.txt"));

  // Once the file is gone both install folders go; the install folder itself stays.
  fs::remove(rig.root + s123 + "/left.txt");
  rig.report.clear();
  // A log with a header and no records still clears the install folders.
  rig.Run(LogBuilder("/opt/nuvix", "share", "nuvix").Bytes());
  const std::vector<std::string> second = {"removed " + s123, "removed /opt/nuvix/share",
                                           "missing /var/lib/nuvix/Nuvix"};
  EXPECT_EQ(rig.report, second);
  EXPECT_TRUE(fs::exists(rig.root + "/opt/nuvix"));
}

}  // namespace
}  // namespace nuvix::remover
