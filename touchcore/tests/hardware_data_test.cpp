#include "touchcore/hardware_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/le_bytes.h"
#include "touchcore/core_types.h"
#include "touchcore/tests/hardware_blob_builder.h"

namespace nuvix {
namespace {

using testblob::Blob;
using testblob::BuildBlob;

// The checks every variant Create applies, in their order: container, then section 3.
uint8_t VariantChecks(const std::vector<uint8_t>& bytes) {
  HardwareContainer c;
  if (uint8_t r = CheckHardwareForVariant(bytes, &c)) return r;
  GeometrySection g;
  return ParseGeometrySection(SectionBytes(bytes, c, 2), &g);
}

struct Mutation {
  std::string name;
  std::function<void(Blob&)> change;
  uint8_t variantResult;  // what every variant's Create returns
  bool loaderAccepts;     // whether the loader's own container checks pass
};

TEST(HardwareDataTest, VariantCreateChecksTable) {
  const Mutation rows[] = {
      {"unchanged", [](Blob&) {}, core_result::kOk, true},
      {"mark not 7", [](Blob& b) { b.bytes[0] = 6; }, core_result::kBadMarker, false},
      {"version not 1", [](Blob& b) { b.bytes[1] = 2; }, core_result::kBadMarker, true},
      {"total past blob", [](Blob& b) { StoreU32(&b.bytes[2], uint32_t(b.bytes.size() + 1)); },
       core_result::kBadLayout, false},
      {"total below 30", [](Blob& b) { StoreU32(&b.bytes[2], 29); }, core_result::kBadLayout, false},
      {"section 2 length 3", [](Blob& b) { StoreU32(&b.bytes[18], 3); }, core_result::kBadLayout, true},
      {"section 2 before header", [](Blob& b) { StoreU32(&b.bytes[14], 29); }, core_result::kBadLayout, false},
      {"section 3 overlaps section 2 by one byte",
       [](Blob& b) { StoreU32(&b.bytes[22], LoadU32(&b.bytes[22]) - 1); }, core_result::kBadLayout, false},
      {"section 3 ends past total",
       [](Blob& b) { StoreU32(&b.bytes[26], LoadU32(&b.bytes[26]) + 1); }, core_result::kBadLayout, false},
      {"section 3 length 3", [](Blob& b) { StoreU32(&b.bytes[26], 3); }, core_result::kBadLayout, true},
      {"huge offsets do not wrap",
       [](Blob& b) { StoreU32(&b.bytes[14], 0x7FFFFFFF); StoreU32(&b.bytes[18], 0x7FFFFFFF); },
       core_result::kBadLayout, false},
      {"negative section length", [](Blob& b) { StoreU32(&b.bytes[18], 0xFFFFFFF0u); },
       core_result::kBadLayout, false},
      {"geometry tag not 0xB0", [](Blob& b) { b.bytes[b.s3] = 0xB1; }, core_result::kBadMarker, true},
      {"header and body past section",
       [](Blob& b) { StoreU16(&b.bytes[b.s3 + 2], uint16_t(LoadU16(&b.bytes[b.s3 + 2]) + 0x4000)); },
       core_result::kBadLayout, true},
      {"geometry header 29 bytes", [](Blob& b) { b.bytes[b.s3 + 1] = 29; }, core_result::kBadLayout, true},
      {"body 345 bytes", [](Blob& b) { StoreU16(&b.bytes[b.s3 + 2], 345); }, core_result::kBadLayout, true},
      {"body 346 bytes without 0xB0B0", [](Blob& b) { b.bytes[b.body] = 0xB1; }, core_result::kBadMarker, true},
      {"PitchTenthsMm 0", [](Blob& b) { b.bytes[b.geometryHeader] = 0; }, core_result::kBadLayout, true},
      {"BeamPitch 0", [](Blob& b) { b.bytes[b.geometryHeader + 1] = 0; }, core_result::kBadLayout, true},
      {"touch width 0", [](Blob& b) { StoreU16(&b.bytes[b.geometryHeader + 24], 0); }, core_result::kBadLayout, true},
      {"touch height negative",
       [](Blob& b) { StoreU16(&b.bytes[b.geometryHeader + 26], uint16_t(-5)); }, core_result::kBadLayout, true},
      {"cosine entry 0", [](Blob& b) { StoreU16(&b.bytes[b.body + 2 + 2 * 45], 0); }, core_result::kBadLayout, true},
      {"angle entry 46", [](Blob& b) { b.bytes[b.body + 94 + 251] = 46; }, core_result::kBadLayout, true},
      {"angle entry 45 is fine", [](Blob& b) { b.bytes[b.body + 94 + 251] = 45; }, core_result::kOk, true},
  };
  for (const Mutation& row : rows) {
    Blob b = BuildBlob();
    row.change(b);
    EXPECT_EQ(VariantChecks(b.bytes), row.variantResult) << row.name;
    HardwareContainer c;
    EXPECT_EQ(CheckContainerForLoader(b.bytes, &c), row.loaderAccepts) << row.name;
  }
}

TEST(HardwareDataTest, ShortBlobsAreRefusedBeforeAnySectionIsRead) {
  Blob b = BuildBlob();
  for (size_t n : {size_t(0), size_t(1), size_t(29), size_t(30)}) {
    std::vector<uint8_t> cut(b.bytes.begin(), b.bytes.begin() + n);
    HardwareContainer c;
    EXPECT_FALSE(CheckContainerForLoader(cut, &c)) << n;
    EXPECT_NE(CheckHardwareForVariant(cut, &c), core_result::kOk) << n;
  }
}

TEST(HardwareDataTest, GeometrySectionFields) {
  Blob b = BuildBlob();
  HardwareContainer c;
  ASSERT_EQ(CheckHardwareForVariant(b.bytes, &c), 0);
  GeometrySection g;
  ASSERT_EQ(ParseGeometrySection(SectionBytes(b.bytes, c, 2), &g), 0);
  EXPECT_EQ(g.header.pitchTenthsMm, 50);
  EXPECT_EQ(g.header.beamPitch, 40);
  EXPECT_EQ(g.header.originX, -300);
  EXPECT_EQ(g.header.width, 600);
  EXPECT_EQ(g.header.height, 360);
  EXPECT_EQ(g.header.zoneColumns, 7);
  EXPECT_EQ(g.body.size(), 346u);
  EXPECT_EQ(LoadU16(g.cosineTable), 16384);
  EXPECT_EQ(g.angleTable[0], 0);
  EXPECT_EQ(g.scanLines.data(), b.bytes.data() + b.scanTable);
}

}  // namespace
}  // namespace nuvix
