// The device tools' reports: the frames on the USB bus as text, and systemctl run with its
// fixed arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "common/utf16.h"
#include "panel/core/system_tools.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

TEST(SystemTools, FramesReport) {
  EXPECT_NE(FormatUsbFramesReport({}).find("No touch frame is connected."), std::string::npos);
  UsbDeviceEntry d;
  d.name = "1-2";
  d.vendor = 0xE1F1;
  d.product = 0x0101;
  d.busNumber = 1;
  d.deviceNumber = 7;
  d.manufacturer = "Nuvix";
  d.productName = "Frame";
  d.serial = "ZSIM1";
  // Class numbers are printed as two hex digits, so 3 becomes 03, and an empty driver name becomes
  // (none).
  d.interfaces = {{"1-2:1.0", 0, 3, "usbhid"}, {"1-2:1.1", 1, 0xFF, ""}};
  const std::string text = FormatUsbFramesReport({d});
  EXPECT_NE(text.find("1-2  bus 001 device 007  E1F1:0101  bulk mode\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Nuvix Frame\n  serial ZSIM1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  interface 0  class 03  driver usbhid\n  interface 1  class FF  driver (none)\n"),
            std::string::npos)
      << text;
}

TEST(SystemTools, FramesFromTheInjectedRoot) {
  // The temporary folder takes the place of /sys. It holds just the two id files for the device,
  // so the bus and device numbers are shown as question marks.
  TempFolder root("tools-sysfs");
  const std::string dir = root.MakeSub("bus/usb/devices/3-1");
  std::ofstream(dir + "/idVendor") << "e1f0\n";
  std::ofstream(dir + "/idProduct") << "0002\n";
  LinuxSystemTools tools(root.Path(), {});
  EXPECT_NE(Utf16ToUtf8(tools.UsbFramesReport()).find("3-1  bus ? device ?  E1F0:0002  HID mode"),
            std::string::npos);
}

TEST(SystemTools, ServiceStatusRunsSystemctlWithFixedArguments) {
  TempFolder dir("tools-systemctl");
  const std::string fake = dir / "systemctl";
  std::ofstream(fake) << "#!/bin/sh\necho \"args: $*\"\nexit 3\n";
  // Without the execute bits the script could not be run.
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  // The candidates are tried in order. The missing file and the relative path are passed over, and
  // the absolute path to the script is the one that runs.
  LinuxSystemTools tools("/sys", {dir / "missing", "relative/systemctl", fake});
  const std::string text = Utf16ToUtf8(tools.ServiceStatusReport());
  EXPECT_NE(text.find("$ systemctl status nuvix-touch.service --no-pager\n"), std::string::npos) << text;
  EXPECT_NE(text.find("args: status nuvix-touch.service --no-pager\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(systemctl exit status 3)"), std::string::npos) << text;

  LinuxSystemTools none("/sys", {dir / "missing"});
  EXPECT_NE(Utf16ToUtf8(none.ServiceStatusReport()).find("systemctl is not installed"), std::string::npos);
}

}  // namespace
}  // namespace nuvix::test
