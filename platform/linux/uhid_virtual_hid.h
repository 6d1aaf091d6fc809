#pragma once
// The uhid virtual HID provider (--virtual-hid=uhid): devices 0..k ("nuvix-vhid-NN", k the
// highest monitor an output asks for, at most 15) whose kernel devices (vendor 0xE1FF,
// product 0xE1F0, our touch screen and mouse descriptor) exist from the first open of a
// device to its last close. Reports become input reports (a touch report with the frame's
// scan time appended); feature requests are answered. A device's descriptor declares its
// monitor's physical size where the size source knows it.
// Where /dev/uhid is missing, each device is a uinput multi-touch screen and a uinput
// mouse fed from the same reports.
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/virtual_hid.h"
#include "platform/virtual_hid_descriptor.h"

namespace nuvix {

class VirtualHidNode;

class UhidVirtualHid : public VirtualHid {
 public:
  // The device nodes it opens (tests point them elsewhere).
  struct Nodes {
    std::string uhid = "/dev/uhid";
    std::string uinput = "/dev/uinput";
  };
  UhidVirtualHid();
  // sizes: the monitors' sizes for each device's descriptor (none: no physical ranges).
  explicit UhidVirtualHid(Nodes nodes, MonitorSizeSource sizes = nullptr);
  ~UhidVirtualHid() override;

  std::vector<VirtualHidInfo> List(int highestMonitor) override;
  int Open(std::u16string_view path) override;
  int Write(int handle, VirtualHidReport report, uint16_t scanTime) override;
  void Close(int handle) override;

  // The kernel device name of device n: "Nuvix virtual touch NN".
  static std::string KernelName(int index);

 private:
  struct Device {
    int opens = 0;
    std::unique_ptr<VirtualHidNode> node;
  };
  Nodes nodes_;
  MonitorSizeSource sizes_;
  std::mutex mutex_;
  std::array<Device, kMaxVirtualHidDevices> devices_;
  std::map<int, int> handles_;  // handle -> device index
  int nextHandle_ = 1;
};

}  // namespace nuvix
