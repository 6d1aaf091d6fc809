/*
 * Checks the field tables by name, and the walkers that move fields between a struct and bytes.
 * The first test pins unique names and then offsets as literal numbers, so a moved or resized
 * field shows up here. The second stores a rectangle, loads it back and compares the two, then
 * repeats both calls with a buffer that is too small.
 */
#include "common/field_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/config_fields.h"

namespace nuvix {
namespace {

// Names are looked up by value: two fields of one table with the same name would make a
// layout pick the wrong one.
template <class Table>
void ExpectUniqueNames(const Table& table, const char* what) {
  // The set holds views of the table's names, and insert reports false for a name already in it,
  // so each duplicate fails with its table named.
  std::set<std::string_view> names;
  for (const auto& f : table) EXPECT_TRUE(names.insert(f.name).second) << what << ": " << f.name;
}

TEST(FieldTables, NamesAreUniqueAndLayoutsLandWhereTheEncodingsPutThem) {
  ExpectUniqueNames(kCalRectFields, "CalRect");
  ExpectUniqueNames(kTouchRectFields, "TouchRect");
  ExpectUniqueNames(kButtonRectHeaderFields, "ButtonRect");
  ExpectUniqueNames(kButtonInfoFields, "ButtonInfo");
  ExpectUniqueNames(kConfigFields, "HardwareDevConfig");

  const std::pair<std::string_view, size_t> block[] = {
      {"ReportProtocol", 3},  {"FunSettings", 4},     {"ExpandSettings", 8}, {"SensitivityGrade", 10},
      {"MaxPointSizeMM", 12}, {"TuioIP", 16},         {"FlashWord", 22},     {"SmoothQuality", 24},
      {"CalRectCount", 25},   {"ButtonRectCount", 27}};
  for (const auto& [name, offset] : block) EXPECT_EQ(BlockHeaderOffset(name), offset) << name;
  // A name has a different offset in each layout: ReportProtocol is at 3 in the block and at 8 in
  // the image.
  const std::pair<std::string_view, size_t> image[] = {
      {"FunSettings", 4},           {"ReportProtocol", 8}, {"ErrorAxisValueLimit", 20},
      {"DeadContactsKillTime", 21}, {"TuioIP", 23},        {"ButtonRectCount", 33}};
  for (const auto& [name, offset] : image) EXPECT_EQ(LayoutOffset(kImageHeaderLayout, name), offset) << name;
  EXPECT_EQ(LayoutOffset(kTouchViewEntryLayout, "Left"), 1u);
}

TEST(FieldWalkers, SignedFieldsAndShortBuffers) {
  CalRect r;
  r.MonitorVirtualX = -1920;
  r.StretchTop = -3;
  r.TouchVerCoordinateDy = -2;
  // Covers the record from kCalRectEntryOffset on, so that offset is passed as the base and taken
  // off each field's own offset.
  uint8_t entry[kCalRectSize - kCalRectEntryOffset] = {};
  ASSERT_TRUE(StoreFields(kCalRectEntryFields, r, entry, kCalRectEntryOffset));
  EXPECT_EQ(entry[3], 0x80);  // MonitorVirtualX, low byte of -1920
  // -1920 is 0xFFFFF880, so the fourth byte of the field holds sign bits.
  EXPECT_EQ(entry[6], 0xFF);
  EXPECT_EQ(entry[37], 0xFD);  // StretchTop
  CalRect back;
  ASSERT_TRUE(LoadFields(kCalRectEntryFields, std::span<const uint8_t>(entry), back, kCalRectEntryOffset));
  EXPECT_EQ(back, r);

  // A buffer one byte short is refused whole: nothing written, nothing read.
  uint8_t shortEntry[sizeof entry - 1];
  std::fill(std::begin(shortEntry), std::end(shortEntry), 0xEE);
  EXPECT_FALSE(StoreFields(kCalRectEntryFields, r, shortEntry, kCalRectEntryOffset));
  for (uint8_t b : shortEntry) ASSERT_EQ(b, 0xEE);
  CalRect untouched;
  untouched.TouchRectId = 7;
  // A load that stopped halfway would leave 0xEE bytes behind, seen as 238 in TouchRectId or -18
  // in StretchTop.
  EXPECT_FALSE(
      LoadFields(kCalRectEntryFields, std::span<const uint8_t>(shortEntry), untouched, kCalRectEntryOffset));
  EXPECT_EQ(untouched.TouchRectId, 7);
  EXPECT_EQ(untouched.StretchTop, 0);
}

}  // namespace
}  // namespace nuvix
