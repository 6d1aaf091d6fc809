#pragma once
// What the Diagnosis page holds for its sub-page 0 and the device tools: the firmware
// files chosen, the update in progress, the KCF file's copy and path, and where the system
// reports come from.
#include <cstdint>
#include <optional>
#include <string>

#include "common/hardware_dev_config.h"
#include "panel/core/firmware_files.h"
#include "panel/core/firmware_update.h"
#include "panel/core/system_tools.h"

namespace nuvix {

class CDlgProgress;

struct DiagnosisFiles {
  // Shared with a running update, so clearing a file never frees what the worker sends.
  FileBuffer kts;
  uint8_t ktsCompatibility = 0;
  FileBuffer ksp;

  bool updateRunning = false;
  CDlgProgress* progressDialog = nullptr;  // the open modal child while an update runs
  uint32_t updateDeviceId = 0;

  std::optional<HardwareDevConfig> kcfCopy;
  std::string kcfPath;  // empty when none

  bool reportRunning = false;
  LinuxSystemTools linuxTools;
  ISystemTools* systemTools = &linuxTools;
  SleepingPacer sleepingPacer;
  UpdatePacer* pacer = &sleepingPacer;
};

}  // namespace nuvix
