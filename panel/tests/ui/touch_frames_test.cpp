// Touch frames in the main window: the General page's dots, the exclusion wizard's areas
// and what they write to the device, and the mouse emulation's reads of the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "panel/tests/ui/panel_fixture.h"
#include "platform/input_injector.h"

namespace nuvix {
namespace {

using test::kDeviceId;
using test::TestDevice;

// Raw x runs from 0 to 16000 in these tests and raw y from 0 to 9000, so kRange / 4 with 4500 is a
// quarter across and half way down.
constexpr uint16_t kRange = 16000;

// The last digit of the id goes into the serial number, so devices 1 and 2 differ there too. The
// frame size must not be zero, or the wizard draws no areas.
DeviceInfo FrameDevice(uint32_t id = kDeviceId) {
  DeviceInfo info = TestDevice(kRange, 9000);
  info.deviceId = id;
  info.serialNumber[14] = static_cast<char>('0' + id % 10);
  info.frameWidth = 1000;
  info.frameHeight = 560;
  return info;
}

// The outputs start switched on and the port is set, so a test can see the wizard switch outputs
// off and notice if the old settings fail to return.
FakeConfigCopy OutputsOn() {
  FakeConfigCopy c;
  c.settings.hidOutput = c.settings.mouseOutput = c.settings.tuioOutput = c.settings.flashOutput = 1;
  c.settings.tuioPort = 3333;
  return c;
}

// Raw and monitor positions are set separately: rawX 4000 gives x = 2000 + 40 = 2040. The point's
// own ranges stay 0, so dots can only be scaled by the ranges in the device info.
TouchPointInfo Point(uint8_t id, int16_t rawX, int16_t rawY, uint8_t state = 1) {
  TouchPointInfo p{};
  p.touchId = id;
  p.state = state;
  p.rawX = rawX;
  p.rawY = rawY;
  p.monitorId = 1;
  p.x = 2000 + rawX / 100;
  p.y = 100 + rawY / 100;
  return p;
}

struct TouchFramesTest : test::PanelFixture {
  // The points are taken by value because the frame holds a bare pointer to them, which has to
  // stay valid for the whole call.
  void Frame(std::vector<TouchPointInfo> points, uint32_t id = kDeviceId) {
    TouchPointFrame f{id, static_cast<uint8_t>(points.size()), points.data()};
    window.OnTouchFrame(f);
  }
  // The same button starts and stops the wizard, so tests end a run by clicking exclusionStart
  // again.
  void StartWizard() {
    window.ShowPage(kPageDiagnosis, 1);
    Click(*window.diagnosis().widgets().exclusionStart);
    ASSERT_TRUE(window.diagnosis().exclusionRunning());
  }
  // Reads the fake device's working copy; tests that look at the applied copy go through
  // client.Device themselves.
  const DeviceTouchConfig& Touch(uint32_t id = kDeviceId) { return client.Device(id)->working.touch; }
};

// The x axis is mirrored: raw 4000 of 16000 lands at 0.75 of the field's width. Dots at the far
// edges are held 12 pixels inside the field, and the fourth point, with state 2, is a lifted
// finger and gets none.
TEST_F(TouchFramesTest, DotsAreMirroredClampedAndSkipLiftedPoints) {
  BuildWithDevice(FrameDevice());
  const UiRect f = window.previewGeometry().previewField;
  Frame({Point(1, kRange / 4, 4500), Point(2, 0, 0), Point(3, kRange, 9000), Point(4, 100, 100, 2)});
  const std::vector<QPoint>& dots = window.general().touchDots();
  ASSERT_EQ(dots.size(), 3u);
  EXPECT_EQ(dots[0], QPoint(f.x + static_cast<int>(0.75 * f.w), f.y + f.h / 2));
  EXPECT_EQ(dots[1], QPoint(f.x + f.w - 12, f.y));  // x 0 is the right edge
  EXPECT_EQ(dots[2], QPoint(f.x, f.y + f.h - 12));
  EXPECT_TRUE(timers->IsRunning(kTimerTouchDots));
  // Frames of another device draw nothing here.
  Frame({Point(1, 10, 10)}, 99);
  EXPECT_EQ(window.general().touchDots().size(), 3u);
}

// Dots depend only on the raw ranges, so they are checked for the first two cases; areas need the
// frame size as well and must be missing in each of the four.
TEST_F(TouchFramesTest, ADeviceWithAZeroRangeOrFrameSizeAddsNoDotOrArea) {
  BuildWithDevice(FrameDevice());
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    DeviceInfo info = FrameDevice();
    if (which == 0) info.xRange = 0;
    if (which == 1) info.yRange = 0;
    if (which == 2) info.frameWidth = 0;
    if (which == 3) info.frameHeight = 0;
    window.deviceModel().info = info;
    window.ShowPage(kPageGeneral);
    Frame({Point(1, 100, 100)});
    if (which < 2) {
      EXPECT_TRUE(window.general().touchDots().empty());
    }
    StartWizard();
    Frame({Point(1, 100, 100)});
    EXPECT_TRUE(window.diagnosis().newExclusionRects().empty());
    // Stops the wizard before the next round; otherwise StartWizard's click would end the running
    // one instead of starting it.
    Click(*window.diagnosis().widgets().exclusionStart);
  }
}

// The first touch reads the device info, switches and calibration from the service. The 50 moves
// and the lift after it must work from what was kept, so that a moving finger causes no further
// calls.
TEST_F(TouchFramesTest, TheEmulationAsksTheServiceOnceUntilTheDeviceChanges) {
  FakeConfigCopy config = OutputsOn();
  config.calibration.count = 1;
  config.calibration.entries[0].monitorId = 1;
  config.calibration.entries[0].monitorVirtualX = 1920;
  BuildWithDevice(FrameDevice(), config);
  auto recorder = std::make_shared<RecordingInputInjector>();
  SetInputInjector(recorder);
  client.ClearCalls();
  Frame({Point(1, 4000, 4000, 0)});
  EXPECT_EQ(client.calls().size(), 3u);  // info, switches, calibration
  client.ClearCalls();
  for (int i = 0; i < 50; ++i) Frame({Point(1, 4000, 4000)});
  Frame({Point(1, 4000, 4000, 2)});
  EXPECT_TRUE(client.calls().empty());
  // A tap: the cursor went to the point and clicked.
  const auto events = recorder->Events();
  ASSERT_GE(events.size(), 3u);
  // The cursor goes to the point's monitor position, 2000 + 4000 / 100, not to its raw one.
  EXPECT_EQ(events[0].x, 2040);
  EXPECT_EQ(events[events.size() - 2].down, true);
  // A state event drops what was kept: the next frame reads the device again, and sees
  // the mouse output switched off.
  client.Device(kDeviceId)->working.settings.mouseOutput = 0;
  client.InjectDeviceState({kDeviceId, 200, 4, 2, 0});
  window.OnDeviceStateChanged({kDeviceId, 200, 4, 2, 0});
  client.ClearCalls();
  Frame({Point(2, 4000, 4000, 0)});
  EXPECT_EQ(std::count_if(client.calls().begin(), client.calls().end(),
                          [](const FakeCall& c) { return c.name == "GetDeviceSettingConfig"; }),
            1);
  const size_t before = recorder->Events().size();
  // With the mouse output off, lifting the finger must add no input events either.
  Frame({Point(2, 4000, 4000, 2)});
  EXPECT_EQ(recorder->Events().size(), before);
  // The injector is set outside the fixture, so it is put back here to keep this recorder out of
  // later tests.
  SetInputInjector(nullptr);
}

// Follows a whole run: starting takes ownership of the device, switches the mouse output off and
// locks the other controls; stopping writes the area, restores the settings and gives the
// ownership back.
TEST_F(TouchFramesTest, StartOneSpotStopWritesOneMirroredExcludedArea) {
  FakeConfigCopy config = OutputsOn();
  config.touch.count = 1;
  config.touch.entries[0] = {5, 0, 32767, 0, 32767};  // a contact limit, not an exclusion
  BuildWithDevice(FrameDevice(), config);
  const DeviceSettingConfig before = client.Device(kDeviceId)->working.settings;
  StartWizard();
  EXPECT_EQ(client.Device(kDeviceId)->working.settings.mouseOutput, 0);
  EXPECT_EQ(client.Device(kDeviceId)->owner, kFakeThisClient);
  EXPECT_EQ(window.diagnosis().widgets().exclusionStart->text, u"Stop");
  EXPECT_FALSE(window.widgets().tabs[kPageGeneral]->enabled);
  EXPECT_FALSE(window.widgets().deviceList->enabled);
  EXPECT_TRUE(window.diagnosis().widgets().subTabs[1]->enabled);

  Frame({Point(1, kRange / 4, 4500)});  // a quarter from the right edge
  // The drawn area reaches the device model's regions on a timer, so time has to pass before they
  // are read.
  timers->Advance(33);
  EXPECT_EQ(window.deviceModel().regions.size(), 1u);
  EXPECT_TRUE(window.widgets().apply->enabled);
  Click(*window.diagnosis().widgets().exclusionStart);

  EXPECT_FALSE(window.diagnosis().exclusionRunning());
  EXPECT_EQ(window.diagnosis().widgets().exclusionStart->text, u"Start");
  EXPECT_TRUE(window.widgets().tabs[kPageGeneral]->enabled);
  const FakeDevice& d = *client.Device(kDeviceId);
  // One entry means the old contact limit was replaced, not kept beside the new area.
  ASSERT_EQ(d.applied.touch.count, 1);
  const DeviceTouchRect& e = d.applied.touch.entries[0];
  EXPECT_EQ(e.maxContacts, 0);
  // Stored areas use 0..32767 in the device's own direction. Raw 4000 of 16000 is a quarter, 8191,
  // so the area must lie around that value although its dot shows on the right; it must also stay
  // narrower than a fifth of the width.
  EXPECT_LT(e.left, 32767 / 4);
  EXPECT_GT(e.right, 32767 / 4);
  EXPECT_LT(e.right - e.left, 32767 / 5);
  EXPECT_LT(e.top, 32767 / 2);
  EXPECT_GT(e.bottom, 32767 / 2);
  EXPECT_EQ(d.working.settings.mouseOutput, before.mouseOutput);
  EXPECT_EQ(d.working.settings.hidOutput, before.hidOutput);
  EXPECT_EQ(d.working.settings.tuioPort, before.tuioPort);
  EXPECT_EQ(d.owner, kFakeNoOwner);
}

// The spots form a grid of 8 by 5 with distinct ids 0 to 39, spaced so that they count as separate
// areas. The wizard holds all 40 while it runs; the limit of 32 shows in what is written on
// stopping.
TEST_F(TouchFramesTest, FortySpotsLeaveAtMostThirtyTwoAreas) {
  BuildWithDevice(FrameDevice());
  StartWizard();
  std::vector<TouchPointInfo> points;
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 8; ++col)
      points.push_back(Point(static_cast<uint8_t>(points.size()),
                             static_cast<int16_t>(kRange * (col + 1) / 9),
                             static_cast<int16_t>(9000 * (row + 1) / 6)));
  Frame(points);
  EXPECT_EQ(window.diagnosis().newExclusionRects().size(), 40u);
  timers->Advance(33);
  Click(*window.diagnosis().widgets().exclusionStart);
  EXPECT_EQ(Touch().count, 32);
}

// Only the exclusion appears as a region, since the second entry is a contact limit. Clear writes
// at once, without a wizard run, and removes both entries from the device.
TEST_F(TouchFramesTest, ClearWhileIdleWritesAnEmptyConfiguration) {
  FakeConfigCopy config;
  config.touch.count = 2;
  config.touch.entries[0] = {0, 100, 2000, 100, 2000};
  config.touch.entries[1] = {5, 0, 32767, 0, 32767};
  BuildWithDevice(FrameDevice(), config);
  window.ShowPage(kPageDiagnosis, 1);
  ASSERT_EQ(window.deviceModel().regions.size(), 1u);
  Click(*window.diagnosis().widgets().exclusionClear);
  EXPECT_EQ(client.Device(kDeviceId)->applied.touch.count, 0);
  EXPECT_TRUE(window.deviceModel().regions.empty());
  EXPECT_FALSE(window.diagnosis().exclusionRunning());
}

// The wizard has to end by itself when its device goes away, or the device list would stay locked.
TEST_F(TouchFramesTest, UnpluggingTheDeviceStopsTheWizard) {
  BuildWithDevice(FrameDevice(), OutputsOn());
  StartWizard();
  window.OnDevicePluginChanged(false, FrameDevice());
  EXPECT_FALSE(window.diagnosis().exclusionRunning());
  EXPECT_EQ(window.diagnosis().widgets().exclusionStart->text, u"Start");
  EXPECT_TRUE(window.widgets().deviceList->enabled);
}

// A frame plugged in during the wizard is selected: the wizard stops first and its areas
// go to the device it ran on, whose outputs come back; the new device is untouched.
TEST_F(TouchFramesTest, APluggedFrameStopsTheWizardOnTheFirstDevice) {
  // Unsaved changes when the new frame is chosen: not saved.
  ScriptedDialogs answers;
  answers.boxAnswers = {kBoxNo};
  window.SetDialogs(&answers);
  BuildWithDevice(FrameDevice(1), OutputsOn());
  StartWizard();
  Frame({Point(1, kRange / 2, 4500)}, 1);
  timers->Advance(33);
  // The client must know the second device before the window hears of it, because the window
  // selects it while handling the event.
  client.AddDevice(FrameDevice(2), OutputsOn());
  window.OnDevicePluginChanged(true, FrameDevice(2));
  EXPECT_FALSE(window.diagnosis().exclusionRunning());
  EXPECT_EQ(window.deviceModel().deviceId, 2u);
  EXPECT_EQ(Touch(1).count, 1);
  EXPECT_EQ(client.Device(1)->working.settings.mouseOutput, 1);
  EXPECT_EQ(client.Device(1)->owner, kFakeNoOwner);
  EXPECT_EQ(Touch(2).count, 0);
  // The window outlives this local object, so its pointer is cleared before the object goes out of
  // scope.
  window.SetDialogs(nullptr);
}

// A state event of the running device repaints the page but keeps the areas drawn so far.
TEST_F(TouchFramesTest, AStateEventDuringTheWizardKeepsTheDrawnAreas) {
  BuildWithDevice(FrameDevice());
  StartWizard();
  Frame({Point(1, kRange / 2, 4500)});
  timers->Advance(33);
  ASSERT_EQ(window.deviceModel().regions.size(), 1u);
  window.OnDeviceStateChanged({kDeviceId, 180, 4, 2, 0});
  EXPECT_EQ(window.deviceModel().regions.size(), 1u);
  // The locked tab shows that the wizard is still running after the repaint; the click below then
  // stops it and writes the kept area.
  EXPECT_FALSE(window.widgets().tabs[kPageGeneral]->enabled);
  Click(*window.diagnosis().widgets().exclusionStart);
  EXPECT_EQ(Touch().count, 1);
}

}  // namespace
}  // namespace nuvix
