/*
 * Reads framesim's arguments into a FramesimOptions and refuses the ones it cannot use. Each
 * argument is first looked up in kFlags and kValued, then a chain of branches checks the value and
 * stores it. --outputs and --config both end as bytes in o->configBlock, so later code need not
 * know which was given. Tests that depend on several options, such as the required --dir and the
 * state file, wait until the loop has seen every argument.
 */
#include "sim/cli/framesim_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "common/device_config_block.h"
#include "platform/safe_file.h"
#include "sim/frame/sim_output_config.h"
#include "sim/ksp/core_family.h"

namespace nuvix::sim {

namespace {

// Base 0 lets the prefix choose the radix: 0x10 is 16 and 010 is 8. Null, empty and blank strings,
// trailing text and values above max are refused, and *out is then left as it was. A minus sign
// wraps in strtoull, so -1 becomes a huge number that the max test refuses.
bool ParseU32(const char* s, uint32_t max, uint32_t* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 0);
  if (errno || *end || v > max) return false;
  *out = uint32_t(v);
  return true;
}

}  // namespace

void PrintFramesimUsage(std::FILE* to) {
  std::fprintf(
      to,
      "usage: framesim --dir DIR [options]\n"
      "  --dir DIR              sim folder the frames appear in (created when missing)\n"
      "  --count N              frames to run (default 1); serial numbers count up\n"
      "  --serial TEXT          serial number, 15 characters starting with Z\n"
      "                         (default ZSIM00000000001)\n"
      "  --core-type N          core type of the generated HardwareData (1 to %d, default 1)\n"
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
      "                         later frames use DIR/<instance>.state); a file that is not\n"
      "                         a frame's state file is refused\n"
      "  --no-state             keep no storage across restarts\n"
      "  --reset-state          start from a fresh storage\n"
      "  --reenumerate-ms N     time off the bus at a mode switch (default 200)\n"
      "  --outputs LIST         store the default configuration with exactly these outputs on:\n"
      "                         comma-separated hid, mouse, tuio=ADDR:PORT, flash=PORT (or none)\n"
      "  --config FILE          store this configuration: a DeviceConfigBlock, or a 15,728-byte\n"
      "                         HardwareDevConfig record (encoded into one)\n"
      "                         (a kept state file wins over both: add --reset-state or --no-state)\n",
      int(LastCoreFamily()));
}

// On failure out keeps its old contents and *why is written, so why must not be null. The bytes
// are moved, not copied, on success.
bool ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out, std::string* why) {
  FileBytes f = ReadToolFile(path, maxBytes);
  if (f.error != 0) {
    *why = ToolFileError(path, f.error, maxBytes);
    return false;
  }
  out = std::move(f.bytes);
  return true;
}

namespace {

// Options that take no value, and those that take one.
constexpr std::string_view kFlags[] = {"--help", "-h", "--no-state", "--reset-state"};
// Each name here needs a branch in ParseFramesimOptions: a listed name without one would have its
// value consumed and then ignored with no message.
constexpr std::string_view kValued[] = {
    "--dir",          "--count",         "--serial",          "--core-type", "--hardware-data",
    "--mode",         "--fps",           "--scene",           "--ambient",   "--fault",
    "--status-fault", "--max-touches",   "--hardware-letter", "--state",     "--outputs",
    "--config",       "--reenumerate-ms"};

// Compares whole names, so an abbreviation such as --ser is not accepted.
bool OneOf(std::string_view a, std::span<const std::string_view> names) {
  for (std::string_view n : names)
    if (n == a) return true;
  return false;
}

// Exit 2 for a --dir or --state that framesim must not use; nullopt when both may be used.
std::optional<int> CheckPaths(const FramesimOptions& o) {
  struct stat st {};
  // A failing stat passes the test, since the folder is created when it is missing. Only a path
  // that exists as something else is refused.
  if (::stat(o.dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "framesim: --dir %s is not a folder\n", o.dir.c_str());
    return 2;
  }
  // With --no-state the file is not looked at, so any path is then accepted here.
  if (!o.statePath.empty() && !o.noState && ClassifySimStateFile(o.statePath) == SimStateFile::kOther) {
    std::fprintf(stderr, "framesim: --state %s is not a frame's state file; it is left as it is\n",
                 o.statePath.c_str());
    return 2;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> ParseFramesimOptions(int argc, char** argv, FramesimOptions* o) {
  // Tells a block made by --outputs from one read by --config. With it the pair is refused in
  // either order: --outputs finds configBlock filled, and --config finds this flag set.
  bool outputsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Prints the message and gives back the exit code, so a branch can end with return bad(...).
    // It must be used within the same pass of the loop, as it refers to a.
    auto bad = [&](const char* what) {
      std::fprintf(stderr, "framesim: %s for %s\n", what, a.c_str());
      return 2;
    };
    // Looked up before the test for a missing value, so a mistyped last option is reported as
    // unknown and not as lacking a value.
    if (!OneOf(a, kFlags) && !OneOf(a, kValued)) {
      std::fprintf(stderr, "framesim: unknown option %s\nframesim --help lists the options\n", a.c_str());
      return 2;
    }
    if (a == "--help" || a == "-h") {
      PrintFramesimUsage(stdout);
      return 0;
    }
    if (a == "--no-state" || a == "--reset-state") {
      (a == "--no-state" ? o->noState : o->resetState) = true;
      continue;
    }
    if (i + 1 >= argc) return bad("missing value");
    const char* v = argv[++i];
    if (a == "--dir") {
      o->dir = v;
    } else if (a == "--count") {
      // ParseU32 has only an upper bound, so zero needs its own test.
      if (!ParseU32(v, 64, &o->count) || o->count == 0) return bad("bad count (1..64)");
    } else if (a == "--serial") {
      o->serial = v;
      if (o->serial.size() > 15 || o->serial.empty() || o->serial[0] != 'Z')
        return bad("serial of at most 15 characters starting with Z");
    } else if (a == "--core-type") {
      // The limit of 255 keeps the cast to uint8_t exact; without it 257 would be looked up as
      // core type 1.
      if (!ParseU32(v, 255, &o->coreType) || FindCoreFamily(uint8_t(o->coreType)) == nullptr)
        return bad(("bad core type (1.." + std::to_string(LastCoreFamily()) + ")").c_str());
    } else if (a == "--hardware-data") {
      o->hardwareFile = v;
    } else if (a == "--mode") {
      if (std::strcmp(v, "hid-only") == 0)
        o->mode = SimMode::HidOnly;
      else if (std::strcmp(v, "bulk") == 0)
        o->mode = SimMode::Bulk;
      else
        return bad("mode hid-only or bulk");
    } else if (a == "--fps") {
      // Zero passes here: it means no pacing, not an error.
      if (!ParseU32(v, 10000, &o->fps)) return bad("bad frame rate");
    } else if (a == "--scene") {
      o->scenePath = v;
    } else if (a == "--ambient") {
      if (!ParseU32(v, 255, &o->ambient) || o->ambient == 0) return bad("bad level (1..255)");
    } else if (a == "--fault") {
      std::string why;
      auto rule = ParseFaultRule(v, &why);
      // Rules are appended in the order given, so repeated --fault options add up and do not
      // replace one another.
      if (!rule) return bad(why.c_str());
      o->faults.push_back(*rule);
    } else if (a == "--status-fault") {
      if (!ParseU32(v, 0xFFFFFFFFu, &o->statusFault)) return bad("bad fault word");
    } else if (a == "--max-touches") {
      if (!ParseU32(v, 255, &o->maxTouches)) return bad("bad count");
    } else if (a == "--hardware-letter") {
      if (std::strlen(v) != 1) return bad("one character");
      o->letter = uint8_t(v[0]);
    } else if (a == "--state") {
      o->statePath = v;
    } else if (a == "--outputs") {
      if (!o->configBlock.empty()) return bad("--outputs and --config exclude each other");
      // The list is applied to a fresh default configuration, then encoded; a result of zero or
      // less from the encoder means that there is no usable block.
      HardwareDevConfig c = DefaultSimConfig();
      std::string why;
      if (!ApplyOutputList(v, c, &why)) return bad(why.c_str());
      if (EncodeDeviceConfigBlock(c, o->configBlock) <= 0) return bad("cannot encode the configuration");
      outputsGiven = true;
    } else if (a == "--config") {
      if (outputsGiven) return bad("--outputs and --config exclude each other");
      std::vector<uint8_t> bytes;
      std::string why;
      if (!ReadWholeFile(v, kMaxConfigFileBytes, bytes, &why) ||
          !ConfigBlockFromFile(bytes, o->configBlock, &why)) {
        // ReadWholeFile's reason already begins with the path, while other reasons may not. The
        // path is put in front only where it is absent, so it is not printed twice.
        if (why.rfind(v, 0) != 0) why = std::string(v) + ": " + why;
        std::fprintf(stderr, "framesim: --config %s\n", why.c_str());
        return 2;
      }
    } else if (a == "--reenumerate-ms") {
      if (!ParseU32(v, 60000, &o->reenumerateMs)) return bad("bad time");
    }
  }
  // Tested after the loop so that --dir may stand anywhere. --help has returned by then and works
  // without it.
  if (o->dir.empty()) {
    PrintFramesimUsage(stderr);
    std::fprintf(stderr, "framesim: --dir is required\n");
    return 2;
  }
  // Comes last because --no-state, which switches off the state file test, may follow --state on
  // the command line.
  return CheckPaths(*o);
}

}  // namespace nuvix::sim
