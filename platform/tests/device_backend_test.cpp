#include "platform/device_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/interface_kind.h"

namespace nuvix {
namespace {

TEST(DeviceBackend, ChoiceOfBackend) {
  std::string why;
  EXPECT_TRUE(MakeDeviceBackend("linux", &why));
  EXPECT_TRUE(MakeDeviceBackend("sim:/tmp/some-folder", &why));
  for (const char* bad : {"", "sim:", "sim", "usb", "Linux"}) {
    why.clear();
    EXPECT_FALSE(MakeDeviceBackend(bad, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

// Needs a frame on this machine's USB: skipped (77) without one.
TEST(DeviceBackend, LinuxOpensAPresentFrame) {
  auto backend = MakeDeviceBackend("linux");
  ASSERT_TRUE(backend);
  InterfaceList list;
  EnumDeviceInterfaces(*backend, InterfaceClass::Hid, list);
  EnumDeviceInterfaces(*backend, InterfaceClass::WinUsb, list);
  if (list.empty()) std::exit(77);
  for (const auto& n : list) {
    int err = 0;
    if (n.kind == InterfaceKind::WinUsbBulk) {
      EXPECT_TRUE(backend->OpenBulk(n.path, &err)) << "errno " << err;
      std::u16string hid;
      EXPECT_TRUE(FindHidSibling(*backend, n.path, hid));
    } else {
      EXPECT_TRUE(backend->OpenHid(n.path, &err)) << "errno " << err;
    }
  }
}

}  // namespace
}  // namespace nuvix
