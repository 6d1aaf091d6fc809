// What the shared library shows a program: exactly the 39 functions, and a header that
// compiles on its own as C and as C++.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/tests/run_program.h"

namespace {

using touchlink_test::RunProgram;

// The expected names, compared as a whole with what the library exports. A function added to or
// removed from the library has to be changed here too, together with the 39 below.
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
  // A set drops duplicates, so a name entered twice would leave fewer than 39 and fail here rather
  // than in the comparison.
  ASSERT_EQ(kExports.size(), 39u);
  std::string out;
  // The -D option reads the dynamic symbols, those a program can link to, and --defined-only
  // leaves out what the library itself imports.
  ASSERT_EQ(RunProgram({TOUCHLINK_NM, "-D", "--defined-only", TOUCHLINK_SO}, &out), 0) << out;
  std::set<std::string> names;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    // A line with fewer than three fields leaves the name empty and is passed over.
    if (!name.empty()) {
      // T marks a global function in the code section; exported data or a weak symbol has another
      // letter and fails even before the names are compared.
      EXPECT_EQ(type, "T") << name;
      names.insert(name);
    }
  }
  EXPECT_EQ(names, kExports);
}

TEST(LibrarySurface, TheHeaderCompilesAloneAsCAndCxx) {
  const std::string header = std::string(NUVIX_SOURCE_DIR) + "/sdk/include/TouchLinkV7.h";
  std::string out;
  // The -x option sets the language, which the .h suffix leaves open. Nothing is included ahead of
  // the header, so a missing include of its own is an error, and -Werror makes warnings count too.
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
