// Latency of the TUIO output: the touch service in-process on the sim backend, a SimFrame
// (on its own thread) scanning 200 frames a second with N resting fingers, and a UDP
// receiver on loopback. A sample runs from the moment the frame's scan-frame reply leaves
// the firmware to the moment the TUIO datagram it produced arrives.
//
// The frame answers at once (no firmware pacing) and its payload source paces the frames
// itself, so a frame's reply goes out right after its payload is made; each datagram is
// matched with the latest reply before it. That holds while the latency stays below the
// 5 ms frame period, which the counters show (p99 near 5,000 us would mean it does not).
// Counters: p50_us, p99_us, samples, cursors (largest alive list seen). Target: p99 at most
// 1,000 us.
//
// Five threads wake each other per sample (frame, device, frame stages, output, receiver).
// The work between the wake-ups, timed stage by stage at the median: the frame's reply to the
// device thread's read about 40 us (most of it the send that wakes the reader), the feed
// 6 us, the core's stages 30 us (1 touch), 60 us (5) and 110 us (10), collecting 7 us, the
// outputs before TUIO 8 us, TUIO 35-40 us (30 of them the loopback send); each of the
// three hand-overs adds 20-60 us of wake-up at the median. On a shared virtual machine a
// thread woken onto a processor that runs another program's task can wait for that
// processor's next scheduler tick (up to 4 ms at HZ=250), even at nice -20 or SCHED_FIFO, so
// while other work keeps the processors busy the p99 shows those waits rather than the path.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/device_config_block.h"
#include "osc/OscReceivedElements.h"
#include "platform/sim/sim_backend.h"
#include "platform/unique_fd.h"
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
constexpr size_t kWantedSamples = 1000;
constexpr auto kRunLimit = 60s;

UniqueFd BindUdp(uint16_t& port) {
  for (uint16_t p = uint16_t(24000 + (::getpid() % 400) * 20); p < 32000; ++p) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(p);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      port = p;
      return fd;
    }
  }
  return UniqueFd();
}

// Number of session ids in the bundle's alive message; -1 when it is no TUIO bundle.
int AliveCount(const char* data, size_t size) {
  try {
    osc::ReceivedPacket packet(data, osc::osc_bundle_element_size_t(size));
    if (!packet.IsBundle()) return -1;
    osc::ReceivedBundle bundle(packet);
    for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
      osc::ReceivedMessage m(*e);
      auto a = m.ArgumentsBegin();
      if (std::string(a->AsString()) == "alive") return int(m.ArgumentCount()) - 1;
    }
  } catch (const osc::Exception&) {
  }
  return -1;
}

// Reply times of the frames, and the samples the receiver matched with them.
struct Timeline {
  std::mutex mutex;
  std::vector<Clock::time_point> replies;
  std::vector<double> samplesUs;
  int cursors = 0;

  void Reply(Clock::time_point t) {
    std::lock_guard lock(mutex);
    replies.push_back(t);
  }
  void Arrival(Clock::time_point t, int alive) {
    std::lock_guard lock(mutex);
    cursors = std::max(cursors, alive);
    if (alive <= 0) return;
    auto it = std::upper_bound(replies.begin(), replies.end(), t);
    if (it == replies.begin()) return;
    samplesUs.push_back(std::chrono::duration<double, std::micro>(t - *(it - 1)).count());
  }
  size_t Samples() {
    std::lock_guard lock(mutex);
    return samplesUs.size();
  }
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void OutputLatency(benchmark::State& state) {
  const int touches = int(state.range(0));
  test::TempFolder dir("latency");
  const std::string simDir = dir.Path() + "/sim";
  std::filesystem::create_directories(simDir);
  std::filesystem::create_directories(dir.Path() + "/docs");
  std::filesystem::create_directories(dir.Path() + "/run");
  ::setenv("NUVIX_COMMON_DOCUMENTS", (dir.Path() + "/docs").c_str(), 1);
  ::setenv("NUVIX_RUNTIME_DIR", (dir.Path() + "/run").c_str(), 1);

  uint16_t port = 0;
  UniqueFd rx = BindUdp(port);
  HardwareDevConfig config = sim::DefaultSimConfig();
  std::string why;
  sim::SimFrameOptions o;
  sim::KspProfile profile;
  profile.coreType = 1;
  // 320 x 180 mm: the default 160 x 90 mm frame has too few beams to part ten fingers (the
  // core saw six of them).
  profile.xNodes = 64;
  profile.yNodes = 36;
  sim::KspResult ksp = sim::GenerateKsp(profile);
  if (!rx.Valid() || !ksp.ok || !sim::ApplyOutputList("tuio=127.0.0.1:" + std::to_string(port), config, &why) ||
      EncodeDeviceConfigBlock(config, o.configBlock) <= 0) {
    state.SkipWithError("no receiver, HardwareData or configuration");
    return;
  }
  // Rows of at most five resting fingers 40 mm apart, the rows half the frame apart and
  // slanted opposite ways, so the core tells every one apart (all ten in the ten-finger row).
  std::string sceneText = "scene warmup=40 tail=0\n";
  const int rows = (touches + 4) / 5;
  for (int r = 0, left = touches; r < rows; ++r, left -= 5) {
    sceneText += "fingers at=0 len=1000000 n=" + std::to_string(std::min(left, 5)) +
                 " x=0.5 y=" + std::to_string(0.5 + (r - (rows - 1) / 2.0) * 0.5) +
                 " spacing=40 angle=" + (r % 2 == 0 ? "20" : "-20") + " r=4\n";
  }
  sim::SceneParseResult scene = sim::ParseScene(sceneText);
  auto player = scene.ok ? sim::ScenePlayer::FromKsp(ksp.blob, scene.scene, &why) : std::nullopt;
  if (!player) {
    state.SkipWithError("no scene");
    return;
  }

  o.dir = simDir;
  o.mode = sim::SimMode::Bulk;
  o.hardwareData = ksp.blob;
  o.firmware.frameRate = 0;  // paced by the payload source below
  sim::SimFrame frame(o);
  Timeline timeline;
  Clock::time_point next = Clock::now();
  if (!frame.Start(&why)) {
    state.SkipWithError(("the frame did not start: " + why).c_str());
    return;
  }
  frame.Firmware().SetPayloadSource(
      [&](uint32_t index, std::span<const uint8_t, 16> request, std::span<uint8_t> payload) {
        std::this_thread::sleep_until(next);
        next = std::max(next + kFramePeriod, Clock::now());
        const size_t n = player->RenderFrame(index, request, payload);
        timeline.Reply(Clock::now());
        return n;
      });

  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    char buf[4096];
    while (!stop.load()) {
      pollfd p{rx.Get(), POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const ssize_t n = ::recv(rx.Get(), buf, sizeof buf, 0);
      const Clock::time_point t = Clock::now();
      if (n > 0) timeline.Arrival(t, AliveCount(buf, size_t(n)));
    }
  });

  auto backend = MakeSimDeviceBackend(simDir);
  CTouchService service(*backend);
  const bool started = service.Start();
  for (auto _ : state) {
    const auto deadline = Clock::now() + kRunLimit;
    while (started && timeline.Samples() < kWantedSamples && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  }
  if (started) service.Stop();
  stop.store(true);
  receiver.join();
  frame.Stop();

  std::lock_guard lock(timeline.mutex);
  if (timeline.samplesUs.empty()) {
    state.SkipWithError("no TUIO datagram with cursors arrived");
    return;
  }
  state.counters["p50_us"] = Percentile(timeline.samplesUs, 0.50);
  state.counters["p99_us"] = Percentile(timeline.samplesUs, 0.99);
  state.counters["samples"] = double(timeline.samplesUs.size());
  state.counters["cursors"] = timeline.cursors;
}

BENCHMARK(OutputLatency)->Arg(1)->Arg(5)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
