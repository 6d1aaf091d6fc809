#pragma once
// CDeviceLink: the connection to one interface of a touch frame, either its HID interface
// (64-byte reports) or its bulk interface (28-byte command packets and bulk data), and the
// device command protocol on top of it.
//
// A link is used by one thread at a time (the data link by its device thread, the control
// link under the device's control mutex). Only the progress fields and the abort flag may
// be touched from other threads: the SDK reads the progress of a long operation and sets
// abort to stop its chunk loop.
//
// Time-outs given to the transfer calls are production milliseconds; the link scales every
// one of them through timing::Ms.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/hardware_dev_config.h"
#include "platform/device_backend.h"
#include "service/device/device_error.h"
#include "service/device/device_protocol.h"

namespace nuvix {

// Interface kinds the link tells apart (see GetInterfaceKind).
inline constexpr uint8_t kInterfaceKindNone = 0;
inline constexpr uint8_t kInterfaceKindBulk = 3;

class CDeviceLink {
 public:
  explicit CDeviceLink(DeviceBackend& backend) : backend_(backend) {}
  ~CDeviceLink() { Close(); }
  CDeviceLink(const CDeviceLink&) = delete;
  CDeviceLink& operator=(const CDeviceLink&) = delete;

  // Classifies the path (kind 3: bulk interface; other non-zero kinds: HID) and opens it.
  // 0 on success, 1 on failure (kind 0, or the interface cannot be opened); a link whose
  // open failed stays closed.
  int Open(std::u16string_view path);
  // Opens the path as a bulk interface (first bulk IN and OUT pipes).
  bool OpenWinUsb(std::u16string_view path);
  // Kind 0, ports closed. Closing a closed link does nothing.
  void Close();

  uint8_t Kind() const { return kind_; }
  bool IsOpen() const { return kind_ != kInterfaceKindNone; }
  bool IsBulk() const { return kind_ == kInterfaceKindBulk; }

  // Transfers: the count, or -1 (failure, time-out, wrong interface kind). Counts are kept
  // in bytesRead / bytesWritten.
  int ReadPipe(std::span<uint8_t> buffer, uint32_t timeoutMs);
  int WritePipe(std::span<const uint8_t> data, uint32_t timeoutMs);
  int ReadReport(std::span<uint8_t, kHidReportSize> report, uint32_t timeoutMs);
  int WriteReport(std::span<const uint8_t, kHidReportSize> report);  // 500 ms
  // Discards input already waiting on the open interface (late replies of an earlier,
  // timed-out transaction), so that they never answer a new command.
  void DrainInput();

  // Read transaction of one command. data null: size query (the size goes to length).
  // Else reads up to length bytes into data; length becomes the count received.
  DeviceError ReadDataHid(uint8_t command, uint8_t* data, uint32_t& length);
  DeviceError ReadDataUsb(uint8_t command, uint8_t* data, uint32_t& length);
  // Write transaction of one command (start, chunks, end of data).
  DeviceError WriteDataHid(uint8_t command, const uint8_t* data, uint32_t length);
  DeviceError WriteDataUsb(uint8_t command, const uint8_t* data, uint32_t length);
  // The form of the link's kind; DE_DEV_NOT_OPENED on a closed link.
  DeviceError ReadData(uint8_t command, uint8_t* data, uint32_t& length);
  DeviceError WriteData(uint8_t command, const uint8_t* data, uint32_t length);

  // One DC_RUN_CONTROL command with argument (bits & 7) | 8; no reply is read.
  DeviceError SetRunControl(uint8_t bits);
  // Sends DC_SET_MODE for target (0 -> 1, 1 -> 0, 2 -> 4, others -> 6) and closes the
  // link; target 255 only closes it.
  void SwitchModeAndClose(uint8_t target);
  // Reads and decodes the stored DeviceConfigBlock into out (zeroed first).
  DeviceError GetDeviceHardwareConfig(HardwareDevConfig& out);
  // data null: reads the blob's header and puts its total size into length
  // (DE_BAD_DATA_SIZE outside 6..2,097,152). Else reads length bytes of the blob.
  DeviceError GetDeviceHardwareData(uint8_t* data, uint32_t& length);
  // Reads one scan frame into frame (its buffer, capacity, sequence and request set).
  DeviceError ReadFrame(ScanFrame& frame);
  // Scan-pattern initialisation: reads the status block, then runs its steps (HID only).
  DeviceError InitSsp();

  // Progress of the current long operation (the SDK shows done * 100 / total).
  std::atomic<uint32_t> progressDone{0};
  std::atomic<uint32_t> progressTotal{0};
  // When set, chunk loops stop with DE_ERROR. Every long operation clears it as it starts.
  std::atomic<bool> abort{false};
  // A stop of the link's owner: sets abort and keeps the chunk loops stopping from then on,
  // whatever later operations do with abort. Safe from any thread.
  void RequestStop() {
    stopped_ = true;
    abort = true;
  }
  uint32_t bytesWritten = 0;
  uint32_t bytesRead = 0;

  // Stop a HID transaction after this many replies in a row that bring no data (empty
  // data reports, reports of unknown kind): a frame sending garbage cannot hold a thread.
  static constexpr int kMaxIdleReports = 16;

 private:
  void StartProgress(uint32_t total) {
    progressDone = 0;
    progressTotal = total;
    abort = false;
  }
  void FinishProgress() { progressDone = progressTotal.load(); }
  bool Aborted() const { return abort || stopped_; }
  DeviceError ReadFrameUsb(ScanFrame& frame);
  DeviceError ReadFrameHid(ScanFrame& frame);
  // Sends one report and reads the reply into the same buffer.
  DeviceError HidExchange(std::span<uint8_t, kHidReportSize> report, uint32_t timeoutMs);
  DeviceError SendUsbCommand(uint8_t kind, uint8_t command, uint32_t argument);

  DeviceBackend& backend_;
  std::unique_ptr<HidPort> hid_;
  std::unique_ptr<BulkPort> bulk_;
  uint8_t kind_ = kInterfaceKindNone;
  std::atomic<bool> stopped_{false};
  friend DeviceError SetDeviceHardwareConfig(CDeviceLink& link, const HardwareDevConfig& config);
  friend DeviceError SetDeviceHardwareData(CDeviceLink& link, const uint8_t* data, uint32_t length);
};

// Encodes config and writes it with DC_DEVICE_CONFIG.
DeviceError SetDeviceHardwareConfig(CDeviceLink& link, const HardwareDevConfig& config);
// Writes the HardwareData blob with DC_HARDWARE_DATA.
DeviceError SetDeviceHardwareData(CDeviceLink& link, const uint8_t* data, uint32_t length);

}  // namespace nuvix
