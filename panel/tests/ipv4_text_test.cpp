#include "panel/core/ipv4_text.h"

#include <gtest/gtest.h>

#include <utility>

namespace nuvix {
namespace {

// The same address text in the two byte orders, and each read back as it was written.
TEST(Ipv4Text, FormatsAndReadsBackInBothByteOrders) {
  const std::pair<uint32_t, const char*> highFirst[] = {{0xC0A80114u, "192.168.1.20"},
                                                        {0u, "0.0.0.0"},
                                                        {0xFFFFFFFFu, "255.255.255.255"},
                                                        {0x0A000001u, "10.0.0.1"}};
  for (const auto& [address, text] : highFirst) {
    EXPECT_EQ(FormatIPv4HighFirst(address), text);
    EXPECT_EQ(ParseIPv4HighFirst(text), address) << text;
  }
  const std::pair<uint32_t, const char*> lowFirst[] = {
      {0x0100007Fu, "127.0.0.1"}, {0x1401A8C0u, "192.168.1.20"}, {0xFF000080u, "128.0.0.255"}};
  for (const auto& [address, text] : lowFirst) {
    EXPECT_EQ(FormatIPv4LowFirst(address), text);
    EXPECT_EQ(ParseIPv4LowFirst(text), address) << text;
  }
}

}  // namespace
}  // namespace nuvix
