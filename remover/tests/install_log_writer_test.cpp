// What the install writes into uninstall.log for files of any kind, including the ones
// the panel and the client library install.
#include "remover/install_log_writer.h"

#include <gtest/gtest.h>

#include <map>

#include "remover/tests/remover_test_support.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::remover {
namespace {

// Checks how a list of installed paths becomes uninstall records, and how the finished log gets
// onto the disk. PlanUninstallLog gets the kind of each path from a callback, so the first test
// needs no files; its records are then encoded and parsed again to show that the remover reads the
// same. The second test uses real files for the helpers that judge kinds, names and paths, and for
// WriteLogFile. Layout describes the install they are planned against.
InstallLayout Layout() {
  InstallLayout l;
  l.prefix = "/usr/local";
  l.logPath = "/usr/local/lib/nuvix/uninstall.log";
  l.stateFolder = "/var/lib/nuvix";
  // Shared folders get no folder record, and neither do their parents: lib/systemd is not listed
  // here, yet lib/systemd/system covers it. Folders below them do count, so lib/nuvix is logged
  // although lib is shared.
  for (const char* d : {"bin", "sbin", "lib", "include", "share", "share/doc", "share/applications",
                        "lib/systemd/system", "lib/sysusers.d", "lib/udev/rules.d"}) {
    l.sharedFolders.push_back(std::string("/usr/local/") + d);
  }
  // Unlike a shared folder, a shared tree covers everything below it, so hicolor/48x48/apps gets
  // no folder records.
  l.sharedTrees = {"/usr/local/share/icons"};
  // A unit file in one of these folders gets a service record after its plain-file record.
  l.unitFolders = {"/usr/local/lib/systemd/system"};
  l.udevFolders = {"/usr/local/lib/udev/rules.d"};
  // Here a .desktop file becomes a shortcut record, without its extension, in place of a
  // plain-file record.
  l.menuFolders = {"/usr/local/share/applications"};
  // A program of this name gets a run-value record after its file record.
  l.autostartPrograms = {"OrvaneDozerI7"};
  return l;
}

TEST(InstallLogWriter, ClassifiesEveryInstalledFile) {
  const std::map<std::string, InstalledKind> kinds = {
      {"/usr/local/sbin/NuvixServiceV7", InstalledKind::kProgram},
      {"/usr/local/lib/systemd/system/nuvix-touch.service", InstalledKind::kFile},
      {"/usr/local/lib/udev/rules.d/70-nuvix-touch.rules", InstalledKind::kFile},
      {"/usr/local/bin/OrvaneDozerI7", InstalledKind::kProgram},
      {"/usr/local/share/applications/OrvaneDozerI7.desktop", InstalledKind::kFile},
      {"/usr/local/share/icons/hicolor/48x48/apps/orvane.png", InstalledKind::kFile},
      {"/usr/local/lib/libTouchLinkV7.so.7.0.0", InstalledKind::kFile},
      {"/usr/local/lib/libTouchLinkV7.so.7", InstalledKind::kLink},
      {"/usr/local/include/touchlink/TouchLinkV7.h", InstalledKind::kFile},
      {"/usr/local/share/doc/NuvixTouch/README", InstalledKind::kFile},
      {"/usr/local/lib/nuvix/OrvaneRemover", InstalledKind::kProgram},
      {"/usr/local/lib/nuvix/uninstall.log", InstalledKind::kFile},
      {"/etc/outside.conf", InstalledKind::kFile},
  };
  std::vector<std::string> installed;
  // OrvaneDozerI7 comes twice and must be logged once. The log stands before /etc/outside.conf
  // here but must come last in the plan.
  for (const char* p :
       {"/usr/local/sbin/NuvixServiceV7", "/usr/local/lib/systemd/system/nuvix-touch.service",
        "/usr/local/lib/udev/rules.d/70-nuvix-touch.rules", "/usr/local/bin/OrvaneDozerI7",
        "/usr/local/share/applications/OrvaneDozerI7.desktop",
        "/usr/local/share/icons/hicolor/48x48/apps/orvane.png", "/usr/local/lib/libTouchLinkV7.so.7.0.0",
        "/usr/local/lib/libTouchLinkV7.so.7", "/usr/local/include/touchlink/TouchLinkV7.h",
        "/usr/local/share/doc/NuvixTouch/README", "/usr/local/lib/nuvix/OrvaneRemover",
        "/usr/local/lib/nuvix/uninstall.log", "/usr/local/bin/OrvaneDozerI7", "/etc/outside.conf"}) {
    installed.push_back(p);
  }
  std::string error;
  auto records = PlanUninstallLog(
      Layout(), installed, [&](const std::string& p) { return kinds.at(p); }, &error);
  // Commands come first, then the state folders, then the install's own folders in sorted order,
  // then the files in the order given. The 14 paths make 13 after the repeat is dropped; the
  // service and run-value records bring them to 15, and 2 commands and 5 folders to 22. The link
  // is logged as a plain file, and the file in /etc brings no folder record.
  const std::vector<LogRecord> expected = {
      {EntryRunCommand, kDaemonReload},
      {EntryRunCommand, kUdevReload},
      {EntryFolder, "/var/lib/nuvix"},
      {EntryFolder, "/var/lib/nuvix/NuvixV7"},
      {EntryFolder, "/usr/local/include/touchlink"},
      {EntryFolder, "/usr/local/lib/nuvix"},
      {EntryFolder, "/usr/local/share/doc/NuvixTouch"},
      {EntryFile, "/usr/local/sbin/NuvixServiceV7"},
      {EntryPlainFile, "/usr/local/lib/systemd/system/nuvix-touch.service"},
      {EntryService, "/usr/local/lib/systemd/system/nuvix-touch.service"},
      {EntryPlainFile, "/usr/local/lib/udev/rules.d/70-nuvix-touch.rules"},
      {EntryFile, "/usr/local/bin/OrvaneDozerI7"},
      {EntryRunValue, "/usr/local/bin/OrvaneDozerI7"},
      {EntryShortcut, "/usr/local/share/applications/OrvaneDozerI7"},
      {EntryPlainFile, "/usr/local/share/icons/hicolor/48x48/apps/orvane.png"},
      {EntryPlainFile, "/usr/local/lib/libTouchLinkV7.so.7.0.0"},
      {EntryPlainFile, "/usr/local/lib/libTouchLinkV7.so.7"},
      {EntryPlainFile, "/usr/local/include/touchlink/TouchLinkV7.h"},
      {EntryPlainFile, "/usr/local/share/doc/NuvixTouch/README"},
      {EntryFile, "/usr/local/lib/nuvix/OrvaneRemover"},
      {EntryPlainFile, "/etc/outside.conf"},
      {EntryPlainFile, "/usr/local/lib/nuvix/uninstall.log"},
  };
  EXPECT_EQ(error, "");
  // Stops the test before the loop could index past a shorter result.
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(int(records[i].kind), int(expected[i].kind)) << i << " " << records[i].text;
    EXPECT_EQ(records[i].text, expected[i].text) << i;
  }

  // What the worker reads back.
  UninstallLog log;
  ASSERT_EQ(log.Parse(EncodeUninstallLog("/usr/local", "lib", "nuvix", records)), LogError::kNone);
  ASSERT_EQ(log.Entries().size(), records.size());
  EXPECT_EQ(log.Header(0), "/usr/local");
  // Index 13 follows 2 commands, 5 folders and 6 records for the first four files, which makes it
  // the shortcut.
  EXPECT_EQ(log.Entries()[13].text, "/usr/local/share/applications/OrvaneDozerI7");

  // A path the worker could not use stops the install's log.
  EXPECT_TRUE(
      PlanUninstallLog(
          Layout(), {"/usr/local/bin/../x"}, [](const std::string&) { return InstalledKind::kFile; }, &error)
          .empty());
  // One unusable path empties the whole plan, and the error names it.
  EXPECT_NE(error.find("/usr/local/bin/../x"), std::string::npos);
}

TEST(InstallLogWriter, FileKindsAndPaths) {
  nuvix::test::TempFolder tmp{"rmwriter"};
  // The program and the library both get mode 0755 and the link points at the library, so the mode
  // alone can't tell them apart.
  const std::string program = tmp / "prog", library = tmp / "libX.so.7", link = tmp / "libX.so";
  test::WriteText(program, "x");
  test::WriteText(library, "x");
  ::chmod(program.c_str(), 0755);
  ::chmod(library.c_str(), 0755);
  ::symlink("libX.so.7", link.c_str());
  EXPECT_EQ(KindOfFile(program, "prog"), InstalledKind::kProgram);
  // Executable like the program, but its shared library name makes it a plain file.
  EXPECT_EQ(KindOfFile(library, "libX.so.7"), InstalledKind::kFile);
  // The link is judged as a link and not by the library it points to.
  EXPECT_EQ(KindOfFile(link, "libX.so"), InstalledKind::kLink);
  EXPECT_EQ(KindOfFile(tmp.Path(), "x"), InstalledKind::kFolder);
  EXPECT_EQ(KindOfFile(tmp / "none", "none"), InstalledKind::kMissing);
  // ".so" must end the name or be followed by numbers only, which rules out a.so.conf and libA.sox
  // below.
  for (const char* n : {"libA.so", "libA.so.1", "libA.so.1.2.3"}) EXPECT_TRUE(IsSharedLibraryName(n)) << n;
  for (const char* n : {"solver", "a.sock", "libA.sox", "a.so.conf"})
    EXPECT_FALSE(IsSharedLibraryName(n)) << n;
  // Repeated and trailing slashes are dropped, but a relative path or one with a dot part is
  // rejected, not resolved.
  EXPECT_EQ(NormalisePath("//usr//local/"), "/usr/local");
  EXPECT_EQ(NormalisePath("/"), "/");
  EXPECT_EQ(NormalisePath("usr/local"), "");
  EXPECT_EQ(NormalisePath("/usr/./local"), "");

  // The log goes in through a renamed file: a link at its path is replaced, never written
  // through.
  const std::string victim = tmp / "victim", log = tmp / "uninstall.log";
  test::WriteText(victim, "keep");
  ::symlink(victim.c_str(), log.c_str());
  ASSERT_EQ(WriteLogFile(log, {1, 2, 3}), 0);
  struct stat st {};
  // lstat doesn't follow links, so a regular file here proves that the link itself was replaced.
  ASSERT_EQ(::lstat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_size, 3);
  // The four bytes of "keep" are still there, though three were written to the log.
  EXPECT_EQ(test::Listing(tmp.Path()).at("victim"), "file 4");
  // The five are prog, libX.so.7, libX.so, victim and uninstall.log.
  EXPECT_EQ(test::Listing(tmp.Path()).size(), 5u);  // no temporary file left
}

}  // namespace
}  // namespace nuvix::remover
