#include "platform/device_backend.h"

#include "platform/linux/udev_backend.h"
#include "platform/sim/sim_backend.h"

namespace nuvix {

std::unique_ptr<DeviceBackend> MakeDeviceBackend(std::string_view choice, std::string* why) {
  if (choice == "linux") return MakeLinuxDeviceBackend();
  if (choice.starts_with("sim:")) {
    std::string dir(choice.substr(4));
    if (dir.empty()) {
      if (why) *why = "the sim backend needs a folder: sim:DIR";
      return nullptr;
    }
    return MakeSimDeviceBackend(std::move(dir));
  }
  if (why) *why = "unknown device backend '" + std::string(choice) + "' (use linux or sim:DIR)";
  return nullptr;
}

}  // namespace nuvix
