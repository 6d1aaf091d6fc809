// The HID touch output over the recording provider, byte for byte: report passes of six
// contacts, lifts, contact identifiers shared by several device outputs, one virtual
// device per monitor, the contact maximum, lifts that fail to write, unplugged devices
// and the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "common/le_bytes.h"
#include "platform/tests/virtual_hid/hid_item_walk.h"
#include "platform/virtual_hid_descriptor.h"
#include "service/base/service_log.h"
#include "service/tests/virtual_hid/report_record.h"

namespace nuvix {
namespace {

using test::Frame;
using test::RecordedReport;
using test::Touch;

struct Contact {
  uint8_t status;
  uint16_t x, y, w, h;
  uint8_t id;
};

// The 65 bytes a report with these contacts and this byte 63 must have.
std::vector<uint8_t> TouchReport(std::vector<Contact> contacts, uint8_t count) {
  std::vector<uint8_t> r(kVirtualHidReportSize, 0);
  r[0] = 0x40;
  r[1] = 0x3E;
  r[2] = 0x01;
  for (size_t i = 0; i < contacts.size(); ++i) {
    uint8_t* c = &r[3 + 10 * i];
    c[0] = contacts[i].status;
    StoreU16(c + 1, contacts[i].x);
    StoreU16(c + 3, contacts[i].y);
    StoreU16(c + 5, contacts[i].w);
    StoreU16(c + 7, contacts[i].h);
    c[9] = contacts[i].id;
  }
  r[63] = count;
  return r;
}

// Touch() gives identifier n width 40 + n and height 60 + n.
Contact At(uint8_t status, uint8_t touchId, uint16_t x, uint16_t y, uint8_t contactId) {
  return {status, x, y, uint16_t(40 + touchId), uint16_t(60 + touchId), contactId};
}

HardwareDevConfig HidOn() {
  HardwareDevConfig c{};
  c.FunSettings = FunBit::Hid;
  return c;
}

// CalCoord with one HID area per monitor.
HardwareDevConfig AreasOn(std::initializer_list<uint8_t> monitors) {
  HardwareDevConfig c{};
  c.FunSettings = FunBit::CalCoord;
  for (uint8_t m : monitors) {
    CalRect& r = c.CalRects[c.CalRectCount++];
    r.Protocol = 0x04;
    r.MonitorId = m;
    r.TouchRectId = m;
  }
  return c;
}

class HidTouchOutputTest : public test::ReportRecordTest {};

// The log's ASCII text (it is UTF-16LE: every other byte).
std::string LogText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;
  for (size_t i = 2; i < bytes.size(); i += 2) text += bytes[i];
  return text;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(HidTouchOutputTest, EightTouchesGiveTwoReportsCountingAllEightInTheFirst) {
  CHidTouchOutput out;
  ASSERT_TRUE(out.Attach(HidOn()));
  std::vector<TouchPoint> points;
  for (uint8_t id = 0; id < 8; ++id) points.push_back(Touch(id, 1000 + id, 2000 + id));
  Frame f(points);
  out.ProcessFrame(f.buffer);

  std::vector<Contact> first, second;
  for (uint8_t id = 0; id < 8; ++id) (id < 6 ? first : second).push_back(At(7, id, 1000 + id, 2000 + id, id));
  const std::vector<RecordedReport> r = Take();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].device, 0);
  EXPECT_EQ(r[0].bytes, TouchReport(first, 8));
  EXPECT_EQ(r[1].bytes, TouchReport(second, 0));
  out.Detach();
}

TEST_F(HidTouchOutputTest, AnEndingTouchGivesSevenAtItsLastPositionThenFourInTheSameCall) {
  // The touch ends either by missing from the frame or by coming as an up point (skipped).
  for (bool asUpPoint : {false, true}) {
    SCOPED_TRACE(asUpPoint ? "up point" : "missing");
    CHidTouchOutput out;
    ASSERT_TRUE(out.Attach(HidOn()));
    Frame down({Touch(5, 300, 400), Touch(6, 900, 800)});
    out.ProcessFrame(down.buffer);
    Take();
    Frame moved({Touch(5, 310, 410), Touch(6, 905, 805)});
    out.ProcessFrame(moved.buffer);
    EXPECT_EQ(Take()[0].bytes, TouchReport({At(7, 5, 310, 410, 5), At(7, 6, 905, 805, 6)}, 2));

    Frame lift(asUpPoint ? std::vector<TouchPoint>{Touch(5, 999, 999, 0, kTouchUp), Touch(6, 906, 806)}
                         : std::vector<TouchPoint>{Touch(6, 906, 806)});
    out.ProcessFrame(lift.buffer);
    std::vector<RecordedReport> r = Take();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].bytes, TouchReport({At(7, 5, 310, 410, 5), At(7, 6, 906, 806, 6)}, 2));
    EXPECT_EQ(r[1].bytes, TouchReport({At(4, 5, 310, 410, 5), At(7, 6, 906, 806, 6)}, 2));

    out.ProcessFrame(lift.buffer);  // the slot is gone: only the held touch is reported
    r = Take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].bytes, TouchReport({At(7, 6, 906, 806, 6)}, 1));
    out.Detach();
    Take();
  }
}

TEST_F(HidTouchOutputTest, TheSameTouchIdentifierFromTwoDevicesGetsTwoContactIdentifiers) {
  CHidTouchOutput a, b;
  ASSERT_TRUE(a.Attach(HidOn()));
  ASSERT_TRUE(b.Attach(HidOn()));
  Frame fa({Touch(3, 100, 100)});
  Frame fb({Touch(3, 200, 200)});
  a.ProcessFrame(fa.buffer);
  b.ProcessFrame(fb.buffer);
  std::vector<RecordedReport> r = Take();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].bytes, TouchReport({At(7, 3, 100, 100, 3)}, 1));
  EXPECT_EQ(r[1].bytes, TouchReport({At(7, 3, 100, 100, 3), At(7, 3, 200, 200, 4)}, 2));

  // Detaching one output lifts only its own contact; the other's stays down.
  a.Detach();
  r = Take();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].bytes, TouchReport({At(7, 3, 100, 100, 3), At(7, 3, 200, 200, 4)}, 2));
  EXPECT_EQ(r[1].bytes, TouchReport({At(4, 3, 100, 100, 3), At(7, 3, 200, 200, 4)}, 2));
  b.ProcessFrame(fb.buffer);
  r = Take();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bytes, TouchReport({At(7, 3, 200, 200, 4)}, 1));
  b.Detach();
}

TEST_F(HidTouchOutputTest, AnAreaOnMonitorOneReachesTheSecondDevice) {
  CHidTouchOutput out;
  ASSERT_TRUE(out.Attach(AreasOn({0, 1})));
  Frame f({Touch(1, 500, 600, 1), Touch(2, 700, 800, 0), Touch(3, 1, 1, 2)});  // monitor 2 has no area
  out.ProcessFrame(f.buffer);
  std::vector<RecordedReport> r = Take();
  ASSERT_EQ(r.size(), 2u);
  // Each new area goes to the front of the output's entries: the last area's device first.
  EXPECT_EQ(r[0].device, 1);
  EXPECT_EQ(r[0].bytes, TouchReport({At(7, 1, 500, 600, 1)}, 1));
  EXPECT_EQ(r[1].device, 0);
  EXPECT_EQ(r[1].bytes, TouchReport({At(7, 2, 700, 800, 2)}, 1));
  out.Detach();
}

TEST_F(HidTouchOutputTest, NoAreaAndTheHidBitClearWriteNothing) {
  CHidTouchOutput out;
  HardwareDevConfig config{};
  config.FunSettings = FunBit::Mouse;
  ASSERT_TRUE(out.Attach(config));
  // CalRect entries without CalCoord do not count either.
  CHidTouchOutput areasOff;
  HardwareDevConfig noCalCoord = AreasOn({0});
  noCalCoord.FunSettings = 0;
  ASSERT_TRUE(areasOff.Attach(noCalCoord));
  Frame f({Touch(1, 500, 600)});
  out.ProcessFrame(f.buffer);
  areasOff.ProcessFrame(f.buffer);
  EXPECT_EQ(record_->OpenCount(), 0u);
  out.Detach();
  areasOff.Detach();
  EXPECT_TRUE(Take().empty());
}

TEST_F(HidTouchOutputTest, AnUnpluggedDeviceIsDroppedAtTheNextRefreshAndItsFailuresLoggedOnce) {
  test::TempFolder logFolder("vhidlog");
  LogSettings log;
  log.truncate = true;
  log.path = logFolder / "ServiceLog.txt";
  ASSERT_TRUE(LogOpen(log));

  CHidTouchOutput out;
  ASSERT_TRUE(out.Attach(AreasOn({0, 1})));
  Frame f({Touch(1, 500, 600, 1), Touch(2, 700, 800, 0)});
  out.ProcessFrame(f.buffer);
  ASSERT_EQ(Take().size(), 2u);

  record_->SetPresent(1, false);
  for (int i = 0; i < 3; ++i) out.ProcessFrame(f.buffer);  // device 1's writes fail
  EXPECT_EQ(Take().size(), 3u);

  CHidTouchOutput other;  // the next attach refreshes the device list
  ASSERT_TRUE(other.Attach(HidOn()));
  out.ProcessFrame(f.buffer);
  std::vector<RecordedReport> r = Take();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].device, 0);
  EXPECT_EQ(r[0].bytes, TouchReport({At(7, 2, 700, 800, 2)}, 1));

  // Plugged in again, the device comes back, but the dropped entry does not.
  record_->SetPresent(1, true);
  CHidTouchOutput third;
  ASSERT_TRUE(third.Attach(HidOn()));
  out.ProcessFrame(f.buffer);
  r = Take();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].device, 0);
  out.Detach();
  other.Detach();
  third.Detach();
  LogClose();

  const std::string text = LogText(log.path);
  EXPECT_EQ(Occurrences(text, "write failed"), 1u) << text;
  EXPECT_NE(text.find("nuvix-vhid-01"), std::string::npos) << text;
}

TEST_F(HidTouchOutputTest, TheStopLiftsEveryContactOnEveryDeviceAndClosesThem) {
  CHidTouchOutput out;
  ASSERT_TRUE(out.Attach(AreasOn({0, 1})));
  Frame f({Touch(1, 500, 600, 1), Touch(2, 700, 800, 0)});
  out.ProcessFrame(f.buffer);
  Take();
  FreeHidTouchOutput();
  std::vector<RecordedReport> r = Take();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].device, 0);
  EXPECT_EQ(r[0].bytes, TouchReport({At(7, 2, 700, 800, 2)}, 1));
  EXPECT_EQ(r[1].bytes, TouchReport({At(4, 2, 700, 800, 2)}, 1));
  EXPECT_EQ(r[2].device, 1);
  EXPECT_EQ(r[2].bytes, TouchReport({At(7, 1, 500, 600, 1)}, 1));
  EXPECT_EQ(r[3].bytes, TouchReport({At(4, 1, 500, 600, 1)}, 1));
  EXPECT_EQ(record_->OpenCount(), 0u);
  // The output is stopped: a late frame does nothing, also after the next start; and it
  // detaches without touching the new start's lists.
  out.ProcessFrame(f.buffer);
  ASSERT_TRUE(InitHidTouchOutput());
  CHidTouchOutput fresh;
  ASSERT_TRUE(fresh.Attach(AreasOn({0, 1})));
  out.ProcessFrame(f.buffer);
  out.Detach();
  EXPECT_TRUE(Take().empty());
  fresh.ProcessFrame(f.buffer);
  EXPECT_EQ(Take().size(), 2u);
  fresh.Detach();
}

TEST_F(HidTouchOutputTest, ADeviceHoldsNoMoreContactsThanItDeclaresAndSaysSoOnce) {
  test::TempFolder logFolder("vhidfull");
  LogSettings log;
  log.truncate = true;
  log.path = logFolder / "ServiceLog.txt";
  ASSERT_TRUE(LogOpen(log));
  // Two frames' outputs on one monitor, 40 touches each: 80 in all.
  CHidTouchOutput a, b;
  ASSERT_TRUE(a.Attach(HidOn()));
  ASSERT_TRUE(b.Attach(HidOn()));
  std::vector<TouchPoint> pa, pb;
  for (uint8_t id = 0; id < 40; ++id) {
    pa.push_back(Touch(id, 100 + id, 100));
    pb.push_back(Touch(id, 100 + id, 900));
  }
  Frame fa(pa), fb(pb);
  for (int frame = 0; frame < 2; ++frame) {
    a.ProcessFrame(fa.buffer);
    b.ProcessFrame(fb.buffer);
  }
  const std::vector<RecordedReport> r = Take();
  ASSERT_FALSE(r.empty());
  // The maximum the device's descriptor declares (its record line) and answers.
  std::ifstream in(path_);
  std::string name, word, hex;
  ASSERT_TRUE(in >> name >> word >> hex);
  ASSERT_EQ(word, "descriptor");
  const auto fields = test::ReadHidItems(test::HexBytes(hex).value_or(std::vector<uint8_t>{}));
  ASSERT_TRUE(fields.has_value());
  const auto max = test::FieldsOf(*fields, 0xD0055, 'F');
  ASSERT_EQ(max.size(), 1u);
  const int declared = max[0].logicalMax;
  EXPECT_EQ(VirtualHidFeatureReply(max[0].reportId).value_or(std::vector<uint8_t>{0, 0})[1], declared);
  // Every pass of the second frame starts with the device's count: the declared maximum.
  const RecordedReport& last =
      *std::find_if(r.rbegin(), r.rend(), [](const RecordedReport& x) { return x.bytes[63] != 0; });
  EXPECT_EQ(last.bytes[63], declared);
  std::set<uint8_t> ids;
  for (const RecordedReport& x : r)
    for (size_t k = 0; k < 6; ++k)
      if (x.bytes[3 + 10 * k] != 0) ids.insert(x.bytes[3 + 10 * k + 9]);
  EXPECT_EQ(int(ids.size()), declared);
  a.Detach();
  b.Detach();
  LogClose();
  const std::string text = LogText(log.path);
  EXPECT_EQ(Occurrences(text, "the most it declares"), 1u) << text;
}

// The recording provider, with writes of lift reports (a status-4 contact) refused as
// often as asked.
class RefusingLifts : public VirtualHid {
 public:
  explicit RefusingLifts(std::shared_ptr<VirtualHid> record) : record_(std::move(record)) {}
  std::vector<VirtualHidInfo> List(int highestMonitor) override { return record_->List(highestMonitor); }
  int Open(std::u16string_view path) override { return record_->Open(path); }
  void Close(int handle) override { record_->Close(handle); }
  int Write(int handle, VirtualHidReport report, uint16_t scanTime) override {
    bool lift = false;
    for (size_t k = 0; k < 6; ++k) lift = lift || report[3 + 10 * k] == kContactLiftReported;
    if (lift && refuse > 0) {
      --refuse;
      ++refused;
      return EIO;
    }
    return record_->Write(handle, report, scanTime);
  }
  int refuse = 0, refused = 0;

 private:
  std::shared_ptr<VirtualHid> record_;
};

TEST_F(HidTouchOutputTest, ALiftThatFailsToWriteIsSentAgainWithTheNextFrame) {
  auto refusing = std::make_shared<RefusingLifts>(record_);
  SetVirtualHid(refusing);
  ASSERT_TRUE(InitHidTouchOutput());
  CHidTouchOutput out;
  ASSERT_TRUE(out.Attach(HidOn()));
  Frame down({Touch(5, 300, 400), Touch(6, 900, 800)});
  out.ProcessFrame(down.buffer);
  Take();

  refusing->refuse = 2;  // the lift of touch 5 fails twice
  Frame held({Touch(6, 900, 800)});
  out.ProcessFrame(held.buffer);
  std::vector<RecordedReport> r = Take();
  ASSERT_EQ(r.size(), 1u);  // the status-7 report; its lift was refused
  EXPECT_EQ(r[0].bytes, TouchReport({At(7, 5, 300, 400, 5), At(7, 6, 900, 800, 6)}, 2));
  // A new touch 5 meanwhile is a new contact: the lifting one keeps its identifier.
  Frame again({Touch(6, 900, 800), Touch(5, 310, 410)});
  out.ProcessFrame(again.buffer);
  EXPECT_TRUE(Take().empty());  // refused a second time
  out.ProcessFrame(again.buffer);
  r = Take();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bytes,
            TouchReport({At(4, 5, 300, 400, 5), At(7, 6, 900, 800, 6), At(7, 5, 310, 410, 7)}, 3));
  EXPECT_EQ(refusing->refused, 2);
  out.ProcessFrame(again.buffer);  // through: the contact is gone
  r = Take();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bytes, TouchReport({At(7, 6, 900, 800, 6), At(7, 5, 310, 410, 7)}, 2));

  // The stop does not wait on a device that refuses: it sends what it can and closes.
  refusing->refuse = 1000;
  FreeHidTouchOutput();
  r = Take();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bytes, TouchReport({At(7, 6, 900, 800, 6), At(7, 5, 310, 410, 7)}, 2));
  EXPECT_EQ(refusing->refused, 3);
  EXPECT_EQ(record_->OpenCount(), 0u);
}

TEST(ComparePathNoCase, FoldsAsciiCaseAndSortsALongerPathFirst) {
  struct Case {
    std::u16string_view a, b;
    int sign;
  } cases[] = {
      {u"nuvix-vhid-00", u"NUVIX-VHID-00", 0},
      {u"nuvix-vhid-00", u"nuvix-vhid-01", -1},
      {u"nuvix-vhid-10", u"nuvix-vhid-02", 1},
      {u"abc", u"ab", -1},
      {u"ab", u"abc", 1},
      {u"", u"", 0},
      {u"[", u"A", -1},  // 'A' folds to 'a' (0x61), above '[' (0x5B)
  };
  for (const Case& c : cases) {
    const int r = ComparePathNoCase(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign)
        << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
  }
}

}  // namespace
}  // namespace nuvix
