// framesim's stored configuration: the output list and the configuration file forms.
#include "sim/frame/sim_output_config.h"

#include <gtest/gtest.h>

#include "common/device_config_block.h"

namespace nuvix::sim {
namespace {

TEST(SimOutputConfig, TheListSwitchesOnExactlyItsOutputs) {
  struct Case {
    const char* list;
    bool ok;
    bool hid = false, mouse = false;
    uint16_t tuio = 0, flash = 0;
    uint32_t tuioIp = 0;
  };
  const uint32_t lo = MakeIpv4(127, 0, 0, 1);
  // An output word holds the switch in its top bit and the port in the 15 bits below. A plain 3333
  // or 3000 is therefore an output that is off but keeps its port, 0x8000 | 4444 is port 4444
  // switched on, and 32768 is refused because it needs the sixteenth bit.
  const Case cases[] = {
      {"none", true, false, false, 3333, 3000, lo},
      {"", true, false, false, 3333, 3000, lo},
      {"hid", true, true, false, 3333, 3000, lo},
      {"mouse,hid", true, true, true, 3333, 3000, lo},
      {"tuio=127.0.0.2:4444,flash=5555", true, false, false, 0x8000 | 4444, 0x8000 | 5555,
       MakeIpv4(127, 0, 0, 2)},
      {"hid,tuio=127.0.0.1", false},
      {"tuio=1.2.3:80", false},
      {"tuio=1.2.3.256:80", false},
      {"flash=0", false},
      {"flash=32768", false},
      {"keyboard", false},
  };
  for (const Case& c : cases) {
    HardwareDevConfig config = DefaultSimConfig();
    std::string why;
    ASSERT_EQ(ApplyOutputList(c.list, config, &why), c.ok) << c.list;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      EXPECT_EQ(config, DefaultSimConfig()) << "untouched";
      continue;
    }
    EXPECT_EQ((config.FunSettings & FunBit::Hid) != 0, c.hid) << c.list;
    EXPECT_EQ((config.FunSettings & FunBit::Mouse) != 0, c.mouse) << c.list;
    EXPECT_EQ(config.TuioWord, c.tuio) << c.list;
    EXPECT_EQ(config.FlashWord, c.flash) << c.list;
    EXPECT_EQ(config.TuioIP, c.tuioIp) << c.list;
    EXPECT_EQ(config.FunSettings & ~(FunBit::Hid | FunBit::Mouse), 0x101F05u & ~FunBit::Hid)
        << "other bits kept";
  }
}

TEST(SimOutputConfig, AFileIsAWholeBlockOrARecord) {
  HardwareDevConfig c = DefaultSimConfig();
  c.FunSettings |= FunBit::CalButton;
  c.ButtonRectCount = 1;
  c.ButtonRects[0].ButtonRow = 2;
  c.ButtonRects[0].ButtonCol = 4;
  c.ButtonRects[0].RectWidth = 400;
  std::vector<uint8_t> block;
  ASSERT_GT(EncodeDeviceConfigBlock(c, block), 0);

  std::vector<uint8_t> out;
  ASSERT_TRUE(ConfigBlockFromFile(EncodeHardwareDevConfig(c), out, nullptr));
  EXPECT_EQ(out, block) << "a record is encoded";
  out.clear();
  ASSERT_TRUE(ConfigBlockFromFile(block, out, nullptr));
  EXPECT_EQ(out, block) << "a block is stored as it is";

  // Two blocks damaged in different ways: one lacks its last byte, the other has its full length
  // but a changed third byte.
  std::vector<uint8_t> cut(block.begin(), block.end() - 1);
  std::vector<uint8_t> badTag = block;
  badTag[2] = 0x00;
  HardwareDevConfig tooMany = c;
  tooMany.ButtonRects[0].ButtonCol = 17;  // 34 buttons: no block can hold them
  for (const std::vector<uint8_t>& bad :
       {cut, badTag, std::vector<uint8_t>{}, EncodeHardwareDevConfig(tooMany)}) {
    std::string why;
    // Emptied before each try, so the check below shows that a refused file puts nothing into the
    // output.
    out.clear();
    EXPECT_FALSE(ConfigBlockFromFile(bad, out, &why)) << bad.size();
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace nuvix::sim
