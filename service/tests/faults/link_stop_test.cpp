// A stop set on a link outlasts every later clear of its abort flag: each long operation
// clears abort as it starts, and the device thread clears it before its probes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_backend.h"
#include "service/device/device_link.h"
#include "sim/frame/sim_frame.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

TEST(LinkStop, AStopIsNotClearedByTheOperationsThatFollowIt) {
  test::TempFolder tmp("linkstop");
  ASSERT_TRUE(tmp.Valid());
  auto backend = MakeSimDeviceBackend(tmp.Path());
  sim::SimFrameOptions o;
  o.dir = tmp.Path();
  o.mode = sim::SimMode::Bulk;
  sim::SimFrame frame(o);
  std::string why;
  ASSERT_TRUE(frame.Start(&why)) << why;

  CDeviceLink stopped(*backend), other(*backend);
  ASSERT_EQ(stopped.Open(frame.BulkPath()), 0);
  ASSERT_EQ(other.Open(frame.BulkPath()), 0);
  stopped.RequestStop();

  HardwareDevConfig config;
  EXPECT_EQ(stopped.GetDeviceHardwareConfig(config), DE_ERROR);
  uint32_t size = 0;
  EXPECT_EQ(stopped.GetDeviceHardwareData(nullptr, size), DE_ERROR);
  stopped.abort = false;
  std::vector<uint8_t> block(43);
  uint32_t length = uint32_t(block.size());
  EXPECT_EQ(stopped.ReadData(DC_DEVICE_INFO, block.data(), length), DE_ERROR);

  // Only that link: another one on the same frame goes on.
  EXPECT_EQ(other.GetDeviceHardwareConfig(config), DE_OK);
  EXPECT_EQ(other.GetDeviceHardwareData(nullptr, size), DE_OK);
}

}  // namespace
}  // namespace nuvix
