// A frame that dies without removing its sockets and starts again later: the service has
// long given up on the dead one and must take the new sockets, under the same names, for
// a new frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "service/tests/faults/service_child.h"
#include "sim/frame/sim_frame.h"
#include "sim/ksp/ksp_generator.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FrameRestart, AFrameRestartedOverItsStaleSocketsIsServedAgain) {
  if (access(test::ServiceBinaryPath().c_str(), X_OK) != 0 || access(test::FramesimPath().c_str(), X_OK) != 0)
    GTEST_SKIP() << "the service or framesim is not built";
  test::TempFolder tmp("restart");
  ASSERT_TRUE(tmp.Valid());
  const std::string dir = tmp.Path();
  for (const char* sub : {"/sim", "/docs", "/run"}) fs::create_directories(dir + sub);
  auto log = [&] { return test::ReadServiceLog(dir + "/docs/NuvixV7"); };

  test::ServiceOptions o;
  o.docs = dir + "/docs";
  o.runDir = dir + "/run";
  o.simDir = dir + "/sim";
  o.stderrPath = dir + "/stderr.txt";
  o.env = {"NUVIX_TIME_SCALE_PERCENT=5"};  // ten reconnect waits of 0.5 s
  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(o));
  ASSERT_TRUE(test::WaitUntil([&] { return Count(log(), "System control thread startup!") == 1; })) << log();

  test::FramesimProcess first;
  ASSERT_TRUE(first.Start({test::FramesimPath(), "--dir", dir + "/sim", "--mode", "bulk", "--no-state"}));
  ASSERT_TRUE(test::WaitUntil([&] { return Count(log(), "Get DeviceInfo finished!") == 1; })) << log();
  first.Kill();
  ASSERT_TRUE(test::WaitUntil([&] { return Count(log(), "the device is given up!") == 1; }, 60s)) << log();

  // The same frame again: its sockets are renamed over the ones the dead process left.
  sim::SimFrameOptions f;
  f.dir = dir + "/sim";
  f.mode = sim::SimMode::Bulk;
  sim::KspProfile profile;
  profile.coreType = 1;
  sim::KspResult ksp = sim::GenerateKsp(profile);
  ASSERT_TRUE(ksp.ok) << ksp.error;
  f.hardwareData = ksp.blob;
  sim::SimFrame again(f);
  std::string why;
  ASSERT_TRUE(again.Start(&why)) << why;
  EXPECT_TRUE(test::WaitUntil([&] { return again.Firmware().FramesServed() > 0; }, 20s)) << log();
  const std::string text = log();
  EXPECT_EQ(Count(text, "Device is Removed!"), 1u) << text;
  EXPECT_EQ(Count(text, "Get DeviceInfo finished!"), 2u) << text;  // identified once more, loaded at once

  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(20s), 0);
  again.Stop();
}

}  // namespace
}  // namespace nuvix
