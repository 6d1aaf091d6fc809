// The USB device list read from a sysfs tree laid out by the test.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/usb_device_list.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

// The temporary stream closes at the end of the statement, so the text is in the file before the
// list is read.
void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// ROOT/devices/NAME with its attributes, and the bus/usb/devices link to it as the kernel
// makes them.
std::string AddDevice(const TempFolder& root, const std::string& name, const char* vendor,
                      const char* product) {
  const std::string dir = root.MakeSub("devices/pci0/usb1/" + name);
  root.MakeSub("bus/usb/devices");
  EXPECT_EQ(::symlink(dir.c_str(), (root / ("bus/usb/devices/" + name)).c_str()), 0);
  // A null vendor or product leaves its file out, so a test can omit the attribute or put
  // something else under that name.
  if (vendor) Put(dir + "/idVendor", std::string(vendor) + "\n");
  if (product) Put(dir + "/idProduct", std::string(product) + "\n");
  Put(dir + "/busnum", "1\n");
  Put(dir + "/devnum", "7\n");
  return dir;
}

TEST(UsbDeviceList, FramesByVendorWithTheirInterfaces) {
  TempFolder root("sysfs");
  const std::string frame = AddDevice(root, "1-2", "e1f1", "0101");
  Put(frame + "/manufacturer", "Nuvix\n");
  Put(frame + "/product", "Touch\x01 Frame\n");
  Put(frame + "/serial", "ZSIM00000000001\n");
  Put(frame + "/speed", "12\n");
  for (const char* i : {"1-2:1.0", "1-2:1.1"}) {
    const std::string idir = root.MakeSub("devices/pci0/usb1/1-2/" + std::string(i));
    // Index 6 is the digit after the dot: "1-2:1.0" gets number 00 and class 03, "1-2:1.1" gets 01
    // and ff.
    Put(idir + "/bInterfaceNumber", i[6] == '0' ? "00\n" : "01\n");
    Put(idir + "/bInterfaceClass", i[6] == '0' ? "03\n" : "ff\n");
  }
  root.MakeSub("drivers/usbhid");
  // The driver name expected below is the last component of this link's target; interface 1.1 has
  // no link and so reports an empty name.
  ASSERT_EQ(::symlink((root / "drivers/usbhid").c_str(), (frame + "/1-2:1.0/driver").c_str()), 0);
  AddDevice(root, "1-3", "e1f0", "0001");
  AddDevice(root, "1-4", "e1f3", "0001");  // another vendor
  AddDevice(root, "2-1", "046d", "c52b");
  AddDevice(root, "2-2", "e1f2", nullptr);  // no product: left out
  AddDevice(root, "2-3", "zz", "0001");     // not a number: left out

  // Both ends of the vendor range count: e1f0 is kept, while e1f3 is one past it. Device 2-2 has a
  // vendor inside the range, so only its missing product excludes it.
  const std::vector<UsbDeviceEntry> list = ListUsbDevices(root.Path(), 0xE1F0, 0xE1F2);
  ASSERT_EQ(list.size(), 2u);
  const UsbDeviceEntry& d = list[0];
  EXPECT_EQ(d.name, "1-2");
  EXPECT_EQ(d.vendor, 0xE1F1);
  EXPECT_EQ(d.product, 0x0101);
  EXPECT_EQ(d.busNumber, 1);
  EXPECT_EQ(d.deviceNumber, 7);
  EXPECT_EQ(d.manufacturer, "Nuvix");
  // The control byte 0x01 comes back as a question mark, and the newline that ended the attribute
  // is gone.
  EXPECT_EQ(d.productName, "Touch? Frame");
  EXPECT_EQ(d.serial, "ZSIM00000000001");
  ASSERT_EQ(d.interfaces.size(), 2u);
  EXPECT_EQ(d.interfaces[0].number, 0);
  EXPECT_EQ(d.interfaces[0].classCode, 3);
  EXPECT_EQ(d.interfaces[0].driver, "usbhid");
  EXPECT_EQ(d.interfaces[1].classCode, 0xFF);
  EXPECT_EQ(d.interfaces[1].driver, "");
  EXPECT_EQ(list[1].name, "1-3");
  EXPECT_TRUE(ListUsbDevices(root / "nothing", 0xE1F0, 0xE1F2).empty());
}

TEST(UsbDeviceList, AnAttributeThatIsALinkIsNotRead) {
  TempFolder root("sysfs-link");
  // No vendor file is written here, because symlink fails when the name already exists.
  const std::string dir = AddDevice(root, "1-5", nullptr, "0001");
  Put(root / "elsewhere", "e1f1\n");
  ASSERT_EQ(::symlink((root / "elsewhere").c_str(), (dir + "/idVendor").c_str()), 0);
  // The range admits every 16-bit vendor, so the empty list comes from the linked attribute and
  // not from filtering.
  EXPECT_TRUE(ListUsbDevices(root.Path(), 0, 0xFFFF).empty());
}

}  // namespace
}  // namespace nuvix::test
