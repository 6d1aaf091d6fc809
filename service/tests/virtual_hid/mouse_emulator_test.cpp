// The mouse emulator over the recording provider with a fake clock: click, double click,
// long-press right click, drag, the owner rule and the left-button-up of a detach.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/le_bytes.h"
#include "platform/input_injector.h"
#include "service/outputs/output_chain.h"
#include "service/tests/virtual_hid/report_record.h"

namespace nuvix {
namespace {

using test::Frame;
using test::RecordedReport;
using test::Touch;

uint64_t g_now = 0;
uint64_t FakeNow() { return g_now; }

struct Press {
  uint8_t buttons;
  uint16_t x, y;
  bool operator==(const Press&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Press& p) {
  return o << "{" << int(p.buttons) << " " << p.x << "," << p.y << "}";
}

class MouseEmulatorTest : public test::ReportRecordTest {
 protected:
  void SetUp() override {
    ReportRecordTest::SetUp();
    SetMouseEmulationClock(&FakeNow);
    injector_ = std::make_shared<RecordingInputInjector>();
    SetInputInjector(injector_);
  }
  void TearDown() override {
    SetInputInjector(nullptr);
    SetMouseEmulationClock(nullptr);
    ReportRecordTest::TearDown();
  }

  static MouseSettings Settings(bool rightButton) {
    MouseSettings s;
    s.distanceX = s.distanceY = 100;
    s.longPressMs = rightButton ? 1500 : -1;
    s.areaCount = 1;
    s.areaIds[0] = 0;
    return s;
  }
  // One frame of these points (none: a frame without touches) at time t.
  bool Step(CMouseEmulator& m, uint64_t t, std::vector<TouchPoint> points) {
    g_now = t;
    Frame f(std::move(points));
    return m.ProcessFrame(f.buffer);
  }
  // The mouse reports since the last look; every one has the mouse header and zeros after
  // byte 7.
  std::vector<Press> Presses() {
    std::vector<Press> out;
    for (const RecordedReport& r : Take()) {
      EXPECT_EQ(r.device, 0);
      EXPECT_EQ(r.bytes[0], 0x40);
      EXPECT_EQ(r.bytes[1], 0x07);
      EXPECT_EQ(r.bytes[2], 0x03);
      for (size_t i = 8; i < r.bytes.size(); ++i) EXPECT_EQ(r.bytes[i], 0) << i;
      out.push_back({r.bytes[3], LoadU16(&r.bytes[4]), LoadU16(&r.bytes[6])});
    }
    return out;
  }

  std::shared_ptr<RecordingInputInjector> injector_;
};

TEST_F(MouseEmulatorTest, ATapIsALeftClickAtItsPosition) {
  CMouseEmulator m;
  ASSERT_TRUE(m.Attach(Settings(true), 1));
  EXPECT_TRUE(Step(m, 1000, {Touch(4, 1000, 2000, 0, kTouchDown)}));
  EXPECT_TRUE(Presses().empty());
  EXPECT_TRUE(Step(m, 1016, {Touch(4, 1010, 2005, 0, kTouchUp)}));
  EXPECT_EQ(Presses(), (std::vector<Press>{{1, 1010, 2005}, {0, 1010, 2005}}));
  const std::vector<uint8_t> golden = {0x40, 0x07, 0x03, 0x00, 0xF2, 0x03, 0xD5, 0x07};
  std::vector<RecordedReport> all = test::ReadReportRecord(path_);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(std::equal(golden.begin(), golden.end(), all[1].bytes.begin()));
  m.Detach();
}

// The double-click window runs from the first tap's press (the press time stays while the
// touch stands still), not from its release: a second tap 400 ms after the press and
// 300 ms after the release is a double click; one 700 ms after the press but only 400 ms
// after the release is a new press that becomes a drag.
TEST_F(MouseEmulatorTest, ASecondTapWithinTheWindowOfTheFirstPressIsADoubleClickHeldUntilTheLift) {
  struct Case {
    uint64_t release, second;
    std::vector<Press> afterSecondDown;
  } cases[] = {
      {1100, 1400, {{1, 1000, 1000}, {0, 1000, 1000}, {1, 1000, 1000}}},
      {1300, 1700, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    CMouseEmulator m;
    ASSERT_TRUE(m.Attach(Settings(false), 1));
    Step(m, 1000, {Touch(1, 1000, 1000, 0, kTouchDown)});
    Step(m, c.release, {Touch(1, 1000, 1000, 0, kTouchUp)});
    EXPECT_EQ(Presses(), (std::vector<Press>{{1, 1000, 1000}, {0, 1000, 1000}}));
    Step(m, c.second, {Touch(2, 1010, 1005, 0, kTouchDown)});
    EXPECT_EQ(Presses(), c.afterSecondDown);
    Step(m, c.second + 100, {Touch(2, 1012, 1006)});
    EXPECT_EQ(Presses(), (std::vector<Press>{{1, 1012, 1006}}));  // held, following the touch
    Step(m, c.second + 200, {Touch(2, 1012, 1006, 0, kTouchUp)});
    EXPECT_EQ(Presses(), (std::vector<Press>{{0, 1012, 1006}}));
    m.Detach();
    FreeMouseEmulation();
    InitMouseEmulation();  // a fresh owner record for the next case
  }
}

TEST_F(MouseEmulatorTest, AStillTouchLiftedAfterTheLongPressIsARightClickOnlyWithRButton) {
  for (bool rightButton : {true, false}) {
    SCOPED_TRACE(rightButton);
    CMouseEmulator m;
    ASSERT_TRUE(m.Attach(Settings(rightButton), 1));
    for (uint64_t t = 0; t <= 1600; t += 100)
      Step(m, 10000 + t, {Touch(1, 500, 500, 0, t ? kTouchMove : kTouchDown)});
    Step(m, 11700, {Touch(1, 500, 500, 0, kTouchUp)});
    std::vector<Press> p = Presses();
    ASSERT_GE(p.size(), 3u);
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i].buttons != 1) break;
      EXPECT_EQ(p[i], (Press{1, 500, 500}));
    }
    const std::vector<Press> tail(p.end() - 3, p.end());
    if (rightButton) {
      EXPECT_EQ(tail, (std::vector<Press>{{0, 500, 500}, {2, 500, 500}, {0, 500, 500}}));
    } else {
      EXPECT_EQ(tail, (std::vector<Press>{{1, 500, 500}, {1, 500, 500}, {0, 500, 500}}));
    }
    for (const Press& x : p) EXPECT_TRUE(rightButton || x.buttons != 2);
    m.Detach();
  }
}

TEST_F(MouseEmulatorTest, ATouchThatMovesAtOnceDragsWithTheLeftButtonDown) {
  CMouseEmulator m;
  ASSERT_TRUE(m.Attach(Settings(true), 1));
  Step(m, 1000, {Touch(1, 1000, 1000, 0, kTouchDown)});
  Step(m, 1016, {Touch(1, 1100, 1000)});  // exactly the distance: not near
  Step(m, 1032, {Touch(1, 1400, 1200)});
  Step(m, 1048, {Touch(1, 1400, 1200, 0, kTouchUp)});
  EXPECT_EQ(Presses(), (std::vector<Press>{{1, 1100, 1000}, {1, 1400, 1200}, {0, 1400, 1200}}));
  m.Detach();
}

TEST_F(MouseEmulatorTest, AnotherDeviceTakesTheMouseOnlyAfterTheOwnerIdledMoreThanTenSeconds) {
  CMouseEmulator owner, other;
  ASSERT_TRUE(owner.Attach(Settings(false), 1));
  ASSERT_TRUE(other.Attach(Settings(false), 2));
  EXPECT_TRUE(Step(owner, 1000, {Touch(1, 100, 100, 0, kTouchDown)}));
  EXPECT_TRUE(Step(owner, 1016, {Touch(1, 100, 100, 0, kTouchUp)}));
  EXPECT_TRUE(Step(owner, 5000, {}));  // a frame without touches is no activity
  Presses();
  EXPECT_FALSE(Step(other, 2000, {Touch(7, 900, 900, 0, kTouchDown)}));
  EXPECT_FALSE(Step(other, 11016, {Touch(7, 900, 900)}));  // 10,000 ms: still the owner's
  EXPECT_TRUE(Presses().empty());
  EXPECT_TRUE(Step(other, 11017, {Touch(7, 900, 900)}));
  EXPECT_TRUE(Step(other, 11033, {Touch(7, 990, 900, 0, kTouchUp)}));
  EXPECT_EQ(Presses(), (std::vector<Press>{{1, 990, 900}, {0, 990, 900}}));
  EXPECT_FALSE(Step(owner, 11040, {Touch(2, 100, 100, 0, kTouchDown)}));
  owner.Detach();
  other.Detach();
}

TEST_F(MouseEmulatorTest, TheMouseBitWithoutAreasServesAreaZeroOnly) {
  HardwareDevConfig config{};
  config.FunSettings = FunBit::Mouse;
  CMouseEmulator m;
  ASSERT_TRUE(m.Attach(BuildMouseSettings(config, 400, 200), 1));
  Step(m, 1000, {Touch(1, 300, 300, 0, kTouchDown, 1)});
  Step(m, 1016, {Touch(1, 300, 300, 0, kTouchUp, 1)});
  EXPECT_TRUE(Presses().empty());
  Step(m, 2000, {Touch(2, 300, 300, 0, kTouchDown, 1), Touch(3, 600, 600, 0, kTouchDown, 0)});
  Step(m, 2016, {Touch(3, 600, 600, 0, kTouchUp, 0)});
  EXPECT_EQ(Presses(), (std::vector<Press>{{1, 600, 600}, {0, 600, 600}}));
  m.Detach();

  CMouseEmulator off;  // neither the Mouse bit nor an area: the output is off
  ASSERT_TRUE(off.Attach(BuildMouseSettings(HardwareDevConfig{}, 400, 200), 1));
  EXPECT_FALSE(Step(off, 3000, {Touch(3, 600, 600, 0, kTouchDown, 0)}));
  off.Detach();
}

TEST_F(MouseEmulatorTest, TheOwnerDetachingWithTheButtonDownReleasesItAndTheDesktopButton) {
  CMouseEmulator owner, other;
  ASSERT_TRUE(owner.Attach(Settings(false), 1));
  ASSERT_TRUE(other.Attach(Settings(false), 2));
  Step(owner, 1000, {Touch(1, 1000, 1000, 0, kTouchDown)});
  Step(owner, 1016, {Touch(1, 1500, 1000)});
  EXPECT_EQ(Presses(), (std::vector<Press>{{1, 1500, 1000}}));
  other.Detach();  // not the owner: nothing
  EXPECT_TRUE(injector_->Events().empty());
  owner.Detach();
  EXPECT_EQ(Presses(), (std::vector<Press>{{0, 1500, 1000}}));
  using E = RecordingInputInjector::Event;
  EXPECT_EQ(injector_->Events(), (std::vector<E>{{E::Button, 0, 0, PointerButton::Left, false}}));
}

TEST_F(MouseEmulatorTest, ADetachDuringATouchReleasesWhatIsPressedAndClicksNothing) {
  // Touches still down when the device goes: a slow drag held past the long-press time
  // (the left button down), and a touch of one frame (no button yet).
  struct Case {
    const char* what;
    uint64_t heldMs;
    std::vector<Press> atDetach;
  };
  const Case cases[] = {
      {"slow drag held 2 s", 2000, {{0, 540, 500}}},
      {"touch of one frame", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMouseEmulator m;
    ASSERT_TRUE(m.Attach(Settings(true), 1));
    Step(m, 10000, {Touch(1, 500, 500, 0, kTouchDown)});
    for (uint64_t t = 20; t <= c.heldMs; t += 20) Step(m, 10000 + t, {Touch(1, int32_t(500 + t / 50), 500)});
    Presses();
    m.Detach();
    EXPECT_EQ(Presses(), c.atDetach);
  }
}

TEST_F(MouseEmulatorTest, WithoutAVirtualDeviceNothingRunsAndBeforeTheStartNothingAttaches) {
  FreeMouseEmulation();
  CMouseEmulator m;
  EXPECT_FALSE(m.Attach(Settings(false), 1));
  record_->SetPresent(0, false);
  ASSERT_TRUE(InitMouseEmulation());
  ASSERT_TRUE(m.Attach(Settings(false), 1));
  EXPECT_FALSE(Step(m, 1000, {Touch(1, 1000, 1000, 0, kTouchDown)}));
  m.Detach();
}

}  // namespace
}  // namespace nuvix
