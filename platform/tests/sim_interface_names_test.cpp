/*
 * Checks the mapping between an interface's fields, its socket file name and its device path, in
 * both directions. The expected strings are written out in full, so a change that alters both
 * directions alike is still caught.
 */
#include "platform/sim/sim_interface_names.h"

#include <gtest/gtest.h>

#include "common/utf16.h"

namespace nuvix {
namespace {

TEST(SimInterfaceNames, SocketNameAndPathRoundTrip) {
  // A value of -1 becomes "xx" in the socket name, while the path leaves that part out. Interface
  // 1 with collection 3 gives "01_03" in the one and "mi_01&col03" in the other.
  struct Case {
    SimInterfaceId id;
    const char* socket;
    const char* path;
  } cases[] = {
      {{InterfaceClass::WinUsb, 0xE1F0, 0xC020, 1, -1, "f1"},
       "u_e1f0_c020_01_xx_f1.sock",
       "\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&f1&0&0001#{5e0c1a3b-7d42-4f6e-9b81-2c4d6a8f0e13}"},
      {{InterfaceClass::Hid, 0xE1F0, 0xC021, 1, 3, "ab12"},
       "h_e1f0_c021_01_03_ab12.sock",
       "\\\\?\\hid#vid_e1f0&pid_c021&mi_01&col03#8&ab12&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}"},
      {{InterfaceClass::Hid, 0xE1F0, 0xC001, -1, 1, "z9"},
       "h_e1f0_c001_xx_01_z9.sock",
       "\\\\?\\hid#vid_e1f0&pid_c001&col01#8&z9&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimSocketName(c.id), c.socket);
    EXPECT_EQ(Utf16ToUtf8(SimInterfacePath(c.id)), c.path);
    auto back = ParseSimSocketName(c.socket);
    ASSERT_TRUE(back) << c.socket;
    EXPECT_EQ(back->cls, c.id.cls);
    EXPECT_EQ(back->vendor, c.id.vendor);
    EXPECT_EQ(back->product, c.id.product);
    EXPECT_EQ(back->interfaceNumber, c.id.interfaceNumber);
    EXPECT_EQ(back->collection, c.id.collection);
    EXPECT_EQ(back->instance, c.id.instance);
    auto fromPath = ParseSimInterfacePath(Utf8ToUtf16(c.path));
    ASSERT_TRUE(fromPath) << c.path;
    // Building the socket name again compares all the fields at once.
    EXPECT_EQ(SimSocketName(*fromPath), c.socket);
  }
}

TEST(SimInterfaceNames, RefusesMalformedNames) {
  // Among the faults are a missing suffix, an unknown class letter, an empty or upper-case
  // instance, a path separator, a non-hex digit and wrong field widths.
  for (const char* bad : {"", "u_e1f0_c020_01_xx_f1", "x_e1f0_c020_01_xx_f1.sock", "u_e1f0_c020_01_xx_.sock",
                          "u_e1f0_c020_01_xx_F1.sock", "u_e1f0_c020_01_xx_../a.sock",
                          "u_e1g0_c020_01_xx_f1.sock", "u_e1f0_c020_1_xxx_f1.sock"}) {
    EXPECT_FALSE(ParseSimSocketName(bad)) << bad;
  }
}

}  // namespace
}  // namespace nuvix
