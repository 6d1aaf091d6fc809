// What the shared library shows a program: exactly the 39 functions, and a header that
// compiles on its own as C and as C++.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs argv (no shell) and returns its exit status; its stdout and stderr go to *output.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) output->append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::set<std::string> kExports = {
    "InitSdkUser",
    "FreeSdkUser",
    "SetOnConnectStateChangePro",
    "SetOnDevicePluginChangePro",
    "SetOnDeviceStateChangePro",
    "SetOnRecvTouchPointFramePro",
    "GetServiceInfo",
    "SetClientSettings",
    "GetDeviceList",
    "GetDeviceInfo",
    "GetDeviceState",
    "StartTouchDevice",
    "PauseTouchDevice",
    "StopTouchDevice",
    "RestartTouchDevice",
    "GetDeviceStatusCode",
    "GetDeviceProcess",
    "GetDeviceSettingConfig",
    "GetDeviceTouchConfig",
    "GetDeviceCalibrationConfig",
    "GetDeviceAdvanceConfig",
    "GetDeviceFunctionConfig",
    "SetDeviceSettingsConfig",
    "SetDeviceTouchConfig",
    "SetDeviceCalibrationConfig",
    "SetDeviceAdvanceConfig",
    "SetDeviceFunctionConfig",
    "DeviceCalibrationFineTuning",
    "RecoverTouchDeviceConfig",
    "ApplyTouchDeviceConfig",
    "GetDeviceHardwareDevConfig",
    "SetDeviceHardwareDevConfig",
    "RecoverDeviceHardwareDevConfig",
    "SetDeviceTouchSystemFile",
    "SetDeviceScanPatternFile",
    "InitDeviceSSP",
    "StartTouchDeviceRecord",
    "CancelTouchDeviceRecord",
    "FinishTouchDeviceRecord",
};

TEST(LibrarySurface, TheSharedLibraryExportsExactlyThe39Functions) {
  ASSERT_EQ(kExports.size(), 39u);
  std::string out;
  ASSERT_EQ(RunProgram({TOUCHLINK_NM, "-D", "--defined-only", TOUCHLINK_SO}, &out), 0) << out;
  std::set<std::string> names;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    if (!name.empty()) {
      EXPECT_EQ(type, "T") << name;
      names.insert(name);
    }
  }
  EXPECT_EQ(names, kExports);
}

TEST(LibrarySurface, TheHeaderCompilesAloneAsCAndCxx) {
  const std::string header = std::string(NUVIX_SOURCE_DIR) + "/sdk/include/TouchLinkV7.h";
  std::string out;
  EXPECT_EQ(RunProgram({TOUCHLINK_CC, "-std=c11", "-Wall", "-Wextra", "-Werror", "-pedantic", "-fsyntax-only",
                        "-x", "c", header},
                       &out),
            0)
      << out;
  out.clear();
  EXPECT_EQ(RunProgram({TOUCHLINK_CXX, "-std=c++17", "-Wall", "-Wextra", "-Werror", "-pedantic",
                        "-fsyntax-only", "-x", "c++", header},
                       &out),
            0)
      << out;
}

}  // namespace
