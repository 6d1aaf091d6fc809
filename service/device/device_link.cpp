/*
 * Opens a HID or a bulk port for a path, passes transfers to it and sends each command to the
 * protocol form that fits. The kind steers ReadData, WriteData and ReadFrame, while the raw
 * transfers test the port pointer itself and return -1 without one. Open first closes what was
 * open, so a link can be reused for another path.
 */
#include "service/device/device_link.h"

#include <string>

#include "platform/interface_kind.h"
#include "platform/timing.h"

namespace nuvix {

namespace {
constexpr uint32_t kWriteReportTimeoutMs = 500;
}

int CDeviceLink::Open(std::u16string_view path) {
  Close();
  std::u16string lower(path);
  uint8_t kind = uint8_t(GetInterfaceKind(lower));
  if (kind == kInterfaceKindNone) return 1;
  if (kind == kInterfaceKindBulk) {
    if (!OpenWinUsb(lower)) return 1;
  } else {
    hid_ = backend_.OpenHid(lower);
    if (!hid_) return 1;
  }
  // Set only once the port is there; after a failed open the kind is still the none that Close
  // left, and IsOpen stays false.
  kind_ = kind;
  return 0;
}

bool CDeviceLink::OpenWinUsb(std::u16string_view path) {
  bulk_ = backend_.OpenBulk(path);
  if (!bulk_) return false;
  kind_ = kInterfaceKindBulk;
  return true;
}

void CDeviceLink::Close() {
  kind_ = kInterfaceKindNone;
  hid_.reset();
  bulk_.reset();
}

int CDeviceLink::ReadPipe(std::span<uint8_t> buffer, uint32_t timeoutMs) {
  if (!bulk_) return -1;
  int n = bulk_->Read(buffer, timing::Ms(timeoutMs));
  // A failed transfer leaves the count of the last successful one standing, so the return value
  // has to be checked before bytesRead is used.
  if (n >= 0) bytesRead = uint32_t(n);
  return n;
}

int CDeviceLink::WritePipe(std::span<const uint8_t> data, uint32_t timeoutMs) {
  if (!bulk_) return -1;
  int n = bulk_->Write(data, timing::Ms(timeoutMs));
  if (n >= 0) bytesWritten = uint32_t(n);
  return n;
}

int CDeviceLink::ReadReport(std::span<uint8_t, kHidReportSize> report, uint32_t timeoutMs) {
  if (!hid_) return -1;
  int n = hid_->ReadReport(report, timing::Ms(timeoutMs));
  if (n >= 0) bytesRead = uint32_t(n);
  return n;
}

int CDeviceLink::WriteReport(std::span<const uint8_t, kHidReportSize> report) {
  if (!hid_) return -1;
  int n = hid_->WriteReport(report, timing::Ms(kWriteReportTimeoutMs));
  if (n >= 0) bytesWritten = uint32_t(n);
  return n;
}

void CDeviceLink::DrainInput() {
  if (hid_) hid_->DrainInput();
  if (bulk_) bulk_->DrainInput();
}

// length is both input and output and goes through to the chosen form; on a closed link it is left
// unchanged.
DeviceError CDeviceLink::ReadData(uint8_t command, uint8_t* data, uint32_t& length) {
  if (!IsOpen()) return DE_DEV_NOT_OPENED;
  return IsBulk() ? ReadDataUsb(command, data, length) : ReadDataHid(command, data, length);
}

DeviceError CDeviceLink::WriteData(uint8_t command, const uint8_t* data, uint32_t length) {
  if (!IsOpen()) return DE_DEV_NOT_OPENED;
  return IsBulk() ? WriteDataUsb(command, data, length) : WriteDataHid(command, data, length);
}

DeviceError CDeviceLink::ReadFrame(ScanFrame& frame) {
  if (!IsOpen()) return DE_DEV_NOT_OPENED;
  return IsBulk() ? ReadFrameUsb(frame) : ReadFrameHid(frame);
}

}  // namespace nuvix
