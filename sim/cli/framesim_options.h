#pragma once
// framesim's command line: the frames to run, what they hold (HardwareData, configuration,
// scene, faults, identity) and where their sockets and state files go.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/frame/sim_frame.h"
#include "sim/frame/sim_frame_faults.h"
#include "sim/frame/sim_frame_state.h"

namespace nuvix::sim {

struct FramesimOptions {
  std::string dir;  // required
  std::string serial = SimIdentity{}.serial;
  std::string hardwareFile;  // empty: HardwareData generated for coreType
  std::string scenePath;
  std::string statePath;
  uint32_t count = 1;
  uint32_t coreType = 1;
  uint32_t fps = 100;
  uint32_t ambient = 200;
  uint32_t statusFault = 0;
  uint32_t maxTouches = 10;
  uint32_t reenumerateMs = 200;
  uint8_t letter = 'A';
  SimMode mode = SimMode::HidOnly;
  bool noState = false;
  bool resetState = false;
  std::vector<FaultRule> faults;
  std::vector<uint8_t> configBlock;  // from --outputs or --config; empty: the default
};

void PrintFramesimUsage(std::FILE* to);

// The largest --config file.
inline constexpr size_t kMaxConfigFileBytes = size_t(1) << 20;

// The whole regular file of at most maxBytes bytes; false with "PATH: why" in *why.
bool ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out, std::string* why);

// Reads the options into *out. Nullopt when framesim is to run; otherwise the exit code, with
// the message already on standard error (0 for --help, whose usage goes to standard output).
// A --dir that names something other than a folder, and a --state file that is not a
// frame's state file, are refused (exit 2), so no other file is ever overwritten.
std::optional<int> ParseFramesimOptions(int argc, char** argv, FramesimOptions* out);

}  // namespace nuvix::sim
