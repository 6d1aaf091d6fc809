// The SDK message codecs the service and the client library share, pinned to their bytes:
// the message header, the device-info record, the five configuration views with what
// writing them does to a configuration, CopyConfigRecord, and the events.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "common/config_image.h"
#include "common/le_bytes.h"
#include "common/sdk_config_views.h"
#include "common/sdk_device_info.h"
#include "common/sdk_events.h"
#include "common/sdk_messages.h"

namespace nuvix {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SdkMessageHeader, RoundTripsAndRefusesADisagreeingLength) {
  const Bytes m = BuildSdkMessage(SDK_MSG_REPLY, 9, 9, {});
  // With no payload the message is just the ten-byte header, whose last four bytes are the payload
  // length, low byte at index 6.
  EXPECT_EQ(m, (Bytes{0x37, 9, 9, 0, 0, 0, 0, 0, 0, 0}));
  const Bytes data = {1, 2, 3, 4, 5};
  Bytes r = BuildSdkRequest(2, data);
  auto h = DecodeSdkMessageHeader(r);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->code, SDK_MSG_REQUEST);
  EXPECT_EQ(h->command, 2);
  EXPECT_EQ(h->length, 5u);
  r[6] = 4;  // says 4, carries 5
  EXPECT_FALSE(DecodeSdkMessageHeader(r));
  // Nine bytes are one too few for a header.
  EXPECT_FALSE(DecodeSdkMessageHeader(Bytes(9, 0)));
}

// Gives neighbouring fields different values, so that a swap or shift shows in the bytes. The
// negative frameWidth checks that the sign survives, and the two-letter path keeps the variable
// tail short. The codec test and the device event test both use this record.
DeviceInfoWire SampleInfo() {
  DeviceInfoWire d;
  d.id = 0x04030201;
  for (int i = 0; i < 15; ++i) d.serialNumber[i] = uint8_t('A' + i);
  for (int i = 0; i < 12; ++i) d.reserved[i] = uint8_t(0x60 + i);
  d.firmwareVersion = 0x11223344;
  d.maxTouches = 20;
  d.manufactureDate = 20260102;
  d.startDate = 20261215;
  d.startTime = 183000;
  d.frameWidth = -2;
  d.frameHeight = 1080;
  d.xRange = 0x7FFF;
  d.yRange = 0x1234;
  d.runState = 4;
  d.deviceState = 2;
  d.status = 6;
  d.versionA = 0xA1;
  d.versionB = 0xB2;
  d.hardwareLetter = 'S';
  d.firmwareVersionAgain = 0x11223344;
  d.touchSystemVersion = 0x55667788;
  d.path = u"ab";
  return d;
}

TEST(DeviceInfoWireCodec, GoldenBytesAndRoundTrip) {
  const DeviceInfoWire d = SampleInfo();
  // The fixed part is 85 bytes, and the path adds two bytes per unit including its NUL: 85 + 2 * 3
  // is 91.
  ASSERT_EQ(DeviceInfoWireSize(d), 91u);
  Bytes out(91);
  ASSERT_EQ(EncodeDeviceInfoWire(d, out), 91u);
  EXPECT_EQ(LoadU32(&out[0]), 0x04030201u);
  EXPECT_EQ(out[4], 'A');
  EXPECT_EQ(out[18], 'O');
  EXPECT_EQ(out[19], 0x60);
  // The id, serial number and reserved bytes come first: 4 + 15 + 12 is 31.
  EXPECT_EQ(LoadU32(&out[31]), 0x11223344u);
  EXPECT_EQ(out[35], 20);
  EXPECT_EQ(LoadU32(&out[36]), 0u);
  EXPECT_EQ(LoadU32(&out[40]), 20260102u);
  EXPECT_EQ(LoadU32(&out[44]), 20261215u);
  EXPECT_EQ(LoadU32(&out[48]), 183000u);
  EXPECT_EQ(LoadI32(&out[52]), -2);
  EXPECT_EQ(LoadI32(&out[56]), 1080);
  EXPECT_EQ(LoadU16(&out[60]), 0x7FFF);
  EXPECT_EQ(LoadU16(&out[62]), 0x1234);
  EXPECT_EQ(out[64], 4);
  EXPECT_EQ(out[65], 2);
  EXPECT_EQ(LoadU32(&out[66]), 6u);
  // The path length sits in the middle of the fixed part, while the path itself comes last, after
  // the fields that follow the length.
  EXPECT_EQ(LoadU32(&out[70]), 3u);  // "ab" and its NUL
  EXPECT_EQ(out[74], 0xA1);
  EXPECT_EQ(out[75], 0xB2);
  EXPECT_EQ(out[76], 'S');
  EXPECT_EQ(LoadU32(&out[77]), 0x11223344u);
  EXPECT_EQ(LoadU32(&out[81]), 0x55667788u);
  EXPECT_EQ(Bytes(out.begin() + 85, out.end()), (Bytes{'a', 0, 'b', 0, 0, 0}));

  DeviceInfoWire back;
  ASSERT_EQ(DecodeDeviceInfoWire(out, back), 91u);
  EXPECT_EQ(back, d);

  // Cut short, a path length past the bytes, 0, above 260, or a path without its NUL.
  EXPECT_EQ(DecodeDeviceInfoWire(std::span(out).first(90), back), 0u);
  Bytes bad = out;
  // The length counts the NUL, so even an empty path needs 1.
  StoreU32(&bad[70], 0);
  EXPECT_EQ(DecodeDeviceInfoWire(bad, back), 0u);
  StoreU32(&bad[70], 261);
  // 261 units need 522 bytes. Supplying them makes the limit of 260 the reason for the refusal,
  // not missing data.
  bad.resize(85 + 522);
  EXPECT_EQ(DecodeDeviceInfoWire(bad, back), 0u);
  bad = out;
  // Index 89 is the low byte of the last unit, which must be the NUL.
  bad[89] = 'x';
  EXPECT_EQ(DecodeDeviceInfoWire(bad, back), 0u);
  EXPECT_EQ(EncodeDeviceInfoWire(d, std::span(out).first(90)), 0u);

  DeviceInfoWire longPath = d;
  // A longer path is cut so that it fits the 260 units the decoder accepts: 85 + 2 * 260 is 605
  // bytes.
  longPath.path.assign(400, u'p');
  EXPECT_EQ(DeviceInfoWireSize(longPath), 85u + 520u);  // 259 units and the NUL
}

// Fills all 32 CalRects and TouchRects although both counts are 2. Tests can then tell code that
// stops at the count from code that runs over the whole array. Most values depend on the index, so
// an entry copied to the wrong place is noticed.
HardwareDevConfig SampleConfig() {
  HardwareDevConfig c;
  c.FunSettings = FunBit::Hid | FunBit::Palm | FunBit::CalCoord;
  c.SmoothQuality = 3;
  c.SensitivityGrade = 4;
  c.SensitivityGradeEx = 5;
  c.MaxPointSizeMM = 0x0102;
  c.MinPointSizeMM = 0x0304;
  c.TuioIP = MakeIpv4(10, 0, 0, 9);
  c.TuioWord = 0x8D05;
  c.FlashWord = 0x0BB8;
  c.CalRectCount = 2;
  c.TouchRectCount = 2;
  for (int i = 0; i < 32; ++i) {
    c.CalRects[i].TouchRectId = uint8_t(i);
    c.CalRects[i].MonitorVirtualX = 100 + i;
    c.CalRects[i].StretchLeft = int8_t(-i);
    c.CalRects[i].TouchVerCoordinateDy = int16_t(0x7000 + i);
    // The low four bits are clear and the high four set, so a change to the low bits can be told
    // apart from a rewrite of the whole byte.
    c.CalRects[i].Protocol = 0xF0;
    c.TouchRects[i] = TouchRect{int16_t(i), int16_t(i + 1), int16_t(i + 2), int16_t(i + 3), uint8_t(i + 4)};
  }
  return c;
}

TEST(ConfigViews, SizesAndGoldenBytes) {
  const HardwareDevConfig c = SampleConfig();
  Bytes s(kSettingViewSize);
  ASSERT_TRUE(EncodeSettingView(BuildSettingView(c), s));
  EXPECT_EQ(s, (Bytes{0, 1, 0, 1, 0, 0, 9, 0, 0, 10, 0x05, 0x0D, 0xB8, 0x0B}));

  Bytes t(kTouchViewSize);
  ASSERT_TRUE(EncodeTouchView(BuildTouchView(c), t));
  // The count is at index 1 and entries of nine bytes start at index 2. An entry begins with
  // MaxContacts, which is 4 for entry 0, and the four coordinates follow; the configuration record
  // stores MaxContacts last instead.
  EXPECT_EQ(Bytes(t.begin(), t.begin() + 20),
            (Bytes{1, 2, 4, 0, 0, 1, 0, 2, 0, 3, 0, 5, 1, 0, 2, 0, 3, 0, 4, 0}));
  // Index 20 is 2 + 2 * 9, the start of entry 2. Its MaxContacts is 6 in the configuration, so a
  // zero here shows that the view stopped at the count.
  EXPECT_EQ(t[20], 0);  // entries past the count carry nothing

  Bytes k(kCalibrationViewSize);
  ASSERT_TRUE(EncodeCalibrationView(BuildCalibrationView(c), k));
  // A count byte is followed by entries of 51 bytes, which are the 60-byte CalRect without its
  // first nine bytes. Field offsets inside an entry are therefore nine lower than in the record.
  EXPECT_EQ(k[0], 2);
  EXPECT_EQ(k[1 + 51], 1);                      // entry 1's TouchRectId
  EXPECT_EQ(LoadI32(&k[1 + 51 + 3]), 101);      // MonitorVirtualX
  EXPECT_EQ(int8_t(k[1 + 51 + 35]), -1);        // StretchLeft
  EXPECT_EQ(LoadU16(&k[1 + 51 + 49]), 0x7001);  // TouchVerCoordinateDy, the entry's last bytes
  // Entry 2 has TouchRectId 2 in the configuration, but it lies past the count and stays zero.
  EXPECT_EQ(k[1 + 2 * 51], 0);

  Bytes a(kAdvanceViewSize);
  ASSERT_TRUE(EncodeAdvanceView(BuildAdvanceView(c), a));
  // Three single bytes, then the two point sizes low byte first, so 0x0102 reads 2, 1, and last
  // the palm switch.
  EXPECT_EQ(a, (Bytes{3, 4, 5, 2, 1, 4, 3, 1}));

  Bytes f(kFunctionViewSize);
  ASSERT_TRUE(EncodeFunctionView(BuildFunctionView(c), f));
  EXPECT_EQ(f, (Bytes{1, 1}));

  // Every view round-trips and none writes into a shorter buffer.
  SettingView sv;
  TouchView tv;
  CalibrationView cv;
  AdvanceView av;
  ASSERT_TRUE(DecodeSettingView(s, sv) && DecodeTouchView(t, tv) && DecodeCalibrationView(k, cv) &&
              DecodeAdvanceView(a, av));
  EXPECT_EQ(sv, BuildSettingView(c));
  EXPECT_EQ(tv, BuildTouchView(c));
  EXPECT_EQ(cv, BuildCalibrationView(c));
  EXPECT_EQ(av, BuildAdvanceView(c));
  // One byte less than the 14 the setting view needs; the fill value reveals a partial write.
  Bytes shorter(13, 0xEE);
  EXPECT_FALSE(EncodeSettingView(sv, shorter));
  EXPECT_EQ(shorter, Bytes(13, 0xEE));
  // The touch view takes 2 + 32 * 9 = 290 bytes, so 289 must fail.
  EXPECT_FALSE(DecodeTouchView(std::span(t).first(289), tv));
}

TEST(ConfigViews, CountsAbove32DoNotDecode) {
  Bytes t(kTouchViewSize, 0), k(kCalibrationViewSize, 0);
  TouchView tv;
  CalibrationView cv;
  // 32 is the number of entries a view has room for and the highest count accepted. Index 1 is the
  // touch view's count and index 0 the calibration view's.
  t[1] = 32;
  k[0] = 32;
  EXPECT_TRUE(DecodeTouchView(t, tv));
  EXPECT_TRUE(DecodeCalibrationView(k, cv));
  t[1] = 33;
  k[0] = 255;
  EXPECT_FALSE(DecodeTouchView(t, tv));
  EXPECT_FALSE(DecodeCalibrationView(k, cv));
  HardwareDevConfig c = SampleConfig();
  const HardwareDevConfig before = c;
  // A view filled in memory has not passed a decoder, so the apply functions check the count
  // themselves, and they do so before changing the configuration.
  tv.count = 33;
  cv.count = 40;
  EXPECT_FALSE(ApplyTouchConfig(tv, c));
  EXPECT_FALSE(ApplyCalibrationConfig(cv, c));
  EXPECT_EQ(c, before);
}

TEST(ConfigViews, WritingAViewIntoAConfiguration) {
  // The switch byte decides TUIO bit 15; the CalRect endpoint copies and Protocol bits follow.
  HardwareDevConfig c = SampleConfig();
  SettingView s;
  s.tuioOn = 0;
  // The port has bit 15 set while the switch is off. The bit is masked away, leaving 0x0123, so a
  // port value cannot turn the output on.
  s.tuioPort = 0x8123;
  s.flashOn = 1;
  s.flashPort = 3000;
  s.mouseOn = 1;
  s.gesturesOff = 1;
  s.tuioAddress = MakeIpv4(192, 168, 1, 2);
  ASSERT_TRUE(ApplySettingConfig(s, c));
  EXPECT_EQ(c.TuioWord, 0x0123);
  // 3000 is 0x0BB8, and the switch adds 0x8000.
  EXPECT_EQ(c.FlashWord, 0x8BB8);
  // The low four bits are replaced as a group. SampleConfig had Hid set, and it is gone because
  // the view leaves that switch off.
  EXPECT_EQ(c.FunSettings & 0x0Fu, FunBit::Mouse | FunBit::Gesture_Disable);
  for (int i = 0; i < 2; ++i) {
    // The low bits of FunSettings, 0x0A here, are copied in while the high four bits of Protocol
    // stay.
    EXPECT_EQ(c.CalRects[i].Protocol, 0xF0 | 0x0A);
    EXPECT_EQ(c.CalRects[i].TuioIP, MakeIpv4(192, 168, 1, 2));
    EXPECT_EQ(c.CalRects[i].FlashWord, 0x8BB8);
  }
  EXPECT_EQ(c.CalRects[2].Protocol, 0xF0);  // past the count
  EXPECT_EQ(c.CalRects[2].TuioIP, 0u);

  // A touch view of count 2 leaves entries 2..31 as they were.
  HardwareDevConfig t = SampleConfig();
  TouchView tv;
  tv.count = 2;
  tv.entries[0] = TouchRect{1, 2, 3, 4, 5};
  // Lies past the count, so these nines must not reach the configuration.
  tv.entries[2] = TouchRect{9, 9, 9, 9, 9};
  ASSERT_TRUE(ApplyTouchConfig(tv, t));
  EXPECT_EQ(t.TouchRects[0], (TouchRect{1, 2, 3, 4, 5}));
  // Entry 1 was left empty in the view but is within the count, so its zeros replace the old
  // values.
  EXPECT_EQ(t.TouchRects[1], TouchRect{});
  EXPECT_EQ(t.TouchRects[2], SampleConfig().TouchRects[2]);

  // A calibration view of count 0 sets the count and changes no entry; entries written take
  // the record's endpoints and FunSettings bits 0..3.
  HardwareDevConfig k = SampleConfig();
  CalibrationView cv;
  ASSERT_TRUE(ApplyCalibrationConfig(cv, k));
  EXPECT_EQ(k.CalRectCount, 0);
  EXPECT_EQ(k.CalRects, SampleConfig().CalRects);
  cv.count = 1;
  cv.entries[0].MonitorId = 7;
  // This endpoint must be ignored, because the record's own address is copied over it.
  cv.entries[0].TuioIP = 0xDEAD;
  ASSERT_TRUE(ApplyCalibrationConfig(cv, k));
  EXPECT_EQ(k.CalRects[0].MonitorId, 7);
  EXPECT_EQ(k.CalRects[0].TuioIP, k.TuioIP);
  EXPECT_EQ(k.CalRects[0].TuioWord, k.TuioWord);
  // Hid is the one bit of SampleConfig's FunSettings within bits 0 to 3. The old 0xF0 is gone,
  // unlike after a setting view, because the entry is replaced as a whole.
  EXPECT_EQ(k.CalRects[0].Protocol, uint8_t(FunBit::Hid));

  // Only palm byte 1 sets Palm.
  HardwareDevConfig a = SampleConfig();
  AdvanceView av;
  av.palm = 2;
  ApplyAdvanceConfig(av, a);
  // SampleConfig starts with Palm set, so a value of 2 clears the bit and does not just leave it
  // alone.
  EXPECT_EQ(a.FunSettings & FunBit::Palm, 0u);
  av.palm = 1;
  ApplyAdvanceConfig(av, a);
  EXPECT_NE(a.FunSettings & FunBit::Palm, 0u);
}

TEST(CopyConfigRecordTest, ReportsADifferenceAndKeepsTheDestinationsOwnFields) {
  HardwareDevConfig from = SampleConfig(), to = SampleConfig();
  // Equal records report no difference.
  EXPECT_FALSE(CopyConfigRecord(from, to));
  from.ExpandSettings = 5;
  from.MaxContactsLimit = 9;
  from.RawTailLength = 3;
  from.RawTail[0] = 1;
  to.ExpandSettings = 2;
  // The result is true although the four differing fields are not copied. It tells that the
  // records differed, not that the destination changed, and a second call with the same arguments
  // would find the same differences.
  EXPECT_TRUE(CopyConfigRecord(from, to));
  EXPECT_EQ(to.ExpandSettings, 2);
  EXPECT_EQ(to.MaxContactsLimit, 0);
  EXPECT_EQ(to.RawTailLength, 0);
  EXPECT_EQ(to.RawTail[0], 0);
  from.ButtonRects[3].Buttons[31].MsgId = 77;
  from.Editor[0] = u'x';
  from.DeadContactsKillTime = 4;
  // The differences kept from the first copy would already make this true, so the three checks
  // below are what prove that these fields are copied.
  EXPECT_TRUE(CopyConfigRecord(from, to));
  EXPECT_EQ(to.ButtonRects[3].Buttons[31].MsgId, 77u);
  EXPECT_EQ(to.Editor[0], u'x');
  EXPECT_EQ(to.DeadContactsKillTime, 4);
}

TEST(ConfigImageCodec, GoldenHeaderBytes) {
  HardwareDevConfig c = SampleConfig();
  std::vector<uint8_t> image(kConfigImageSize);
  // The parameter is a span of fixed size, so the vector must hold exactly kConfigImageSize bytes,
  // and the span is built from it explicitly.
  EncodeConfigImage(0xAABBCCDD, c, std::span<uint8_t, kConfigImageSize>(image.data(), kConfigImageSize));
  EXPECT_EQ(LoadU32(&image[0]), 0xAABBCCDDu);
  EXPECT_EQ(LoadU32(&image[4]), c.FunSettings);
  EXPECT_EQ(image[9], 3);
  EXPECT_EQ(LoadU16(&image[12]), 0x0102);
  EXPECT_EQ(LoadU32(&image[23]), MakeIpv4(10, 0, 0, 9));
  EXPECT_EQ(LoadU16(&image[27]), 0x8D05);
  EXPECT_EQ(image[31], 2);
  // The CalRects start at 34 with 60 bytes each, and TouchRectId is nine bytes into an entry.
  EXPECT_EQ(image[34 + 60 + 9], 1);         // CalRect 1's TouchRectId
  // 34 + 32 * 60 is 1954, where the TouchRects begin. An entry here takes nine bytes and starts
  // with Left.
  EXPECT_EQ(LoadI16(&image[1954 + 9]), 1);  // TouchRect 1's Left
  HardwareDevConfig back;
  EXPECT_EQ(DecodeConfigImage(image, back), ConfigImageError::None);
  EXPECT_EQ(back.CalRects[1], c.CalRects[1]);
}

// Negative rawX and y check the sign in both a two-byte and a four-byte field. The other values
// are distinct enough to reveal swapped neighbours.
SdkWirePoint Point(uint8_t id) {
  SdkWirePoint p;
  p.touchId = id;
  p.state = 1;
  p.monitorId = 2;
  p.touchRectId = 3;
  p.frameWidth = 1366;
  p.frameHeight = 768;
  p.rawX = -5;
  p.rawY = 6;
  p.rawWidth = 7;
  p.rawHeight = 8;
  p.rawArea = 0x01020304;
  p.x = 100;
  p.y = -200;
  p.width = 9;
  p.height = 10;
  p.area = 11;
  return p;
}

TEST(TouchFrameEvent, TwoPointsOneWithThreeTrailEntriesIs128Bytes) {
  SdkTouchFrameEvent e;
  e.deviceId = 7;
  e.points = {Point(1), Point(2)};
  e.trails = {SdkTrailBlock{2, {{1, 2, 3, 4}, {5, 6, 7, 8}, {-1, -2, -3, -4}}}};
  // A 7-byte header, two points of 40 bytes, and one trail block with a 5-byte head and three
  // entries of 12 bytes: 7 + 80 + 41 is 128.
  ASSERT_EQ(TouchFrameEventSize(e), 128u);
  Bytes out(128);
  ASSERT_EQ(EncodeTouchFrameEvent(e, out), 128u);
  // The event code, the device id in four bytes, then one byte each for the number of points and
  // of trail blocks.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), (Bytes{0x32, 7, 0, 0, 0, 2, 1}));
  // The frame width 1366 is 0x0556 and appears as 56 05. The raw coordinates take two bytes, so -5
  // is FB FF, while x and y take four, so -200 is 38 FF FF FF.
  const Bytes point = {1,   1, 2, 3, 0x56, 0x05, 0x00, 0x03, 0xFB, 0xFF, 6, 0, 7,  0, 8, 0, 4,  3, 2, 1,
                       100, 0, 0, 0, 0x38, 0xFF, 0xFF, 0xFF, 9,    0,    0, 0, 10, 0, 0, 0, 11, 0, 0, 0};
  EXPECT_EQ(Bytes(out.begin() + 7, out.begin() + 47), point);
  EXPECT_EQ(out[87], 2);  // the block's touch identifier
  EXPECT_EQ(LoadU32(&out[88]), 3u);
  // The first two values of a trail entry take two bytes each and the last two take four.
  EXPECT_EQ(Bytes(out.begin() + 92, out.begin() + 104), (Bytes{1, 0, 2, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  SdkTouchFrameEvent back;
  ASSERT_TRUE(DecodeTouchFrameEvent(out, back));
  EXPECT_EQ(back, e);

  // Every cut, a trail count past the bytes, a zero count and a byte left over are refused.
  for (size_t n = 0; n < out.size(); ++n)
    EXPECT_FALSE(DecodeTouchFrameEvent(std::span(out).first(n), back)) << n;
  Bytes bad = out;
  // Multiplied by 12 bytes per entry, this count is 3 * 2^32, which wraps to 0 in 32 bits. A size
  // check done that way would let it through.
  StoreU32(&bad[88], 0x40000000);
  EXPECT_FALSE(DecodeTouchFrameEvent(bad, back));
  StoreU32(&bad[88], 0);
  EXPECT_FALSE(DecodeTouchFrameEvent(bad, back));
  bad = out;
  bad.push_back(0);
  EXPECT_FALSE(DecodeTouchFrameEvent(bad, back));
}

TEST(TouchFrameEvent, SizesAtTheDatagramLimit) {
  SdkTouchFrameEvent e;
  EXPECT_EQ(TouchFrameEventSize(e), 7u);
  Bytes out(7);
  ASSERT_EQ(EncodeTouchFrameEvent(e, out), 7u);
  EXPECT_EQ(out, (Bytes{0x32, 0, 0, 0, 0, 0, 0}));
  // 7 + 204 * 40 is 8167, which still fits one fragment; one more point makes 8207 and does not.
  e.points.assign(204, Point(1));
  EXPECT_EQ(TouchFrameEventSize(e), 8167u);
  EXPECT_LE(TouchFrameEventSize(e), kSdkFragmentData);
  e.points.assign(205, Point(1));
  EXPECT_EQ(TouchFrameEventSize(e), 8207u);
  EXPECT_GT(TouchFrameEventSize(e), kSdkFragmentData);
  e.points.assign(256, Point(1));
  // The buffer has the full size, so the refusal comes from the count: 256 would wrap to 0 in its
  // byte.
  out.assign(TouchFrameEventSize(e), 0);
  EXPECT_EQ(EncodeTouchFrameEvent(e, out), 0u);  // a byte counts the points
}

TEST(DeviceEvents, AddedRemovedAndStateRoundTrip) {
  const DeviceInfoWire d = SampleInfo();
  ASSERT_EQ(DeviceEventSize(d), 92u);  // 86 + 2n, n = 3
  Bytes out(92);
  // One code byte goes before the 91-byte device record, which moves the id to index 1.
  ASSERT_EQ(EncodeDeviceEvent(SDK_EVT_DEVICE_REMOVED, d, out), 92u);
  EXPECT_EQ(out[0], 0x35);
  EXPECT_EQ(LoadU32(&out[1]), d.id);
  uint8_t code = 0;
  DeviceInfoWire back;
  ASSERT_TRUE(DecodeDeviceEvent(out, code, back));
  EXPECT_EQ(code, 0x35);
  EXPECT_EQ(back, d);
  // The record behind the code is still intact, so the code alone causes the refusal.
  out[0] = 0x36;
  EXPECT_FALSE(DecodeDeviceEvent(out, code, back));
  out[0] = 0x34;
  // The event must end where its record ends; a byte left over is refused.
  out.push_back(0);
  EXPECT_FALSE(DecodeDeviceEvent(out, code, back));

  Bytes state(13);
  const DeviceStateEvent s{SDK_EVT_DEVICE_STATE, 9, 120, 4, 2, 0};
  ASSERT_TRUE(WriteDeviceStateEvent(state, s));
  DeviceStateEvent sb;
  ASSERT_TRUE(DecodeDeviceStateEvent(state, sb));
  EXPECT_EQ(sb.frameRate, 120);
  EXPECT_EQ(sb.runState, 4);
  // The state event has a fixed size of 13 bytes, and one less is refused.
  EXPECT_FALSE(DecodeDeviceStateEvent(std::span(state).first(12), sb));
}

TEST(FunctionActionEventCodec, GoldenBytes) {
  SdkFunctionActionEvent a;
  a.kind = 3;
  a.text[0] = u'W';
  a.message = 0x0400;
  a.wParam = 1;
  a.lParam = 2;
  a.modifiers = {0x1D11, 0, 0};
  a.keys = {0x2E43, 0, 0, 0, 0x0101};
  std::array<uint8_t, kFunctionActionEventSize> out{};
  EncodeFunctionActionEvent(a, out);
  EXPECT_EQ(out[0], 0x3F);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(out[2], 'W');
  // The text field takes the 64 bytes from 2 to 65, room for 32 units, so the message starts at 66
  // however short the text is.
  EXPECT_EQ(LoadU32(&out[66]), 0x0400u);
  EXPECT_EQ(LoadU32(&out[70]), 1u);
  EXPECT_EQ(LoadU32(&out[74]), 2u);
  // Three modifiers of four bytes start at 78 and five keys at 90, so the last key is at 106 and
  // one final byte at 110 completes the 111 bytes.
  EXPECT_EQ(LoadU32(&out[78]), 0x1D11u);
  EXPECT_EQ(LoadU32(&out[90]), 0x2E43u);
  EXPECT_EQ(LoadU32(&out[106]), 0x0101u);
  EXPECT_EQ(out[110], 0);
  SdkFunctionActionEvent back;
  ASSERT_TRUE(DecodeFunctionActionEvent(out, back));
  EXPECT_EQ(back, a);
  EXPECT_FALSE(DecodeFunctionActionEvent(std::span(out).first(110), back));
}

}  // namespace
}  // namespace nuvix
