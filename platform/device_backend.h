#pragma once
// The frame's USB presence as the service sees it: interface enumeration and arrival and
// removal notifications with Windows-form interface paths, and the two kinds of open
// interface (HID reports, bulk pipes). One backend is chosen at start: the Linux one
// (hidraw, libusb, udev) or the simulated one (Unix sockets in a folder).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix {

// Device-interface classes the service enumerates and watches.
enum class InterfaceClass : uint8_t { Hid = 1, WinUsb = 2 };

// Lower-case class GUID text as it appears at the end of an interface path.
inline constexpr std::u16string_view kHidClassGuid = u"{4d1e55b2-f16f-11cf-88cb-001111000030}";
inline constexpr std::u16string_view kWinUsbClassGuid = u"{5e0c1a3b-7d42-4f6e-9b81-2c4d6a8f0e13}";

// An open HID interface: 64-byte reports, byte 0 being the report id.
class HidPort {
 public:
  static constexpr size_t kReportSize = 64;
  virtual ~HidPort() = default;
  // Writes one report; returns the bytes written (64) or -1 on failure or time-out.
  virtual int WriteReport(std::span<const uint8_t, kReportSize> report, uint32_t timeoutMs) = 0;
  // Reads one report; returns 64, or -1 on failure or when timeoutMs passes first.
  virtual int ReadReport(std::span<uint8_t, kReportSize> report, uint32_t timeoutMs) = 0;
  // Discards input reports already waiting (late replies of an earlier transaction).
  virtual void DrainInput() = 0;
};

// An open bulk interface: the first bulk OUT and IN pipes.
class BulkPort {
 public:
  virtual ~BulkPort() = default;
  // Writes all of data as one transfer; returns bytes written or -1 (failure, time-out).
  virtual int Write(std::span<const uint8_t> data, uint32_t timeoutMs) = 0;
  // Reads one transfer of at most buffer.size() bytes; returns the count or -1.
  // A time-out cancels the transfer before returning, so it never completes later.
  virtual int Read(std::span<uint8_t> buffer, uint32_t timeoutMs) = 0;
  // Discards input already waiting.
  virtual void DrainInput() = 0;
};

struct DeviceEvent {
  bool arrival = false;
  InterfaceClass cls = InterfaceClass::Hid;
  std::u16string path;  // lower-case Windows-form interface path
};

class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  // Present interfaces of the class, as lower-case Windows-form paths
  // (\\?\usb#vid_e1f0&pid_c020&mi_01#<instance>#{guid}).
  virtual std::vector<std::u16string> Enumerate(InterfaceClass cls) = 0;
  // The HID control interface that shares a composite USB device with the bulk interface.
  virtual bool FindHidSibling(std::u16string_view winusbPath, std::u16string& hidPath) = 0;
  // Opens an interface; null on failure, with errno-style detail in *error when given.
  virtual std::unique_ptr<HidPort> OpenHid(std::u16string_view path, int* error = nullptr) = 0;
  virtual std::unique_ptr<BulkPort> OpenBulk(std::u16string_view path, int* error = nullptr) = 0;
  // Starts delivering arrivals and removals on a thread of the backend. Removals carry the
  // path the interface had on arrival. Returns false when notifications cannot be had.
  // Call it before the first Enumerate: interfaces present when it starts are not reported
  // as arrivals, and per interface arrivals and removals alternate. One that comes in
  // just after Watch may both arrive and be listed by that Enumerate, so callers treat an
  // arrival of a path they already have as nothing new.
  virtual bool Watch(std::function<void(const DeviceEvent&)> onEvent) = 0;
  // Stops the notification thread and joins it; no callback runs after it returns.
  virtual void StopWatch() = 0;
};

// "linux" or "sim:DIR". Null with a message in *why for anything else.
std::unique_ptr<DeviceBackend> MakeDeviceBackend(std::string_view choice, std::string* why = nullptr);

}  // namespace nuvix
