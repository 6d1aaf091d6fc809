/*
 * Walks a sysfs tree and turns each USB device folder whose vendor lies in the asked range into an
 * entry with its ids, texts and interfaces. FolderNames supplies the names to visit, and the
 * attribute readers turn small files into text or numbers. Nothing is kept between calls. Only an
 * unusable vendor or product id drops a device; other unreadable attributes leave -1 or an empty
 * string.
 */
#include "platform/usb_device_list.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/safe_file.h"

namespace nuvix {

namespace {

// sysfs attributes are a page at most.
constexpr size_t kMaxAttributeBytes = 4096;

// The attribute's first line, printable ASCII only; nullopt when it cannot be read.
std::optional<std::string> ReadAttribute(const std::string& path) {
  FileBytes file = ReadRegularFile(path, kMaxAttributeBytes);
  if (file.error != 0) return std::nullopt;
  std::string text;
  for (uint8_t c : file.bytes) {
    if (c == '\n') break;
    text += c >= 0x20 && c < 0x7F ? char(c) : '?';
  }
  return text;
}

std::optional<long> ReadNumber(const std::string& path, int base) {
  const std::optional<std::string> text = ReadAttribute(path);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const long n = std::strtol(text->c_str(), &end, base);
  // The whole text must be a number: in base 10 "12ab" stops at 'a' and is refused. Negatives are
  // refused too, which leaves -1 free to mean unknown in the entries.
  if (end == text->c_str() || *end != '\0' || n < 0) return std::nullopt;
  return n;
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order. The sort compares characters, so "1-10" comes before "1-2".
  std::sort(names.begin(), names.end());
  return names;
}

// The last part of the driver link's target ("../../../bus/usb/drivers/usbhid": "usbhid").
std::string DriverName(const std::string& link) {
  char target[512];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  // readlink fails when there is no driver link, which gives the empty name. It adds no
  // terminator, so the string is built from n.
  if (n <= 0) return {};
  const std::string t(target, size_t(n));
  const size_t slash = t.rfind('/');
  return slash == std::string::npos ? t : t.substr(slash + 1);
}

}  // namespace

std::vector<UsbDeviceEntry> ListUsbDevices(const std::string& sysRoot, uint16_t vendorLow,
                                           uint16_t vendorHigh) {
  std::vector<UsbDeviceEntry> devices;
  const std::string base = sysRoot + "/bus/usb/devices/";
  for (const std::string& name : FolderNames(base)) {
    // Interfaces ("1-2:1.0") are read with their device.
    if (name.find(':') != std::string::npos) continue;
    const std::string dir = base + name + "/";
    const std::optional<long> vendor = ReadNumber(dir + "idVendor", 16);
    const std::optional<long> product = ReadNumber(dir + "idProduct", 16);
    // The upper bound is checked before the casts to uint16_t, which would cut 0x1E1FF down to
    // 0xE1FF.
    if (!vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) continue;
    if (*vendor < vendorLow || *vendor > vendorHigh) continue;
    UsbDeviceEntry d;
    d.name = name;
    d.vendor = uint16_t(*vendor);
    d.product = uint16_t(*product);
    d.busNumber = int(ReadNumber(dir + "busnum", 10).value_or(-1));
    d.deviceNumber = int(ReadNumber(dir + "devnum", 10).value_or(-1));
    d.manufacturer = ReadAttribute(dir + "manufacturer").value_or("");
    d.productName = ReadAttribute(dir + "product").value_or("");
    d.serial = ReadAttribute(dir + "serial").value_or("");
    d.speed = ReadAttribute(dir + "speed").value_or("");
    // The colon keeps child devices out: for "1-2" the folder "1-2:1.0" matches and "1-2.1" does
    // not.
    const std::string prefix = name + ":";
    for (const std::string& sub : FolderNames(dir)) {
      if (sub.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string idir = dir + sub + "/";
      UsbInterfaceEntry i;
      i.name = sub;
      i.number = int(ReadNumber(idir + "bInterfaceNumber", 16).value_or(-1));
      i.classCode = int(ReadNumber(idir + "bInterfaceClass", 16).value_or(-1));
      i.driver = DriverName(idir + "driver");
      d.interfaces.push_back(std::move(i));
    }
    devices.push_back(std::move(d));
  }
  return devices;
}

}  // namespace nuvix
