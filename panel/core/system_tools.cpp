/*
 * Builds two plain-text reports for display: the touch frames found on the USB bus and the
 * systemctl status of the touch service. Each is put together as UTF-8 and converted to UTF-16 at
 * the end. An empty device list, a missing systemctl or a failed start becomes a sentence in the
 * report, so callers get text to show and no separate error.
 */
#include "panel/core/system_tools.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/utf16.h"
#include "platform/program_output.h"

namespace nuvix {

namespace {

constexpr uint32_t kSystemctlTimeoutMs = 10000;
constexpr size_t kSystemctlOutputBytes = 64 * 1024;

// E1F2, the last vendor in the report's heading, falls under "other".
const char* VendorMode(uint16_t vendor) {
  switch (vendor) {
    case 0xE1F0:
      return "HID";
    case 0xE1F1:
      return "bulk";
    default:
      return "other";
  }
}

// Pads to three digits, so 7 becomes "007"; longer numbers keep all their digits.
std::string Number3(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

}  // namespace

std::string FormatUsbFramesReport(const std::vector<UsbDeviceEntry>& devices) {
  std::string out = "Touch frames on the USB bus (vendors E1F0-E1F2)\n\n";
  if (devices.empty()) return out + "No touch frame is connected.\n";
  char line[256];
  for (const UsbDeviceEntry& d : devices) {
    // One negative number is enough to show the whole place as unknown.
    const std::string place = d.busNumber < 0 || d.deviceNumber < 0
                                  ? std::string("bus ? device ?")
                                  : "bus " + Number3(d.busNumber) + " device " + Number3(d.deviceNumber);
    std::snprintf(line, sizeof line, "%s  %s  %04X:%04X  %s mode\n", d.name.c_str(), place.c_str(), d.vendor,
                  d.product, VendorMode(d.vendor));
    out += line;
    // These strings are appended directly, so their length is not bound by the line buffer.
    if (!d.manufacturer.empty() || !d.productName.empty())
      out += "  " + d.manufacturer + (d.manufacturer.empty() ? "" : " ") + d.productName + "\n";
    if (!d.serial.empty()) out += "  serial " + d.serial + "\n";
    if (!d.speed.empty()) out += "  speed " + d.speed + " Mbit/s\n";
    for (const UsbInterfaceEntry& i : d.interfaces) {
      // The mask keeps the class at two hex digits.
      std::snprintf(line, sizeof line, "  interface %d  class %02X  driver %s\n", i.number,
                    i.classCode & 0xFF, i.driver.empty() ? "(none)" : i.driver.c_str());
      out += line;
    }
    out += "\n";
  }
  return out;
}

LinuxSystemTools::LinuxSystemTools(std::string sysRoot, std::vector<std::string> systemctlPaths)
    : sysRoot_(std::move(sysRoot)), systemctlPaths_(std::move(systemctlPaths)) {}

std::u16string LinuxSystemTools::UsbFramesReport() {
  return Utf8ToUtf16(FormatUsbFramesReport(ListUsbDevices(sysRoot_, kFrameVendorLow, kFrameVendorHigh)));
}

std::u16string LinuxSystemTools::ServiceStatusReport() {
  const std::string command = std::string("systemctl status ") + kTouchServiceUnit + " --no-pager";
  std::string program;
  // The first executable absolute path wins, so list order is priority. Relative paths are
  // skipped, which keeps the choice independent of the working directory.
  for (const std::string& p : systemctlPaths_)
    if (!p.empty() && p[0] == '/' && ::access(p.c_str(), X_OK) == 0) {
      program = p;
      break;
    }
  std::string out = "$ " + command + "\n\n";
  if (program.empty()) return Utf8ToUtf16(out + "systemctl is not installed on this system.\n");
  // Keep these arguments in step with the command line printed at the top of the report.
  const ProgramOutput r = RunProgramOutput({program, "status", kTouchServiceUnit, "--no-pager"},
                                           kSystemctlTimeoutMs, kSystemctlOutputBytes);
  if (r.error != 0)
    return Utf8ToUtf16(out + "systemctl could not be started: " + std::strerror(r.error) + "\n");
  out += r.output;
  if (r.truncated) out += "\n(output cut)\n";
  // A timeout is reported in place of the exit status. A nonzero status is only noted below the
  // output, since systemctl status also returns one for a unit that is merely stopped.
  if (r.timedOut)
    out += "\n(systemctl did not answer in time)\n";
  else if (r.exitStatus != 0)
    out += "\n(systemctl exit status " + std::to_string(r.exitStatus) + ")\n";
  return Utf8ToUtf16(out);
}

}  // namespace nuvix
