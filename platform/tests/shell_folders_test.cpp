/*
 * Checks how two folder paths are derived from environment variables and, for templates, from the
 * user-dirs.dirs file. The lookups see changes made between calls, so a test alters a variable or
 * the file and asks again. The NUVIX and XDG variables are unset at the end, so they do not leak
 * into later tests.
 */
#include "platform/shell_folders.h"
#include "tools/testsupport/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace nuvix {
namespace {

namespace fs = std::filesystem;

// The default is the unit's state directory, so a run by hand and the unit share one data
// folder, the one the uninstaller knows.
TEST(SpecialFolders, CommonDocumentsFromEnvironmentElseTheStateDirectory) {
  // The trailing slash is dropped from the result.
  setenv("NUVIX_COMMON_DOCUMENTS", "/srv/docs/", 1);
  EXPECT_EQ(SpecialFolders::CommonDocuments(), "/srv/docs");
  // Set but empty counts the same as unset.
  setenv("NUVIX_COMMON_DOCUMENTS", "", 1);
  EXPECT_EQ(SpecialFolders::CommonDocuments(), "/var/lib/nuvix");
  unsetenv("NUVIX_COMMON_DOCUMENTS");
  EXPECT_EQ(SpecialFolders::CommonDocuments(), "/var/lib/nuvix");
}

TEST(SpecialFolders, TemplatesFollowXdgUserDirs) {
  test::TempFolder tmp("home");
  ASSERT_TRUE(tmp.Valid());
  const std::string home = tmp.Path();
  // Keeps the real user's configuration out of the test.
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_TEMPLATES_DIR");
  EXPECT_EQ(SpecialFolders::Templates(), home + "/Templates") << "no user-dirs.dirs";

  fs::create_directories(home + "/.config");
  std::ofstream(home + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                  << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                  << "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n";
  EXPECT_EQ(SpecialFolders::Templates(), home + "/Vorlagen");

  std::string config = home + "/cfg";
  fs::create_directories(config);
  std::ofstream(config + "/user-dirs.dirs") << "XDG_TEMPLATES_DIR=\"/srv/templates\"\n";
  // From here the file in $HOME/.config, which still names Vorlagen, is no longer consulted.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(SpecialFolders::Templates(), "/srv/templates");

  std::ofstream(config + "/user-dirs.dirs") << "XDG_TEMPLATES_DIR=\"relative/no\"\n";
  // The fallback is the built-in default, not the older file's Vorlagen.
  EXPECT_EQ(SpecialFolders::Templates(), home + "/Templates") << "an invalid line is ignored";

  // The variable wins over the file.
  setenv("XDG_TEMPLATES_DIR", "/env/templates", 1);
  EXPECT_EQ(SpecialFolders::Templates(), "/env/templates");
  unsetenv("XDG_TEMPLATES_DIR");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace nuvix
