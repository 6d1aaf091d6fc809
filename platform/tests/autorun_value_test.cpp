#include "platform/autorun_value.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
  EXPECT_EQ(AutoRunEntryName("/x/.hidden"), "");

  EXPECT_EQ(DeleteAutoRunValue("/opt/x/OrvaneDozerI7.bin.old", folder), 0);
  EXPECT_FALSE(fs::exists(folder + "/OrvaneDozerI7.desktop"));
  EXPECT_TRUE(fs::exists(folder + "/Other.desktop"));
  EXPECT_EQ(DeleteAutoRunValue("/opt/x/OrvaneDozerI7", folder), ENOENT);
  EXPECT_EQ(DeleteAutoRunValue("/opt/x/.desktop", folder), EINVAL);
  EXPECT_EQ(DeleteAutoRunValue("/opt/x/Other", "relative/autostart"), EINVAL);

  // A folder on the way swapped for a link is not followed; an entry that is a link goes
  // as a link.
  const std::string elsewhere = tmp.MakeSub("elsewhere");
  std::ofstream(elsewhere + "/Other.desktop") << "kept";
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
  const std::string home = oldHome ? oldHome : "";
  setenv("HOME", "/home/someone", 1);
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

}  // namespace
}  // namespace nuvix
