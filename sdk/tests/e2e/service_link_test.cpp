// The client library against the touch service itself (no frame): it connects, stays
// connected through the service's heartbeat probes, reads the service's version and says
// goodbye when freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/include/TouchLinkV7.h"
#include "sdk/tests/scripted_service.h"
#include "tools/testsupport/scoped_time_scale.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<int> g_connects;

void OnConnect(int connected, uint32_t) {
  std::lock_guard lock(g_mutex);
  g_connects.push_back(connected);
  g_cv.notify_all();
}

TEST(ServiceLink, TheClientConnectsStaysThroughProbesAndSaysGoodbye) {
  nuvix::test::ScopedTimeScale fast(20);
  nuvix::test::TempFolder root("touchlink-e2e");
  uint16_t port = 0;
  {
    touchlink_test::ScriptedService probe;  // only to find a free port
    port = probe.Port();
  }
  nuvix::test::ServiceOptions options = nuvix::test::ServiceInFolder(root.Path(), port);
  options.env = {"NUVIX_TIME_SCALE_PERCENT=20"};
  nuvix::test::ServiceProcess service;
  ASSERT_TRUE(service.Start(options));
  ASSERT_TRUE(service.WaitForStderr("SDK listen thread startup!"));

  SdkClientInfo info{};
  const char16_t name[] = u"e2e";
  std::copy(std::begin(name), std::end(name), info.name);
  SdkUser* user = nullptr;
  ASSERT_EQ(InitSdkUser(touchlink_test::Loopback(), port, &info, &user), 0);
  SetOnConnectStateChangePro(OnConnect, 0, user);
  ASSERT_TRUE(service.WaitForStderr("SDK client(e2e) connect to the server"));
  ServiceInfo version{};
  {
    std::unique_lock lock(g_mutex);
    g_cv.wait_for(lock, std::chrono::seconds(5), [&] { return GetServiceInfo(&version, user) == 0; });
  }
  ASSERT_EQ(GetServiceInfo(&version, user), 0);
  EXPECT_EQ(version.versionMajor, 7u);

  // Eight probe intervals of the service: every probe is answered, nobody is lost.
  {
    std::unique_lock lock(g_mutex);
    EXPECT_FALSE(g_cv.wait_for(lock, std::chrono::milliseconds(8 * 200), [] {
      return std::find(g_connects.begin(), g_connects.end(), 0) != g_connects.end();
    }));
  }
  EXPECT_EQ(GetServiceInfo(&version, user), 0);

  FreeSdkUser(&user);
  EXPECT_TRUE(service.WaitForStderr("SDK client(e2e) disconnect from server!"));
}

}  // namespace
