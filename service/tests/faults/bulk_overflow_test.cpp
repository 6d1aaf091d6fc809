// A bulk reply longer than the read asked for: on a frame libusb reports an overflow, and
// the simulated transport must do the same, so the link sees one failure, DE_DEV_READ,
// where it would otherwise take a cut reply for a good one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_socket_server.h"
#include "service/device/device_link.h"
#include "service/tests/faults/fake_libusb.h"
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

// The ports of both backends read one reply of 100 bytes into 64 and into 100 bytes.
TEST(BulkOverflow, BothBackendsFailAReplyLongerThanTheRead) {
  test::fake_libusb::replyLength = 100;
  auto usb = test::fake_libusb::MakePort();
  ASSERT_TRUE(usb);

  test::TempFolder tmp("overflow");
  ASSERT_TRUE(tmp.Valid());
  const SimInterfaceId id{InterfaceClass::WinUsb, 0xE1F0, 0xC020, 1, -1, "of"};
  SimInterfaceServer server(tmp.Path(), id, [](std::span<const uint8_t>, SimReplySink& out) {
    out.Send(std::vector<uint8_t>(100, 0x7B));
  });
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  auto backend = MakeSimDeviceBackend(tmp.Path());
  auto sim = backend->OpenBulk(SimInterfacePath(id));
  ASSERT_TRUE(sim);

  for (BulkPort* port : {usb.get(), sim.get()}) {
    SCOPED_TRACE(port == usb.get() ? "libusb" : "sim");
    const std::vector<uint8_t> ask(28, 0x25);
    std::vector<uint8_t> small(64), room(100);
    ASSERT_EQ(port->Write(ask, 1000), 28);
    EXPECT_EQ(port->Read(small, 1000), -1);
    ASSERT_EQ(port->Write(ask, 1000), 28);
    EXPECT_EQ(port->Read(room, 1000), 100);
  }
}

}  // namespace
}  // namespace nuvix
