#include "platform/device_backend.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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
    // A missing folder is made when the backend starts; anything else in its place would
    // leave the service without a frame ever.
    struct stat st {};
    const int error = ::stat(dir.c_str(), &st) == 0 ? 0 : errno;
    if (error == 0 && !S_ISDIR(st.st_mode)) {
      if (why) *why = "the sim folder " + dir + " is not a folder";
      return nullptr;
    }
    if (error != 0 && error != ENOENT) {
      if (why) *why = "cannot use the sim folder " + dir + ": " + std::strerror(error);
      return nullptr;
    }
    return MakeSimDeviceBackend(std::move(dir));
  }
  if (why) *why = "unknown device backend '" + std::string(choice) + "' (use linux or sim:DIR)";
  return nullptr;
}

}  // namespace nuvix
