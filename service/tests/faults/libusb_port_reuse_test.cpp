// The libusb bulk port on a stand-in for libusb: its transfers are made once per open and
// a scan frame's write and read allocate nothing.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "service/tests/faults/fake_libusb.h"
#include "tools/testsupport/heap_counter.h"

namespace nuvix {
namespace {

namespace fake = test::fake_libusb;

TEST(LibusbPortReuse, TransfersAreMadeOncePerOpenAndFramesAllocateNothing) {
  fake::allocated = fake::freed = fake::released = 0;
  fake::replyLength = 1000;
  auto port = fake::MakePort();
  ASSERT_TRUE(port);
  EXPECT_EQ(fake::allocated, 2);

  std::array<uint8_t, 28> request{};
  request[0] = 37;
  std::vector<uint8_t> frame(1100);
  std::vector<uint8_t> piece(64 * 1024, 0x11);  // the largest piece the link writes
  port->DrainInput();                           // the first drain before any command
  test::heap_counter::Start();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(port->Write(request, 1000), 28);
    ASSERT_EQ(port->Read(frame, 1000), 1000);
    port->DrainInput();
  }
  ASSERT_EQ(port->Write(piece, 10000), int(piece.size()));
  EXPECT_EQ(test::heap_counter::Stop(), 0u);
  EXPECT_EQ(fake::allocated, 2);

  port.reset();
  EXPECT_EQ(fake::freed, 2);
  EXPECT_EQ(fake::released, 1);
}

}  // namespace
}  // namespace nuvix
