#include "platform/service_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/auto_reset_event.h"
#include "platform/unique_fd.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = UniqueFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    bound_ = bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{1, 0};
    setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  bool bound() const { return bound_; }
  std::string Next() {
    char buf[256];
    ssize_t n = recv(fd_.Get(), buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }

 private:
  std::string path_;
  UniqueFd fd_;
  bool bound_ = false;
};

TEST(ServiceHost, DeliversControlsInOrderRecordsStatesAndTellsSystemd) {
  test::TempFolder tmp("host");
  ASSERT_TRUE(tmp.Valid());
  const std::string dir = tmp.Path();
  NotifySocket notify(dir + "/notify");
  ASSERT_TRUE(notify.bound());
  setenv("NOTIFY_SOCKET", (dir + "/notify").c_str(), 1);

  ServiceHost host;
  std::vector<std::string> seen;  // on the dispatching thread only
  AutoResetEvent posted;          // the main has posted its device events
  auto main = [&](int, char**) {
    EXPECT_FALSE(host.RegisterControlHandler(u"Other", nullptr));
    ASSERT_TRUE(host.RegisterControlHandler(
        u"NuvixServiceV7", [&](uint32_t control, uint32_t type, const void* data) {
          if (control == SERVICE_CONTROL_DEVICEEVENT) {
            seen.push_back((type == DBT_DEVICEARRIVAL ? "+" : "-") +
                           std::string(static_cast<const std::u16string*>(data)->begin(),
                                       static_cast<const std::u16string*>(data)->end()));
          } else if (control == SERVICE_CONTROL_STOP) {
            seen.push_back("stop");
            ServiceStatus s;
            s.currentState = SERVICE_STOP_PENDING;
            host.SetStatus(s);
            s.currentState = SERVICE_STOPPED;
            s.win32ExitCode = 7;
            host.SetStatus(s);
          }
          return 0u;
        }));
    ServiceStatus s;
    s.currentState = SERVICE_RUNNING;
    host.SetStatus(s);
    // Posted before the main returns: handled afterwards, in order, on the dispatcher.
    host.PostDeviceEvent(true, u"a");
    host.PostDeviceEvent(false, u"b");
    posted.Set();
  };
  // The stop comes after the main's events (a failed main never sets the event: the wait
  // ends at its limit then, and the test fails on what it saw).
  std::thread poster([&] {
    posted.Wait(10000);
    host.PostControl(SERVICE_CONTROL_STOP);
  });
  uint32_t code = host.Run(u"NuvixServiceV7", main, 0, nullptr, /*handleSignals=*/false);
  poster.join();

  EXPECT_EQ(code, 7u);
  EXPECT_EQ(seen, (std::vector<std::string>{"+a", "-b", "stop"}));
  EXPECT_EQ(host.ReportedStates(),
            (std::vector<uint32_t>{SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
  EXPECT_EQ(notify.Next().rfind("READY=1", 0), 0u);
  EXPECT_EQ(notify.Next().rfind("STOPPING=1", 0), 0u);

  host.PostDeviceEvent(true, u"late");  // after the stop: never delivered
  unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(SystemdNotify("READY=1"));
}

}  // namespace
}  // namespace nuvix
