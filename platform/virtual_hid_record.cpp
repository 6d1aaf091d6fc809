/*
 * Records virtual HID traffic as text lines in a file in place of making kernel devices. Create
 * opens the file, Open trades a device name for a handle, and Write finds the device by that
 * handle and appends the report. One mutex covers the handle map, the unplugged flags and the
 * appends, so AppendLine must be called with it held.
 */
#include "platform/virtual_hid_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/utf16.h"

namespace nuvix {

namespace {

void AppendHex(std::string& line, std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (uint8_t b : bytes) {
    line += kHex[b >> 4];
    line += kHex[b & 15];
  }
}

}  // namespace

std::string VirtualHidRecordLine(int index, VirtualHidReport report) {
  std::string line = Utf16ToUtf8(VirtualHidDeviceName(index));
  line += ' ';
  AppendHex(line, report);
  return line;
}

std::string VirtualHidDescriptorLine(int index, std::span<const uint8_t> descriptor) {
  std::string line = Utf16ToUtf8(VirtualHidDeviceName(index));
  line += " descriptor ";
  AppendHex(line, descriptor);
  return line;
}

std::shared_ptr<RecordingVirtualHid> RecordingVirtualHid::Create(const std::string& file, int* error,
                                                                 MonitorSizeSource sizes) {
  // O_APPEND keeps what earlier runs recorded, and O_NOFOLLOW makes the open fail when the last
  // part of the path is a symbolic link.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.Valid()) {
    if (error != nullptr) *error = errno;
    return nullptr;
  }
  if (error != nullptr) *error = 0;
  return std::shared_ptr<RecordingVirtualHid>(new RecordingVirtualHid(std::move(fd), std::move(sizes)));
}

std::vector<VirtualHidInfo> RecordingVirtualHid::List(int highestMonitor) {
  std::lock_guard lock(mutex_);
  std::vector<VirtualHidInfo> list;
  // Device 0 is in range even for a negative argument: -1 gives 0..0, and 40 gives 0..15.
  const int last = std::clamp(highestMonitor, 0, kMaxVirtualHidDevices - 1);
  for (int i = 0; i <= last; ++i) {
    if (unplugged_[size_t(i)]) continue;
    list.push_back({VirtualHidDeviceName(i), kVirtualHidVendor, kVirtualHidProduct, kVirtualHidUsagePage,
                    kVirtualHidUsage});
  }
  return list;
}

int RecordingVirtualHid::Open(std::u16string_view path) {
  std::lock_guard lock(mutex_);
  const int index = VirtualHidDeviceIndex(path);
  if (index < 0 || unplugged_[size_t(index)]) return -ENOENT;
  // Counts handles open now, so a device that was fully closed writes its descriptor line again
  // when reopened.
  const bool first =
      std::none_of(open_.begin(), open_.end(), [&](const auto& h) { return h.second == index; });
  if (first) {
    // sizes_ runs with mutex_ held and must not call back into this provider.
    const std::vector<uint8_t> d = VirtualHidReportDescriptor(sizes_ ? sizes_(index) : std::nullopt);
    const int e = AppendLine(VirtualHidDescriptorLine(index, d) + "\n");
    // Returning before a handle is stored leaves the device unopened, so the next Open tries the
    // descriptor line again.
    if (e != 0) return -e;
  }
  // The number only counts up, so a closed handle gets EBADF and does not reach a device opened
  // later.
  const int h = nextHandle_++;
  open_[h] = index;
  return h;
}

int RecordingVirtualHid::AppendLine(const std::string& line) {
  // One write per line: O_APPEND keeps lines whole for a reader of the file.
  const ssize_t n = ::write(fd_.Get(), line.data(), line.size());
  if (n < 0) return errno;
  // A short write is reported as EIO, though the part written stays in the file.
  return size_t(n) == line.size() ? 0 : EIO;
}

int RecordingVirtualHid::Write(int handle, VirtualHidReport report, uint16_t) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(handle);
  if (it == open_.end()) return EBADF;
  // The handle stays in the map while its device is unplugged, and works again after
  // SetPresent(index, true).
  if (unplugged_[size_t(it->second)]) return ENODEV;
  if (!IsVirtualHidReport(report)) return EINVAL;
  return AppendLine(VirtualHidRecordLine(it->second, report) + "\n");
}

void RecordingVirtualHid::Close(int handle) {
  std::lock_guard lock(mutex_);
  open_.erase(handle);
}

void RecordingVirtualHid::SetPresent(int index, bool present) {
  if (index < 0 || index >= kMaxVirtualHidDevices) return;
  std::lock_guard lock(mutex_);
  unplugged_[size_t(index)] = !present;
}

size_t RecordingVirtualHid::OpenCount() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

}  // namespace nuvix
