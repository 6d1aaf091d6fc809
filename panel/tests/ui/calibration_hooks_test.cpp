// Calibrate on the main window over the fake service: outputs off and held, the calibration
// window over the tiles, Esc, the entries written per device, and starts that fail.
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>

#include "panel/tests/ui/panel_fixture.h"
#include "panel/ui/calibration_window.h"

namespace nuvix::test {
namespace {

// Runs calibrations from the click on Calibrate to the entries in the fake service, with two
// displays side by side and two touch devices. Starting switches the outputs of both devices off
// and holds them; injected touch frames and hand-driven ticks then work through one tile per
// display. A finished run gives the outputs back and writes entries to the devices that touched a
// tile, while Esc or a failed start only gives back. Time moves only when a test advances the
// shared clock, so a frame has to be followed by a tick.
constexpr uint32_t kSecondId = 0x5678;

// Fills the rectangle and the separate position and resolution from the same values, so they
// cannot disagree.
MonitorInfo Monitor(const UiRect& r, const char* name) {
  MonitorInfo m;
  m.rect = r;
  m.positionX = r.x;
  m.positionY = r.y;
  m.resolutionW = r.w;
  m.resolutionH = r.h;
  m.interfaceName = QString::fromLatin1(name);
  return m;
}

FakeConfigCopy OutputsOn() {
  FakeConfigCopy c;
  // All outputs start at 1, so a 0 later on shows that the calibration switched it off. The right
  // button is on too, but has to stay on.
  c.settings.hidOutput = c.settings.mouseOutput = c.settings.tuioOutput = c.settings.flashOutput = 1;
  c.settings.rightButton = 1;
  c.settings.tuioPort = 3333;
  return c;
}

struct CalibrationHooksTest : PanelFixture {
  void SetUp() override {
    PanelFixture::SetUp();
    window.SetDialogs(&dialogs);
    displays->Add(Monitor({0, 0, 800, 600}, "DP-1"));
    displays->Add(Monitor({800, 0, 800, 600}, "DP-2"));
    client.AddDevice(TestDevice(0x7FFF, 0x7FFF), OutputsOn());
    DeviceInfo second = TestDevice(0x7FFF, 0x7FFF);
    // Same description as the first device; only the id tells the two apart.
    second.deviceId = kSecondId;
    client.AddDevice(second, OutputsOn());
    // Displays and devices are added before the window is built, and events start only once the
    // service counts as connected.
    Build();
    window.SetServiceConnected(true);
    window.StartSdkEvents({});
    window.calibration().calibrationWindow().SetManualTicks([this] { return now; });
  }
  CCalibrationWindow& cal() { return window.calibration().calibrationWindow(); }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      // The clock moves first, so the window sees the new time within this tick.
      now += kCalTickMs;
      cal().Tick();
    }
  }
  void Frame(uint32_t device, bool down, int16_t x, int16_t y) {
    TouchPointInfo p{};
    p.touchId = 3;
    p.state = 1;
    p.xRange = p.yRange = 0x7FFF;
    p.rawX = x;
    p.rawY = y;
    // A lifted finger is a frame with no points and a null pointer. The point is a local, so the
    // events are drained before this method returns.
    client.InjectTouchFrame(TouchPointFrame{device, static_cast<uint8_t>(down ? 1 : 0), down ? &p : nullptr});
    window.DrainSdkEvents();
  }
  // The four targets of the current tile, each held until it is taken.
  void CalibrateTile(uint32_t device) {
    const int tile = cal().run().currentTile();
    for (int k = 0; k < 4; ++k) {
      const CalTarget& t = cal().run().targets()[static_cast<size_t>(k)];
      const CalScreenRect w = cal().run().windowRect();
      // Touch units are ten per screen pixel: x 1200 becomes 12000. The right edge of the second
      // display gives about 16000, which still fits into int16_t.
      const int16_t x = static_cast<int16_t>((w.x + t.x) * 10), y = static_cast<int16_t>((w.y + t.y) * 10);
      // Holds the finger until the target index or the tile moves on; the tile check covers the
      // last target. The limit of 60 ends the loop if a target is never taken, and the test then
      // fails instead of hanging.
      for (int i = 0; i < 60 && cal().run().targetIndex() == k && cal().run().currentTile() == tile; ++i) {
        Frame(device, true, x, y);
        Tick();
      }
      Frame(device, false, 0, 0);
    }
  }
  void FinishMessage() {
    Tick();
    // Jumps past the time the finish message is shown, so the second tick ends the run.
    now += kCalFinishShowMs + 1;
    Tick();
  }
  int Count(const std::string& name, uint32_t id) const {
    int n = 0;
    for (const FakeCall& c : client.calls()) n += c.name == name && c.deviceId == id;
    return n;
  }
  // The device must exist in the fake, as the pointer is used unchecked.
  bool Held(uint32_t id) { return client.Device(id)->owner == kFakeThisClient; }

  ScriptedDialogs dialogs;
  uint32_t now = 5000;
};

TEST_F(CalibrationHooksTest, TwoDevicesEachGetTheirOwnEntries) {
  Click(*window.calibration().widgets().calibrate);
  ASSERT_TRUE(window.calibration().calibrating());
  EXPECT_TRUE(window.hidden());
  for (uint32_t id : {kDeviceId, kSecondId}) {
    EXPECT_TRUE(Held(id));
    EXPECT_EQ(client.Device(id)->working.settings.hidOutput, 0);
    EXPECT_EQ(client.Device(id)->working.settings.rightButton, 1);  // kept
  }
  ASSERT_TRUE(cal().targetWindow());
  EXPECT_TRUE(cal().targetWindow()->isVisible());
  EXPECT_EQ(cal().targetWindow()->geometry(), QRect(0, 0, 800, 600));
  CalibrateTile(kDeviceId);
  EXPECT_EQ(cal().targetWindow()->geometry(), QRect(800, 0, 800, 600));
  CalibrateTile(kSecondId);
  // Cleared just before the end, so the counts below cover only the calls that finish the run.
  client.ClearCalls();
  FinishMessage();
  EXPECT_FALSE(window.calibration().calibrating());
  EXPECT_FALSE(window.hidden());
  EXPECT_FALSE(cal().targetWindow()->isVisible());
  for (uint32_t id : {kDeviceId, kSecondId}) {
    EXPECT_EQ(Count("RecoverTouchDeviceConfig", id), 1);
    EXPECT_EQ(Count("SetDeviceCalibrationConfig", id), 1);
    EXPECT_FALSE(Held(id));
    EXPECT_EQ(client.Device(id)->working.settings.hidOutput, 1);  // given back
  }
  for (const FakeCall& c : client.calls())
    if (c.name == "SetDeviceCalibrationConfig") {
      EXPECT_EQ(c.persist, 1);
    }
  // Outputs come back before the entries go out.
  const auto names = client.CallNames();
  // Compares the first position of each name in the log, over both devices.
  EXPECT_LT(std::find(names.begin(), names.end(), "RecoverTouchDeviceConfig") - names.begin(),
            std::find(names.begin(), names.end(), "SetDeviceCalibrationConfig") - names.begin());
  const DeviceCalibrationConfig& a = client.Device(kDeviceId)->applied.calibration;
  const DeviceCalibrationConfig& b = client.Device(kSecondId)->applied.calibration;
  ASSERT_EQ(a.count, 1);
  ASSERT_EQ(b.count, 1);
  EXPECT_EQ(a.entries[0].monitorId, 0);
  EXPECT_EQ(b.entries[0].monitorId, 1);
  EXPECT_EQ(b.entries[0].monitorVirtualX, 800);
  // The middle of the second display is 800 + 400 = 1200 pixels, so 12000 touch units; 20 units
  // allow for 2 pixels of error.
  EXPECT_NEAR(b.entries[0].touchCoordinateX, 1200 * 10, 20);
}

TEST_F(CalibrationHooksTest, EscRecoversEveryDeviceAndWritesNothing) {
  Click(*window.calibration().widgets().calibrate);
  ASSERT_TRUE(window.calibration().calibrating());
  CalibrateTile(kDeviceId);
  // Esc from the main window's key handler reaches the calibration window.
  EXPECT_TRUE(window.OnKeyDown(kKeyEsc));
  // The key only requests the end; the run stops in the next tick.
  EXPECT_TRUE(window.calibration().calibrating());
  Tick();
  EXPECT_FALSE(window.calibration().calibrating());
  EXPECT_FALSE(window.hidden());
  for (uint32_t id : {kDeviceId, kSecondId}) {
    EXPECT_EQ(Count("RecoverTouchDeviceConfig", id), 1);
    // Holds for the first device too, although its tile was completed before Esc.
    EXPECT_EQ(Count("SetDeviceCalibrationConfig", id), 0);
    EXPECT_FALSE(Held(id));
  }
  EXPECT_TRUE(cal().run().results().empty());
  // Frames no longer go to the calibration.
  EXPECT_FALSE(window.calibration().CalibrationTakesFrame(TouchPointFrame{kDeviceId, 0, nullptr}));
}

TEST_F(CalibrationHooksTest, SkippedTilesWriteOnlyDevicesWithEntries) {
  Click(*window.calibration().widgets().calibrate);
  CalibrateTile(kDeviceId);
  cal().OnKeyDown(13);
  FinishMessage();
  EXPECT_EQ(Count("SetDeviceCalibrationConfig", kDeviceId), 1);
  // No tile was touched with this device, so its stored calibration is left alone; its outputs are
  // still given back.
  EXPECT_EQ(Count("SetDeviceCalibrationConfig", kSecondId), 0);
  EXPECT_EQ(Count("RecoverTouchDeviceConfig", kSecondId), 1);
}

TEST_F(CalibrationHooksTest, AStartThatCannotRunGivesEverythingBack) {
  struct Case {
    const char* name;
    bool noTile;
    int failingWrite;  // 0: none; n: the n-th outputs-off write fails
    // Devices whose outputs were already off when the start failed; only these need a recover.
    std::vector<uint32_t> recovered;
  };
  const std::vector<Case> cases = {
      {"no tile to calibrate", true, 0, {kDeviceId, kSecondId}},
      {"the second device cannot be switched", false, 2, {kDeviceId}},
      {"the first device cannot be switched", false, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one window and one fake, so the log and the boxes start empty each time, and
    // the next line sets wallRows back to 1 where a case needs tiles.
    client.ClearCalls();
    dialogs.boxes.clear();
    for (auto& e : window.calibration().displays()->entries) e->wallRows = c.noTile ? 0 : 1;
    window.HideToTray();
    // The writes before the failing one go through.
    if (c.failingWrite > 1) client.Script("SetDeviceSettingsConfig", kSdkOk, c.failingWrite - 1);
    // With failingWrite 2 one write succeeds and the next fails: the first device is off and must
    // be recovered, the second never was.
    if (c.failingWrite > 0) client.Script("SetDeviceSettingsConfig", kSdkFailed, 1);
    Click(*window.calibration().widgets().calibrate);
    EXPECT_FALSE(window.calibration().calibrating());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, LoadLangText(166));
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::kError);
    for (uint32_t id : {kDeviceId, kSecondId}) {
      const bool expected = std::count(c.recovered.begin(), c.recovered.end(), id) > 0;
      EXPECT_EQ(Count("RecoverTouchDeviceConfig", id), expected ? 1 : 0) << id;
      EXPECT_FALSE(Held(id)) << id;
    }
    EXPECT_FALSE(cal().running());
    if (c.noTile) {
      EXPECT_FALSE(window.hidden());  // the panel is shown again
    }
  }
}

TEST_F(CalibrationHooksTest, CalibrateAfterADisplayWasAddedAsksFirst) {
  displays->Add(Monitor({1600, 0, 800, 600}, "HDMI-1"));
  displays->Changed();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, LoadLangText(342));
  EXPECT_TRUE(window.calibration().displayConfigChanged());
  client.ClearCalls();
  Click(*window.calibration().widgets().calibrate);
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[1].text, LoadLangText(343));
  EXPECT_EQ(dialogs.boxes[1].icon, BoxIcon::kInformation);
  EXPECT_EQ(dialogs.boxes[1].caption, u"ZivavAvororE7");
  EXPECT_FALSE(window.calibration().calibrating());
  // The first click only shows the message and sends nothing; it also clears the way for the
  // second click to start.
  EXPECT_TRUE(client.calls().empty());
  Click(*window.calibration().widgets().calibrate);
  EXPECT_TRUE(window.calibration().calibrating());
  EXPECT_EQ(cal().run().tiles().size(), 3u);
  // Ends the run, so the fixture is not torn down in the middle of a calibration.
  window.OnKeyDown(kKeyEsc);
  Tick();
  EXPECT_FALSE(window.calibration().calibrating());
}

}  // namespace
}  // namespace nuvix::test
