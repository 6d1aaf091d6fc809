/*
 * Checks the bounds-checked byte writer and reader, and the UTF-8 and UTF-16 conversions, against
 * literal values. The reader consumes the buffer the writer filled, so both must agree on byte
 * order and on how they fail at the end.
 */
#include "common/le_bytes.h"
#include "common/utf16.h"

#include <gtest/gtest.h>

namespace nuvix {
namespace {

TEST(ByteCodec, LittleEndianRoundTripAndBounds) {
  uint8_t buf[7] = {};
  ByteWriter w(buf, sizeof buf);
  EXPECT_TRUE(w.U16(0x1234));
  EXPECT_TRUE(w.U32(0xA1B2C3D4));
  EXPECT_FALSE(w.U16(1)) << "only one byte left";
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(buf[0], 0x34);
  EXPECT_EQ(buf[1], 0x12);
  EXPECT_EQ(buf[2], 0xD4);
  EXPECT_EQ(buf[5], 0xA1);
  EXPECT_EQ(buf[6], 0) << "a refused write writes nothing";

  ByteReader r(buf, sizeof buf);
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_EQ(r.U32(), 0xA1B2C3D4u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.U16(), 0);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.U8(), 0) << "a failed reader stays failed";
  EXPECT_FALSE(ByteReader(buf, 3).Seek(4));
  EXPECT_EQ(LoadI16(buf + 0), 0x1234);
}

TEST(Utf16, ConvertsBothWaysWithSurrogatesAndBadInput) {
  EXPECT_EQ(Utf8ToUtf16("A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), u"A\u00E4\u20AC\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"A\u00E4\u20AC\U0001F600"), "A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
  // The bad byte becomes one U+FFFD and decoding goes on with the next character. The literal is
  // split because the hex escape would otherwise take the a as another digit.
  EXPECT_EQ(Utf8ToUtf16("\xFF"
                        "a"),
            u"\uFFFDa");
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\uFFFD");
  std::u16string lone(1, char16_t(0xD800));
  EXPECT_EQ(Utf16ToUtf8(lone), "\xEF\xBF\xBD");
  std::vector<uint8_t> le;
  AppendUtf16Le(le, u"Hi");
  EXPECT_EQ(le, (std::vector<uint8_t>{'H', 0, 'i', 0}));
  le.push_back(0);
  le.push_back(0);
  le.push_back('x');
  le.push_back(0);
  // Reading stops at the zero unit, so the x after it is not returned.
  EXPECT_EQ(ReadUtf16Le(le), u"Hi");
}

}  // namespace
}  // namespace nuvix
