/*
 * Checks the device configuration block against hand-written bytes, refused and damaged input, and
 * random round trips. Many tests encode FullRecord(), change bytes at known offsets, decode the
 * result and look at which fields survived. The layout they rely on is a 28-byte header, the
 * CalRect and TouchRect entries, then tagged items up to the size stated in the first two bytes.
 * Offsets such as kBody are sums over what FullRecord() holds, so a further entry or a longer name
 * there moves them and changes the golden bytes.
 */
#include "common/device_config_block.h"

#include <gtest/gtest.h>

#include <random>

#include "common/le_bytes.h"

namespace nuvix {
namespace {

// Hex digits taken in pairs; spaces are only for the reader.
std::vector<uint8_t> Hex(const std::string& text) {
  std::string digits;
  for (char ch : text)
    if (ch != ' ') digits.push_back(ch);
  std::vector<uint8_t> out;
  // Stepping by whole pairs drops an odd last digit without an error, so a mistyped string shows
  // up only as a mismatch in the comparison.
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<uint8_t> Encode(const HardwareDevConfig& c) {
  std::vector<uint8_t> out;
  // EXPECT, because the ASSERT forms cannot be used in a function that returns a value. After a
  // failure the test goes on with whatever out holds.
  EXPECT_GT(EncodeDeviceConfigBlock(c, out), 0);
  return out;
}

HardwareDevConfig Decode(const std::vector<uint8_t>& block) {
  // Starting from a fresh record means that a field the block fails to carry shows up when the
  // result is compared with the encoded record.
  HardwareDevConfig c;
  EXPECT_EQ(DecodeDeviceConfigBlock(block, c), kConfigBlockDecoded);
  return c;
}

// Rewrites the block's size field after a test has edited the block.
void FixSize(std::vector<uint8_t>& block) { StoreU16(block.data(), uint16_t(block.size())); }

// A record with no entries and nothing to put into an item produces no items at all. The first two
// bytes, 1C 00, are the block size 28, low byte first.
TEST(DeviceConfigBlockGolden, DefaultRecordIsTheBareHeader) {
  const HardwareDevConfig c = MakeDefaultHardwareDevConfig();
  EXPECT_EQ(EncodeDeviceConfigBlock(c), 28);
  EXPECT_EQ(Encode(c), Hex("1C 00 B2 01  05 1F 10 00  00 00 00 00  C4 09 00 00"
                           "01 00 00 7F  05 0D B8 0B  FF 00 00 00"));
  EXPECT_EQ(Encode(HardwareDevConfig{}).size(), 28u);
}

// A record with one CalRect, one TouchRect, every small item, a page with a window-message
// cell and a key cell, and a raw tail.
HardwareDevConfig FullRecord() {
  // The parts add up to 228 bytes: header 28, CalRect 60, TouchRect 9, the small items 7 + 3 + 4 +
  // 34, the page item 77 and the raw tail 6.
  HardwareDevConfig c;
  c.ReportProtocol = 4;
  c.FunSettings = FunBit::CalCoord | FunBit::CalButton;
  c.ExpandSettings = ExpandBit::LButton | ExpandBit::RButton;
  c.SensitivityGrade = 5;
  c.SensitivityGradeEx = 6;
  c.MaxPointSizeMM = 2500;
  c.MinPointSizeMM = 20;
  c.TuioIP = MakeIpv4(127, 0, 0, 1);
  c.TuioWord = 0x8D05;
  c.FlashWord = 0x0BB8;
  c.SmoothQuality = 255;
  c.ErrorAxisValueLimit = 9;
  c.ErrorLedSumParam = 0x1234;
  c.ErrorLedGroupParam = 0x56;
  c.MaxContactsLimit = 10;
  c.DeadContactsKillTime = 16;
  // Eleven units and a zero unit take 24 bytes. With 8 more for date and time, the item's length
  // byte is 32 (0x20).
  c.SetEditorName(u"RodavU7_VOD");
  c.Date = 20261215;
  c.Time = 63000;

  c.CalRectCount = 1;
  CalRect& cal = c.CalRects[0];
  cal.TuioIP = MakeIpv4(10, 0, 0, 2);
  cal.Protocol = 1;
  cal.MonitorId = 2;
  cal.MonitorRotate = 1;
  // Negative values check the sign in two widths: -1920 is stored in four bytes as 80 F8 FF FF,
  // and -3 in one byte as FD.
  cal.MonitorVirtualX = -1920;
  cal.StretchLeft = -3;
  cal.TouchVerCoordinateDy = 0x7FFF;

  c.TouchRectCount = 1;
  c.TouchRects[0] = TouchRect{100, 200, 300, 400, 10};

  c.ButtonRectCount = 1;
  ButtonRect& page = c.ButtonRects[0];
  page.ButtonPos = 1;
  page.ButtonRow = 1;
  // One row of two columns gives two cells, so the page takes 24 header bytes, 2 x 12 for the
  // cells and 12 for the words of the window message, 60 in all.
  page.ButtonCol = 2;
  page.ButtonWidth = 50;
  page.ButtonHeight = 40;
  page.RectWidth = 100;
  page.RectHeight = 40;
  page.TouchCoordinateX = 1000;
  page.TouchCoordinateY = 2000;
  page.TouchHorCoordinateDx = 3000;
  page.TouchVerCoordinateDy = 4000;
  ButtonInfo& msg = page.Buttons[0];
  msg.KeyConfig = KeyConfigBit::Window;
  msg.SetText(u"Ab");
  msg.MsgId = 0x111;
  msg.LPARAM = 7;
  msg.WPARAM = 8;
  msg.Left = 1, msg.Top = 2, msg.Right = 3, msg.Bottom = 4;
  ButtonInfo& key = page.Buttons[1];
  key.KeyConfig = KeyConfigBit::Key | KeyConfigBit::CTRL;
  // The three keys occupy the cell bytes that hold the text length and pool offset in a window
  // message, so a key cell puts nothing into the pool.
  key.SetKeys(0x41, 0x42, 0x43);
  key.Left = 5, key.Top = 6, key.Right = 7, key.Bottom = 8;

  c.RawTailLength = 3;
  c.RawTail[0] = 0xAA, c.RawTail[1] = 0xBB, c.RawTail[2] = 0xCC;
  return c;
}

// Pins the layout in both directions. Decoding the hand-written bytes, not just the encoder's own
// output, catches a mistake that encoder and decoder share and that a round trip would let
// through.
TEST(DeviceConfigBlockGolden, FullRecordBytes) {
  const std::vector<uint8_t> want = Hex(
      // header
      "E4 00 B2 04  00 08 40 00  03 00 05 06  C4 09 14 00  01 00 00 7F  05 8D B8 0B  FF 01 01 01"
      // CalRect
      "02 00 00 0A  00 00 00 00  01 00 02 01  80 F8 FF FF"
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "FD  00 00 00 00 00 00 00 00 00 00 00 00 00  FF 7F"
      // TouchRect
      "64 00 C8 00 2C 01 90 01 0A"
      // items 1, 4, 2, 3
      "01 05 09 34 12 56 00"
      "04 01 0A"
      "02 02 10 00"
      "03 20 5F 29 35 01 18 F6 00 00"
      "52 00 6F 00 64 00 61 00 76 00 55 00 37 00 5F 00 56 00 4F 00 44 00 00 00"
      // item 0x80: pool at 8 (6 bytes), one page at 14 (60 bytes)
      "80 4A 00  08 00 06 00  0E 00 3C 00  41 00 62 00 00 00"
      "00 01 01 02 32 00 28 00 64 00 28 00 E8 03 D0 07 B8 0B 00 00 00 00 A0 0F"
      "04 06 00 00 01 00 02 00 03 00 04 00"  // window message: text 6 bytes at pool 0
      "11 41 43 42 05 00 06 00 07 00 08 00"  // key: Key1, then Key3 low / Key2 high
      "11 01 00 00 07 00 00 00 08 00 00 00"  // MsgId, LPARAM, WPARAM
      // item 0x81
      "81 03 00 AA BB CC");
  const HardwareDevConfig c = FullRecord();
  EXPECT_EQ(EncodeDeviceConfigBlock(c), 228);
  EXPECT_EQ(Encode(c), want);
  EXPECT_EQ(Decode(want), c);
}

// Each edit breaks one limit of a record that otherwise encodes, so a refusal has a single cause.
// The size-only call and the writing call must agree.
TEST(DeviceConfigBlockEncode, RefusesRecordsOutsideTheLimits) {
  struct Case {
    const char* what;
    void (*edit)(HardwareDevConfig&);
  };
  const Case cases[] = {
      {"33 CalRects", [](HardwareDevConfig& c) { c.CalRectCount = 33; }},
      {"33 TouchRects", [](HardwareDevConfig& c) { c.TouchRectCount = 33; }},
      {"5 pages", [](HardwareDevConfig& c) { c.ButtonRectCount = 5; }},
      {"3 x 11 cells",
       [](HardwareDevConfig& c) {
         // 3 x 11 is 33 cells, one above the limit, and sits on the second page, so a check of
         // page 0 alone would miss it.
         c.ButtonRectCount = 2;
         c.ButtonRects[1].ButtonRow = 3;
         c.ButtonRects[1].ButtonCol = 11;
       }},
      {"255 x 255 cells",
       [](HardwareDevConfig& c) {
         // The product is 65,025. Cut to one byte it would be 1 and pass as a single cell, so the
         // check has to multiply in a wider type.
         c.ButtonRectCount = 1;
         c.ButtonRects[0].ButtonRow = 255;
         c.ButtonRects[0].ButtonCol = 255;
       }},
  };
  for (const Case& k : cases) {
    HardwareDevConfig c = FullRecord();
    k.edit(c);
    EXPECT_EQ(EncodeDeviceConfigBlock(c), kConfigBlockRefused) << k.what;
    // The old contents show that a refusal empties the vector, so stale bytes cannot be taken for
    // a block. The span form in the next test leaves its buffer alone instead.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(EncodeDeviceConfigBlock(c, out), kConfigBlockRefused) << k.what;
    EXPECT_TRUE(out.empty()) << k.what;
  }
  // A page beyond the count is not looked at.
  HardwareDevConfig c = FullRecord();
  c.ButtonRects[3].ButtonRow = 255;
  c.ButtonRects[3].ButtonCol = 255;
  EXPECT_EQ(EncodeDeviceConfigBlock(c), 228);
}

TEST(DeviceConfigBlockEncode, TooSmallBufferIsRefusedAndLeftAlone) {
  const HardwareDevConfig c = FullRecord();
  // One byte less than the block needs. The encoder must find out that the block does not fit
  // before its first store, or some of the 0x5A bytes would be gone.
  std::vector<uint8_t> out(227, 0x5A);
  EXPECT_EQ(EncodeDeviceConfigBlock(c, std::span<uint8_t>(out)), kConfigBlockRefused);
  EXPECT_EQ(out, std::vector<uint8_t>(227, 0x5A));
  out.assign(300, 0x5A);
  EXPECT_EQ(EncodeDeviceConfigBlock(c, std::span<uint8_t>(out)), 228);
  EXPECT_EQ(out[228], 0x5A);  // nothing written past the block
}

// Texts are read only within their 32-unit fields: a field without a zero unit is cut to 31.
TEST(DeviceConfigBlockEncode, TextsWithoutTerminatorAreCutTo31Units) {
  HardwareDevConfig c = FullRecord();
  // All 32 units are set, which leaves no room for a zero unit. The cut to 31 units plus a zero
  // makes 64 bytes, the longest cell text the decoder takes.
  c.Editor.fill(u'E');
  c.ButtonRects[0].Buttons[0].Action.fill(0x42);  // 32 units 0x4242, no zero unit
  const HardwareDevConfig back = Decode(Encode(c));
  EXPECT_EQ(back.EditorName(), std::u16string(31, u'E'));
  EXPECT_EQ(back.ButtonRects[0].Buttons[0].Text(), std::u16string(31, char16_t(0x4242)));
}

TEST(DeviceConfigBlockPool, EqualTextsAreStoredOnceAndShared) {
  HardwareDevConfig c = FullRecord();
  c.ButtonRectCount = 2;
  c.ButtonRects[1] = c.ButtonRects[0];
  // The encoder meets "Ab" in page 0, "Abc" in page 1 cell 0, then "Ab" again in this broadcast
  // cell, so sharing has to work across pages and cell kinds.
  ButtonInfo& other = c.ButtonRects[1].Buttons[1];
  other = ButtonInfo{};
  other.KeyConfig = KeyConfigBit::Broadcast;
  other.SetText(u"Ab");  // same text as page 0 cell 0
  other.LPARAM = 1;
  other.WPARAM = 2;
  ButtonInfo& third = c.ButtonRects[1].Buttons[0];
  third.SetText(u"Abc");  // a different text, still a window message

  // True means that the cell adds nothing to the pool, either because it is a key combination or
  // because an earlier cell had an equal text.
  EXPECT_FALSE(FindPooledString(c, 0, 0));
  EXPECT_TRUE(FindPooledString(c, 0, 1));   // key combination
  EXPECT_FALSE(FindPooledString(c, 1, 0));  // "Abc" is new
  EXPECT_TRUE(FindPooledString(c, 1, 1));   // "Ab" met before
  EXPECT_FALSE(FindPooledString(c, 2, 0));  // beyond the pages

  const std::vector<uint8_t> block = Encode(c);
  EXPECT_EQ(int(block.size()), EncodeDeviceConfigBlock(c));
  // Everything ahead of the page item: header, CalRect, TouchRect and items 1, 4, 2 and 3. The
  // second page changes only what follows.
  const size_t item = 28 + 60 + 9 + 7 + 3 + 4 + 34;
  ASSERT_EQ(block[item], 0x80);
  const uint8_t* body = &block[item + 3];
  EXPECT_EQ(LoadU16(body), 12);      // 4 x (2 + 1)
  EXPECT_EQ(LoadU16(body + 2), 14);  // "Ab" and "Abc" once each
  // After the two pool words the body has an offset and a length for each page, so page 1 has them
  // at 8 and 10. Page offsets count from the start of the item body.
  const uint16_t page1 = LoadU16(body + 8);
  const uint8_t* cell0 = body + page1 + 24;
  const uint8_t* cell1 = cell0 + 12;
  EXPECT_EQ(cell0[1], 8);  // "Abc" with its zero unit
  EXPECT_EQ(LoadU16(cell0 + 2), 6);
  EXPECT_EQ(cell1[1], 6);  // "Ab" points at the first text of the pool
  EXPECT_EQ(LoadU16(cell1 + 2), 0);
  EXPECT_EQ(LoadU16(body + 10), 24 + 24 + 12 + 8);  // window words + broadcast words

  EXPECT_EQ(Decode(block), c);
}

// Texts are made of 16-bit units, so a match at an odd offset would join halves of two units. Here
// 41 00 00 occurs only at offset 3, which is why that search gives -1.
TEST(DeviceConfigBlockPool, FindBytesLooksAtEvenOffsetsOnly) {
  const std::vector<uint8_t> buf = Hex("00 41 00 41 00 00 41 00");
  EXPECT_EQ(FindBytes(buf, Hex("41 00")), 6);  // not at 1 or 3
  EXPECT_EQ(FindBytes(buf, Hex("00 00")), 4);
  EXPECT_EQ(FindBytes(buf, Hex("41 00 00")), -1);
  EXPECT_EQ(FindBytes(buf, Hex("41 00 41 00 00 00 41 00 00")), -1);  // longer than the buffer
}

TEST(DeviceConfigBlockDecode, HeaderRefusals) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    int want;
  };
  std::vector<uint8_t> good = Encode(FullRecord());
  // Changes one byte in a copy of the good block. Bytes 25, 26 and 27 are the CalRect, TouchRect
  // and page counts; byte 0 is the low half of the size.
  auto with = [&](size_t at, uint8_t v) {
    auto b = good;
    b[at] = v;
    return b;
  };
  // The header and entries need 28 + 60 + 9 = 97 bytes. The cut to 96 runs out of buffer, while
  // the edit to 90 keeps the buffer but states too small a size, so the decoder must respect both
  // limits.
  const Case cases[] = {
      {"2 bytes", Hex("1C 00"), kConfigBlockMalformed},
      {"tag 0xB3", with(2, 0xB3), kConfigBlockBadTag},
      {"size 3", Hex("03 00 B2 00"), kConfigBlockMalformed},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 27), kConfigBlockMalformed},
      {"33 CalRects", with(25, 33), kConfigBlockMalformed},
      {"33 TouchRects", with(26, 33), kConfigBlockMalformed},
      {"5 pages", with(27, 5), kConfigBlockMalformed},
      {"entries past the end", std::vector<uint8_t>(good.begin(), good.begin() + 96), kConfigBlockMalformed},
      {"entries past its own size", with(0, 90), kConfigBlockMalformed},
  };
  for (const Case& k : cases) {
    HardwareDevConfig c = MakeDefaultHardwareDevConfig();
    EXPECT_EQ(DecodeDeviceConfigBlock(k.block, c), k.want) << k.what;
    // An untouched record is checked only for a wrong tag. For malformed blocks nothing is tested
    // about what the record holds afterwards.
    if (k.want == kConfigBlockBadTag) {
      EXPECT_EQ(c, MakeDefaultHardwareDevConfig()) << k.what;
    }
  }
  // Without a record only the first 3 bytes are needed: the size of the whole block.
  EXPECT_EQ(DecodeDeviceConfigBlock(std::span(good).first(3), nullptr), 228);
  // The stated size is returned as it stands, even where it is too small for the 28-byte header.
  EXPECT_EQ(DecodeDeviceConfigBlock(Hex("04 00 B2"), nullptr), 4);
}

TEST(DeviceConfigBlockDecode, EditorItem) {
  // 31 units are a name.
  HardwareDevConfig c = FullRecord();
  c.SetEditorName(std::u16string(31, u'n'));
  EXPECT_EQ(Decode(Encode(c)).EditorName(), std::u16string(31, u'n'));

  // An empty name with a date writes item 3 with length 10; the decoder keeps its old name.
  c = MakeDefaultHardwareDevConfig();
  c.Date = 20260101;
  const std::vector<uint8_t> block = Encode(c);
  // The item takes 2 bytes for tag and length, 8 for date and time and 2 for the lone zero unit.
  ASSERT_EQ(block.size(), 28u + 12u);
  EXPECT_EQ(block[28], 3);
  EXPECT_EQ(block[29], 10);
  HardwareDevConfig into;
  into.SetEditorName(u"old");
  ASSERT_EQ(DecodeDeviceConfigBlock(block, into), kConfigBlockDecoded);
  EXPECT_EQ(into.EditorName(), u"old");
  EXPECT_EQ(into.Date, 20260101u);

  // A name whose zero unit lies past unit 31 is not taken.
  std::vector<uint8_t> longName(28, 0);
  longName[2] = kDeviceConfigBlockTag;
  longName.push_back(3);
  // 32 letters and a zero unit, which therefore has index 32, just outside the 32-unit field. Date
  // and time come first in the item and are taken even though the name is not.
  longName.push_back(8 + 2 * 33);
  for (int i = 0; i < 8; ++i) longName.push_back(1);
  for (int i = 0; i < 32; ++i) longName.insert(longName.end(), {0x61, 0});
  longName.insert(longName.end(), {0, 0});
  FixSize(longName);
  into.SetEditorName(u"old");
  ASSERT_EQ(DecodeDeviceConfigBlock(longName, into), kConfigBlockDecoded);
  EXPECT_EQ(into.EditorName(), u"old");
  EXPECT_EQ(into.Date, 0x01010101u);
}

TEST(DeviceConfigBlockDecode, RawTailLimits) {
  HardwareDevConfig c = MakeDefaultHardwareDevConfig();
  c.RawTail.fill(0x77);
  // One byte above the longest tail. The encoder leaves out just the tail and still writes the
  // block, whereas too many entries or pages refuse the whole record.
  c.RawTailLength = 2048;
  EXPECT_EQ(EncodeDeviceConfigBlock(c), 28);  // neither written nor counted
  c.RawTailLength = 2047;
  const std::vector<uint8_t> block = Encode(c);
  EXPECT_EQ(block.size(), 28u + 3u + 2047u);
  EXPECT_EQ(Decode(block).RawTailLength, 2047);

  // A block that states a tail of 2,048 bytes leaves the record's tail as it was.
  std::vector<uint8_t> big(block.begin(), block.begin() + 28);
  // The tail item has a two-byte length, low byte first, so 00 08 is 2,048.
  big.insert(big.end(), {0x81, 0x00, 0x08});
  big.insert(big.end(), 2048, 0x11);
  FixSize(big);
  HardwareDevConfig into;
  into.RawTailLength = 5;
  ASSERT_EQ(DecodeDeviceConfigBlock(big, into), kConfigBlockDecoded);
  EXPECT_EQ(into.RawTailLength, 5);
  // A copy made before the length check would have left 0x11 here.
  EXPECT_EQ(into.RawTail[0], 0);
}

// Offsets inside item 0x80 of FullRecord(): item body at 148, page at body + 14.
constexpr size_t kBody = 28 + 60 + 9 + 7 + 3 + 4 + 34 + 3;
// The body opens with offset and size of the pool, then offset and size of the page, 8 bytes
// together. The 6-byte pool follows, which puts the page at 14.
constexpr size_t kPage = kBody + 14;
// The cells follow the 24-byte page header. Byte 1 of a text cell is the text length in bytes, and
// bytes 2 and 3 are its offset in the pool.
constexpr size_t kCell0 = kPage + 24;

TEST(DeviceConfigBlockDecode, BadCellEmptiesItsPageButCountsIt) {
  struct Case {
    const char* what;
    size_t at;
    uint16_t value;
    bool word;
  };
  // A 6-byte text at pool offset 2 would end at 8, past the 6-byte pool. The page needs 24 + 24 +
  // 12 = 60 bytes, so a stated 59 leaves the message words one byte short.
  const Case cases[] = {
      {"text longer than 64 bytes", kCell0 + 1, 66, false},
      {"text outside the pool", kCell0 + 2, 2, true},
      {"message words outside the page", kBody + 6, 24 + 24 + 11, true},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> block = Encode(FullRecord());
    if (k.word)
      StoreU16(&block[k.at], k.value);
    else
      block[k.at] = uint8_t(k.value);
    const HardwareDevConfig c = Decode(block);
    EXPECT_EQ(c.ButtonRectCount, 1) << k.what;
    EXPECT_EQ(c.ButtonRects[0].ButtonRow, 0) << k.what;
    EXPECT_EQ(c.ButtonRects[0].ButtonCol, 0) << k.what;
    // Only the cells are given up; the other values of the page header stay as read.
    EXPECT_EQ(c.ButtonRects[0].ButtonWidth, 50) << k.what;
    EXPECT_EQ(c.RawTailLength, 3) << k.what;  // later items are still read
  }
}

// Here the page itself cannot be placed or sized, so unlike a page with a bad cell it is not
// counted. The item's own length still leads on to the raw tail.
TEST(DeviceConfigBlockDecode, BadPageTableEndsThePages) {
  struct Case {
    const char* what;
    size_t at;
    uint16_t value;
  };
  // The item body has 74 bytes: a pool of 200 at offset 8 would end at 208, and a page of 60 at
  // offset 20 would end at 80. One row of 5 columns needs 24 + 5 x 12 = 84 bytes in a page of 60,
  // and 0x2121 sets 33 rows and 33 columns in one store.
  const Case cases[] = {
      {"pool past the item", kBody + 2, 200},    {"page shorter than its header", kBody + 6, 23},
      {"page past the item", kBody + 4, 20},     {"more cells than the page holds", kPage + 3, 5},
      {"more than 32 cells", kPage + 2, 0x2121},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> block = Encode(FullRecord());
    // The column count is a single byte. A 16-bit store would also overwrite the low byte of the
    // button width behind it.
    if (k.at == kPage + 3)
      block[k.at] = uint8_t(k.value);
    else
      StoreU16(&block[k.at], k.value);
    const HardwareDevConfig c = Decode(block);
    EXPECT_EQ(c.ButtonRectCount, 0) << k.what;
    EXPECT_LE(c.ButtonRects[0].CellCount(), kMaxButtonCells) << k.what;
    EXPECT_EQ(c.RawTailLength, 3) << k.what;
  }
}

// A text of 32 units with no zero unit in its 64 bytes is taken as no text; nothing past the
// pool is read.
TEST(DeviceConfigBlockDecode, TextOf32UnitsIsEmpty) {
  HardwareDevConfig c = FullRecord();
  c.ButtonRects[0].Buttons[0].SetText(std::u16string(31, u'w'));
  std::vector<uint8_t> block = Encode(c);
  // The pool starts 8 bytes into the body and holds one text of 31 units, so its zero unit is at
  // byte 62.
  const size_t zeroUnit = kBody + 8 + 62;
  ASSERT_EQ(LoadU16(&block[zeroUnit]), 0);
  StoreU16(&block[zeroUnit], u'w');
  const HardwareDevConfig back = Decode(block);
  EXPECT_EQ(back.ButtonRectCount, 1);
  // The text length of 64 is still within the limit, so the page keeps both cells and the message
  // words are read; just the text is lost.
  EXPECT_EQ(back.ButtonRects[0].CellCount(), 2);
  EXPECT_EQ(back.ButtonRects[0].Buttons[0].Text(), u"");
  EXPECT_EQ(back.ButtonRects[0].Buttons[0].MsgId, 0x111u);
}

TEST(DeviceConfigBlockDecode, CutBlocksKeepWholeItemsAndTrailingBytesAreNotRead) {
  const std::vector<uint8_t> full = Encode(FullRecord());
  // Cut inside the raw tail: everything before it is there, the tail is not.
  std::vector<uint8_t> cut(full.begin(), full.end() - 1);
  // The size field still says 228 while 227 bytes are present. That counts as decoded, not as
  // malformed.
  HardwareDevConfig c = Decode(cut);
  EXPECT_EQ(c.ButtonRectCount, 1);
  EXPECT_EQ(c.DeadContactsKillTime, 16);
  EXPECT_EQ(c.RawTailLength, 0);

  // Bytes after the block's own size do not belong to it.
  std::vector<uint8_t> padded = full;
  // Read as an item, these bytes would be tag 2 with the value 0x63 and turn 16 into 99.
  padded.insert(padded.end(), {0x02, 0x02, 0x63, 0x00});
  EXPECT_EQ(Decode(padded).DeadContactsKillTime, 16);

  // Unknown tags and known tags of another length are skipped.
  std::vector<uint8_t> odd(full.begin(), full.begin() + 97);
  // In turn: unknown tag 0x07, tag 2 with 3 bytes instead of 2, unknown tag 0x90, and a valid item
  // 4 holding 9. Tag 0x90 has a two-byte length like 0x80 and 0x81; skipping it with a one-byte
  // length would miss item 4.
  odd.insert(odd.end(), {0x07, 0x01, 0xFF, 0x02, 0x03, 1, 2, 3, 0x90, 0x01, 0x00, 0xFF, 0x04, 0x01, 0x09});
  FixSize(odd);
  c = Decode(odd);
  EXPECT_EQ(c.DeadContactsKillTime, 0);
  EXPECT_EQ(c.MaxContactsLimit, 9);
}

// A second item 0x80 replaces the pages of the first, so the count never passes 4.
TEST(DeviceConfigBlockDecode, RepeatedPageItemDoesNotOverflowTheCount) {
  HardwareDevConfig c = FullRecord();
  c.ButtonRectCount = 4;
  for (int i = 1; i < 4; ++i) c.ButtonRects[i] = c.ButtonRects[0];
  std::vector<uint8_t> block = Encode(c);
  const size_t itemStart = kBody - 3;
  // Tag and length take 3 bytes, and the length word counts the body alone. The copied item brings
  // 4 more pages, so counting on from the first item would reach 8.
  const size_t itemLen = 3 + LoadU16(&block[itemStart + 1]);
  std::vector<uint8_t> item(block.begin() + itemStart, block.begin() + itemStart + itemLen);
  block.insert(block.end(), item.begin(), item.end());
  FixSize(block);
  EXPECT_EQ(Decode(block).ButtonRectCount, 4);
}

// Fields the block carries keep their values; the five item fields and the page count are
// cleared first.
TEST(DeviceConfigBlockDecode, ItemFieldsAreClearedOthersKept) {
  // The target starts full and the decoded block is a bare header, so a value of FullRecord() that
  // is still there afterwards was not touched by the decoder.
  HardwareDevConfig into = FullRecord();
  into.CalRects[5].MonitorId = 9;
  ASSERT_EQ(DecodeDeviceConfigBlock(Encode(MakeDefaultHardwareDevConfig()), into), kConfigBlockDecoded);
  EXPECT_EQ(into.ErrorAxisValueLimit, 0);
  EXPECT_EQ(into.ErrorLedSumParam, 0);
  EXPECT_EQ(into.ErrorLedGroupParam, 0);
  EXPECT_EQ(into.MaxContactsLimit, 0);
  EXPECT_EQ(into.DeadContactsKillTime, 0);
  EXPECT_EQ(into.ButtonRectCount, 0);
  EXPECT_EQ(into.CalRectCount, 0);
  // The name and the tail stay because the block has no item 3 and no item 0x81.
  EXPECT_EQ(into.EditorName(), u"RodavU7_VOD");
  EXPECT_EQ(into.RawTailLength, 3);
  // The new count is 0, yet entries beyond the count are not wiped.
  EXPECT_EQ(into.CalRects[5].MonitorId, 9);
  EXPECT_EQ(into.FunSettings, 0x101F05u);
}

// Random records within the limits; fields the block does not carry are left zero.
HardwareDevConfig RandomRecord(std::mt19937& rng) {
  auto u = [&](uint32_t n) { return uint32_t(rng() % n); };
  // Gives 0 about a third of the time, so that blocks with and without the optional items both
  // occur.
  auto maybe = [&](uint32_t v) { return u(3) == 0 ? 0u : v; };
  HardwareDevConfig c;
  c.ReportProtocol = uint8_t(rng());
  c.FunSettings = rng();
  c.ExpandSettings = uint16_t(rng());
  c.SensitivityGrade = uint8_t(rng());
  c.SensitivityGradeEx = uint8_t(rng());
  c.MaxPointSizeMM = uint16_t(rng());
  c.MinPointSizeMM = uint16_t(rng());
  c.TuioIP = rng();
  c.TuioWord = uint16_t(rng());
  c.FlashWord = uint16_t(rng());
  c.SmoothQuality = uint8_t(rng());
  c.ErrorAxisValueLimit = uint8_t(maybe(rng()));
  c.ErrorLedSumParam = uint16_t(maybe(rng()));
  c.ErrorLedGroupParam = uint16_t(maybe(rng()));
  c.MaxContactsLimit = uint8_t(maybe(rng()));
  c.DeadContactsKillTime = uint16_t(maybe(rng()));
  c.Date = maybe(rng());
  c.Time = maybe(rng());
  std::u16string name;
  // Units run from 1 to 0xFFFF, because a zero would end the name early and break the comparison.
  // The length is at most 31.
  for (uint32_t i = 0, n = u(32); i < n; ++i) name.push_back(char16_t(1 + u(0xFFFF)));
  c.SetEditorName(name);

  c.CalRectCount = uint8_t(u(33));
  for (int i = 0; i < c.CalRectCount; ++i) {
    std::array<uint8_t, kCalRectSize> raw;
    for (auto& b : raw) b = uint8_t(rng());
    // Building the entry with the decoder fills just what the block can carry; other random
    // contents would be lost in the round trip.
    c.CalRects[i] = DecodeCalRect(raw);
  }
  c.TouchRectCount = uint8_t(u(33));
  for (int i = 0; i < c.TouchRectCount; ++i)
    c.TouchRects[i] =
        TouchRect{int16_t(rng()), int16_t(rng()), int16_t(rng()), int16_t(rng()), uint8_t(rng())};

  // Includes the empty text, the longest one, and "b", which with its zero unit is the end of
  // "Ab", so a search can also hit inside a stored text.
  const std::u16string texts[] = {u"", u"A", u"Notepad", std::u16string(31, u'z'), u"Ab", u"b"};
  c.ButtonRectCount = uint8_t(u(5));
  for (int p = 0; p < c.ButtonRectCount; ++p) {
    ButtonRect& r = c.ButtonRects[p];
    std::array<uint8_t, kButtonRectHeaderSize> raw;
    for (auto& b : raw) b = uint8_t(rng());
    DecodeButtonRectHeader(raw, r);
    r.ButtonRow = uint8_t(u(9));
    // Keeps rows x columns within 32: for 5 rows the column count is at most 32 / 5 = 6, which
    // gives 30 cells. With 0 rows there are no cells, so the column count may be anything up to
    // 255.
    r.ButtonCol = uint8_t(r.ButtonRow ? u(32 / r.ButtonRow + 1) : u(256));
    for (int j = 0; j < r.CellCount(); ++j) {
      ButtonInfo& b = r.Buttons[j];
      b.Left = int16_t(rng()), b.Top = int16_t(rng()), b.Right = int16_t(rng()), b.Bottom = int16_t(rng());
      // Set before the switch because it decides the kind, and only the members of that kind are
      // filled.
      b.KeyConfig = uint8_t(rng());
      switch (b.Kind()) {
        case ButtonKind::Key:
          b.SetKeys(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
          break;
        case ButtonKind::Window:
          b.MsgId = rng();
          // A window message also has the parameters and the text of a broadcast; MsgId is the one
          // addition.
          [[fallthrough]];
        case ButtonKind::Broadcast:
          b.LPARAM = rng();
          b.WPARAM = rng();
          b.SetText(texts[u(std::size(texts))]);
          break;
        case ButtonKind::None:
          break;
      }
    }
  }
  // The longest random tail is 2,047 bytes, since one byte more would not be written and the
  // records would differ.
  c.RawTailLength = uint16_t(u(4) == 0 ? 0 : u(2048));
  for (int i = 0; i < c.RawTailLength; ++i) c.RawTail[i] = uint8_t(rng());
  return c;
}

TEST(DeviceConfigBlockRoundTrip, RandomRecordsWithinTheLimits) {
  // A fixed seed repeats the generator's output on each run, so a record number from a failure
  // message can be reached again.
  std::mt19937 rng(20261215);
  for (int i = 0; i < 300; ++i) {
    const HardwareDevConfig c = RandomRecord(rng);
    const int size = EncodeDeviceConfigBlock(c);
    ASSERT_GT(size, 0) << "record " << i;
    std::vector<uint8_t> block = Encode(c);
    ASSERT_EQ(int(block.size()), size);
    ASSERT_EQ(LoadU16(block.data()), size);
    ASSERT_EQ(Decode(block), c) << "record " << i;
  }
}

}  // namespace
}  // namespace nuvix
