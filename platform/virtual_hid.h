#pragma once
// The virtual HID touch screen the outputs write their 65-byte touch and mouse reports to.
// One provider is chosen when the service starts (--virtual-hid=): /dev/uhid devices made
// by us, a recording file, or none. A provider lists its devices with the attributes the
// outputs look for and opens them by path; handles are closed by their owner's destructor.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix {

inline constexpr size_t kVirtualHidReportSize = 65;
inline constexpr uint16_t kVirtualHidVendor = 0xE1FF;
inline constexpr uint16_t kVirtualHidProduct = 0xE1F0;
inline constexpr uint16_t kVirtualHidUsagePage = 0x0D;  // digitizer
inline constexpr uint16_t kVirtualHidUsage = 4;         // touch screen
// Devices 0..15: one per monitor a touch area names.
inline constexpr int kMaxVirtualHidDevices = 16;

// Reports start with 0x40, the length n of the report that follows the id, the report id;
// the n bytes from byte 3 are the report.
inline constexpr uint8_t kVirtualHidHeader = 0x40;
inline constexpr uint8_t kTouchReportId = 1;
inline constexpr uint8_t kTouchReportLength = 0x3E;
inline constexpr uint8_t kContactMaxReportId = 2;  // feature: the maximum contact count
inline constexpr uint8_t kMouseReportId = 3;
inline constexpr uint8_t kMouseReportLength = 0x07;
inline constexpr uint8_t kCertificationReportId = 4;  // feature: the vendor blob 0xFF00/0xC5
// The contacts one virtual touch screen follows at once: its declared Contact Count
// Maximum, the answer to the kernel's read of it, and the most the touch output puts on it.
inline constexpr uint8_t kVirtualHidMaxContacts = 64;

using VirtualHidReport = std::span<const uint8_t, kVirtualHidReportSize>;

struct VirtualHidInfo {
  std::u16string path;
  uint16_t vendor = 0, product = 0, usagePage = 0, usage = 0;
};

// The name of device n (0..15): "nuvix-vhid-NN", so that names sort in device order.
std::u16string VirtualHidDeviceName(int index);
// The device number of a name, or -1.
int VirtualHidDeviceIndex(std::u16string_view name);

// Whether a report has a header the devices take: a touch or a mouse report of its length.
bool IsVirtualHidReport(VirtualHidReport report);

class VirtualHid {
 public:
  virtual ~VirtualHid() = default;
  // The present devices. highestMonitor: the highest monitor (0..15) that an output wants;
  // providers that make their devices list 0..highestMonitor.
  virtual std::vector<VirtualHidInfo> List(int highestMonitor) = 0;
  // Opens a listed device for writing: a handle >= 0, or -errno.
  virtual int Open(std::u16string_view path) = 0;
  // Writes one report: 0, or the errno. scanTime: the time of the frame the report belongs
  // to, in 100 us wrapping at 65,536 (a provider that hands the kernel a scan time sends it).
  virtual int Write(int handle, VirtualHidReport report, uint16_t scanTime) = 0;
  virtual void Close(int handle) = 0;
};

// An open device; closes it when destroyed. Keeps its provider alive.
class VirtualHidHandle {
 public:
  VirtualHidHandle() = default;
  VirtualHidHandle(std::shared_ptr<VirtualHid> provider, int handle)
      : provider_(std::move(provider)), handle_(handle) {}
  ~VirtualHidHandle() { Reset(); }
  VirtualHidHandle(VirtualHidHandle&& o) noexcept : provider_(std::move(o.provider_)), handle_(o.handle_) {
    o.handle_ = -1;
  }
  VirtualHidHandle& operator=(VirtualHidHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      provider_ = std::move(o.provider_);
      handle_ = o.handle_;
      o.handle_ = -1;
    }
    return *this;
  }
  VirtualHidHandle(const VirtualHidHandle&) = delete;
  VirtualHidHandle& operator=(const VirtualHidHandle&) = delete;

  bool Valid() const { return handle_ >= 0 && provider_ != nullptr; }
  // 0, or the errno (EBADF when not open).
  int Write(VirtualHidReport report, uint16_t scanTime = 0) const {
    return Valid() ? provider_->Write(handle_, report, scanTime) : EBADF;
  }
  void Reset() {
    if (Valid()) provider_->Close(handle_);
    handle_ = -1;
    provider_.reset();
  }

 private:
  std::shared_ptr<VirtualHid> provider_;
  int handle_ = -1;
};

// Opens path on provider; an invalid handle (and *error = the errno) on failure.
VirtualHidHandle OpenVirtualHid(const std::shared_ptr<VirtualHid>& provider, std::u16string_view path,
                                int* error);

// The process's provider, read by the outputs when the service starts (none until set:
// nothing is listed).
void SetVirtualHid(std::shared_ptr<VirtualHid> provider);
std::shared_ptr<VirtualHid> CurrentVirtualHid();

}  // namespace nuvix
