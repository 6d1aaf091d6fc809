#pragma once
// The USB devices the kernel lists under sysfs (ROOT/bus/usb/devices), read without
// following a final link and with every attribute capped; the root is a parameter so tests
// lay out a tree of their own.
#include <cstdint>
#include <string>
#include <vector>

namespace nuvix {

struct UsbInterfaceEntry {
  std::string name;    // "1-2:1.0"
  int number = -1;     // bInterfaceNumber
  int classCode = -1;  // bInterfaceClass
  std::string driver;  // the bound driver's name, empty for none
};

struct UsbDeviceEntry {
  std::string name;  // the sysfs name, "1-2"
  uint16_t vendor = 0;
  uint16_t product = 0;
  int busNumber = -1;
  int deviceNumber = -1;
  std::string manufacturer, productName, serial, speed;
  std::vector<UsbInterfaceEntry> interfaces;
};

// The devices whose vendor lies in [vendorLow, vendorHigh], sorted by name. A device whose
// idVendor or idProduct cannot be read is left out.
std::vector<UsbDeviceEntry> ListUsbDevices(const std::string& sysRoot, uint16_t vendorLow,
                                           uint16_t vendorHigh);

}  // namespace nuvix
