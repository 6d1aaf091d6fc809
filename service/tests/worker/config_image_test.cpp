// The configuration image both ways: every field at its offset, and what the decoder keeps
// of the counted entries and of everything else.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "common/config_image.h"
#include "common/le_bytes.h"

namespace nuvix::test {
namespace {

// More entries are filled than the counts admit: 3, 2 and 1 are counted, yet every CalRect,
// TouchRect and ButtonRect gets a value. This lets the tests tell an encoder that carries all
// entries from a decoder that keeps just the counted ones.
HardwareDevConfig Filled() {
  HardwareDevConfig c;
  c.FunSettings = 0x00305F05;
  c.ExpandSettings = 0x000F;  // not in the image
  c.ReportProtocol = 4;
  c.SmoothQuality = 200;
  c.SensitivityGrade = 3;
  c.SensitivityGradeEx = 5;
  c.MaxPointSizeMM = 2500;
  c.MinPointSizeMM = 12;
  c.ErrorLedSumParam = 0x1234;
  c.ErrorLedGroupParam = 0x5678;
  c.ErrorAxisValueLimit = 9;
  c.MaxContactsLimit = 20;  // not in the image
  c.DeadContactsKillTime = 16;
  c.TuioIP = MakeIpv4(192, 168, 1, 2);
  // 3333 is 0x0D05 and the true flag sets the top bit, so the image must hold 0x8D05; 3000 with
  // false stays plain 0x0BB8.
  c.TuioWord = MakeOutputWord(true, 3333);
  c.FlashWord = MakeOutputWord(false, 3000);
  c.CalRectCount = 3;
  c.TouchRectCount = 2;
  c.ButtonRectCount = 1;
  for (int i = 0; i < kMaxCalRects; ++i) c.CalRects[size_t(i)].MonitorVirtualX = 10 + i;
  for (int i = 0; i < kMaxTouchRects; ++i) c.TouchRects[size_t(i)].Right = int16_t(100 + i);
  for (int i = 0; i < kMaxButtonRects; ++i) {
    c.ButtonRects[size_t(i)].ButtonRow = 4;
    c.ButtonRects[size_t(i)].ButtonCol = 8;
    // Cell 31 is the last of the 4 x 8 = 32 cells of a page, so its MsgId checks the far end of
    // the page; page 3 gets 77 + 3 = 80.
    c.ButtonRects[size_t(i)].Buttons[31].MsgId = 77u + uint32_t(i);
  }
  c.SetEditorName(u"someone");  // not in the image
  c.RawTailLength = 9;          // not in the image
  return c;
}

std::vector<uint8_t> ImageOf(const HardwareDevConfig& c) {
  // The filler is not zero, so a field the encoder leaves out reads back as 0xEE bytes and not as
  // a believable 0.
  std::vector<uint8_t> image(kConfigImageSize, 0xEE);
  EncodeConfigImage(0x01020304, c, std::span<uint8_t, kConfigImageSize>(image.data(), image.size()));
  return image;
}

TEST(ConfigImage, FieldsAtTheirOffsets) {
  const std::vector<uint8_t> m = ImageOf(Filled());
  const uint8_t* p = m.data();
  EXPECT_EQ(LoadU32(p), 0x01020304u);
  EXPECT_EQ(LoadU32(p + 4), 0x00305F05u);
  EXPECT_EQ(p[8], 4);
  EXPECT_EQ(p[9], 200);
  EXPECT_EQ(p[10], 3);
  EXPECT_EQ(p[11], 5);
  EXPECT_EQ(LoadU16(p + 12), 2500);
  EXPECT_EQ(LoadU16(p + 14), 12);
  EXPECT_EQ(LoadU16(p + 16), 0x1234);
  EXPECT_EQ(LoadU16(p + 18), 0x5678);
  EXPECT_EQ(p[20], 9);
  // This 16-bit field starts at an odd offset: the image is packed without padding, so fields have
  // to be read through the byte loaders.
  EXPECT_EQ(LoadU16(p + 21), 16);
  EXPECT_EQ(LoadU32(p + 23), 0xC0A80102u);
  EXPECT_EQ(LoadU16(p + 27), 0x8D05);
  EXPECT_EQ(LoadU16(p + 29), 0x0BB8);
  EXPECT_EQ(p[31], 3);
  EXPECT_EQ(p[32], 2);
  EXPECT_EQ(p[33], 1);
  EXPECT_EQ(LoadI32(p + 34 + 12), 10);            // CalRect 0 MonitorVirtualX
  // Entries are 60 bytes apart, and 34 + 32 * 60 = 1954 is where the TouchRects begin; those are 9
  // bytes each and end at 1954 + 32 * 9 = 2242, the first button page.
  EXPECT_EQ(LoadI32(p + 34 + 31 * 60 + 12), 41);  // CalRect 31: every entry is carried
  EXPECT_EQ(LoadI16(p + 1954 + 2), 100);          // TouchRect 0 Right
  EXPECT_EQ(LoadI16(p + 1954 + 31 * 9 + 2), 131);
  EXPECT_EQ(p[2242 + 2], 4);                                         // page 0 ButtonRow
  // A page is a 24-byte head and 32 cells of 88 bytes, 2840 in all; MsgId is the last four bytes
  // of its cell.
  EXPECT_EQ(LoadU32(p + 2242 + 3 * 2840 + 24 + 31 * 88 + 84), 80u);  // page 3, cell 31 MsgId
}

TEST(ConfigImage, DecodeKeepsTheCountedEntriesOnly) {
  const HardwareDevConfig c = Filled();
  HardwareDevConfig d;
  d.MaxContactsLimit = 99;  // cleared: the decoder starts from a zeroed record
  ASSERT_EQ(DecodeConfigImage(ImageOf(c), d), ConfigImageError::None);
  EXPECT_EQ(d.FunSettings, c.FunSettings);
  EXPECT_EQ(d.DeadContactsKillTime, 16);
  EXPECT_EQ(d.TuioIP, c.TuioIP);
  EXPECT_EQ(d.FlashWord, c.FlashWord);
  EXPECT_EQ(d.ExpandSettings, 0);
  EXPECT_EQ(d.MaxContactsLimit, 0);
  EXPECT_EQ(d.EditorName(), u"");
  EXPECT_EQ(d.RawTailLength, 0);
  EXPECT_EQ(d.CalRects[2], c.CalRects[2]);
  // The image does carry entry 3, with MonitorVirtualX 13, but a count of 3 covers entries 0 to 2,
  // so the decoder must leave it empty.
  EXPECT_EQ(d.CalRects[3], CalRect{});
  EXPECT_EQ(d.TouchRects[1], c.TouchRects[1]);
  EXPECT_EQ(d.TouchRects[2], TouchRect{});
  EXPECT_EQ(d.ButtonRects[0], c.ButtonRects[0]);
  EXPECT_EQ(d.ButtonRects[1], ButtonRect{});
}

TEST(ConfigImage, Refusals) {
  struct Row {
    const char* name;
    size_t offset;
    uint8_t value;
    ConfigImageError error;
  };
  const Row rows[] = {
      {"CalRect count 32", 31, 32, ConfigImageError::Counts},
      {"TouchRect count 32", 32, 32, ConfigImageError::Counts},
      {"ButtonRect count 4", 33, 4, ConfigImageError::Counts},
      {"page 0 of 4 x 9 cells", 2242 + 3, 9, ConfigImageError::ButtonCells},
      {"CalRect count 31", 31, 31, ConfigImageError::None},
      {"uncounted page 1 of 255 x 255 cells", 2840 + 2242 + 2, 255, ConfigImageError::None},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> image = ImageOf(Filled());
    image[row.offset] = row.value;
    // Both dimensions of page 1 become 255, far over 32 cells. It still decodes because the
    // ButtonRect count is 1 and the cell check applies to counted pages.
    if (row.offset == 2840 + 2242 + 2) image[row.offset + 1] = 255;
    HardwareDevConfig d;
    EXPECT_EQ(DecodeConfigImage(image, d), row.error) << row.name;
    if (row.error != ConfigImageError::None) {
      // A refused image must not leave a half-decoded record behind.
      EXPECT_EQ(d, HardwareDevConfig{}) << row.name;
    }
  }
  std::vector<uint8_t> cut = ImageOf(Filled());
  cut.pop_back();
  HardwareDevConfig d;
  EXPECT_EQ(DecodeConfigImage(cut, d), ConfigImageError::Short);
}

}  // namespace
}  // namespace nuvix::test
