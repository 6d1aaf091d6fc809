// The service's outputs on a simulated frame, tried as an unlucky or hostile user does:
// more FLASH clients than a port serves, a service that runs out of descriptors, TUIO to a
// destination whose path MTU is small, and the mouse when the frame or the service goes
// during a held drag.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "service/tests/faults/service_child.h"
#include "service/tests/tuio_flash/flash_client.h"
#include "service/tests/tuio_flash/tuio_decode.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One finger down for a minute.
constexpr const char* kLongHold = "scene warmup=100 tail=40\nhold at=0 len=6000 x=0.5 y=0.5 r=4\n";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The descriptors a process holds.
std::set<int> OpenFds(pid_t pid) {
  std::set<int> fds;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    fds.insert(std::stoi(e.path().filename().string()));
  return fds;
}

class OutputFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(test::ServiceBinaryPath().c_str(), X_OK) != 0 ||
        access(test::FramesimPath().c_str(), X_OK) != 0)
      GTEST_SKIP() << "the service or framesim is not built";
    ASSERT_TRUE(tmp_.Valid());
    for (const char* sub : {"/sim", "/docs", "/run"}) fs::create_directories(dir_ + sub);
  }
  void TearDown() override {
    sim_.Stop();
    service_.Signal(SIGTERM);
    service_.Wait(20s);
  }
  bool StartService(const std::string& virtualHid = "--virtual-hid=none") {
    test::ServiceOptions o;
    o.docs = dir_ + "/docs";
    o.runDir = dir_ + "/run";
    o.simDir = dir_ + "/sim";
    o.stderrPath = dir_ + "/stderr.txt";
    o.args = {virtualHid};
    o.env = {"DISPLAY="};  // the mouse output must not reach the desktop of whoever runs this
    return service_.Start(o);
  }
  bool StartFrame(const std::string& outputs, const std::string& scene) {
    std::ofstream(dir_ + "/play.scene") << scene;
    return sim_.Start({test::FramesimPath(), "--dir", dir_ + "/sim", "--mode", "bulk", "--fps", "100",
                       "--no-state", "--outputs", outputs, "--scene", dir_ + "/play.scene"});
  }
  std::string Log() const { return test::ReadServiceLog(dir_ + "/docs/NuvixV7"); }

  test::TempFolder tmp_{"outfault"};
  std::string dir_ = tmp_.Path();
  test::ServiceProcess service_;
  test::FramesimProcess sim_;
};

// A client that the server takes: it connects once the device's output thread listens, and
// it is sent documents.
bool Served(test::FlashClientSocket& client, uint16_t port) {
  std::string doc;
  return client.Connect(port) && client.Next(doc, 2000);
}

TEST_F(OutputFaults, AFlashPortServesThirtyTwoClientsAndClosesFurtherOnesAtOnce) {
  const uint16_t port = test::FreeTcpPort();
  ASSERT_TRUE(StartService());
  ASSERT_TRUE(StartFrame("flash=" + std::to_string(port), kLongHold));
  std::vector<std::unique_ptr<test::FlashClientSocket>> clients;
  for (int i = 0; i < 32; ++i) {
    auto c = std::make_unique<test::FlashClientSocket>();
    ASSERT_TRUE(test::WaitUntil([&] { return Served(*c, port); }, 30s)) << "client " << i;
    clients.push_back(std::move(c));
  }
  std::string doc;
  for (int i = 0; i < 3; ++i) {
    test::FlashClientSocket extra;
    ASSERT_TRUE(extra.Connect(port));
    EXPECT_FALSE(extra.Next(doc, 10000)) << "client " << 32 + i << " gets documents";
  }
  const std::string line =
      "Flash port " + std::to_string(port) + " serves 32 clients; further connections are closed";
  EXPECT_EQ(Count(Log(), line), 1u) << Log();
  // One leaves (dropped once its sends fail): a newcomer takes its place.
  clients.front()->Close();
  test::FlashClientSocket next;
  EXPECT_TRUE(test::WaitUntil([&] { return Served(next, port); }, 30s));
}

TEST_F(OutputFaults, FlashAcceptsAgainOnceTheServiceHasDescriptorsAgain) {
  const uint16_t port = test::FreeTcpPort();
  ASSERT_TRUE(StartService());
  ASSERT_TRUE(StartFrame("flash=" + std::to_string(port), kLongHold));
  const pid_t pid = service_.Pid();
  {
    test::FlashClientSocket probe;
    ASSERT_TRUE(test::WaitUntil([&] { return Served(probe, port); }, 30s));
    const size_t withProbe = OpenFds(pid).size();
    probe.Close();
    ASSERT_TRUE(test::WaitUntil([&] { return OpenFds(pid).size() < withProbe; }, 30s));
  }
  // Two descriptors left free: the third client meets EMFILE and stays queued.
  const std::set<int> open = OpenFds(pid);
  rlim_t limit = 0;
  for (int free = 0; free < 2; ++limit)
    if (!open.contains(int(limit))) ++free;
  rlimit old{}, low{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &old), 0);
  low = {limit, old.rlim_max};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
  {
    std::vector<test::FlashClientSocket> many(5);
    for (auto& c : many) ASSERT_TRUE(c.Connect(port));
    const std::string failed = "Accepting on flash port " + std::to_string(port) + " failed (24:";
    ASSERT_TRUE(test::WaitUntil([&] { return Log().find(failed) != std::string::npos; }, 30s)) << Log();
  }
  // They have all gone: the descriptors come free and the port serves again.
  test::FlashClientSocket next;
  EXPECT_TRUE(test::WaitUntil([&] { return Served(next, port); }, 30s)) << Log();
}

// The loopback of a network namespace of its own carries 10.9.9.1 at an MTU of 400; the
// test runs again inside it (as root of a user namespace of its own).
constexpr const char* kInNetns = "NUVIX_TEST_IN_NETNS";
constexpr int kSmallMtu = 400;

TEST_F(OutputFaults, TuioDatagramsToANetworkAddressFitItsPathMtu) {
  if (std::getenv(kInNetns) == nullptr) {
    if (std::system(
            "command -v unshare >/dev/null && command -v ip >/dev/null && unshare -rn true 2>/dev/null") != 0)
      GTEST_SKIP() << "no network namespace of our own (unshare -rn) or no ip";
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string me = std::string(self, size_t(n));
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string cmd =
        std::string(kInNetns) + "=1 unshare -rn sh -c 'ip link set lo mtu " + std::to_string(kSmallMtu) +
        " up && ip addr add 10.9.9.1/24 dev lo && exec \"$0\" \"$1\"' '" + me + "' '" + filter + "'";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0) << "the run in the namespace failed";
    return;
  }
  // Inside: a receiver on 10.9.9.1 (no loopback address, so the path MTU counts).
  constexpr uint32_t kAddress = (10u << 24) | (9u << 16) | (9u << 8) | 1u;
  UniqueFd rx(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  uint16_t port = 0;
  for (uint16_t p = 21000; p < 32000 && port == 0; ++p) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(p);
    a.sin_addr.s_addr = htonl(kAddress);
    if (::bind(rx.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port = p;
  }
  ASSERT_NE(port, 0);
  ASSERT_TRUE(StartService());
  // Six fingers: a frame of six set messages does not fit 372 bytes.
  ASSERT_TRUE(StartFrame("tuio=10.9.9.1:" + std::to_string(port),
                         "scene warmup=100 tail=40\nfingers at=0 len=300 n=6 x=0.5 y=0.5 spacing=25 r=4\n"));
  struct FrameSeen {
    int datagrams = 0;
    size_t sets = 0;
  };
  std::map<int32_t, FrameSeen> frames;
  size_t largest = 0;
  bool fullFrame = false;  // a frame of six cursors has come whole (a later fseq followed)
  const auto limit = std::chrono::steady_clock::now() + 60s;  // against a hang only
  while (!fullFrame && std::chrono::steady_clock::now() < limit) {
    pollfd p{rx.Get(), POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    char buf[65536];
    const ssize_t n = ::recv(rx.Get(), buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    largest = std::max(largest, size_t(n));
    const test::TuioBundle b = test::DecodeTuio(buf, size_t(n));
    ASSERT_TRUE(b.wellFormed);
    for (const auto& [fseq, seen] : frames)
      if (fseq < b.fseq && seen.sets >= 6) fullFrame = true;
    frames[b.fseq].datagrams++;
    frames[b.fseq].sets += b.sets.size();
  }
  ASSERT_TRUE(fullFrame) << "no frame of six cursors";
  EXPECT_LE(largest, size_t(kSmallMtu - 28));
  for (const auto& [fseq, seen] : frames) {
    if (seen.sets < 6) continue;
    EXPECT_GE(seen.datagrams, 2) << "frame " << fseq << " in one datagram";
  }
}

// The buttons of the mouse reports recorded so far, from the whole lines
// "<device> <130 hex digits>" of the record (the last may still be being written).
std::vector<uint8_t> MouseButtons(const std::string& record) {
  std::vector<uint8_t> buttons;
  std::ifstream in(record);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || line.size() != blank + 1 + 130) continue;
    const std::string hex = line.substr(blank + 1);
    if (hex.compare(0, 6, "400703") == 0)
      buttons.push_back(uint8_t(std::stoul(hex.substr(6, 2), nullptr, 16)));
  }
  return buttons;
}

TEST_F(OutputFaults, AFrameOrServiceGoingDuringAHeldSlowDragReleasesTheButtonAndClicksNothing) {
  for (const bool unplug : {true, false}) {
    SCOPED_TRACE(unplug ? "frame unplugged" : "service stopped");
    const std::string record = dir_ + (unplug ? "/unplug.txt" : "/stop.txt");
    ASSERT_TRUE(StartService("--virtual-hid=record:" + record));
    // A drag slower than the click distance per frame, for half a minute.
    ASSERT_TRUE(
        StartFrame("mouse", "scene warmup=100 tail=40\ndrag at=0 len=3000 path=0.40,0.5;0.45,0.5 r=4\n"));
    // The left button has been down for more than the long-press time (1.5 s): 250 reports
    // at 100 frames a second.
    auto held = [&] {
      size_t down = 0;
      for (uint8_t b : MouseButtons(record)) down += b == 1;
      return down >= 250;
    };
    ASSERT_TRUE(test::WaitUntil(held, 60s)) << Log();
    if (unplug) {
      sim_.Stop();
      // The output thread ends with the device: its release is the last report.
      ASSERT_TRUE(test::WaitUntil([&] { return Log().find("Device is Removed!") != std::string::npos; }, 30s))
          << Log();
      EXPECT_TRUE(test::WaitUntil([&] { return MouseButtons(record).back() == 0; }, 30s));
    } else {
      service_.Signal(SIGTERM);
      ASSERT_EQ(service_.Wait(20s), 0);
    }
    const std::vector<uint8_t> buttons = MouseButtons(record);
    ASSERT_FALSE(buttons.empty());
    EXPECT_EQ(buttons.back(), 0) << "the button is released";
    EXPECT_EQ(std::count(buttons.begin(), buttons.end(), uint8_t(2)), 0) << "no right click";
    EXPECT_EQ(std::count(buttons.begin(), buttons.end(), uint8_t(0)), 1) << "one release, no click";
    sim_.Stop();
    service_.Signal(SIGTERM);
    service_.Wait(20s);
  }
}

}  // namespace
}  // namespace nuvix
