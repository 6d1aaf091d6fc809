/*
 * Pins the byte form of the 15,728-byte configuration record and the helpers around it. Random
 * bytes sent through decode and encode show that nothing is dropped, but a field misplaced the
 * same way in both directions would still pass, so a second test compares encoded bytes with
 * literal offsets. The later tests use the same encoder to pin the defaults, then check the
 * comparison, the text and output-word accessors and the order of the bit-name tables.
 */
#include "common/hardware_dev_config.h"

#include <gtest/gtest.h>

#include <random>

#include "common/le_bytes.h"

namespace nuvix {
namespace {

// A fixed seed gives the same bytes in each run, since the standard defines the output of mt19937.
// The cast keeps the low eight bits.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Every byte of the layout has a field: any 15,728 bytes survive decode then encode.
TEST(HardwareDevConfigCodec, EveryByteOfTheLayoutIsCarried) {
  // A byte that no field carried could match by chance in one buffer, so three different ones are
  // tried.
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<uint8_t> bytes = RandomBytes(kHardwareDevConfigSize, seed);
    HardwareDevConfig c;
    ASSERT_TRUE(DecodeHardwareDevConfig(bytes, c));
    EXPECT_EQ(EncodeHardwareDevConfig(c), bytes);
  }
}

// Fields land at their offsets (first and last entry of each array, the tail end).
TEST(HardwareDevConfigCodec, FieldsLandAtTheirOffsets) {
  HardwareDevConfig c;
  c.SetEditorName(u"RodavU7_VOD");
  c.Date = 20261215;
  c.Time = 235959;
  c.FunSettings = 0x01020304;
  // These are bits 2 and 3, expected below as 0x000C.
  c.ExpandSettings = ExpandBit::LUP | ExpandBit::RUP;
  c.ReportProtocol = 4;
  c.SmoothQuality = 0x79;
  c.SensitivityGrade = 0x80;
  c.SensitivityGradeEx = 0x81;
  c.MaxPointSizeMM = 0x8382;
  c.MinPointSizeMM = 0x8584;
  c.ErrorLedSumParam = 0x8786;
  c.ErrorLedGroupParam = 0x8988;
  c.ErrorAxisValueLimit = 0x90;
  c.MaxContactsLimit = 0x91;
  c.DeadContactsKillTime = 0x9392;
  c.reserved94 = {0x94, 0x95};
  // The first octet is the high byte, giving 0xC0A80114, which is stored low byte first as 14 01
  // A8 C0.
  c.TuioIP = MakeIpv4(192, 168, 1, 20);
  c.TuioWord = 0x8D05;
  c.FlashWord = 0x0BB8;
  c.CalRectCount = 32;
  c.TouchRectCount = 31;
  c.ButtonRectCount = 4;
  c.CalRects[0].TuioIP = 0xA0B0C0D0;
  c.CalRects[31].TouchVerCoordinateDy = -2;
  c.CalRects[31].StretchBottom = -5;
  c.CalRects[31].VirtualCoordinateHeight = -1080;
  c.TouchRects[0].Left = 0x7FFF;
  c.TouchRects[31].MaxContacts = 10;
  c.reserved2315 = 0xEE;
  c.ButtonRects[0].AreaId = 7;
  c.ButtonRects[3].TouchVerCoordinateDy = 0x1234;
  c.ButtonRects[3].Buttons[31].MsgId = 0xCAFEF00D;
  // Keys and text share the Action bytes, so they are set on different buttons. The three keys
  // take one byte each, at button offsets 12 to 14.
  c.ButtonRects[3].Buttons[31].SetKeys(0x41, 0x42, 0x43);
  c.ButtonRects[1].Buttons[0].SetText(u"Notepad");
  c.RawTail[0] = 0x5A;
  c.RawTail[2047] = 0xA5;
  c.RawTailLength = 2047;
  c.reserved15726 = {0x26, 0x27};

  const std::vector<uint8_t> b = EncodeHardwareDevConfig(c);
  ASSERT_EQ(b.size(), kHardwareDevConfigSize);
  struct Case {
    size_t offset;
    int width;
    uint32_t value;
  };
  // Pages start at 2316 and take 2840 bytes each: a 24-byte header and 32 buttons of 88 bytes.
  // Page 3 starts at 10,836, and the pages end at 13,676, where RawTail begins.
  const size_t page3 = 2316 + 3 * 2840;
  // The array sizes can be checked from the offsets: 107 + 32 * 60 is 2027, the first TouchRect,
  // and 2027 + 32 * 9 is 2315, the reserved byte. Negative values are listed as bit patterns of
  // their width, so -5 in one byte is 0xFB. The editor name has 11 units, which puts its D at 20
  // and the zero unit at 22.
  const Case cases[] = {
      {0, 2, 'R'},
      {20, 2, 'D'},
      {22, 2, 0},
      {64, 4, 20261215},
      {68, 4, 235959},
      {72, 4, 0x01020304},
      {76, 2, 0x000C},
      {78, 1, 4},
      {79, 1, 0x79},
      {80, 1, 0x80},
      {81, 1, 0x81},
      {82, 2, 0x8382},
      {84, 2, 0x8584},
      {86, 2, 0x8786},
      {88, 2, 0x8988},
      {90, 1, 0x90},
      {91, 1, 0x91},
      {92, 2, 0x9392},
      {94, 1, 0x94},
      {95, 1, 0x95},
      {96, 4, 0xC0A80114},
      {100, 2, 0x8D05},
      {102, 2, 0x0BB8},
      {104, 1, 32},
      {105, 1, 31},
      {106, 1, 4},
      {107, 4, 0xA0B0C0D0},
      {107 + 31 * 60 + 40, 4, uint32_t(-1080)},
      {107 + 31 * 60 + 47, 1, 0xFB},
      {107 + 31 * 60 + 58, 2, 0xFFFE},
      {2027, 2, 0x7FFF},
      {2027 + 31 * 9 + 8, 1, 10},
      {2315, 1, 0xEE},
      {2316, 1, 7},
      {2316 + 2840 + 24 + 12, 2, 'N'},
      {2316 + 2840 + 24 + 12 + 12, 2, 'd'},
      {page3 + 22, 2, 0x1234},
      {page3 + 24 + 31 * 88 + 12, 1, 0x41},
      {page3 + 24 + 31 * 88 + 14, 1, 0x43},
      {page3 + 24 + 31 * 88 + 84, 4, 0xCAFEF00D},
      {13676, 1, 0x5A},
      {15723, 1, 0xA5},
      {15724, 2, 2047},
      {15726, 1, 0x26},
      {15727, 1, 0x27},
  };
  for (const Case& k : cases) {
    // A width other than 1 or 2 reads four bytes. Nothing is sign-extended, which is why the table
    // holds bit patterns.
    uint32_t got = k.width == 1 ? b[k.offset] : k.width == 2 ? LoadU16(&b[k.offset]) : LoadU32(&b[k.offset]);
    EXPECT_EQ(got, k.value) << "offset " << k.offset;
  }

  HardwareDevConfig back;
  ASSERT_TRUE(DecodeHardwareDevConfig(b, back));
  EXPECT_EQ(back, c);
}

TEST(HardwareDevConfigCodec, ShortInputIsRefusedWithoutTouchingTheRecord) {
  HardwareDevConfig c = MakeDefaultHardwareDevConfig();
  // One byte short and filled with 0xFF, so that even a partial decode would change a default.
  std::vector<uint8_t> bytes(kHardwareDevConfigSize - 1, 0xFF);
  EXPECT_FALSE(DecodeHardwareDevConfig(bytes, c));
  EXPECT_EQ(c, MakeDefaultHardwareDevConfig());
}

// The defaults written out byte for byte: everything zero except the listed fields.
TEST(HardwareDevConfigDefaults, RecordBytesOfBothVariants) {
  struct Case {
    HardwareDevConfig config;
    uint32_t fun;
    uint16_t killTime;
  };
  // S gives the same record in either case, and it differs from A in FunSettings and the kill time
  // alone.
  const Case cases[] = {
      {MakeDefaultHardwareDevConfigForLetter('A'), 0x101F05, 0},
      {MakeDefaultHardwareDevConfigForLetter('S'), 0x305F05, 16},
      {MakeDefaultHardwareDevConfigForLetter('s'), 0x305F05, 16},
  };
  for (const Case& k : cases) {
    // Starting from zeros makes an unexpected nonzero default fail the comparison too.
    std::vector<uint8_t> want(kHardwareDevConfigSize, 0);
    StoreU32(&want[72], k.fun);
    want[78] = 1;    // ReportProtocol
    want[79] = 255;  // SmoothQuality
    StoreU16(&want[82], 2500);
    StoreU16(&want[92], k.killTime);
    StoreU32(&want[96], 0x7F000001);  // 127.0.0.1
    StoreU16(&want[100], 0x0D05);     // port 3333, off
    StoreU16(&want[102], 0x0BB8);     // port 3000, off
    EXPECT_EQ(EncodeHardwareDevConfig(k.config), want) << std::hex << k.fun;
  }
  // The named bits of the standard FunSettings.
  EXPECT_EQ(FunBit::RButton | FunBit::Hid | FunBit::AxisMask | FunBit::AreaMask | FunBit::AutoReset |
                FunBit::CalCoord | FunBit::CalOutArea | FunBit::Palm,
            0x101F05u);
  // The S variant adds bits 14 and 21, together 0x204000.
  EXPECT_EQ(0x101F05u | FunBit::NoWaitUsbEnum | FunBit::ErrorLedGuess, 0x305F05u);
}

// The comparison stops before the raw tail length: offsets 15,724 to 15,727 are not looked at.
TEST(HardwareDevConfigCompare, TheLastFourBytesAreIgnored) {
  const HardwareDevConfig base = MakeDefaultHardwareDevConfig();
  HardwareDevConfig other = base;
  other.reserved15726 = {1, 2};
  other.RawTailLength = 1;
  EXPECT_TRUE(SameHardwareDevConfig(base, other));
  EXPECT_FALSE(other == base);

  // The copy is reset from base before each change, so a single difference decides each result.
  other = base;
  other.RawTail[2047] = 1;  // offset 15,723: the last byte compared
  EXPECT_FALSE(SameHardwareDevConfig(base, other));
  other = base;
  other.reserved94[1] = 1;
  EXPECT_FALSE(SameHardwareDevConfig(base, other));
  other = base;
  other.ButtonRects[3].Buttons[31].Action[63] = 1;
  EXPECT_FALSE(SameHardwareDevConfig(base, other));
}

TEST(HardwareDevConfigFields, OutputWordsAndTexts) {
  // Bit 15 is the switch and the low 15 bits are the port: 0x8D05 is 0x8000 plus 3333.
  EXPECT_TRUE(OutputWordSwitch(0x8D05));
  EXPECT_EQ(OutputWordPort(0x8D05), 3333);
  EXPECT_FALSE(OutputWordSwitch(0x0D05));
  EXPECT_EQ(OutputWordPort(0x0D05), 3333);
  EXPECT_EQ(MakeOutputWord(true, 3333), 0x8D05);

  // Texts are cut to 31 units so the field always keeps its zero unit.
  const std::u16string longText(40, u'x');
  ButtonInfo cell;
  cell.SetText(longText);
  EXPECT_EQ(cell.Text(), longText.substr(0, 31));
  // Action is 64 bytes, or 32 units, so the last unit lies in bytes 62 and 63.
  EXPECT_EQ(LoadU16(&cell.Action[62]), 0);
  // A field filled without a zero unit (outside data) still reads as at most 31 units.
  cell.Action.fill(0x41);
  EXPECT_EQ(cell.Text().size(), 31u);

  HardwareDevConfig c;
  c.SetEditorName(longText);
  EXPECT_EQ(c.EditorName(), longText.substr(0, 31));
  EXPECT_EQ(c.Editor[31], 0);
  c.SetEditorName(u"ab");
  EXPECT_EQ(c.EditorName(), u"ab");
  EXPECT_EQ(c.Editor[2], 0);
  EXPECT_EQ(c.Editor[30], 0);  // the rest of the old name is cleared
}

TEST(HardwareDevConfigFields, BitNameTablesFollowTheFileOrder) {
  auto fun = FunSettingsBitNames();
  ASSERT_EQ(fun.size(), 24u);
  // A position in the table is not a bit number: entry 7 is bit 15, and the last of the 24 entries
  // is bit 21.
  EXPECT_STREQ(fun[6].name, "Comm0");
  EXPECT_EQ(fun[7].bit, 15);
  EXPECT_EQ(fun.back().bit, 21);
  EXPECT_STREQ(fun.back().name, "ErrorLedGuess");
  auto ex = ExpandSettingsBitNames();
  ASSERT_EQ(ex.size(), 4u);
  EXPECT_STREQ(ex[3].name, "RUP");
}

}  // namespace
}  // namespace nuvix
