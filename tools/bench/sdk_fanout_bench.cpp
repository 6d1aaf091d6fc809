// Fan-out of touch frames to SDK clients: the touch service in-process on the sim backend,
// a SimFrame scanning 200 frames a second with one resting finger, and subscribed clients
// on loopback, each on its own socket and thread (answering probes).
//
// Rows: clients12 (12 clients for 10 s); junk_flood (one client for 30 s while sockets
// that never said hello send 100,000 small junk datagrams a second to the SDK port).
//
// Counters: frames (touch-frame events each client received, the smallest), produced
// (frames the output chain passed to the SDK), lost (per client, the frames it missed plus
// the gaps in its datagram sequence bytes, summed), slot_kept (1 when every client still
// held its slot at the end). junk_flood adds junk_rate (junk datagrams sent a second) and
// dropped (those the service dropped on arrival). Target: lost = 0, slot_kept = 1.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/device_config_block.h"
#include "platform/sim/sim_backend.h"
#include "platform/unique_fd.h"
#include "service/device/touch_device.h"
#include "service/runtime/touch_service.h"
#include "sim/frame/sim_frame.h"
#include "sim/frame/sim_output_config.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/scene.h"
#include "sim/scene/scene_player.h"
#include "tools/testsupport/temp_folder.h"

namespace {

using namespace nuvix;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kFramePeriod = 5ms;  // 200 frames a second
constexpr auto kQuiet = 500ms;      // no datagram for this long: everything sent has arrived
constexpr auto kRunLimit = 60s;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

uint16_t FreeUdpPort() {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = Loopback(0);
  socklen_t n = sizeof a;
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return 0;
  return ntohs(a.sin_port);
}

// One subscribed client: connects, answers probes, counts touch frames and checks that the
// sequence bytes of its data datagrams follow each other.
class FanoutClient {
 public:
  FanoutClient(uint16_t serverPort, uint8_t slot) : server_(Loopback(serverPort)), slot_(slot) {
    fd_ = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int rcv = 4 << 20;
    ::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    sockaddr_in a = Loopback(0);
    ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~FanoutClient() { Stop(); }

  bool Connect() {
    std::vector<uint8_t> hello(136, 0);
    hello[0] = 5;
    hello[2] = 7;
    hello[3] = 1;
    hello[4] = slot_;
    hello[6] = 'f';
    hello[134] = 1;
    Send(hello);
    uint8_t buf[64];
    pollfd p{fd_.Get(), POLLIN, 0};
    if (::poll(&p, 1, 3000) != 1) return false;
    const ssize_t n = ::recv(fd_.Get(), buf, sizeof buf, 0);
    if (n != 19 || buf[0] != 5 || buf[1] != 0 || buf[2] != 0) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint64_t Frames() const { return frames_; }
  uint64_t SequenceGaps() const { return gaps_; }
  Clock::time_point LastDatagram() const { return Clock::time_point(Clock::duration(last_.load())); }

 private:
  void Send(const std::vector<uint8_t>& d) const {
    ::sendto(fd_.Get(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }
  void Run() {
    std::vector<uint8_t> buf(8192);
    uint8_t expected = 0;  // every client's data datagrams are numbered from 0
    while (!stop_) {
      pollfd p{fd_.Get(), POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const ssize_t n = ::recv(fd_.Get(), buf.data(), buf.size(), 0);
      if (n <= 0) continue;
      last_ = Clock::now().time_since_epoch().count();
      if (n == 3 && buf[0] == 5 && buf[1] == 1) {
        Send({5, 2, slot_});
      } else if (n >= 5 && buf[0] == 0) {
        if (buf[3] != expected) gaps_ += uint8_t(buf[3] - expected);
        expected = uint8_t(buf[3] + 1);
        if (buf[2] == 255 && buf[4] == 0x32) ++frames_;
      }
    }
  }

  UniqueFd fd_;
  sockaddr_in server_;
  uint8_t slot_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> frames_{0}, gaps_{0};
  std::atomic<Clock::rep> last_{0};
};

// Junk at a steady rate from sockets that never said hello: small datagrams of random
// bytes (never a hello, never the echo request), some of them naming the clients' slots.
class JunkFlood {
 public:
  JunkFlood(uint16_t serverPort, int perSecond) : server_(Loopback(serverPort)), perSecond_(perSecond) {
    for (auto& fd : fds_) {
      fd = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
      sockaddr_in a = Loopback(0);
      ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
  }
  ~JunkFlood() { Stop(); }
  void Start() {
    if (perSecond_ > 0) thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint64_t Sent() const { return sent_; }

 private:
  static constexpr int kBatch = 50;
  void Run() {
    std::mt19937 random(2);
    std::vector<std::array<uint8_t, 64>> data(kBatch);
    std::vector<iovec> vectors(kBatch);
    std::vector<mmsghdr> messages(kBatch);
    const auto period = std::chrono::nanoseconds(1'000'000'000LL * kBatch / perSecond_);
    auto next = Clock::now();
    size_t socket = 0;
    while (!stop_) {
      for (int i = 0; i < kBatch; ++i) {
        const size_t length = 4 + random() % 60;
        for (size_t b = 0; b < length; ++b) data[i][b] = uint8_t(random());
        data[i][0] = uint8_t(random() % 8);
        data[i][1] = uint8_t(1 + random() % 16);  // never a hello (byte 1 = 0)
        vectors[i] = {data[i].data(), length};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &server_;
        messages[i].msg_hdr.msg_namelen = sizeof server_;
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
      }
      const int n = ::sendmmsg(fds_[socket].Get(), messages.data(), kBatch, 0);
      if (n > 0) sent_ += uint64_t(n);
      socket = (socket + 1) % fds_.size();
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  sockaddr_in server_;
  int perSecond_;
  std::array<UniqueFd, 4> fds_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
};

std::atomic<uint64_t> g_produced{0};

void CountSdkFrames(void*, OutputStep step, const FramePointBuffer&) {
  if (step == OutputStep::SdkTouchFrame) ++g_produced;
}

struct FanoutRun {
  int clients = 12;
  std::chrono::seconds runTime{10};
  int junkPerSecond = 0;
};

void SdkFanout(benchmark::State& state, FanoutRun run) {
  const int kClients = run.clients;
  test::TempFolder dir("fanout");
  const std::string simDir = dir.Path() + "/sim";
  std::filesystem::create_directories(simDir);
  std::filesystem::create_directories(dir.Path() + "/docs/NuvixV7");
  std::filesystem::create_directories(dir.Path() + "/run");
  ::setenv("NUVIX_COMMON_DOCUMENTS", (dir.Path() + "/docs").c_str(), 1);
  ::setenv("NUVIX_RUNTIME_DIR", (dir.Path() + "/run").c_str(), 1);
  const uint16_t port = FreeUdpPort();
  std::ofstream(dir.Path() + "/docs/NuvixV7/ServiceConfig.ini") << "<SDK Port=\"" << port << "\" />\n";

  std::string why;
  sim::SimFrameOptions o;
  sim::KspProfile profile;
  profile.coreType = 1;
  sim::KspResult ksp = sim::GenerateKsp(profile);
  HardwareDevConfig config = sim::DefaultSimConfig();
  if (port == 0 || !ksp.ok || EncodeDeviceConfigBlock(config, o.configBlock) <= 0) {
    state.SkipWithError("no port, HardwareData or configuration");
    return;
  }
  sim::SceneParseResult scene =
      sim::ParseScene("scene warmup=40 tail=0\nhold at=0 len=1000000 x=0.4 y=0.6 r=4\n");
  auto player = scene.ok ? sim::ScenePlayer::FromKsp(ksp.blob, scene.scene, &why) : std::nullopt;
  if (!player) {
    state.SkipWithError("no scene");
    return;
  }

  // Until every client is connected the frame scans an empty surface: no touch, so the
  // output chain produces nothing the clients could miss.
  sim::SceneParseResult idle = sim::ParseScene("hold at=1000000 len=1 x=0.4 y=0.6 r=4\n");
  auto idlePlayer = idle.ok ? sim::ScenePlayer::FromKsp(ksp.blob, idle.scene, &why) : std::nullopt;
  if (!idlePlayer) {
    state.SkipWithError("no idle scene");
    return;
  }
  g_produced = 0;
  const DeviceObserver observer{nullptr, nullptr, CountSdkFrames, nullptr};
  SetDeviceObserver(&observer);
  o.dir = simDir;
  o.mode = sim::SimMode::Bulk;
  o.hardwareData = ksp.blob;
  o.firmware.frameRate = 0;  // paced by the payload source
  sim::SimFrame frame(o);
  Clock::time_point next = Clock::now();
  std::atomic<bool> touching{false};
  uint32_t firstTouchFrame = 0;
  if (!frame.Start(&why)) {
    state.SkipWithError(("the frame did not start: " + why).c_str());
    return;
  }
  frame.Firmware().SetPayloadSource(
      [&](uint32_t index, std::span<const uint8_t, 16> request, std::span<uint8_t> payload) {
        std::this_thread::sleep_until(next);
        next = std::max(next + kFramePeriod, Clock::now());
        if (!touching) {
          firstTouchFrame = index + 1;
          return idlePlayer->RenderFrame(index, request, payload);
        }
        return player->RenderFrame(index - firstTouchFrame, request, payload);
      });

  auto backend = MakeSimDeviceBackend(simDir);
  CTouchService service(*backend);
  if (!service.Start()) {
    state.SkipWithError("the service did not start");
    return;
  }
  std::vector<std::unique_ptr<FanoutClient>> clients;
  const auto connectEnd = Clock::now() + 10s;
  for (int i = 0; i < kClients; ++i) {
    auto c = std::make_unique<FanoutClient>(port, uint8_t(i + 1));
    while (!c->Connect() && Clock::now() < connectEnd) {
    }
    clients.push_back(std::move(c));
  }
  if (service.Sdk().SubscribedCount() != kClients) {
    state.SkipWithError("the clients did not connect");
    return;
  }
  JunkFlood flood(port, run.junkPerSecond);
  touching = true;

  int held = 0;
  uint64_t dropped = 0;
  for (auto _ : state) {
    const auto limit = Clock::now() + kRunLimit + run.runTime;
    while (g_produced == 0 && Clock::now() < limit) std::this_thread::sleep_for(10ms);
    flood.Start();
    std::this_thread::sleep_for(run.runTime);
    flood.Stop();
    held = service.Sdk().ClientCount();
    dropped = service.Sdk().DroppedFromStrangers();
    frame.Stop();
    // Until every client has been quiet for a while: what was queued has been sent.
    for (;;) {
      Clock::time_point last{};
      for (auto& c : clients) last = std::max(last, c->LastDatagram());
      if (Clock::now() - last > kQuiet || Clock::now() > limit) break;
      std::this_thread::sleep_for(50ms);
    }
  }
  for (auto& c : clients) c->Stop();
  service.Stop();
  SetDeviceObserver(nullptr);
  if (g_produced == 0) {
    state.SkipWithError("no touch frame was produced");
    return;
  }

  const uint64_t produced = g_produced;
  uint64_t lost = 0, fewest = UINT64_MAX;
  for (auto& c : clients) {
    lost += c->SequenceGaps() + (produced > c->Frames() ? produced - c->Frames() : c->Frames() - produced);
    fewest = std::min(fewest, c->Frames());
  }
  state.counters["produced"] = double(produced);
  state.counters["frames"] = double(fewest);
  state.counters["lost"] = double(lost);
  state.counters["slot_kept"] = held == kClients ? 1 : 0;
  if (run.junkPerSecond > 0) {
    state.counters["junk_rate"] = double(flood.Sent()) / double(run.runTime.count());
    state.counters["dropped"] = double(dropped);
  }
}

BENCHMARK_CAPTURE(SdkFanout, clients12, FanoutRun{12, 10s, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SdkFanout, junk_flood, FanoutRun{1, 30s, 100'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
