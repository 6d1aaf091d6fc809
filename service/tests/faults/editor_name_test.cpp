// Item 3 of a configuration block: which editor names a decode takes and which leave the
// previous name in place.
#include <gtest/gtest.h>

#include <vector>

#include "common/device_config_block.h"
#include "common/le_bytes.h"

namespace nuvix {
namespace {

// A bare block header followed by item 3 holding date, time and the given units.
std::vector<uint8_t> BlockWithEditorItem(const std::vector<uint16_t>& units) {
  std::vector<uint8_t> block(28, 0);
  block[2] = kDeviceConfigBlockTag;
  block.push_back(3);
  block.push_back(uint8_t(8 + 2 * units.size()));
  for (int i = 0; i < 8; ++i) block.push_back(1);
  for (uint16_t u : units) block.insert(block.end(), {uint8_t(u), uint8_t(u >> 8)});
  StoreU16(block.data(), uint16_t(block.size()));
  return block;
}

TEST(EditorNameDecode, NameIsTakenOnlyWithItsZeroUnitInsideTheItem) {
  struct Case {
    const char* what;
    std::vector<uint16_t> units;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"terminated name", {'a', 'b', 0}, u"ab"},
      {"no zero unit", {'a', 'b', 'c'}, u"old"},
      {"one unit, no zero", {'x'}, u"old"},
      {"zero unit first", {0, 'a'}, u"old"},
      {"31 units then zero",
       [] {
         std::vector<uint16_t> v(31, 'n');
         v.push_back(0);
         return v;
       }(),
       std::u16string(31, u'n')},
      {"31 units, no zero", std::vector<uint16_t>(31, 'n'), u"old"},
  };
  for (const Case& c : cases) {
    HardwareDevConfig into;
    into.SetEditorName(u"old");
    ASSERT_EQ(DecodeDeviceConfigBlock(BlockWithEditorItem(c.units), into), kConfigBlockDecoded) << c.what;
    EXPECT_EQ(into.EditorName(), c.expected) << c.what;
    EXPECT_EQ(into.Date, 0x01010101u) << c.what;
  }
}

}  // namespace
}  // namespace nuvix
