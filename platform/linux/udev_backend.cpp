/*
 * Finds the frames' interfaces through udev, gives them Windows-style paths and opens a path
 * through hidraw or libusb. Scan and Describe turn udev devices into Nodes, and Remember files
 * these in table_ by path, where Lookup finds them for opening. A watch first fills known_ with
 * what is present; its thread then turns udev events into arrivals and removals. tableMutex_
 * guards table_, which callers and the watch thread share, while watchMutex_ keeps starting and
 * stopping the watch apart.
 */
#include "platform/linux/udev_backend.h"

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "common/utf16.h"
#include "platform/interface_kind.h"
#include "platform/linux/hidraw_port.h"
#include "platform/linux/libusb_bulk_port.h"
#include "platform/linux/linux_interface_paths.h"
#include "platform/linux/sysfs_read.h"
#include "platform/platform_log.h"
#include "platform/poll_thread.h"

namespace nuvix {

namespace {

// One deleter for the four udev types; the overload is picked by pointer type. It is meant for
// references the code owns, not for parents, which belong to their child device.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeleter>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevDeleter>;

// One interface path and what it opens.
struct Node {
  InterfaceClass cls = InterfaceClass::Hid;
  std::u16string path;
  std::string devnode;           // hidraw node
  std::string usbDeviceSyspath;  // the composite device, for the HID sibling
  int bus = -1, address = -1, interfaceNumber = -1, collection = -1;
};

// The null test comes first because a missing attribute is a null pointer, from which no
// string_view may be made.
std::optional<unsigned> HexAttr(udev_device* d, const char* name) {
  const char* v = udev_device_get_sysattr_value(d, name);
  return v ? ParseSysfsHex(v) : std::nullopt;
}
std::optional<unsigned> DecimalAttr(udev_device* d, const char* name) {
  const char* v = udev_device_get_sysattr_value(d, name);
  return v ? ParseSysfsDecimal(v) : std::nullopt;
}

// The interfaces one udev device (a hidraw node or a usb_interface) stands for: none when
// it is not a frame's interface on a USB bus.
std::vector<Node> Describe(udev_device* dev) {
  std::vector<Node> nodes;
  const char* subsystem = udev_device_get_subsystem(dev);
  if (!subsystem) return nodes;
  bool hid = std::strcmp(subsystem, "hidraw") == 0;
  // Parent devices are borrowed from dev and live as long as it does, so they are not unreferenced
  // here.
  udev_device* usbIf = hid ? udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface") : dev;
  if (!usbIf) return nodes;  // not on USB (uhid, Bluetooth)
  if (!hid) {
    const char* devtype = udev_device_get_devtype(dev);
    if (!devtype || std::strcmp(devtype, "usb_interface") != 0) return nodes;
  }
  udev_device* usbDev = udev_device_get_parent_with_subsystem_devtype(usbIf, "usb", "usb_device");
  if (!usbDev) return nodes;
  auto vid = HexAttr(usbDev, "idVendor");
  auto pid = HexAttr(usbDev, "idProduct");
  auto ifnum = HexAttr(usbIf, "bInterfaceNumber");
  auto ifclass = HexAttr(usbIf, "bInterfaceClass");
  auto interfaces = DecimalAttr(usbDev, "bNumInterfaces");
  auto bus = DecimalAttr(usbDev, "busnum");
  auto address = DecimalAttr(usbDev, "devnum");
  const char* sysname = udev_device_get_sysname(usbDev);
  // The bus and device address may be missing: a hidraw node opens without them, and OpenBulk
  // refuses a node that lacks them.
  if (!vid || !pid || !ifnum || !ifclass || !sysname || !IsFrameVendor(uint16_t(*vid))) return nodes;
  if (!hid && *ifclass == 0x03) return nodes;  // HID interfaces are listed through hidraw

  UsbInterfaceAddress a;
  a.vendor = uint16_t(*vid);
  a.product = uint16_t(*pid);
  // With two interfaces, number 1 gives &mi_01; with one interface, or an unreadable count, the
  // part is left out.
  a.interfaceNumber = interfaces.value_or(1) > 1 ? int(*ifnum) : -1;  // Windows names "&mi_xx" on composites
  a.instance = sysname;

  Node base;
  base.cls = hid ? InterfaceClass::Hid : InterfaceClass::WinUsb;
  // A frame's hidraw nodes and bulk interfaces share this USB device, so equal syspaths mark
  // siblings.
  base.usbDeviceSyspath = udev_device_get_syspath(usbDev);
  base.bus = bus ? int(*bus) : -1;
  base.address = address ? int(*address) : -1;
  // Keeps the real number even where the path leaves it out, since libusb needs it for the claim.
  base.interfaceNumber = int(*ifnum);
  if (!hid) {
    base.path = BuildUsbInterfacePath(a);
    nodes.push_back(base);
    return nodes;
  }
  const char* devnode = udev_device_get_devnode(dev);
  if (!devnode) return nodes;
  base.devnode = devnode;
  // One path per top-level collection, as Windows makes one HID device of each.
  int collections = 1;
  if (udev_device* hidDev = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr))
    collections = CountTopLevelCollections(
        ReadFileBytes(std::string(udev_device_get_syspath(hidDev)) + "/report_descriptor", 4096));
  // A count of 0, from an unreadable or malformed descriptor, is treated like 1: the node is still
  // listed, under a path without &col.
  if (collections <= 1) {
    base.path = BuildHidInterfacePath(a);
    nodes.push_back(base);
    return nodes;
  }
  // The nodes differ in path and collection but share one devnode, so each path opens the same
  // hidraw node. The bound of 255 keeps the number within two hex digits.
  for (int c = 1; c <= collections && c <= 255; ++c) {
    Node n = base;
    a.collection = c;
    n.collection = c;
    n.path = BuildHidInterfacePath(a);
    nodes.push_back(std::move(n));
  }
  return nodes;
}

class LinuxDeviceBackend : public DeviceBackend {
 public:
  // The watch has to end while the members its thread uses still exist.
  ~LinuxDeviceBackend() override { StopWatch(); }

  std::vector<std::u16string> Enumerate(InterfaceClass cls) override {
    std::vector<std::u16string> out;
    for (auto& [syspath, nodes] : Scan(cls))
      for (Node& n : nodes) {
        out.push_back(n.path);
        // Filed at once, so that a path from this list opens later without another scan.
        Remember(n);
      }
    return out;
  }

  // Finds the USB device behind the bulk path, then scans the HID interfaces for those on the same
  // device. False when the bulk path is unknown or the device has no HID interface.
  bool FindHidSibling(std::u16string_view winusbPath, std::u16string& hidPath) override {
    std::u16string key(winusbPath);
    LowerAsciiInPlace(key);
    auto bulk = Lookup(key, InterfaceClass::WinUsb);
    if (!bulk) return false;
    // The composite device's HID interface: the lowest interface and collection numbers.
    std::optional<Node> best;
    for (auto& [syspath, nodes] : Scan(InterfaceClass::Hid))
      for (Node& n : nodes) {
        Remember(n);
        if (n.usbDeviceSyspath != bulk->usbDeviceSyspath) continue;
        // Interface number decides first, then collection: interface 0 collection 1 comes before
        // interface 1 without a collection (-1).
        if (!best ||
            std::tie(n.interfaceNumber, n.collection) < std::tie(best->interfaceNumber, best->collection))
          best = n;
      }
    if (!best) return false;
    hidPath = best->path;
    return true;
  }

  // The path may come in any ASCII case; it is lowered because the table's keys are lower-case.
  std::unique_ptr<HidPort> OpenHid(std::u16string_view path, int* error) override {
    std::u16string key(path);
    LowerAsciiInPlace(key);
    auto n = Lookup(key, InterfaceClass::Hid);
    if (!n) {
      if (error) *error = ENOENT;
      PlatformLog("linux backend: no present HID interface " + Utf16ToUtf8(key));
      return nullptr;
    }
    return OpenHidrawPort(n->devnode, error);
  }

  std::unique_ptr<BulkPort> OpenBulk(std::u16string_view path, int* error) override {
    std::u16string key(path);
    LowerAsciiInPlace(key);
    auto n = Lookup(key, InterfaceClass::WinUsb);
    // -1 marks a bus or address that sysfs did not give, and libusb finds the device by exactly
    // these two.
    if (!n || n->bus < 0 || n->address < 0) {
      if (error) *error = ENOENT;
      PlatformLog("linux backend: no present bulk interface " + Utf16ToUtf8(key));
      return nullptr;
    }
    return OpenLibusbBulkPort(n->bus, n->address, n->interfaceNumber, error);
  }

  // Returns false when a watch is already running or cannot be started. Interfaces present at the
  // start produce no arrival event, so a caller learns of them through Enumerate.
  bool Watch(std::function<void(const DeviceEvent&)> onEvent) override {
    std::lock_guard lock(watchMutex_);
    if (watcher_.Started()) return false;
    UdevPtr u(udev_new());
    if (!u) {
      PlatformLog("linux backend: cannot start udev; frames plugged in later are not seen");
      return false;
    }
    // The "udev" source delivers an event after the daemon has applied its rules, so the device
    // node has its permissions by the time an arrival is reported.
    UdevMonitorPtr mon(udev_monitor_new_from_netlink(u.get(), "udev"));
    // The filters are added before receiving is enabled, as that is the call that puts them in
    // force.
    if (!mon || udev_monitor_filter_add_match_subsystem_devtype(mon.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(mon.get(), "usb", "usb_interface") < 0 ||
        udev_monitor_enable_receiving(mon.get()) < 0) {
      PlatformLog(std::string("linux backend: cannot listen to udev events: ") + std::strerror(errno) +
                  " (is systemd-udevd running?); frames plugged in later are not seen");
      return false;
    }
    // Listen first, then look, so nothing that comes in between is lost; its event is
    // then recognised as known.
    known_.clear();
    for (InterfaceClass cls : {InterfaceClass::Hid, InterfaceClass::WinUsb})
      for (auto& [syspath, nodes] : Scan(cls)) {
        for (Node& n : nodes) Remember(n);
        // The nodes are moved out here, so they have to be remembered first.
        known_[syspath] = std::move(nodes);
      }
    // The members are set before the thread starts, since ReceiveEvent reads them without a lock.
    monitorUdev_ = std::move(u);
    monitor_ = std::move(mon);
    onEvent_ = std::move(onEvent);
    return watcher_.Watch(
               udev_monitor_get_fd(monitor_.get()), [this] { ReceiveEvent(); },
               [this](int error) {
                 if (error != 0)
                   PlatformLog(std::string("linux backend: udev monitor stopped: ") + std::strerror(error));
                 ClearWatch();
               }) == 0;
  }

  void StopWatch() override {
    std::lock_guard lock(watchMutex_);
    watcher_.Stop();  // the thread drops the watch's state as it ends
  }

 private:
  // syspath -> interfaces of every present frame interface of the class.
  std::map<std::string, std::vector<Node>> Scan(InterfaceClass cls) {
    // Uses its own udev context for each call, so a scan shares no libudev object with the watch
    // thread. A failure gives an empty map, the same as no frame present.
    std::map<std::string, std::vector<Node>> found;
    UdevPtr u(udev_new());
    if (!u) return found;
    UdevEnumeratePtr e(udev_enumerate_new(u.get()));
    if (!e) return found;
    if (cls == InterfaceClass::Hid) {
      udev_enumerate_add_match_subsystem(e.get(), "hidraw");
    } else {
      udev_enumerate_add_match_subsystem(e.get(), "usb");
      // The usb subsystem also lists whole devices; this leaves their interfaces.
      udev_enumerate_add_match_property(e.get(), "DEVTYPE", "usb_interface");
    }
    if (udev_enumerate_scan_devices(e.get()) < 0) return found;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
      const char* syspath = udev_list_entry_get_name(entry);
      UdevDevicePtr dev(udev_device_new_from_syspath(u.get(), syspath));
      // The device may have gone since the scan listed it.
      if (!dev) continue;
      auto nodes = Describe(dev.get());
      if (!nodes.empty()) found[syspath] = std::move(nodes);
    }
    return found;
  }

  // Replaces an older entry for the path: a frame plugged into the same port again keeps its path
  // but may get another device address or hidraw node.
  void Remember(const Node& n) {
    std::lock_guard lock(tableMutex_);
    table_[n.path] = n;
  }

  // What a lower-case path opens; looks again when the path is not known yet.
  std::optional<Node> Lookup(const std::u16string& key, InterfaceClass cls) {
    {
      std::lock_guard lock(tableMutex_);
      auto it = table_.find(key);
      if (it != table_.end() && it->second.cls == cls) return it->second;
    }
    // Called with the lock released, because Enumerate takes tableMutex_ itself through Remember
    // and the mutex is not recursive.
    Enumerate(cls);
    std::lock_guard lock(tableMutex_);
    auto it = table_.find(key);
    // The class is checked as well, so a HID path handed to OpenBulk counts as not found.
    if (it != table_.end() && it->second.cls == cls) return it->second;
    return std::nullopt;
  }

  // Calls the watcher's callback directly on the watch thread, so a slow callback holds up the
  // events behind it.
  void Deliver(bool arrival, const Node& n) {
    DeviceEvent ev;
    ev.arrival = arrival;
    ev.cls = n.cls;
    ev.path = n.path;
    onEvent_(ev);
  }

  void ClearWatch() {
    // The monitor goes before the udev context it was made from. No lock is taken: StopWatch holds
    // watchMutex_ while it stops the thread, and waiting for it here could block both.
    monitor_.reset();
    monitorUdev_.reset();
    onEvent_ = nullptr;
    known_.clear();
  }

  // One event from the monitor, on the watch thread.
  void ReceiveEvent() {
    UdevDevicePtr dev(udev_monitor_receive_device(monitor_.get()));
    if (!dev) return;
    const char* action = udev_device_get_action(dev.get());
    const char* syspath = udev_device_get_syspath(dev.get());
    if (!action || !syspath) return;
    if (std::strcmp(action, "add") == 0) {
      // Already listed by the first scan or by an earlier event, so it is not announced twice.
      if (known_.count(syspath)) return;
      auto nodes = Describe(dev.get());
      if (nodes.empty()) return;
      // All nodes are filed before the first callback, which may then open any of the new paths
      // straight away.
      for (const Node& n : nodes) Remember(n);
      for (const Node& n : nodes) Deliver(true, n);
      known_[syspath] = std::move(nodes);
    } else if (std::strcmp(action, "remove") == 0) {
      // The device's attributes are gone by now: what it was comes from its arrival.
      auto it = known_.find(syspath);
      // Not an interface announced or found before, such as another vendor's device.
      if (it == known_.end()) return;
      auto nodes = std::move(it->second);
      known_.erase(it);
      // One event per path: a hidraw node with three collections reports three removals, matching
      // its arrivals.
      for (const Node& n : nodes) Deliver(false, n);
    }
  }

  std::mutex tableMutex_;
  std::map<std::u16string, Node> table_;  // lower-case path -> what it opens

  std::mutex watchMutex_;
  UdevPtr monitorUdev_;
  UdevMonitorPtr monitor_;
  std::function<void(const DeviceEvent&)> onEvent_;
  std::map<std::string, std::vector<Node>> known_;  // syspath -> paths, watch thread only
  PollThread watcher_;                              // last: stopped before the members its thread uses go
};

}  // namespace

std::unique_ptr<DeviceBackend> MakeLinuxDeviceBackend() { return std::make_unique<LinuxDeviceBackend>(); }

}  // namespace nuvix
