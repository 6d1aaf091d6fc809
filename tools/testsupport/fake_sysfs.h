#pragma once
// A sysfs tree of its own for tests of code that reads the kernel's device lists.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace nuvix::test {

inline void WriteSysfsFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A HID device of the bus (name as the kernel gives it, e.g. "0006:E1FF:E1F0.0001").
inline void AddSysfsHidDevice(const std::string& root, const std::string& name, const std::string& hidId,
                              std::span<const uint8_t> descriptor) {
  const std::filesystem::path dir = std::filesystem::path(root) / "bus/hid/devices" / name;
  WriteSysfsFile(dir / "uevent", "DRIVER=hid-multitouch\nHID_ID=" + hidId + "\nHID_NAME=test\n");
  WriteSysfsFile(dir / "report_descriptor",
                 std::string_view(reinterpret_cast<const char*>(descriptor.data()), descriptor.size()));
}

// An input device (vendor and product in hexadecimal as the kernel writes them).
inline void AddSysfsInputDevice(const std::string& root, const std::string& name, const std::string& vendor,
                                const std::string& product, const std::string& properties) {
  const std::filesystem::path dir = std::filesystem::path(root) / "class/input" / name;
  WriteSysfsFile(dir / "id/vendor", vendor + "\n");
  WriteSysfsFile(dir / "id/product", product + "\n");
  WriteSysfsFile(dir / "properties", properties + "\n");
}

// The service's virtual touch screen as /dev/uhid makes it: the touch screen collection first.
inline void AddSysfsVirtualTouchScreen(const std::string& root) {
  static constexpr uint8_t kTouchScreen[] = {0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x22, 0xA1, 0x02,
                                             0xC0, 0xC0, 0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0};
  AddSysfsHidDevice(root, "0006:E1FF:E1F0.0001", "0006:0000E1FF:0000E1F0", kTouchScreen);
}

}  // namespace nuvix::test
