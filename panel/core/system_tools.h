#pragma once
// The reports behind the Diagnosis page's "Open Device Manager" and "Open Services": the
// touch frames on the USB bus and the touch service's systemd state, as read-only text.
// The panel reaches them only through ISystemTools, so tests fake them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb_device_list.h"

namespace nuvix {

// Vendor numbers of the frames (the three interface modes).
inline constexpr uint16_t kFrameVendorLow = 0xE1F0;
inline constexpr uint16_t kFrameVendorHigh = 0xE1F2;
inline constexpr char kTouchServiceUnit[] = "nuvix-touch.service";

class ISystemTools {
 public:
  virtual ~ISystemTools() = default;
  virtual std::u16string UsbFramesReport() = 0;
  virtual std::u16string ServiceStatusReport() = 0;
};

// The frames as report lines: one block per device with its bus place, numbers, names and
// interfaces; a line saying so when there is none.
std::string FormatUsbFramesReport(const std::vector<UsbDeviceEntry>& devices);

// sysfs under sysRoot; systemctl from the first of the given absolute paths that exists,
// run as "systemctl status nuvix-touch.service --no-pager" with a time limit.
class LinuxSystemTools final : public ISystemTools {
 public:
  explicit LinuxSystemTools(std::string sysRoot = "/sys", std::vector<std::string> systemctlPaths = {
                                                              "/usr/bin/systemctl", "/bin/systemctl"});
  std::u16string UsbFramesReport() override;
  std::u16string ServiceStatusReport() override;

 private:
  std::string sysRoot_;
  std::vector<std::string> systemctlPaths_;
};

}  // namespace nuvix
