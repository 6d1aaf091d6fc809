/*
 * Exercises the autostart entry of a program, a .desktop file named after the executable's base
 * name up to its first dot. Set, query and delete take the executable's path and an autostart
 * folder and arrive at the same entry name, so paths that differ only in folder or suffixes share
 * one entry. Set and delete answer with 0 or an errno value. Other tests pin the folder lookup
 * from the environment and the escaping of the Exec value.
 */
#include "platform/autorun_value.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

namespace fs = std::filesystem;

TEST(AutoRunValue, DeletesTheEntryNamedByTheBaseNameOnly) {
  test::TempFolder tmp("autorun");
  const std::string folder = tmp.MakeSub("home/.config/autostart");
  std::ofstream(folder + "/OrvaneDozerI7.desktop") << "[Desktop Entry]\n";
  std::ofstream(folder + "/Other.desktop") << "[Desktop Entry]\n";

  EXPECT_EQ(AutoRunEntryName("/opt/nuvix/bin/OrvaneDozerI7"), "OrvaneDozerI7.desktop");
  EXPECT_EQ(AutoRunEntryName("/x/OrvaneDozerI7.bin.old"), "OrvaneDozerI7.desktop");  // two dots
  // The name ends at the first dot, so a leading dot leaves nothing to name; the delete of
  // /opt/x/.desktop below answers EINVAL for the same reason.
  EXPECT_EQ(AutoRunEntryName("/x/.hidden"), "");

  EXPECT_EQ(DeleteAutoRunValue("/opt/x/OrvaneDozerI7.bin.old", folder), 0);
  EXPECT_FALSE(fs::exists(folder + "/OrvaneDozerI7.desktop"));
  EXPECT_TRUE(fs::exists(folder + "/Other.desktop"));
  // This path without suffixes maps to the entry the first delete already removed, hence ENOENT.
  EXPECT_EQ(DeleteAutoRunValue("/opt/x/OrvaneDozerI7", folder), ENOENT);
  EXPECT_EQ(DeleteAutoRunValue("/opt/x/.desktop", folder), EINVAL);
  EXPECT_EQ(DeleteAutoRunValue("/opt/x/Other", "relative/autostart"), EINVAL);

  // A folder on the way swapped for a link is not followed; an entry that is a link goes
  // as a link.
  const std::string elsewhere = tmp.MakeSub("elsewhere");
  std::ofstream(elsewhere + "/Other.desktop") << "kept";
  // The text of folder stays the same, but .config on the way is now a link to the moved folder,
  // so the delete must stop there.
  fs::rename(tmp / "home/.config", tmp / "config.real");
  fs::create_symlink(tmp / "config.real", tmp / "home/.config");
  EXPECT_EQ(DeleteAutoRunValue("/x/Other", folder), ELOOP);
  EXPECT_TRUE(fs::exists(tmp / "config.real/autostart/Other.desktop"));
  fs::remove(tmp / "config.real/autostart/Other.desktop");
  fs::create_symlink(elsewhere + "/Other.desktop", tmp / "config.real/autostart/Other.desktop");
  EXPECT_EQ(DeleteAutoRunValue("/x/Other", tmp / "config.real/autostart"), 0);
  EXPECT_TRUE(fs::exists(elsewhere + "/Other.desktop"));
}

TEST(AutoRunValue, FolderOfTheInvokingUser) {
  const char* oldHome = getenv("HOME");
  // Copied before the first setenv, which may invalidate the pointer that getenv returned.
  const std::string home = oldHome ? oldHome : "";
  setenv("HOME", "/home/someone", 1);
  // XDG_CONFIG_HOME takes the place of HOME/.config when it is set, so it must be gone for the
  // fallback to show.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("SUDO_USER");
  EXPECT_EQ(AutostartFolder(), "/home/someone/.config/autostart");
  EXPECT_EQ(InvokingUserAutostartFolder(), "/home/someone/.config/autostart");
  setenv("XDG_CONFIG_HOME", "/home/someone/cfg", 1);
  EXPECT_EQ(AutostartFolder(), "/home/someone/cfg/autostart");
  if (geteuid() == 0) {
    // Under sudo the folder is the invoking user's, from the password database.
    setenv("SUDO_USER", "root", 1);
    EXPECT_EQ(InvokingUserAutostartFolder(), AutostartFolderOfUser("root"));
    EXPECT_FALSE(AutostartFolderOfUser("root").empty());
    unsetenv("SUDO_USER");
  }
  EXPECT_EQ(AutostartFolderOfUser("no-such-user-nuvix"), "");
  unsetenv("XDG_CONFIG_HOME");
  if (oldHome) setenv("HOME", home.c_str(), 1);
}

// Gives an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AutoRunValue, SetQueryDeleteFollowTheEntry) {
  test::TempFolder tmp("autorun");
  const std::string folder = tmp.Path() + "/cfg/autostart";  // made on the first write
  const std::string exe = "/opt/My Tools/OrvaneDozerI7.v2.bin";
  EXPECT_FALSE(QueryAutoRunValue(exe, folder));
  ASSERT_EQ(SetAutoRunValue(exe, folder), 0);
  EXPECT_TRUE(QueryAutoRunValue(exe, folder));
  // Two dots: the name ends at the first one; the blank stays inside the quotes.
  const std::string text = ReadAll(folder + "/OrvaneDozerI7.desktop");
  // The line breaks on both sides are part of the search, so the Exec key must stand on a line of
  // its own.
  EXPECT_NE(text.find("\nExec=\"/opt/My Tools/OrvaneDozerI7.v2.bin\" -h\n"), std::string::npos) << text;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no temporary left
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(SetAutoRunValue(exe, folder), 0);  // written again over the old one
  EXPECT_EQ(DeleteAutoRunValue(exe, folder), 0);
  EXPECT_FALSE(QueryAutoRunValue(exe, folder));
}

TEST(AutoRunValue, ExecValueEscapesWhatTheFormatReserves) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // Two layers of escaping meet here. A quote, dollar sign or backtick gets a backslash, which the
  // string layer then doubles, so a quote ends up behind two backslashes; a backslash itself
  // becomes two and then four. A percent sign is doubled because a single one starts a field code.
  // A line break would begin a new key, so such a path gives an empty value.
  const Case cases[] = {
      {"/usr/bin/OrvaneDozerI7", "\"/usr/bin/OrvaneDozerI7\" -h"},
      {"/a b/x", "\"/a b/x\" -h"},
      {"/a\"b/$x`", "\"/a\\\\\"b/\\\\$x\\\\`\" -h"},
      {"/a\\b", "\"/a\\\\\\\\b\" -h"},
      {"/100%/x", "\"/100%%/x\" -h"},
      {"/a\nExec=/bin/evil", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AutoRunExecValue(c.path), c.exec) << c.path;
  test::TempFolder tmp("autorun");
  // The base name is fine here; the line break in the folder part alone makes the write fail.
  EXPECT_EQ(SetAutoRunValue("/a\nb/OrvaneDozerI7", tmp.Path()), EINVAL);
}

TEST(AutoRunValue, LinksAndOtherFilesAreNotTheEntry) {
  test::TempFolder tmp("autorun");
  const std::string folder = tmp.MakeSub("autostart");
  const std::string exe = "/usr/bin/OrvaneDozerI7";
  const std::string victim = tmp.Path() + "/victim";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, folder + "/OrvaneDozerI7.desktop");
  // A link under the entry's name does not count as the entry, although its target is a readable
  // regular file.
  EXPECT_FALSE(QueryAutoRunValue(exe, folder));
  // The write replaces the link itself; the file it pointed at is untouched.
  ASSERT_EQ(SetAutoRunValue(exe, folder), 0);
  EXPECT_EQ(ReadAll(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(folder + "/OrvaneDozerI7.desktop"));
  ASSERT_EQ(DeleteAutoRunValue(exe, folder), 0);
  // A folder's link on the way is refused.
  fs::create_symlink(folder, tmp.Path() + "/linked");
  EXPECT_EQ(SetAutoRunValue(exe, tmp.Path() + "/linked"), ELOOP);
  // A pipe of that name is no entry and stays.
  ASSERT_EQ(::mkfifo((folder + "/OrvaneDozerI7.desktop").c_str(), 0600), 0);
  EXPECT_FALSE(QueryAutoRunValue(exe, folder));
  // EPERM and not ENOENT, so a caller can tell a foreign file from a missing entry.
  EXPECT_EQ(DeleteAutoRunValue(exe, folder), EPERM);
  EXPECT_TRUE(fs::exists(folder + "/OrvaneDozerI7.desktop"));
}

}  // namespace
}  // namespace nuvix
