// Latency of the TUIO output: the touch service in-process on the sim backend, a SimFrame
// (on its own thread) scanning 200 frames a second with N resting fingers, and a UDP
// receiver on loopback. A sample runs from the moment the frame's scan-frame reply leaves
// the firmware to the moment the kernel takes in the TUIO datagram it produced (its
// receive time stamp), so the receiving program's own scheduling stays out of p50_us and
// p99_us; recv_p50_us and recv_p99_us run to the moment the receiving thread has it.
//
// The frame answers at once (no firmware pacing) and its payload source paces the frames
// itself, so a frame's reply goes out right after its payload is made; each datagram is
// matched with the latest reply before it. That holds while the latency stays below the
// 5 ms frame period, which the counters show (p99 near 5,000 us would mean it does not).
// Counters: p50_us, p99_us, recv_p50_us, recv_p99_us, samples, cursors (largest alive list
// seen), busy_loops. Target: p99 at most 1,000 us, also under load.
//
// Rows: normal (the service as run by hand) and realtime (as --realtime runs it: the
// device, frame and output threads under SCHED_FIFO on one processor; needs root or
// RLIMIT_RTPRIO >= 10, else the rows are skipped). The frame and the receiver keep normal
// scheduling in both. --busy-loops starts a spinning process on every processor but one
// for the whole run, as `stress` would.
//
// Five threads wake each other per sample (frame, device, frame stages, output, receiver).
// The work between the wake-ups, timed stage by stage at the median: the frame's reply to the
// device thread's read about 40 us (most of it the send that wakes the reader), the feed
// 6 us, the core's stages 30 us (1 touch), 60 us (5) and 110 us (10), collecting 7 us, the
// outputs before TUIO 8 us, TUIO 35-40 us (30 of them the loopback send). Under load a
// normal thread woken for a hand-over waits behind other work on its run queue (several
// ms at p99); a real-time thread does not, but one woken on another processor waits for
// that processor to take the wake-up, which on a shared virtual machine costs 0.1 ms at the
// median and milliseconds at p99. Keeping the three threads on one processor makes the two
// hand-overs between them plain switches.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/device_config_block.h"
#include "osc/OscReceivedElements.h"
#include "platform/sim/sim_backend.h"
#include "platform/thread_scheduling.h"
#include "platform/unique_fd.h"
#include "service/runtime/touch_service.h"
#include "sim/frame/sim_frame.h"
#include "sim/frame/sim_output_config.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/scene.h"
#include "sim/scene/scene_player.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"

namespace {

using namespace nuvix;
using Clock = std::chrono::steady_clock;
// The kernel stamps datagrams with the wall clock, so the samples are taken with it.
using WallClock = std::chrono::system_clock;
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

// Reply times of the frames, and the samples matched with them: each datagram is timed
// twice, when the kernel took it in (its receive time stamp) and when the receiving thread
// had it.
struct Timeline {
  std::mutex mutex;
  std::vector<WallClock::time_point> replies;
  std::vector<double> samplesUs;   // reply to the kernel's receive time stamp
  std::vector<double> receivedUs;  // reply to the receiving thread
  int cursors = 0;

  void Reply(WallClock::time_point t) {
    std::lock_guard lock(mutex);
    replies.push_back(t);
  }
  void Arrival(WallClock::time_point stamped, WallClock::time_point received, int alive) {
    std::lock_guard lock(mutex);
    cursors = std::max(cursors, alive);
    if (alive <= 0) return;
    auto it = std::upper_bound(replies.begin(), replies.end(), stamped);
    if (it == replies.begin()) return;
    samplesUs.push_back(std::chrono::duration<double, std::micro>(stamped - *(it - 1)).count());
    receivedUs.push_back(std::chrono::duration<double, std::micro>(received - *(it - 1)).count());
  }
  size_t Samples() {
    std::lock_guard lock(mutex);
    return samplesUs.size();
  }
};

// Receives one datagram with the kernel's receive time stamp (SO_TIMESTAMPNS); the size,
// or -1.
ssize_t ReceiveStamped(int fd, char* buf, size_t size, WallClock::time_point& stamped) {
  iovec iov{buf, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &msg, 0);
  stamped = WallClock::now();
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n >= 0 && c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec ts;
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      stamped = WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
          std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
    }
  }
  return n;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Busy loops started by --busy-loops (their processes), for the busy_loops counter.
int g_busyLoops = 0;

bool RealtimeAllowed() {
  int result = -1;
  std::thread t([&] { result = SetCurrentThreadRealtime(kFramePathRealtimePriority); });
  t.join();
  return result == 0;
}

// realtime: the service runs as --realtime makes it (its device, frame and output threads
// under SCHED_FIFO); the frame and the receiver keep normal scheduling.
void OutputLatency(benchmark::State& state, bool realtime) {
  if (realtime && !RealtimeAllowed()) {
    state.SkipWithError("SCHED_FIFO is refused to this process (run as root or with RLIMIT_RTPRIO >= 10)");
    return;
  }
  const int touches = int(state.range(0));
  test::TempFolder dir("latency");
  const std::string simDir = dir.Path() + "/sim";
  std::filesystem::create_directories(simDir);
  std::filesystem::create_directories(dir.Path() + "/docs/NuvixV7");
  std::filesystem::create_directories(dir.Path() + "/run");
  ::setenv("NUVIX_COMMON_DOCUMENTS", (dir.Path() + "/docs").c_str(), 1);
  ::setenv("NUVIX_RUNTIME_DIR", (dir.Path() + "/run").c_str(), 1);
  // An SDK port of its own: an installed service holds 7550, and tests use it too.
  const uint16_t sdkPort = test::FreeUdpPort();
  std::ofstream(dir.Path() + "/docs/NuvixV7/ServiceConfig.ini") << "<SDK Port=\"" << sdkPort << "\" />\n";

  uint16_t port = 0;
  UniqueFd rx = BindUdp(port);
  const int on = 1;
  if (rx.Valid()) ::setsockopt(rx.Get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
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
  if (!rx.Valid() || !ksp.ok ||
      !sim::ApplyOutputList("tuio=127.0.0.1:" + std::to_string(port), config, &why) ||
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
        timeline.Reply(WallClock::now());
        return n;
      });

  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    char buf[4096];
    while (!stop.load()) {
      pollfd p{rx.Get(), POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      WallClock::time_point stamped;
      const ssize_t n = ReceiveStamped(rx.Get(), buf, sizeof buf, stamped);
      const WallClock::time_point received = WallClock::now();
      if (n > 0) timeline.Arrival(stamped, received, AliveCount(buf, size_t(n)));
    }
  });

  auto backend = MakeSimDeviceBackend(simDir);
  ServiceOptions options;
  options.realtime = realtime;
  CTouchService service(*backend, true, options);
  const bool started = service.Start();
  for (auto _ : state) {
    const auto deadline = Clock::now() + kRunLimit;
    while (started && timeline.Samples() < kWantedSamples && Clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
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
  state.counters["recv_p50_us"] = Percentile(timeline.receivedUs, 0.50);
  state.counters["recv_p99_us"] = Percentile(timeline.receivedUs, 0.99);
  state.counters["samples"] = double(timeline.samplesUs.size());
  state.counters["cursors"] = timeline.cursors;
  state.counters["busy_loops"] = g_busyLoops;
}

BENCHMARK_CAPTURE(OutputLatency, normal, false)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(OutputLatency, realtime, true)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One process spinning for each processor but one, each ending with the bench.
std::vector<pid_t> StartBusyLoops() {
  std::vector<pid_t> pids;
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  const pid_t bench = ::getpid();
  for (long i = 1; i < processors; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != bench) ::_exit(0);  // the bench ended before the request took
      std::atomic<uint64_t> n{0};
      for (;;) n.fetch_add(1, std::memory_order_relaxed);
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

void StopBusyLoops(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
}

}  // namespace

// --busy-loops: the rows run with a busy loop on every processor but one (started before
// any thread of the bench, ended with it).
int main(int argc, char** argv) {
  bool busy = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--busy-loops") {
      busy = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  const std::vector<pid_t> loops = busy ? StartBusyLoops() : std::vector<pid_t>{};
  g_busyLoops = int(loops.size());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    StopBusyLoops(loops);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopBusyLoops(loops);
  return 0;
}
