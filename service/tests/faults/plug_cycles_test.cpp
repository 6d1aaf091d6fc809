// The touch service in-process on the sim backend: one frame touched all along, four
// subscribed clients, and a second frame plugged in and out again and again. Plugging a
// frame must cost the running frame's touch frames nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/device_config_block.h"
#include "common/sdk_wire.h"
#include "platform/sim/sim_backend.h"
#include "platform/timing.h"
#include "platform/unique_fd.h"
#include "service/device/touch_device.h"
#include "service/runtime/touch_service.h"
#include "service/tests/faults/service_child.h"
#include "sim/frame/sim_frame.h"
#include "sim/frame/sim_output_config.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/scene.h"
#include "sim/scene/scene_player.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Port 0 leaves the choice of a free port to the kernel at bind. Port and address are stored in
// network byte order.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A subscribed client on its own thread: answers probes, counts touch-frame events.
class FrameClient {
 public:
  FrameClient(uint16_t serverPort, uint8_t slot) : server_(Loopback(serverPort)), slot_(slot) {
    fd_ = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // 4 << 20 is 4,194,304 bytes, room for events that arrive while the reader thread is not
    // scheduled. Linux cuts a larger request down to its system limit without failing the call.
    const int rcv = 4 << 20;
    ::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    sockaddr_in a = Loopback(0);
    ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The flag is set before the join, and Run sees it after one poll of at most 50 ms. The thread
  // is not joinable when Connect never succeeded. The socket closes only after this body, when the
  // reader is gone.
  ~FrameClient() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Does the hello exchange on the caller's thread and starts the reader only after an accept, so
  // two threads never read the socket at once. After false it may be called again and sends a new
  // hello; after true it must not be, since assigning to a joinable std::thread ends the program.
  bool Connect() {
    SdkHello h;
    h.slot = slot_;
    h.name = u"c";
    h.receiveTouchFrames = 1;
    std::vector<uint8_t> hello(kSdkHelloLength);
    WriteSdkHello(hello, h);
    Send(hello);
    uint8_t buf[64];
    pollfd p{fd_.Get(), POLLIN, 0};
    if (::poll(&p, 1, 3000) != 1) return false;
    const ssize_t n = ::recv(fd_.Get(), buf, sizeof buf, 0);
    // An accept is 19 bytes starting 5, 0, 0. Any other datagram fails this attempt.
    if (n != 19 || buf[0] != 5 || buf[1] != 0 || buf[2] != 0) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  uint64_t Frames() const { return frames_; }
  uint64_t Removed() const { return removed_; }

 private:
  void Send(const std::vector<uint8_t>& d) const {
    ::sendto(fd_.Get(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }
  void Run() {
    std::vector<uint8_t> buf(8192);
    while (!stop_) {
      pollfd p{fd_.Get(), POLLIN, 0};
      // The short timeout bounds how long the destructor waits when no datagrams arrive.
      if (::poll(&p, 1, 50) != 1) continue;
      const ssize_t n = ::recv(fd_.Get(), buf.data(), buf.size(), 0);
      // A probe {5, 1, slot} is answered with {5, 2, slot}; a client that stays silent would be
      // dropped as lost and stop counting.
      if (n == 3 && buf[0] == 5 && buf[1] == 1) Send({5, 2, slot_});
      // The length test comes first because buf still holds bytes of earlier datagrams. A failed
      // recv gives -1 and matches none of the three tests.
      if (n >= 5 && buf[0] == 0 && buf[2] == 255 && buf[4] == 0x32) ++frames_;
      if (n >= 5 && buf[0] == 0 && buf[2] == 255 && buf[4] == SDK_EVT_DEVICE_REMOVED) ++removed_;
    }
  }

  UniqueFd fd_;
  sockaddr_in server_;
  uint8_t slot_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  // Written by the reader thread and read by the test's thread, hence atomic.
  std::atomic<uint64_t> frames_{0}, removed_{0};
};

// Devices that reached their frame loop, from the devices' own state reports.
std::atomic<int> g_running{0};

// Counts reports, not devices present: the number never falls when a frame is unplugged, and the
// plug cycles rely on that.
void CountRunning(void*, const CTouchDevice&, const DeviceStateEvent& e) {
  if (e.runState == uint8_t(RunState::Running)) ++g_running;
}

TEST(PlugCycles, PluggingAFrameCostsTheRunningFrameNoFrame) {
  test::TempFolder dir("plug");
  ASSERT_TRUE(dir.Valid());
  const std::string simDir = dir.Path() + "/sim";
  std::filesystem::create_directories(simDir);
  std::filesystem::create_directories(dir.Path() + "/docs/NuvixV7");
  std::filesystem::create_directories(dir.Path() + "/run");
  ::setenv("NUVIX_COMMON_DOCUMENTS", (dir.Path() + "/docs").c_str(), 1);
  ::setenv("NUVIX_RUNTIME_DIR", (dir.Path() + "/run").c_str(), 1);
  const uint16_t port = test::FreeUdpPort();
  ASSERT_NE(port, 0);
  // A small send pool and waits at three times their length: the pause before a HID-only
  // frame is switched to bulk mode (300 ms, 60 touch frames) alone would fill the pool if
  // nothing were sent meanwhile.
  std::ofstream(dir.Path() + "/docs/NuvixV7/ServiceConfig.ini")
      << "<SDK Port=\"" << port << "\" SendBufferMaxCount=\"32\" />\n";
  timing::SetScalePercent(300);

  sim::KspProfile profile;
  profile.coreType = 1;
  sim::KspResult ksp = sim::GenerateKsp(profile);
  ASSERT_TRUE(ksp.ok);
  sim::SimFrameOptions running;
  ASSERT_GT(EncodeDeviceConfigBlock(sim::DefaultSimConfig(), running.configBlock), 0);
  std::string why;
  sim::SceneParseResult scene =
      sim::ParseScene("scene warmup=40 tail=0\nhold at=0 len=1000000 x=0.4 y=0.6 r=4\n");
  ASSERT_TRUE(scene.ok);
  auto player = sim::ScenePlayer::FromKsp(ksp.blob, scene.scene, &why);
  ASSERT_TRUE(player) << why;
  running.dir = simDir;
  running.mode = sim::SimMode::Bulk;
  running.hardwareData = ksp.blob;
  running.firmware.frameRate = 0;  // paced below: 200 frames a second
  sim::SimFrame frame(running);
  Clock::time_point next = Clock::now();
  ASSERT_TRUE(frame.Start(&why)) << why;
  frame.Firmware().SetPayloadSource(
      [&](uint32_t index, std::span<const uint8_t, 16> request, std::span<uint8_t> payload) {
        std::this_thread::sleep_until(next);
        // Due times advance by 5 ms, but a late request does not cause a burst. With the next
        // frame due at 105 ms and a request at 120 ms, the sleep returns at once and the new due
        // time is max(110, 120) = 120, not 110.
        next = std::max(next + 5ms, Clock::now());
        return player->RenderFrame(index, request, payload);
      });

  // The frame plugged in and out: HID only each time, switched to bulk by the service.
  sim::SimFrameOptions plugged;
  plugged.dir = simDir;
  plugged.mode = sim::SimMode::HidOnly;
  // A serial of its own, as both frames live in the same sim folder and share hardware data and
  // configuration.
  plugged.identity.serial = "ZSIM00000000002";
  plugged.hardwareData = ksp.blob;
  plugged.configBlock = running.configBlock;
  plugged.reenumerateDelayMs = 20;

  g_running = 0;
  const DeviceObserver observer{nullptr, CountRunning, nullptr, nullptr};
  // Registered before the service starts, so the running frame's own report is counted as the
  // first one.
  SetDeviceObserver(&observer);
  auto backend = MakeSimDeviceBackend(simDir);
  CTouchService service(*backend);
  ASSERT_TRUE(backend->Watch([&](const DeviceEvent& e) { service.OnDeviceChange(e.arrival, e.path); }));
  ASSERT_TRUE(service.Start());
  std::vector<std::unique_ptr<FrameClient>> clients;
  for (uint8_t slot = 1; slot <= 4; ++slot) {
    auto c = std::make_unique<FrameClient>(port, slot);
    // Each attempt can block for 3 s waiting for an answer, and the wait repeats it while the
    // service is still coming up.
    ASSERT_TRUE(test::WaitUntil([&] { return c->Connect(); }, 20s));
    clients.push_back(std::move(c));
  }
  ASSERT_TRUE(test::WaitUntil([&] { return clients[0]->Frames() > 0; }, 20s)) << "the running frame touches";

  const std::string log = dir.Path() + "/docs/NuvixV7";
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    sim::SimFrame other(plugged);
    ASSERT_TRUE(other.Start(&why)) << why;
    // The count is cumulative: the running frame gives 1, so cycle 0 waits for 2, cycle 1 for 3
    // and cycle 2 for 4.
    ASSERT_TRUE(test::WaitUntil([&] { return g_running.load() >= cycle + 2; }, 20s));
    other.Stop();
    // Waiting for the removal event keeps the cycles apart: the next frame uses the same folder
    // and serial and starts only once this one is reported gone.
    ASSERT_TRUE(test::WaitUntil([&] { return clients[0]->Removed() >= uint64_t(cycle + 1); }, 20s));
  }
  // A fresh starting count, so touch frames received before the last unplugging cannot satisfy the
  // wait.
  const uint64_t before = clients[0]->Frames();
  ASSERT_TRUE(test::WaitUntil([&] { return clients[0]->Frames() > before; }, 20s)) << "still touching";
  // The watch callback holds a reference to the service, so the watch ends before the service
  // does.
  backend->StopWatch();
  EXPECT_TRUE(service.Stop());
  const std::string text = test::ReadServiceLog(log);
  // The check for the title's claim: this line in the log would mean the pool of 32 send buffers
  // had overflowed during a cycle.
  EXPECT_EQ(text.find("SDK send buffer is beyond max count"), std::string::npos) << text;
  SetDeviceObserver(nullptr);
  timing::SetScalePercent(100);
  frame.Stop();
}

}  // namespace
}  // namespace nuvix
