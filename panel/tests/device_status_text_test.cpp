/*
 * Pins the exact text of the status formatters and the rule by which the clipboard text stops
 * growing. The inputs are counting bytes, so each expected string shows directly which byte landed
 * where. The clipboard case runs on one object, so its calls depend on their order.
 */
#include "panel/core/device_status_text.h"

#include <gtest/gtest.h>

#include <numeric>

namespace nuvix {
namespace {

// Byte i holds i + 1, so position and printed value match up to 255.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> b(n);
  std::iota(b.begin(), b.end(), uint8_t{1});
  return b;
}

TEST(StatusCodeLines, WordsAndBytes) {
  const std::vector<uint8_t> twelve = Bytes(12);
  EXPECT_EQ(FormatStatusCodeLines(twelve.data(), twelve.size()),
            (std::vector<std::string>{"04030201 08070605 0C0B0A09"}));
  // 22 is no multiple of four, so bytes keep memory order; the 12 bytes above print as
  // little-endian words, 01 02 03 04 becoming 04030201.
  const std::vector<uint8_t> twentyTwo = Bytes(22);
  EXPECT_EQ(FormatStatusCodeLines(twentyTwo.data(), twentyTwo.size()),
            (std::vector<std::string>{"01020304 05060708 090A0B0C 0D0E0F10 11121314", "1516"}));
  const std::vector<uint8_t> words = Bytes(24);  // five words a line, the sixth alone
  const auto lines = FormatStatusCodeLines(words.data(), words.size());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "18171615");
  EXPECT_TRUE(FormatStatusCodeLines(nullptr, 0).empty());
  const std::vector<uint8_t> seven = Bytes(7);
  EXPECT_EQ(FormatStatusCodeLines(seven.data(), 7), (std::vector<std::string>{"01020304 050607"}));
}

TEST(StatusCodeLines, KtsVersionAndSizeCap) {
  // The last part is the low byte in hex, 0x45, and the digits before it are single nibbles.
  EXPECT_EQ(FormatKtsVersion(0x00012345), "1.2.3.45");
  EXPECT_EQ(FormatKtsVersion(0), "0.0.0.0");
  EXPECT_EQ(CapStatusCodeSize(12), 12u);
  EXPECT_EQ(CapStatusCodeSize(0xFFFFFFFF), 4096u);
}

TEST(StatusClipboardText, StopsAtALineEndWithinTheCapacity) {
  StatusClipboardText text(20);
  EXPECT_TRUE(text.AddLine(u"12345678"));  // 10 with its line end
  EXPECT_TRUE(text.AddLine(u"abcdefgh"));  // 20: just fits
  EXPECT_FALSE(text.AddLine(u"x"));        // would pass the end
  EXPECT_EQ(text.text(), u"12345678\r\nabcdefgh\r\n");
  // Clear also lifts the refusal left by the rejected "x"; 18 characters plus the line end then
  // fill all 20.
  text.Clear();
  EXPECT_TRUE(text.AddLine(u"123456789012345678"));
  EXPECT_FALSE(text.AddLine(u"1"));
  EXPECT_FALSE(text.AddLine(u""));  // once full, later lines stay out too
  EXPECT_EQ(text.text().size(), 20u);
}

}  // namespace
}  // namespace nuvix
