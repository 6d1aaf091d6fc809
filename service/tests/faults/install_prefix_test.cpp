// `cmake --install BUILD --prefix P` into a staged tree (DESTDIR): the unit, the user entry
// and the device rules of the service land under P, and the unit starts the program P holds,
// not the one of the prefix the build was configured with. Where systemd and udev do not
// read them, the install says so.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The cmake that configured this build, from its cache.
std::string CmakeOfBuild() {
  const std::string cache = ReadFile(std::string(NUVIX_BINARY_DIR) + "/CMakeCache.txt");
  const std::string key = "CMAKE_COMMAND:INTERNAL=";
  const size_t at = cache.find(key);
  if (at == std::string::npos) return "";
  return cache.substr(at + key.size(), cache.find('\n', at) - at - key.size());
}

TEST(InstallPrefix, SystemFilesFollowThePrefixOfTheInstallStep) {
  const std::string cmake = CmakeOfBuild();
  if (cmake.empty()) GTEST_SKIP() << "no CMakeCache.txt in " << NUVIX_BINARY_DIR;
  test::TempFolder tmp{"prefix"};
  ASSERT_TRUE(tmp.Valid());
  for (const std::string prefix : {"/opt/nuvix-test", "/usr"}) {
    SCOPED_TRACE(prefix);
    const std::string stage = tmp.Path() + "/stage" + std::to_string(prefix.size());
    const std::string command = "DESTDIR='" + stage + "' '" + cmake +
                                "' --install '" NUVIX_BINARY_DIR
                                "' --component nuvix_system_files --prefix '" +
                                prefix + "' >'" + tmp.Path() + "/install.txt' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(tmp.Path() + "/install.txt");

    // Below /opt nothing reads them: the install says so, with the options that mend it.
    const std::string said = ReadFile(tmp.Path() + "/install.txt");
    if (prefix == "/usr") {
      EXPECT_EQ(said.find("do not read"), std::string::npos) << said;
    } else {
      for (const std::string& line :
           {prefix + "/lib/systemd/system/nuvix-touch.service: configure with "
                     "-DNUVIX_SYSTEMD_UNIT_DIR=/etc/systemd/system and install again, or link it into "
                     "/etc/systemd/system",
            prefix + "/lib/sysusers.d/nuvix-touch.conf: configure with -DNUVIX_SYSUSERS_DIR=/etc/sysusers.d",
            prefix + "/lib/udev/rules.d/70-nuvix-touch.rules: configure with "
                     "-DNUVIX_UDEV_RULES_DIR=/etc/udev/rules.d",
            prefix + "/lib/libTouchLinkV7.so.7: the loader does not search " + prefix +
                "/lib; add it with echo " + prefix +
                "/lib | sudo tee /etc/ld.so.conf.d/nuvix-touch.conf, then sudo ldconfig"})
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    }
    const std::string root = stage + prefix;
    const std::string unit = ReadFile(root + "/lib/systemd/system/nuvix-touch.service");
    EXPECT_NE(unit.find("\nExecStart=" + prefix + "/sbin/NuvixServiceV7 --backend=linux --realtime\n"),
              std::string::npos)
        << unit;
    // --realtime needs a real-time limit and no ban on real-time policies.
    EXPECT_NE(unit.find("\nLimitRTPRIO=10\n"), std::string::npos) << unit;
    EXPECT_EQ(unit.find("\nRestrictRealtime=yes"), std::string::npos) << unit;
    EXPECT_EQ(unit.find("@"), std::string::npos) << "every placeholder is filled";
    EXPECT_TRUE(fs::is_regular_file(root + "/lib/sysusers.d/nuvix-touch.conf"));
    EXPECT_TRUE(fs::is_regular_file(root + "/lib/udev/rules.d/70-nuvix-touch.rules"));
    // Nothing lands outside the staged tree's prefix.
    for (const auto& e : fs::recursive_directory_iterator(stage)) {
      if (e.is_regular_file()) {
        EXPECT_EQ(e.path().string().rfind(root + "/", 0), 0u) << e.path();
      }
    }
  }
}

// A prefix with a space or a % is written so systemd reads the one path; one that is not in
// normal form is used in it; one that is relative, /, or holds a quote is refused before any
// file is installed.
TEST(InstallPrefix, PrefixesAreMadeNormalOrRefusedBeforeAnyFile) {
  const std::string cmake = CmakeOfBuild();
  if (cmake.empty()) GTEST_SKIP() << "no CMakeCache.txt in " << NUVIX_BINARY_DIR;
  test::TempFolder tmp{"prefix"};
  ASSERT_TRUE(tmp.Valid());
  const struct {
    std::string prefix;
    std::string installedAt;  // empty: refused
    std::string execStart;
    std::string said;
  } cases[] = {
      {"/opt/n x%y", "/opt/n x%y", "\"/opt/n x%%y/sbin/NuvixServiceV7\"", ""},
      {"/usr/./local", "/usr/local", "/usr/local/sbin/NuvixServiceV7",
       "Install prefix: /usr/local (given as /usr/./local)"},
      {"/usr/local/../local/", "/usr/local", "/usr/local/sbin/NuvixServiceV7",
       "given as /usr/local/../local)"},
      {"relative/x", "", "", "is not an absolute folder"},
      {"/usr/..", "", "", "is /:"},
      {"/opt/a\"b", "", "", "holds a quote"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const std::string stage = tmp.Path() + "/stage" + std::to_string(n++);
    std::string quoted = c.prefix;
    for (size_t at = 0; (at = quoted.find('"', at)) != std::string::npos; at += 2) quoted.insert(at, "\\");
    const std::string command = "DESTDIR='" + stage + "' '" + cmake +
                                "' --install '" NUVIX_BINARY_DIR
                                "' --component nuvix_system_files --prefix \"" +
                                quoted + "\" >'" + tmp.Path() + "/install.txt' 2>&1";
    const int status = std::system(command.c_str());
    const std::string said = ReadFile(tmp.Path() + "/install.txt");
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (c.installedAt.empty()) {
      EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
      EXPECT_FALSE(fs::exists(stage)) << "a file was installed before the refusal";
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    const std::string unit = ReadFile(stage + c.installedAt + "/lib/systemd/system/nuvix-touch.service");
    EXPECT_NE(unit.find("\nExecStart=" + c.execStart + " --backend=linux --realtime\n"), std::string::npos)
        << unit;
    for (const auto& e : fs::recursive_directory_iterator(stage)) {
      if (e.is_regular_file()) {
        EXPECT_EQ(e.path().string().rfind(stage + c.installedAt + "/", 0), 0u) << e.path();
      }
    }
  }
}

}  // namespace
}  // namespace nuvix
