// A bulk reply longer than the read asked for: on a frame libusb reports an overflow, and
// the simulated transport must do the same, so the link sees one failure, DE_DEV_READ,
// where it would otherwise take a cut reply for a good one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_backend.h"
#include "service/device/device_link.h"
#include "sim/frame/sim_frame.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

TEST(BulkOverflow, AnOverlongScanFrameIsAReadFailureAndTheNextFrameIsGood) {
  test::TempFolder tmp("overflow");
  ASSERT_TRUE(tmp.Valid());
  auto backend = MakeSimDeviceBackend(tmp.Path());
  sim::SimFrameOptions o;
  o.dir = tmp.Path();
  o.mode = sim::SimMode::Bulk;
  o.firmware.frameRate = 0;
  std::string why;
  auto rule = sim::ParseFaultRule("over-capacity:step=frame,param=500,count=1", &why);
  ASSERT_TRUE(rule) << why;
  o.faults.push_back(*rule);
  sim::SimFrame frame(o);
  ASSERT_TRUE(frame.Start(&why)) << why;

  CDeviceLink link(*backend);
  ASSERT_EQ(link.Open(frame.BulkPath()), 0);
  std::vector<uint8_t> buffer(1024);
  ScanFrame f;
  f.buffer = buffer.data();
  f.receiveCapacity = uint16_t(buffer.size());
  EXPECT_EQ(link.ReadFrame(f), DE_DEV_READ);
  // The overflowed transfer is gone whole: the next request gets its own frame.
  EXPECT_EQ(link.ReadFrame(f), DE_OK);
  EXPECT_GT(f.payloadLength, 0);
  EXPECT_LE(size_t(f.payloadLength) + 28, buffer.size());
}

}  // namespace
}  // namespace nuvix
