/*
 * Feeds the reports written to a virtual HID handle into the kernel, through one uhid device or,
 * where the uhid node does not exist, a pair of uinput devices. Open maps a path to a device
 * index, creates the kernel device on the first open and hands out a handle; Write finds the
 * device by handle and passes the report on; the last Close destroys it. The provider's mutex
 * covers the device table and stays held during the node's own Write, so locks are taken provider
 * first, node second. The uhid node's poll thread takes only the node's lock.
 */
#include "platform/linux/uhid_virtual_hid.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>

#include "common/le_bytes.h"
#include "platform/linux/device_node_access.h"
#include "platform/linux/uinput_report_translator.h"
#include "platform/platform_log.h"
#include "platform/poll_thread.h"
#include "platform/unique_fd.h"
#include "platform/virtual_hid_descriptor.h"

namespace nuvix {

namespace {

// The translator passes coordinates on unscaled, so the axis ranges declared to uinput have to be
// those of the reports.
constexpr int32_t kLogicalMin = 1, kLogicalMax = 32766;

std::string Errno(int e) { return std::string(std::strerror(e)) + " (errno " + std::to_string(e) + ")"; }

void LogOpenFailure(const std::string& node, int e) {
  std::string fix;
  if (e == EACCES || e == EPERM) {
    fix = NodeAccessFix(node, ReadNodeAccess(node));
  } else if (e == ENOENT || e == ENODEV || e == ENXIO) {
    fix = node == "/dev/uinput" ? "the uinput module is not loaded: load it with 'modprobe uinput'"
                                : "the uhid module is not loaded: load it with 'modprobe uhid'";
  } else {
    fix = "check that " + node + " is the kernel's device node";
  }
  PlatformLog("virtual HID: cannot open " + node + ": " + Errno(e) + "; " + fix);
}

// One write without a retry: uhid takes a whole event per call, so the rest of a short write could
// not follow on its own. A short count is a failure too; callers report EIO where errno is 0.
bool WriteAll(int fd, const void* data, size_t size) {
  const ssize_t n = ::write(fd, data, size);
  return n == ssize_t(size);
}

}  // namespace

// One virtual device while it is open: a uhid device or a pair of uinput devices.
class VirtualHidNode {
 public:
  virtual ~VirtualHidNode() = default;
  virtual int Write(VirtualHidReport report, uint16_t scanTime) = 0;
};

namespace {

class UhidNode : public VirtualHidNode {
 public:
  ~UhidNode() override {
    // Joins the reader first, so no reply is written after the destroy event and nothing polls the
    // descriptor once it closes.
    reader_.Stop();
    if (fd_.Valid()) {
      uhid_event ev{};
      ev.type = UHID_DESTROY;
      std::lock_guard lock(writeMutex_);
      WriteAll(fd_.Get(), &ev, sizeof ev);
    }
  }

  // 0, or the errno.
  int Create(const std::string& node, const std::string& name, std::optional<MonitorSizeMm> size) {
    // Non-blocking, so the read in Answer cannot hold up the poll thread and with it the join in
    // the destructor.
    fd_.Reset(::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    // Not logged here: on ENOENT, Open may still succeed with uinput, and it logs the failure
    // itself otherwise.
    if (!fd_.Valid()) return errno;
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    uhid_create2_req& c = ev.u.create2;
    std::snprintf(reinterpret_cast<char*>(c.name), sizeof c.name, "%s", name.c_str());
    std::snprintf(reinterpret_cast<char*>(c.phys), sizeof c.phys, "nuvix-vhid");
    const std::vector<uint8_t> d = VirtualHidReportDescriptor(size);
    std::copy(d.begin(), d.end(), c.rd_data);
    c.rd_size = uint16_t(d.size());
    c.bus = BUS_VIRTUAL;
    c.vendor = kVirtualHidVendor;
    c.product = kVirtualHidProduct;
    c.version = 1;
    if (!WriteAll(fd_.Get(), &ev, sizeof ev)) {
      // Taken before logging and closing, either of which may change errno.
      const int e = errno != 0 ? errno : EIO;
      PlatformLog("virtual HID: " + node + " refused the device " + name + ": " + Errno(e));
      fd_.Reset();
      return e;
    }
    reader_.Start(
        [this](std::vector<pollfd>& fds) {
          fds.push_back({fd_.Get(), POLLIN, 0});
          return -1;
        },
        [this](std::span<const pollfd> fds) {
          if (fds[0].revents & POLLIN) {
            Answer();
          } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // On the reader's own thread this only sets the stop flag; the destructor joins.
            // Without it poll would return at once on the same error, round after round.
            reader_.Stop();
          }
        });
    return 0;
  }

  // A touch report goes to the kernel with the scan time appended (our descriptor's report 1).
  int Write(VirtualHidReport r, uint16_t scanTime) override {
    uhid_event ev{};
    ev.type = UHID_INPUT2;
    const size_t n = r[1];
    ev.u.input2.data[0] = r[2];
    std::copy(r.begin() + 3, r.begin() + 3 + ptrdiff_t(n), ev.u.input2.data + 1);
    size_t length = n;
    if (r[2] == kTouchReportId) {
      // The scan time follows the payload directly. The size then comes from the fixed kernel
      // length instead of n; bytes not filled in stay 0 from the zeroed event.
      StoreU16(ev.u.input2.data + 1 + n, scanTime);
      length = kKernelTouchReportLength;
    }
    ev.u.input2.size = uint16_t(1 + length);
    std::lock_guard lock(writeMutex_);
    return WriteAll(fd_.Get(), &ev, sizeof ev) ? 0 : (errno != 0 ? errno : EIO);
  }

 private:
  // Requests of the kernel: feature reads get the maximum contact count or the vendor blob;
  // writes are taken.
  void Answer() {
    uhid_event in{};
    const ssize_t n = ::read(fd_.Get(), &in, sizeof in);
    // Nothing to read after all, or a failed read; the next poll round decides what happens.
    if (n <= 0) return;
    uhid_event out{};
    if (in.type == UHID_GET_REPORT) {
      out.type = UHID_GET_REPORT_REPLY;
      // The kernel matches a reply to its request by this id.
      out.u.get_report_reply.id = in.u.get_report.id;
      const std::optional<std::vector<uint8_t>> reply = in.u.get_report.rtype == UHID_FEATURE_REPORT
                                                            ? VirtualHidFeatureReply(in.u.get_report.rnum)
                                                            : std::nullopt;
      if (reply && reply->size() <= sizeof out.u.get_report_reply.data) {
        out.u.get_report_reply.err = 0;
        out.u.get_report_reply.size = uint16_t(reply->size());
        std::copy(reply->begin(), reply->end(), out.u.get_report_reply.data);
      } else {
        // Other report types, unknown numbers and replies too large for the buffer get an error,
        // since a requester left without an answer waits for its time-out.
        out.u.get_report_reply.err = EIO;
      }
    } else if (in.type == UHID_SET_REPORT) {
      out.type = UHID_SET_REPORT_REPLY;
      out.u.set_report_reply.id = in.u.set_report.id;
      out.u.set_report_reply.err = 0;
    } else {
      return;  // start, stop, open, close, output: nothing to answer
    }
    std::lock_guard lock(writeMutex_);
    WriteAll(fd_.Get(), &out, sizeof out);
  }

  // The reader is declared last and so destroyed first, before the mutex and descriptor its
  // callbacks use.
  UniqueFd fd_;
  std::mutex writeMutex_;
  PollThread reader_;
};

// Gives the variadic ioctl an argument of the right width: the UI_SET_* requests take the bit
// number itself, not a pointer.
int UinputIoctl(int fd, unsigned long request, unsigned long value) { return ::ioctl(fd, request, value); }

// 0, or the errno.
int SetUpAbs(int fd, uint16_t code, int32_t min, int32_t max) {
  uinput_abs_setup a{};
  a.code = code;
  a.absinfo.minimum = min;
  a.absinfo.maximum = max;
  if (UinputIoctl(fd, UI_SET_ABSBIT, code) < 0 || ::ioctl(fd, UI_ABS_SETUP, &a) < 0) return errno;
  return 0;
}

// Comes after all the bits and axes are set, because uinput accepts no more capabilities once the
// device is created.
int CreateUinput(int fd, const std::string& name) {
  uinput_setup s{};
  s.id.bustype = BUS_VIRTUAL;
  s.id.vendor = kVirtualHidVendor;
  s.id.product = kVirtualHidProduct;
  s.id.version = 1;
  std::snprintf(s.name, sizeof s.name, "%s", name.c_str());
  if (::ioctl(fd, UI_DEV_SETUP, &s) < 0 || ::ioctl(fd, UI_DEV_CREATE) < 0) return errno;
  return 0;
}

// Screen and mouse both use ABS_X and ABS_Y, so each is a device with its own descriptor. The
// translator lives as long as the node, so contacts are forgotten at the last close.
class UinputNode : public VirtualHidNode {
 public:
  ~UinputNode() override {
    for (UniqueFd* fd : {&screen_, &mouse_})
      if (fd->Valid()) ::ioctl(fd->Get(), UI_DEV_DESTROY);
  }

  // Returns 0 or the errno and logs each failure itself, so Open does not log it again.
  int Create(const std::string& node, const std::string& name) {
    for (UniqueFd* fd : {&screen_, &mouse_}) {
      fd->Reset(::open(node.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
      if (!fd->Valid()) {
        const int e = errno;
        LogOpenFailure(node, e);
        return e;
      }
    }
    const int s = screen_.Get(), m = mouse_.Get();
    int e = 0;
    // Keeps the first error only. Later step calls still issue their ioctl but cannot overwrite e,
    // and the e == 0 tests keep a half-configured device from being created.
    auto step = [&](int r) {
      if (e == 0 && r < 0) e = errno;
    };
    step(UinputIoctl(s, UI_SET_EVBIT, EV_KEY));
    step(UinputIoctl(s, UI_SET_KEYBIT, BTN_TOUCH));
    step(UinputIoctl(s, UI_SET_EVBIT, EV_ABS));
    // Marks the device as a touch screen, whose coordinates map straight to the display, rather
    // than a touchpad.
    step(UinputIoctl(s, UI_SET_PROPBIT, INPUT_PROP_DIRECT));
    // The slot and tracking id limits follow the translator: slots 0 to 15, and ids that wrap
    // after 0xFFFF.
    for (auto [code, min, max] : {std::tuple{ABS_X, kLogicalMin, kLogicalMax},
                                  {ABS_Y, kLogicalMin, kLogicalMax},
                                  {ABS_MT_SLOT, 0, UinputReportTranslator::kSlots - 1},
                                  {ABS_MT_TRACKING_ID, 0, 0xFFFF},
                                  {ABS_MT_POSITION_X, kLogicalMin, kLogicalMax},
                                  {ABS_MT_POSITION_Y, kLogicalMin, kLogicalMax},
                                  {ABS_MT_TOUCH_MAJOR, 0, kLogicalMax},
                                  {ABS_MT_TOUCH_MINOR, 0, kLogicalMax}}) {
      if (e == 0) e = SetUpAbs(s, uint16_t(code), min, max);
    }
    if (e == 0) e = CreateUinput(s, name);
    step(UinputIoctl(m, UI_SET_EVBIT, EV_KEY));
    for (int b : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) step(UinputIoctl(m, UI_SET_KEYBIT, unsigned(b)));
    step(UinputIoctl(m, UI_SET_EVBIT, EV_ABS));
    for (int code : {ABS_X, ABS_Y})
      if (e == 0) e = SetUpAbs(m, uint16_t(code), kLogicalMin, kLogicalMax);
    if (e == 0) e = CreateUinput(m, name + " mouse");
    if (e != 0) PlatformLog("virtual HID: " + node + " refused the device " + name + ": " + Errno(e));
    return e;
  }

  // The lock covers both translation and sending, so the slot state and the kernel see reports in
  // the same order. One report fills at most one of the two lists; the other Send returns at once.
  int Write(VirtualHidReport r, uint16_t) override {
    std::vector<EvdevEvent> screen, mouse;
    std::lock_guard lock(mutex_);
    translator_.Translate(r, screen, mouse);
    int e = Send(screen_.Get(), screen);
    if (e == 0) e = Send(mouse_.Get(), mouse);
    return e;
  }

 private:
  static int Send(int fd, const std::vector<EvdevEvent>& events) {
    if (events.empty()) return 0;
    std::vector<input_event> out(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
      out[i] = input_event{};
      out[i].type = events[i].type;
      out[i].code = events[i].code;
      out[i].value = events[i].value;
    }
    const size_t bytes = out.size() * sizeof(input_event);
    return WriteAll(fd, out.data(), bytes) ? 0 : (errno != 0 ? errno : EIO);
  }

  UniqueFd screen_, mouse_;
  std::mutex mutex_;
  UinputReportTranslator translator_;
};

}  // namespace

UhidVirtualHid::UhidVirtualHid() : UhidVirtualHid(Nodes{}) {}
UhidVirtualHid::UhidVirtualHid(Nodes nodes, MonitorSizeSource sizes)
    : nodes_(std::move(nodes)), sizes_(std::move(sizes)) {}
UhidVirtualHid::~UhidVirtualHid() = default;

std::string UhidVirtualHid::KernelName(int index) {
  char name[64];
  std::snprintf(name, sizeof name, "Nuvix virtual touch %02d", index);
  return name;
}

// A negative monitor still lists device 0, and one above the limit lists all devices.
std::vector<VirtualHidInfo> UhidVirtualHid::List(int highestMonitor) {
  std::vector<VirtualHidInfo> list;
  const int last = std::clamp(highestMonitor, 0, kMaxVirtualHidDevices - 1);
  for (int i = 0; i <= last; ++i)
    list.push_back({VirtualHidDeviceName(i), kVirtualHidVendor, kVirtualHidProduct, kVirtualHidUsagePage,
                    kVirtualHidUsage});
  return list;
}

// Returns a handle from 1 up, or a negative errno; Write returns its errno positive.
int UhidVirtualHid::Open(std::u16string_view path) {
  const int index = VirtualHidDeviceIndex(path);
  if (index < 0) return -ENOENT;
  std::lock_guard lock(mutex_);
  Device& d = devices_[size_t(index)];
  // Later opens share the node of the first. If creation fails, opens stays 0 and the next Open
  // tries again. The monitor size is read only here, so a new size shows after the last close and
  // a fresh open.
  if (d.opens == 0) {
    auto uhid = std::make_unique<UhidNode>();
    int e = uhid->Create(nodes_.uhid, KernelName(index), sizes_ ? sizes_(index) : std::nullopt);
    if (e == 0) {
      // Only a missing uhid node leads to uinput; a refused permission stays an error. The test is
      // for existence alone, so a uinput node that cannot be opened is reported by its own Create.
      d.node = std::move(uhid);
    } else if (e == ENOENT && access(nodes_.uinput.c_str(), F_OK) == 0) {
      auto uinput = std::make_unique<UinputNode>();
      e = uinput->Create(nodes_.uinput, KernelName(index));
      if (e != 0) return -e;
      d.node = std::move(uinput);
    } else {
      LogOpenFailure(nodes_.uhid, e);
      return -e;
    }
  }
  ++d.opens;
  const int h = nextHandle_++;
  handles_[h] = index;
  return h;
}

int UhidVirtualHid::Write(int handle, VirtualHidReport report, uint16_t scanTime) {
  // The nodes index into the report by its header bytes and rely on this check.
  if (!IsVirtualHidReport(report)) return EINVAL;
  std::lock_guard lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  Device& d = devices_[size_t(it->second)];
  return d.node != nullptr ? d.node->Write(report, scanTime) : ENODEV;
}

void UhidVirtualHid::Close(int handle) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(handle);
  // An unknown or already closed handle is ignored, so closing twice cannot lower the open count
  // twice.
  if (it == handles_.end()) return;
  Device& d = devices_[size_t(it->second)];
  handles_.erase(it);
  // Destroying a uhid node joins its reader while mutex_ is held; this cannot deadlock because the
  // reader never takes mutex_.
  if (--d.opens == 0) d.node.reset();
}

}  // namespace nuvix
