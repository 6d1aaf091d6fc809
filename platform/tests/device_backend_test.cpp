/*
 * Checks how a backend is chosen from a text, either linux or sim: with a folder behind it, and
 * that a refused choice leaves its reason in the caller's string. The second test lists the
 * interfaces of the real backend and opens each through the port type its kind calls for.
 */
#include "platform/device_backend.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/interface_kind.h"

namespace nuvix {
namespace {

TEST(DeviceBackend, ChoiceOfBackend) {
  std::string why;
  EXPECT_TRUE(MakeDeviceBackend("linux", &why));
  char tmpl[] = "/tmp/nuvix-backend-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  EXPECT_TRUE(MakeDeviceBackend("sim:" + root + "/sim", &why)) << why;
  EXPECT_TRUE(std::filesystem::is_directory(root + "/sim")) << "the folder is made at once";

  // A folder that cannot be made refuses the choice, with the reason.
  ASSERT_EQ(chmod(tmpl, 0500), 0);
  // Only the last folder of the path is made: for a/b/sim the reason names a, the first part that
  // is missing. The texts are searched for within the reason, so more may follow, as the hint
  // about the tilde does.
  const struct {
    std::string dir;
    std::string said;
  } unmakeable[] = {
      {root + "/a/b/sim", "cannot make the sim folder " + root + "/a/b/sim: " + root + "/a does not exist"},
      {"~nosuchuser/sim", "cannot make the sim folder ~nosuchuser/sim: ~nosuchuser does not exist"},
      {root + "/sim/x/y", "sim/x does not exist (parent folders are not made)"},
  };
  for (const auto& u : unmakeable) {
    why.clear();
    EXPECT_FALSE(MakeDeviceBackend("sim:" + u.dir, &why)) << u.dir;
    EXPECT_NE(why.find(u.said), std::string::npos) << why;
  }
  if (geteuid() != 0) {  // root makes folders anywhere
    why.clear();
    EXPECT_FALSE(MakeDeviceBackend("sim:" + root + "/denied", &why));
    EXPECT_EQ(why, "cannot make the sim folder " + root + "/denied: Permission denied");
  }
  EXPECT_NE(
      [&] {
        why.clear();
        MakeDeviceBackend("sim:~nosuchuser/sim", &why);
        return why;
      }()
          .find("a ~ is not expanded here"),
      std::string::npos);
  // Without write permission on the folder, a user other than root could not remove what is inside
  // it.
  chmod(tmpl, 0700);
  std::filesystem::remove_all(root);

  // The sim choice needs both its colon and a folder, and case matters, so Linux is refused too.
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
  // Both calls add to the same list, so the loop below sees HID and bulk interfaces together.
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
