// The frame rate of the frame loop, from the frames' own millisecond values.
#include <gtest/gtest.h>

#include "service/device/touch_device.h"

namespace nuvix {
namespace {

TEST(FrameRate, ThirtyFramesAt34MsGive29OnceASecondHasPassed) {
  FrameRateCounter counter;
  uint16_t rate = 0;
  for (uint32_t i = 1; i < 30; ++i) EXPECT_FALSE(counter.Count(34 * i, rate)) << i;  // up to 986 ms
  ASSERT_TRUE(counter.Count(1020, rate));
  EXPECT_EQ(rate, 29);  // 30 * 1000 / 1020, truncated

  // The next window counts from 1,020: 50 frames at 20 ms steps.
  for (uint32_t i = 1; i < 50; ++i) EXPECT_FALSE(counter.Count(1020 + 20 * i, rate));
  EXPECT_FALSE(counter.Count(2020, rate));  // exactly 1,000 ms is not past it
  ASSERT_TRUE(counter.Count(2021, rate));
  EXPECT_EQ(rate, 50);  // 51 * 1000 / 1001
}

TEST(FrameRate, FrameValuesThatWrapStillCountForward) {
  FrameRateCounter counter;
  counter.lastTime = 0xFFFFFF00u;
  uint16_t rate = 0;
  for (uint32_t i = 1; i <= 10; ++i) counter.Count(0xFFFFFF00u + 100 * i, rate);
  EXPECT_EQ(rate, 0);  // 1,000 ms, not past it
  ASSERT_TRUE(counter.Count(0xFFFFFF00u + 1100, rate));
  EXPECT_EQ(rate, 10);
}

}  // namespace
}  // namespace nuvix
