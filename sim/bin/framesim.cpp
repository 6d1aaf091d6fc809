// framesim: runs simulated touch frames as their own process. Each frame puts its USB
// interfaces into the sim folder as sockets, answers the device protocol like a frame's
// firmware, keeps its storage in a state file and leaves the folder clean on SIGTERM or
// SIGINT. Prints "ready" on stdout once every frame is on the bus.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/device_config_block.h"
#include "common/utf16.h"
#include "sim/frame/scene_light.h"
#include "sim/frame/sim_frame.h"
#include "sim/frame/sim_output_config.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/scene.h"

using namespace nuvix;
using namespace nuvix::sim;

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: framesim --dir DIR [options]\n"
               "  --dir DIR              sim folder the frames appear in (created when missing)\n"
               "  --count N              frames to run (default 1); serial numbers count up\n"
               "  --serial TEXT          serial number, 15 characters starting with Z\n"
               "                         (default ZSIM00000000001)\n"
               "  --core-type N          core type of the generated HardwareData (1, 2, 4, 5, 6, 7, 8 or 9, default 1)\n"
               "  --hardware-data FILE   HardwareData (KSP) file instead of a generated one\n"
               "  --mode hid-only|bulk   mode at power-up (default hid-only; the service switches it)\n"
               "  --fps N                scan frames per second (default 100; 0: as fast as asked)\n"
               "  --scene NAME|FILE      play a scene (built-in name or scene file) in the scan frames\n"
               "  --ambient N            level of every beam without a scene (default 200)\n"
               "  --fault SPEC           inject a fault, repeatable: FAULT[:cmd=N,step=S,transport=hid|bulk,\n"
               "                         param=N,skip=N,count=N]; faults: no-reply disconnect delay\n"
               "                         wrong-kind wrong-subcode wrong-value status overlong-count\n"
               "                         over-capacity short-frame bad-marker garbage empty-data;\n"
               "                         steps: size-query read-chunk write-start write-chunk write-end\n"
               "                         frame frame-chunk init-step\n"
               "  --status-fault WORD    fault word of the status block (default 0)\n"
               "  --max-touches N        identity block: most simultaneous touches (default 10)\n"
               "  --hardware-letter C    identity block: hardware letter (default A)\n"
               "  --state FILE           state file of the first frame (default DIR/<instance>.state;\n"
               "                         later frames use DIR/<instance>.state)\n"
               "  --no-state             keep no storage across restarts\n"
               "  --reset-state          start from a fresh storage\n"
               "  --reenumerate-ms N     time off the bus at a mode switch (default 200)\n"
               "  --outputs LIST         store the default configuration with exactly these outputs on:\n"
               "                         comma-separated hid, mouse, tuio=ADDR:PORT, flash=PORT (or none)\n"
               "  --config FILE          store this configuration: a DeviceConfigBlock, or a 15,728-byte\n"
               "                         HardwareDevConfig record (encoded into one)\n"
               "                         (a kept state file wins over both: add --reset-state or --no-state)\n");
}

bool ParseU32(const char* s, uint32_t max, uint32_t* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 0);
  if (errno || *end || v > max) return false;
  *out = uint32_t(v);
  return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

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

}  // namespace

int main(int argc, char** argv) {
  std::string dir, serial = SimIdentity{}.serial, hardwareFile, scenePath, statePath;
  uint32_t count = 1, coreType = 1, fps = 100, ambient = 200, statusFault = 0, maxTouches = 10;
  uint32_t reenumerateMs = 200;
  uint8_t letter = 'A';
  SimMode mode = SimMode::HidOnly;
  bool noState = false, resetState = false;
  std::vector<FaultRule> faults;
  std::vector<uint8_t> configBlock;
  bool outputsGiven = false;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    auto bad = [&](const char* what) {
      std::fprintf(stderr, "framesim: %s for %s\n", what, a.c_str());
      return 2;
    };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (a == "--no-state") {
      noState = true;
    } else if (a == "--reset-state") {
      resetState = true;
    } else if (!(v = value())) {
      Usage();
      return bad("missing value");
    } else if (a == "--dir") {
      dir = v;
    } else if (a == "--count") {
      if (!ParseU32(v, 64, &count) || count == 0) return bad("bad count (1..64)");
    } else if (a == "--serial") {
      serial = v;
      if (serial.size() > 15 || serial.empty() || serial[0] != 'Z') return bad("serial of at most 15 characters starting with Z");
    } else if (a == "--core-type") {
      if (!ParseU32(v, 9, &coreType) || coreType == 0) return bad("bad core type (1..9)");
    } else if (a == "--hardware-data") {
      hardwareFile = v;
    } else if (a == "--mode") {
      if (std::strcmp(v, "hid-only") == 0) mode = SimMode::HidOnly;
      else if (std::strcmp(v, "bulk") == 0) mode = SimMode::Bulk;
      else return bad("mode hid-only or bulk");
    } else if (a == "--fps") {
      if (!ParseU32(v, 10000, &fps)) return bad("bad frame rate");
    } else if (a == "--scene") {
      scenePath = v;
    } else if (a == "--ambient") {
      if (!ParseU32(v, 255, &ambient) || ambient == 0) return bad("bad level (1..255)");
    } else if (a == "--fault") {
      std::string why;
      auto rule = ParseFaultRule(v, &why);
      if (!rule) return bad(why.c_str());
      faults.push_back(*rule);
    } else if (a == "--status-fault") {
      if (!ParseU32(v, 0xFFFFFFFFu, &statusFault)) return bad("bad fault word");
    } else if (a == "--max-touches") {
      if (!ParseU32(v, 255, &maxTouches)) return bad("bad count");
    } else if (a == "--hardware-letter") {
      if (std::strlen(v) != 1) return bad("one character");
      letter = uint8_t(v[0]);
    } else if (a == "--state") {
      statePath = v;
    } else if (a == "--outputs") {
      if (!configBlock.empty()) return bad("--outputs and --config exclude each other");
      HardwareDevConfig c = DefaultSimConfig();
      std::string why;
      if (!ApplyOutputList(v, c, &why)) return bad(why.c_str());
      if (EncodeDeviceConfigBlock(c, configBlock) <= 0) return bad("cannot encode the configuration");
      outputsGiven = true;
    } else if (a == "--config") {
      if (outputsGiven) return bad("--outputs and --config exclude each other");
      std::vector<uint8_t> bytes;
      if (!ReadFile(v, bytes)) return bad("cannot read the file");
      std::string why;
      if (!ConfigBlockFromFile(bytes, configBlock, &why)) return bad(why.c_str());
    } else if (a == "--reenumerate-ms") {
      if (!ParseU32(v, 60000, &reenumerateMs)) return bad("bad time");
    } else {
      Usage();
      return bad("unknown option");
    }
  }
  if (dir.empty()) {
    Usage();
    std::fprintf(stderr, "framesim: --dir is required\n");
    return 2;
  }
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "framesim: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }

  std::vector<uint8_t> hardware;
  if (!hardwareFile.empty()) {
    if (!ReadFile(hardwareFile, hardware) || hardware.size() < 6) {
      std::fprintf(stderr, "framesim: cannot read HardwareData from %s\n", hardwareFile.c_str());
      return 1;
    }
  } else if (coreType == 1 || coreType == 2 || coreType == 3 || coreType == 4 || coreType == 5 || coreType == 6 || coreType == 7 || coreType == 8 || coreType == 9) {
    KspProfile profile;
    profile.coreType = uint8_t(coreType);
    KspResult ksp = GenerateKsp(profile);
    if (!ksp.ok) {
      std::fprintf(stderr, "framesim: cannot generate HardwareData: %s\n", ksp.error.c_str());
      return 1;
    }
    hardware = std::move(ksp.blob);
  } else {
    std::fprintf(stderr, "framesim: no generator for core type %u; the frame holds a minimal HardwareData\n",
                 coreType);
  }

  std::optional<Scene> scene;
  if (!scenePath.empty()) {
    Scene s;
    std::string why;
    if (!LoadScene(scenePath, &s, &why)) {
      std::fprintf(stderr, "framesim: scene %s: %s\n", scenePath.c_str(), why.c_str());
      return 1;
    }
    scene = std::move(s);
  }

  // Signals are taken by sigwait below; every thread started from here on blocks them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::vector<std::unique_ptr<SimFrame>> frames;
  int status = 0;
  for (uint32_t i = 0; i < count; ++i) {
    SimFrameOptions o;
    o.dir = dir;
    o.mode = mode;
    o.identity.serial = NthSerial(serial, i);
    o.identity.maxTouches = uint8_t(maxTouches);
    o.identity.hardwareLetter = letter;
    o.instance = SimInstanceFromSerial(o.identity.serial);
    o.hardwareData = hardware;
    o.configBlock = configBlock;
    o.firmware.frameRate = fps;
    o.firmware.ambientLevel = uint8_t(ambient);
    o.firmware.faultWord = statusFault;
    o.firmware.packetLogLimit = 4096;
    o.faults = faults;
    o.reenumerateDelayMs = reenumerateMs;
    if (!noState) {
      o.statePath = i == 0 && !statePath.empty() ? statePath : dir + "/" + o.instance + ".state";
      if (resetState) ::unlink(o.statePath.c_str());
    }
    auto frame = std::make_unique<SimFrame>(o);
    std::string why;
    if (!frame->Start(&why)) {
      std::fprintf(stderr, "framesim: frame %s: %s\n", o.identity.serial.c_str(), why.c_str());
      status = 1;
      break;
    }
    if (scene) {
      // The light follows the frame's HardwareData: an uploaded blob gets the scene too.
      std::string err;
      auto light = std::make_shared<SceneLight>(*scene, uint8_t(ambient));
      if (!SceneLight::Attach(light, frame->Firmware(), o.identity.serial, &err)) {
        std::fprintf(stderr, "framesim: scene on frame %s: %s\n", o.identity.serial.c_str(), err.c_str());
        status = 1;
        break;
      }
    }
    std::printf("frame %s %s %s\n", o.identity.serial.c_str(), mode == SimMode::Bulk ? "bulk" : "hid-only",
                Utf16ToUtf8(mode == SimMode::Bulk ? frame->BulkPath() : frame->HidOnlyPath()).c_str());
    frames.push_back(std::move(frame));
  }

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
