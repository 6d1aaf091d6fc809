// Packet builders, record codecs and error names of the device protocol (no I/O).
#include "service/device/device_protocol.h"

#include <gtest/gtest.h>

#include <array>

#include "service/device/device_error.h"

namespace nuvix {
namespace {

// glibc's generator: the filler of a seeded packet is reproducible on this platform.
TEST(DeviceProtocol, SeededPacketsMatchGoldenBytes) {
  std::array<uint8_t, 64> hid{};
  // The argument goes in low byte first, so 0x12345678 becomes 78 56 34 12 in bytes 1 to 4. Byte 5
  // is 0x16, or 22, and index 22 holds the command, 0xB1.
  ASSERT_TRUE(BuildHidCommandSeeded(hid, 37, DC_DEVICE_INFO, 0x12345678, 1));
  // Only 37 bytes are listed, the last being the 0xFF end mark at index 36. The language sets the
  // other 27 to zero, so the comparison covers the zero tail too.
  const std::array<uint8_t, 64> hidGolden = {0x25, 0x78, 0x56, 0x34, 0x12, 0x16, 0x24, 0x0F, 0x11, 0x0E,
                                             0x12, 0x1F, 0x10, 0x17, 0x20, 0x08, 0x0B, 0x21, 0x07, 0x19,
                                             0x1D, 0x20, 0xB1, 0x0C, 0x12, 0x1B, 0x1F, 0x13, 0x08, 0x18,
                                             0x24, 0x0E, 0x1F, 0x0B, 0x17, 0x12, 0xFF};
  EXPECT_EQ(hid, hidGolden);

  std::array<uint8_t, 28> usb{};
  ASSERT_TRUE(BuildUsbCommandSeeded(usb, 27, DC_DEVICE_CONFIG, 100, 7));
  // Kind 27 still fills all 28 bytes and has no end mark: the last byte, 0x18, is filler. Byte 5
  // is 0x0A, and index 10 holds the command, 0xB3.
  const std::array<uint8_t, 28> usbGolden = {0x1B, 0x64, 0x00, 0x00, 0x00, 0x0A, 0x0B, 0x0A, 0x10, 0x19,
                                             0xB3, 0x17, 0x07, 0x13, 0x13, 0x1B, 0x0C, 0x06, 0x0F, 0x0E,
                                             0x15, 0x19, 0x19, 0x12, 0x0E, 0x10, 0x06, 0x18};
  EXPECT_EQ(usb, usbGolden);
}

// Over many seeds: the command sits where byte 5 says, within the allowed range; the
// argument, the kind, the end mark and the zero tail are where the firmware looks for them.
TEST(DeviceProtocol, CommandPositionAndFixedBytesForEveryKind) {
  for (uint8_t kind : {17, 27, 37, 64}) {
    int lowest = 255, highest = 0;
    for (uint32_t seed = 0; seed < 3000; ++seed) {
      std::array<uint8_t, 64> r{};
      // The builder has to write the whole buffer, the tail included: a byte it skipped would keep
      // 0xEE, which is outside the filler range and is neither zero nor the end mark.
      r.fill(0xEE);
      ASSERT_TRUE(BuildHidCommandSeeded(r, kind, DC_SCAN_FRAME, 0xA1B2C3D4, seed));
      const uint8_t p = r[5];
      ASSERT_GE(p, 10);
      // The byte before the end mark is the last place for the command, so kind 17 allows 10 to 15
      // and kind 64 allows 10 to 62.
      ASSERT_LE(p, kind - 2);
      lowest = std::min<int>(lowest, p);
      highest = std::max<int>(highest, p);
      EXPECT_EQ(r[0], kind);
      EXPECT_EQ(r[1], 0xD4);
      EXPECT_EQ(r[4], 0xA1);
      EXPECT_EQ(r[p], DC_SCAN_FRAME);
      EXPECT_EQ(r[kind - 1], 0xFF);
      for (int i = 6; i < kind - 1; ++i)
        if (i != p) {
          ASSERT_TRUE(r[i] >= 5 && r[i] <= kind - 1) << int(kind) << " byte " << i;
        }
      for (int i = kind; i < 64; ++i) ASSERT_EQ(r[i], 0) << int(kind) << " byte " << i;
    }
    // Both ends have to turn up within the 3000 seeds, so a range that is one too narrow fails
    // here even though each single packet passes the checks above.
    EXPECT_EQ(lowest, 10) << int(kind);
    EXPECT_EQ(highest, kind - 2) << int(kind);
  }
  // Here the kind changes byte 0 but not the layout: even kind 4 has its command anywhere from 8
  // to 27 and filler up to the last byte.
  for (uint8_t kind : {4, 17, 27, 37}) {
    bool lastByteSeen = false;
    for (uint32_t seed = 0; seed < 3000; ++seed) {
      std::array<uint8_t, 28> u{};
      ASSERT_TRUE(BuildUsbCommandSeeded(u, kind, DC_HARDWARE_DATA, 0x00444F45, seed));
      const uint8_t p = u[5];
      ASSERT_GE(p, 8);
      ASSERT_LE(p, 27);
      EXPECT_EQ(u[0], kind);
      EXPECT_EQ(u[p], DC_HARDWARE_DATA);
      EXPECT_EQ(u[1], 0x45);
      EXPECT_EQ(u[3], 0x44);
      for (int i = 6; i < 28; ++i)
        if (i != p) {
          ASSERT_TRUE(u[i] >= 5 && u[i] <= 27);
        }
      lastByteSeen |= p == 27;
    }
    EXPECT_TRUE(lastByteSeen) << "the command may be the last byte";
  }
}

TEST(DeviceProtocol, OtherKindsWriteNothing) {
  std::array<uint8_t, 64> r{};
  r.fill(0xAB);
  // Kind 4 is good for a USB packet but not for a HID one, and the reverse holds for 64 below. The
  // 0xAB fill shows that a refused call leaves the buffer as it was.
  EXPECT_FALSE(BuildHidCommand(r, 4, DC_DEVICE_INFO, 0));
  EXPECT_FALSE(BuildHidCommand(r, 28, DC_DEVICE_INFO, 0));
  std::array<uint8_t, 28> u{};
  u.fill(0xAB);
  EXPECT_FALSE(BuildUsbCommand(u, 64, DC_DEVICE_INFO, 0));
  for (uint8_t b : r) EXPECT_EQ(b, 0xAB);
  for (uint8_t b : u) EXPECT_EQ(b, 0xAB);
}

TEST(DeviceProtocol, InfoBlockFieldsAtTheirOffsets) {
  std::array<uint8_t, kDeviceInfoBlockSize> raw{};
  // Each byte holds its offset plus one, so a decoded value tells where it was read: 33 comes from
  // offset 32, and 0x201F1E1D from offsets 28 to 31, low byte first.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i + 1);
  raw[0] = 0x5A;
  DeviceInfoBlock info = DecodeDeviceInfoBlock(raw);
  EXPECT_TRUE(info.Valid());
  EXPECT_EQ(info.reserved[0], 16);
  EXPECT_EQ(info.infoByte27, 28);
  EXPECT_EQ(info.manufactureDate, 0x201F1E1Du);
  EXPECT_EQ(info.identityByte, 33);
  EXPECT_EQ(info.hardwareLetter, 34);
  EXPECT_EQ(info.firmwareVersion, 0x26252423u);
  EXPECT_EQ(info.touchSystemVersion, 0x2A292827u);
  EXPECT_EQ(info.maxTouches, 43);
  std::array<uint8_t, kDeviceInfoBlockSize> back{};
  EncodeDeviceInfoBlock(info, back);
  // The round trip also covers the bytes that have no check of their own above, such as the rest
  // of the reserved ones.
  EXPECT_EQ(back, raw);
}

TEST(DeviceProtocol, StatusBlockFieldsAndShortBlocks) {
  std::array<uint8_t, 20> raw{};
  raw[0] = 1;
  raw[12] = 3;
  raw[16] = 4;
  auto s = DecodeDeviceStatusBlock(raw);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->HasFault());
  EXPECT_EQ(s->firstStageSteps, 3);
  EXPECT_EQ(s->secondStageSteps, 4);
  EXPECT_EQ(s->length, 20u);
  // Four bytes are the least that decode. The step counts at offsets 12 and 16 are then beyond the
  // end and read as 0, although the array behind the span holds 3 there.
  EXPECT_FALSE(DecodeDeviceStatusBlock(std::span<const uint8_t>(raw).first(3)));
  auto four = DecodeDeviceStatusBlock(std::span<const uint8_t>(raw).first(4));
  ASSERT_TRUE(four);
  EXPECT_EQ(four->firstStageSteps, 0);
}

TEST(DeviceError, Names) {
  struct Case {
    uint32_t code;
    const char16_t* wide;
  } cases[] = {
      {0, u"DE_OK"},       {4, u"DE_DEV_READ"},        {13, u"DE_BAD_DATA_SIZE"}, {16, u"DE_INIT_SSP"},
      {17, u"DE_UNKNOWN"}, {1000, u"DE_ERROR_BY_FMW"}, {1003, u"DE_UNKNOWN"},     {0xFFFFFFFF, u"DE_UNKNOWN"},
  };
  for (const auto& c : cases) {
    // Code 1000 has a name, but 1003, which FirmwareError(3) yields below, does not.
    EXPECT_EQ(DeviceErrorName(c.code), std::u16string_view(c.wide)) << c.code;
    std::u16string_view w = DeviceErrorName(c.code);
    // The names are plain ASCII, so cutting each UTF-16 unit to one char gives the UTF-8 text.
    EXPECT_EQ(DeviceErrorNameUtf8(c.code), std::string(w.begin(), w.end())) << c.code;
  }
  EXPECT_EQ(FirmwareError(3), 1003u);
}

}  // namespace
}  // namespace nuvix
