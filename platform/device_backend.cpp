#include "platform/device_backend.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/udev_backend.h"
#include "platform/sim/sim_backend.h"

namespace nuvix {
namespace {

// Why the sim folder cannot be made or used, naming the first part of its path that is missing.
std::string SimFolderError(const std::string& dir, int error) {
  std::string text = "cannot make the sim folder " + dir + ": " + std::strerror(error);
  if (error == ENOENT) {
    std::string missing = dir;
    for (;;) {
      const size_t slash = missing.find_last_of('/', missing.size() > 1 ? missing.size() - 2 : 0);
      if (slash == std::string::npos || slash == 0) break;
      const std::string parent = missing.substr(0, slash);
      struct stat st {};
      if (::stat(parent.c_str(), &st) == 0) break;
      missing = parent;
    }
    text = "cannot make the sim folder " + dir + ": " + missing + " does not exist";
    if (missing != dir) text += " (parent folders are not made)";
  }
  if (dir.starts_with("~")) text += "; a ~ is not expanded here: give the full path";
  return text;
}

}  // namespace

std::unique_ptr<DeviceBackend> MakeDeviceBackend(std::string_view choice, std::string* why) {
  if (choice == "linux") return MakeLinuxDeviceBackend();
  if (choice.starts_with("sim:")) {
    std::string dir(choice.substr(4));
    if (dir.empty()) {
      if (why) *why = "the sim backend needs a folder: sim:DIR";
      return nullptr;
    }
    // A missing folder is made now: one that cannot be, or anything else in its place,
    // would leave the service without a frame ever.
    struct stat st {};
    int error = ::stat(dir.c_str(), &st) == 0 ? 0 : errno;
    if (error == 0 && !S_ISDIR(st.st_mode)) {
      if (why) *why = "the sim folder " + dir + " is not a folder";
      return nullptr;
    }
    if (error == ENOENT) error = ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST ? 0 : errno;
    if (error != 0) {
      if (why) *why = SimFolderError(dir, error);
      return nullptr;
    }
    return MakeSimDeviceBackend(std::move(dir));
  }
  if (why) *why = "unknown device backend '" + std::string(choice) + "' (use linux or sim:DIR)";
  return nullptr;
}

}  // namespace nuvix
