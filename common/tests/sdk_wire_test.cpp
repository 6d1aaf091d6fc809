/*
 * Checks the byte layout of a written device-state event and that a buffer one byte too small is
 * refused untouched.
 */
#include "common/sdk_wire.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace nuvix {
namespace {

TEST(DeviceStateEvent, WritesItsThirteenBytesLittleEndian) {
  DeviceStateEvent e{SDK_EVT_DEVICE_STATE, 0x04030201u, 0x0605, 7, 8, 0x0C0B0A09u};
  std::array<uint8_t, 14> out;
  out.fill(0xEE);
  ASSERT_TRUE(WriteDeviceStateEvent(out, e));
  // The thirteen written bytes end at 12; the 0xEE after them shows that the spare byte is
  // untouched.
  const std::array<uint8_t, 14> expected{0x33, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xEE};
  EXPECT_EQ(out, expected);

  std::array<uint8_t, 12> shorter;
  shorter.fill(0xEE);
  EXPECT_FALSE(WriteDeviceStateEvent(shorter, e));
  for (uint8_t b : shorter) EXPECT_EQ(b, 0xEE);  // nothing written
}

}  // namespace
}  // namespace nuvix
