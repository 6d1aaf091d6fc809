/*
 * Converts device numbers to names and back, checks report headers, opens devices and holds the
 * process's one provider. SetVirtualHid and CurrentVirtualHid share a static pointer under a
 * mutex; callers get their own shared_ptr, so a provider in use outlives its replacement.
 */
#include "platform/virtual_hid.h"

#include <mutex>

namespace nuvix {

namespace {

constexpr std::u16string_view kNamePrefix = u"nuvix-vhid-";

std::mutex& ProviderMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<VirtualHid>& Provider() {
  static std::shared_ptr<VirtualHid> p;
  return p;
}

}  // namespace

std::u16string VirtualHidDeviceName(int index) {
  std::u16string name(kNamePrefix);
  name += char16_t(u'0' + index / 10 % 10);
  name += char16_t(u'0' + index % 10);
  return name;
}

int VirtualHidDeviceIndex(std::u16string_view name) {
  // The exact length is checked first, so both digit reads below stay inside the name.
  if (!name.starts_with(kNamePrefix) || name.size() != kNamePrefix.size() + 2) return -1;
  const char16_t hi = name[kNamePrefix.size()], lo = name[kNamePrefix.size() + 1];
  if (hi < u'0' || hi > u'9' || lo < u'0' || lo > u'9') return -1;
  const int index = (hi - u'0') * 10 + (lo - u'0');
  // "15" gives 15, while "16" is well formed but past the last device and gives -1.
  return index < kMaxVirtualHidDevices ? index : -1;
}

bool IsVirtualHidReport(VirtualHidReport report) {
  if (report[0] != kVirtualHidHeader) return false;
  return (report[2] == kTouchReportId && report[1] == kTouchReportLength) ||
         (report[2] == kMouseReportId && report[1] == kMouseReportLength);
}

VirtualHidHandle OpenVirtualHid(const std::shared_ptr<VirtualHid>& provider, std::u16string_view path,
                                int* error) {
  if (provider == nullptr) {
    if (error != nullptr) *error = ENODEV;
    return {};
  }
  const int h = provider->Open(path);
  if (h < 0) {
    if (error != nullptr) *error = -h;
    return {};
  }
  if (error != nullptr) *error = 0;
  return VirtualHidHandle(provider, h);
}

void SetVirtualHid(std::shared_ptr<VirtualHid> provider) {
  std::lock_guard lock(ProviderMutex());
  // The previous provider may be destroyed here with the lock held, so its destructor must not
  // call SetVirtualHid or CurrentVirtualHid.
  Provider() = std::move(provider);
}

std::shared_ptr<VirtualHid> CurrentVirtualHid() {
  std::lock_guard lock(ProviderMutex());
  return Provider();
}

}  // namespace nuvix
