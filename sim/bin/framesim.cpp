// framesim: runs simulated touch frames as their own process. Each frame puts its USB
// interfaces into the sim folder as sockets, answers the device protocol like a frame's
// firmware, keeps its storage in a state file and leaves the folder clean on SIGTERM or
// SIGINT. Prints "ready" on stdout once every frame is on the bus.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "sim/cli/framesim_options.h"
#include "sim/frame/scene_light.h"
#include "sim/frame/sim_frame.h"
#include "sim/ksp/core_family.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/scene.h"

using namespace nuvix;
using namespace nuvix::sim;

namespace {

// The serial number of frame i: the last digits of the base serial counted up by i.
std::string NthSerial(std::string base, uint32_t i) {
  base.resize(15, '0');
  for (size_t pos = base.size(); i > 0 && pos > 1;) {
    --pos;
    unsigned d = (base[pos] >= '0' && base[pos] <= '9' ? base[pos] - '0' : 0) + i % 10;
    i /= 10;
    if (d >= 10) {
      d -= 10;
      ++i;
    }
    base[pos] = char('0' + d);
  }
  return base;
}

// The frames' HardwareData: the given file, a blob generated for the core type, or none (the
// frame then holds a minimal one); nullopt with the message on standard error.
std::optional<std::vector<uint8_t>> LoadHardwareData(const FramesimOptions& o) {
  std::vector<uint8_t> hardware;
  if (!o.hardwareFile.empty()) {
    std::string why;
    if (!ReadWholeFile(o.hardwareFile, kMaxHardwareDataBytes, hardware, &why)) {
      std::fprintf(stderr, "framesim: cannot read HardwareData: %s\n", why.c_str());
      return std::nullopt;
    }
    if (hardware.size() < 6) {
      std::fprintf(stderr, "framesim: %s: %zu bytes is too short for HardwareData\n", o.hardwareFile.c_str(),
                   hardware.size());
      return std::nullopt;
    }
  } else if (FindCoreFamily(uint8_t(o.coreType))) {
    KspProfile profile;
    profile.coreType = uint8_t(o.coreType);
    KspResult ksp = GenerateKsp(profile);
    if (!ksp.ok) {
      std::fprintf(stderr, "framesim: cannot generate HardwareData: %s\n", ksp.error.c_str());
      return std::nullopt;
    }
    hardware = std::move(ksp.blob);
  } else {
    std::fprintf(stderr, "framesim: no generator for core type %u; the frame holds a minimal HardwareData\n",
                 o.coreType);
  }
  return hardware;
}

// The scene of --scene into *scene (left empty without one); false with the message.
bool LoadFrameScene(const FramesimOptions& o, std::optional<Scene>* scene) {
  if (o.scenePath.empty()) return true;
  Scene s;
  std::string why;
  if (!LoadScene(o.scenePath, &s, &why)) {
    std::fprintf(stderr, "framesim: scene %s: %s\n", o.scenePath.c_str(), why.c_str());
    return false;
  }
  *scene = std::move(s);
  return true;
}

// Signals are taken by sigwait; every thread started after this blocks them.
sigset_t BlockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return stopSignals;
}

SimFrameOptions FrameOptions(const FramesimOptions& o, const std::vector<uint8_t>& hardware, uint32_t i) {
  SimFrameOptions f;
  f.dir = o.dir;
  f.mode = o.mode;
  f.identity.serial = NthSerial(o.serial, i);
  f.identity.maxTouches = uint8_t(o.maxTouches);
  f.identity.hardwareLetter = o.letter;
  f.instance = SimInstanceFromSerial(f.identity.serial);
  f.hardwareData = hardware;
  f.configBlock = o.configBlock;
  f.firmware.frameRate = o.fps;
  f.firmware.ambientLevel = uint8_t(o.ambient);
  f.firmware.faultWord = o.statusFault;
  f.firmware.packetLogLimit = 4096;
  f.faults = o.faults;
  f.reenumerateDelayMs = o.reenumerateMs;
  if (!o.noState) {
    f.statePath = i == 0 && !o.statePath.empty() ? o.statePath : o.dir + "/" + f.instance + ".state";
    if (o.resetState) ::unlink(f.statePath.c_str());
  }
  return f;
}

// Starts the frames one by one, each with the scene's light where there is a scene, and
// prints each one's path; 0, or 1 at the first frame that fails (those before it run).
int StartFrames(const FramesimOptions& o, const std::vector<uint8_t>& hardware,
                const std::optional<Scene>& scene, std::vector<std::unique_ptr<SimFrame>>& frames) {
  for (uint32_t i = 0; i < o.count; ++i) {
    const SimFrameOptions f = FrameOptions(o, hardware, i);
    auto frame = std::make_unique<SimFrame>(f);
    std::string why;
    if (!frame->Start(&why)) {
      std::fprintf(stderr, "framesim: frame %s: %s\n", f.identity.serial.c_str(), why.c_str());
      return 1;
    }
    if (scene) {
      // The light follows the frame's HardwareData: an uploaded blob gets the scene too.
      std::string err;
      auto light = std::make_shared<SceneLight>(*scene, uint8_t(o.ambient));
      if (!SceneLight::Attach(light, frame->Firmware(), f.identity.serial, &err)) {
        std::fprintf(stderr, "framesim: scene on frame %s: %s\n", f.identity.serial.c_str(), err.c_str());
        return 1;
      }
    }
    std::printf("frame %s %s %s\n", f.identity.serial.c_str(), o.mode == SimMode::Bulk ? "bulk" : "hid-only",
                Utf16ToUtf8(o.mode == SimMode::Bulk ? frame->BulkPath() : frame->HidOnlyPath()).c_str());
    frames.push_back(std::move(frame));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  FramesimOptions o;
  if (const std::optional<int> exit = ParseFramesimOptions(argc, argv, &o)) return *exit;
  if (::mkdir(o.dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "framesim: cannot create %s: %s\n", o.dir.c_str(), std::strerror(errno));
    return 1;
  }
  const std::optional<std::vector<uint8_t>> hardware = LoadHardwareData(o);
  if (!hardware) return 1;
  std::optional<Scene> scene;
  if (!LoadFrameScene(o, &scene)) return 1;

  sigset_t stopSignals = BlockStopSignals();
  std::vector<std::unique_ptr<SimFrame>> frames;
  const int status = StartFrames(o, *hardware, scene, frames);
  if (status == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
  }
  for (auto& f : frames) f->Stop();  // removes every socket of the frame
  frames.clear();
  return status;
}
