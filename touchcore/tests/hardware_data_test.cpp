/*
 * Damages a generated hardware blob one field at a time and pins down which check refuses it.
 * VariantChecks chains the container check with the parse of section 3, so a row expects the first
 * failure along that path, while the loader's own container check sees the same bytes and answers
 * just yes or no. The other tests cut the blob to its first bytes and read the geometry fields
 * back from an undamaged one. Cases start from a new BuildBlob result, so no damage carries over.
 */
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
CoreResult VariantChecks(const std::vector<uint8_t>& bytes) {
  HardwareContainer c;
  // SectionBytes below relies on the offsets in c, which mean something only once the container
  // check has passed.
  if (CoreResult r = CheckHardwareForVariant(bytes, &c); CoreFailed(r)) return r;
  GeometrySection g;
  // Sections are counted from 0 here, so index 2 is section 3.
  return ParseGeometrySection(SectionBytes(bytes, c, 2), &g);
}

// The two expectations can differ: version 2, a section length of 3 or a fault inside the geometry
// stops a variant, yet passes the loader's container check.
struct Mutation {
  std::string name;
  std::function<void(Blob&)> change;
  CoreResult variantResult;  // what every variant's Create returns
  bool loaderAccepts;        // whether the loader's own container checks pass
};

TEST(HardwareDataTest, VariantCreateChecksTable) {
  // Container rows write at fixed offsets: total at 2, section 2 offset and length at 14 and 18,
  // section 3 at 22 and 26. Geometry rows use the positions recorded in Blob. The angle rows hit
  // the last byte of the 346-byte body, 94 + 251 = 345, and set the limit between 45 and 46.
  const Mutation rows[] = {
      {"unchanged", [](Blob&) {}, CoreResult::kOk, true},
      {"mark not 7", [](Blob& b) { b.bytes[0] = 6; }, CoreResult::kBadMarker, false},
      {"version not 1", [](Blob& b) { b.bytes[1] = 2; }, CoreResult::kBadMarker, true},
      {"total past blob", [](Blob& b) { StoreU32(&b.bytes[2], uint32_t(b.bytes.size() + 1)); },
       CoreResult::kBadLayout, false},
      {"total below 30", [](Blob& b) { StoreU32(&b.bytes[2], 29); }, CoreResult::kBadLayout, false},
      {"section 2 length 3", [](Blob& b) { StoreU32(&b.bytes[18], 3); }, CoreResult::kBadLayout, true},
      {"section 2 before header", [](Blob& b) { StoreU32(&b.bytes[14], 29); }, CoreResult::kBadLayout, false},
      {"section 3 overlaps section 2 by one byte",
       [](Blob& b) { StoreU32(&b.bytes[22], LoadU32(&b.bytes[22]) - 1); }, CoreResult::kBadLayout, false},
      {"section 3 ends past total", [](Blob& b) { StoreU32(&b.bytes[26], LoadU32(&b.bytes[26]) + 1); },
       CoreResult::kBadLayout, false},
      {"section 3 length 3", [](Blob& b) { StoreU32(&b.bytes[26], 3); }, CoreResult::kBadLayout, true},
      {"huge offsets do not wrap",
       [](Blob& b) {
         // Added as signed 32-bit numbers these two wrap to -2, which would look like an end
         // inside the blob.
         StoreU32(&b.bytes[14], 0x7FFFFFFF);
         StoreU32(&b.bytes[18], 0x7FFFFFFF);
       },
       CoreResult::kBadLayout, false},
      {"negative section length", [](Blob& b) { StoreU32(&b.bytes[18], 0xFFFFFFF0u); },
       CoreResult::kBadLayout, false},
      {"geometry tag not 0xB0", [](Blob& b) { b.bytes[b.s3] = 0xB1; }, CoreResult::kBadMarker, true},
      {"header and body past section",
       [](Blob& b) { StoreU16(&b.bytes[b.s3 + 2], uint16_t(LoadU16(&b.bytes[b.s3 + 2]) + 0x4000)); },
       CoreResult::kBadLayout, true},
      {"geometry header 29 bytes", [](Blob& b) { b.bytes[b.s3 + 1] = 29; }, CoreResult::kBadLayout, true},
      {"body 345 bytes", [](Blob& b) { StoreU16(&b.bytes[b.s3 + 2], 345); }, CoreResult::kBadLayout, true},
      {"body 346 bytes without 0xB0B0", [](Blob& b) { b.bytes[b.body] = 0xB1; }, CoreResult::kBadMarker,
       true},
      {"PitchTenthsMm 0", [](Blob& b) { b.bytes[b.geometryHeader] = 0; }, CoreResult::kBadLayout, true},
      {"BeamPitch 0", [](Blob& b) { b.bytes[b.geometryHeader + 1] = 0; }, CoreResult::kBadLayout, true},
      {"touch width 0", [](Blob& b) { StoreU16(&b.bytes[b.geometryHeader + 24], 0); }, CoreResult::kBadLayout,
       true},
      {"touch height negative", [](Blob& b) { StoreU16(&b.bytes[b.geometryHeader + 26], uint16_t(-5)); },
       CoreResult::kBadLayout, true},
      {"cosine entry 0", [](Blob& b) { StoreU16(&b.bytes[b.body + 2 + 2 * 45], 0); }, CoreResult::kBadLayout,
       true},
      {"angle entry 46", [](Blob& b) { b.bytes[b.body + 94 + 251] = 46; }, CoreResult::kBadLayout, true},
      {"angle entry 45 is fine", [](Blob& b) { b.bytes[b.body + 94 + 251] = 45; }, CoreResult::kOk, true},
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
  // 29 bytes is one short of the header. 30 holds the whole header, but its total still names the
  // full blob, so that cut is refused too.
  for (size_t n : {size_t(0), size_t(1), size_t(29), size_t(30)}) {
    std::vector<uint8_t> cut(b.bytes.begin(), b.bytes.begin() + n);
    HardwareContainer c;
    EXPECT_FALSE(CheckContainerForLoader(cut, &c)) << n;
    // Which failure a variant reports for a short blob is left open; it just must not be kOk.
    EXPECT_NE(CheckHardwareForVariant(cut, &c), CoreResult::kOk) << n;
  }
}

TEST(HardwareDataTest, GeometrySectionFields) {
  Blob b = BuildBlob();
  HardwareContainer c;
  ASSERT_EQ(CheckHardwareForVariant(b.bytes, &c), CoreResult::kOk);
  GeometrySection g;
  ASSERT_EQ(ParseGeometrySection(SectionBytes(b.bytes, c, 2), &g), CoreResult::kOk);
  EXPECT_EQ(g.header.pitchTenthsMm, 50);
  EXPECT_EQ(g.header.beamPitch, 40);
  // A negative value shows that the origin is read as signed.
  EXPECT_EQ(g.header.originX, -300);
  EXPECT_EQ(g.header.width, 600);
  EXPECT_EQ(g.header.height, 360);
  EXPECT_EQ(g.header.zoneColumns, 7);
  EXPECT_EQ(g.body.size(), 346u);
  EXPECT_EQ(LoadU16(g.cosineTable), 16384);
  EXPECT_EQ(g.angleTable[0], 0);
  // Compares addresses, not contents: the scan lines are a view into the blob, so the blob must
  // outlive the parsed section.
  EXPECT_EQ(g.scanLines.data(), b.bytes.data() + b.scanTable);
}

}  // namespace
}  // namespace nuvix
