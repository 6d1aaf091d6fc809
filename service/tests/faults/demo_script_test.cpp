// scripts/demo as a newcomer runs it, in a network namespace of its own so its fixed ports
// meet no other service: it runs to the end and shows the pinch's touches as a client of
// the service receives them, beside the touch core's, each with its units, and it causes no
// error of its own (it needs no /dev/uhid).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace nuvix {
namespace {

TEST(DemoScript, RunsToTheEndAndShowsTheTouchesAClientReceives) {
  for (const char* program :
       {"/service/NuvixServiceV7", "/sim/framesim", "/sim/coresim", "/sdk/touchlink-monitor"})
    if (access((std::string(NUVIX_BINARY_DIR) + program).c_str(), X_OK) != 0)
      GTEST_SKIP() << program << " is not built";
  if (std::system(
          "command -v unshare >/dev/null && command -v ip >/dev/null && unshare -rn true 2>/dev/null") != 0)
    GTEST_SKIP() << "no network namespace of our own (unshare -rn) or no ip";
  const std::string cmd = std::string("NUVIX_DEMO_BUILT=1 NUVIX_BUILD_DIR='") + NUVIX_BINARY_DIR +
                          "' unshare -rn sh -c 'ip link set lo up && exec \"$0\"' '" + NUVIX_SOURCE_DIR +
                          "/scripts/demo' 2>&1";
  FILE* out = ::popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  const int rc = ::pclose(out);
  ASSERT_TRUE(WIFEXITED(rc)) << text;
  EXPECT_EQ(WEXITSTATUS(rc), 0) << text;
  EXPECT_NE(text.find("demo: done"), std::string::npos) << text;
  EXPECT_NE(text.find("  core | frame 220 "), std::string::npos) << text;
  // Both fingers of the pinch, down and up, from the client's side.
  for (const char* line : {"  client | touch 0 1 down ", "  client | touch 0 2 down ",
                           "  client | touch 0 1 up ", "  client | touch 0 2 up "})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  for (const char* units : {"in the frame's device units", "in screen pixels of the desktop"})
    EXPECT_NE(text.find(units), std::string::npos) << units << "\n" << text;
  for (const char* error : {"cannot open /dev/uhid", "cannot open /dev/uinput", "modprobe"})
    EXPECT_EQ(text.find(error), std::string::npos) << error << "\n" << text;
  EXPECT_NE(text.find("demo: the service's virtual touch screen took "), std::string::npos) << text;
  EXPECT_EQ(text.find("took 0 HID reports"), std::string::npos) << text;
}

}  // namespace
}  // namespace nuvix
