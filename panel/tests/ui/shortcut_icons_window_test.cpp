// The main window's side of the shortcut icons: the configuration read and written around
// the dialog, and every device's outputs off while the strips are calibrated.
#include <gtest/gtest.h>

#include <span>

#include "panel/core/shortcut_icon_editor.h"
#include "panel/tests/ui/panel_fixture.h"
#include "panel/tests/ui/shortcut_test_support.h"
#include "panel/ui/panel_graphics.h"

namespace nuvix::test {
namespace {

// Checks what the main window does around the shortcut-icon dialogs, against a fake device client.
// For an edit the device's configuration is read, a runner plays the dialog, and on OK the strips
// are written over a second read, with a box for the outcome. For a calibration the window is the
// dialog's owner: from its start to its end the devices are held with their outputs off, and touch
// frames go to the dialog. Device() or Build() has to come first, as they set the window up.
HardwareDevConfig Decode(const ::HardwareDevConfig& raw) {
  HardwareDevConfig c;
  EXPECT_TRUE(DecodeHardwareDevConfig(std::span<const uint8_t>(raw.bytes, sizeof raw.bytes), c));
  return c;
}

::HardwareDevConfig Encode(const HardwareDevConfig& c) {
  ::HardwareDevConfig raw{};
  // The span has a fixed extent, so raw.bytes must be exactly kHardwareDevConfigSize long. With a
  // pointer and a length that is a precondition, not something the compiler checks.
  EncodeHardwareDevConfig(c, std::span<uint8_t, kHardwareDevConfigSize>(raw.bytes, sizeof raw.bytes));
  return raw;
}

// A configuration the device holds: calibration entries, touch areas and settings.
HardwareDevConfig Stored() {
  // The contents differ from the defaults, which have no calibration entries, so a test can tell
  // which of the two records was shown or written.
  HardwareDevConfig c = MakeDefaultHardwareDevConfig();
  c.FunSettings = 0x00001234;
  c.CalRectCount = 2;
  c.CalRects[0].TouchCoordinateX = 16000;
  c.CalRects[1].MonitorId = 3;
  c.TouchRectCount = 1;
  c.TouchRects[0] = TouchRect{10, 20, 30, 40, 5};
  c.SetEditorName(u"factory");
  return c;
}

ButtonRect SomeStrip() {
  ButtonRect s;
  s.AreaId = 0xB1;
  s.ButtonPos = kPlaceTop;
  s.ButtonRow = 1;
  s.ButtonCol = 2;
  s.ButtonWidth = s.ButtonHeight = 100;
  // Two icons of 100 with 50 between them make 250. The mapping value set below makes this a
  // calibrated strip.
  s.RectWidth = 250;
  s.RectHeight = 100;
  s.TouchCoordinateX = 1000;
  return s;
}

struct ShortcutIconsWindow : PanelFixture {
  FakeDevice& Device(uint8_t letter = 'B') {
    DeviceInfo info = TestDevice(4000, 3000);
    info.hardwareLetter = letter;
    FakeConfigCopy config;
    config.settings.hidOutput = 1;
    config.settings.mouseOutput = 1;
    config.settings.tuioOutput = 1;
    // This is no output: a calibration has to leave it at 1 while the three above go to 0.
    config.settings.rightButton = 1;
    FakeDevice& d = BuildWithDevice(info, config);
    d.hardwareConfig = Encode(Stored());
    window.SetDialogs(&dialogs);
    return d;
  }
  int Calls(const std::string& name) const {
    int n = 0;
    for (const FakeCall& c : client.calls()) n += c.name == name;
    return n;
  }
  ScriptedDialogs dialogs;
};

TEST_F(ShortcutIconsWindow, AFailedReadOpensTheDialogOnTheDefaults) {
  // The defaults depend on the letter, so the numbers expected below are those for 'S'.
  Device('S');
  client.Script("GetDeviceHardwareDevConfig", kSdkNotReady);
  HardwareDevConfig seen;
  window.calibration().SetShortcutDialogRunner([&](HardwareDevConfig& c) {
    seen = c;
    return false;
  });
  Click(*window.calibration().widgets().shortcutIcons);
  EXPECT_EQ(seen.FunSettings, 0x305F05u);
  EXPECT_EQ(seen.DeadContactsKillTime, 16);
  EXPECT_EQ(seen.CalRectCount, 0);
  EXPECT_EQ(Calls("SetDeviceHardwareDevConfig"), 0);  // cancelled: nothing written
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(ShortcutIconsWindow, OkWritesTheStripsOverAFreshRead) {
  FakeDevice& d = Device();
  client.Script("GetDeviceHardwareDevConfig", kSdkNotReady);  // the first read only
  window.calibration().SetShortcutDialogRunner([](HardwareDevConfig& c) {
    EXPECT_EQ(c.CalRectCount, 0);  // the defaults
    c.ButtonRectCount = 1;
    c.ButtonRects[0] = SomeStrip();
    return true;
  });
  window.calibration().EditShortcutIcons();
  ASSERT_EQ(Calls("SetDeviceHardwareDevConfig"), 1);
  const HardwareDevConfig written = Decode(d.hardwareConfig);
  // Only the strips, their count and the CalButton bit are added to what the second read returned.
  // The dialog worked on defaults without calibration entries, so writing its record whole would
  // wipe the two entries the device holds. The runner never sets CalButton; the window does.
  HardwareDevConfig expected = Stored();
  expected.FunSettings |= FunBit::CalButton;
  expected.ButtonRectCount = 1;
  expected.ButtonRects[0] = SomeStrip();
  EXPECT_TRUE(written == expected);
  EXPECT_TRUE(written.CalRects == Stored().CalRects);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, LoadLangText(314));
  EXPECT_EQ(dialogs.boxes[0].caption, u"ZivavAvororE7");
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::kInformation);
}

TEST_F(ShortcutIconsWindow, BothReadsFailedWritesTheDialogsRecordAndAFailedWriteSaysSo) {
  FakeDevice& d = Device();
  // Both reads fail, the one before the dialog and the one after OK. With no stored record to
  // merge into, the dialog's own is written, built from the defaults for letter B.
  client.Script("GetDeviceHardwareDevConfig", kSdkNotReady, 2);
  window.calibration().SetShortcutDialogRunner([](HardwareDevConfig& c) {
    c.ButtonRectCount = 1;
    c.ButtonRects[0] = SomeStrip();
    return true;
  });
  window.calibration().EditShortcutIcons();
  HardwareDevConfig expected = MakeDefaultHardwareDevConfigForLetter('B');
  expected.FunSettings |= FunBit::CalButton;
  expected.ButtonRectCount = 1;
  expected.ButtonRects[0] = SomeStrip();
  EXPECT_TRUE(Decode(d.hardwareConfig) == expected);

  // The two scripted read failures are used up, so this time only the write fails. The box of the
  // first, successful edit is still at index 0.
  client.Script("SetDeviceHardwareDevConfig", kSdkFailed);
  window.calibration().EditShortcutIcons();
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[1].text, LoadLangText(315));
  EXPECT_EQ(dialogs.boxes[1].icon, BoxIcon::kError);
}

TEST_F(ShortcutIconsWindow, WithoutADeviceItSaysNoneIsDetected) {
  Build();
  window.SetDialogs(&dialogs);
  bool ran = false;
  window.calibration().SetShortcutDialogRunner([&](HardwareDevConfig&) { return ran = true; });
  window.calibration().EditShortcutIcons();
  EXPECT_FALSE(ran);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, LoadLangText(188));
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::kWarning);
}

TEST_F(ShortcutIconsWindow, CalibrationHoldsEveryDeviceWithItsOutputsOffAndTakesTheFrames) {
  FakeDevice& first = Device();
  DeviceInfo other = TestDevice(4000, 3000);
  other.deviceId = kDeviceId + 1;
  FakeConfigCopy config;
  config.settings.flashOutput = 1;
  FakeDevice& second = client.AddDevice(other, config);
  // Calls made while the devices were set up are dropped, so the persist check and the counts
  // below cover the calibration alone.
  client.ClearCalls();

  HardwareDevConfig working{};
  auto manual = std::make_unique<ManualPanelTimers>();
  auto cali = std::make_unique<CDlgShortcutCali>(kSideLeft, working, &window, nullptr, std::move(manual));
  EXPECT_TRUE(window.calibration().shortcutCalibrating());
  for (FakeDevice* d : {&first, &second}) {
    EXPECT_EQ(d->owner, kFakeThisClient);
    const DeviceSettingConfig& s = d->working.settings;
    EXPECT_EQ(s.hidOutput + s.mouseOutput + s.tuioOutput + s.flashOutput + s.gestureDisable, 0);
  }
  EXPECT_EQ(first.working.settings.rightButton, 1);
  EXPECT_EQ(first.applied.settings.hidOutput, 1);  // held, not saved
  for (const FakeCall& c : client.calls())
    if (c.name == "SetDeviceSettingsConfig") {
      EXPECT_EQ(c.persist, 0);
    }

  std::vector<TouchPointInfo> points(1);
  points[0].touchId = 1;
  points[0].rawX = 100;
  TouchPointFrame frame{kDeviceId, 1, points.data()};
  EXPECT_TRUE(window.calibration().ShortcutCalibrationTakesFrame(frame));
  EXPECT_TRUE(cali->calibration().touchHeld());

  // The end of the dialog gives the devices back: one recover call for each of the two, after
  // which their outputs are on again and frames are no longer taken.
  cali.reset();
  EXPECT_FALSE(window.calibration().shortcutCalibrating());
  EXPECT_FALSE(window.calibration().ShortcutCalibrationTakesFrame(frame));
  EXPECT_EQ(Calls("RecoverTouchDeviceConfig"), 2);
  EXPECT_EQ(first.working.settings.hidOutput, 1);
  EXPECT_EQ(second.working.settings.flashOutput, 1);
  EXPECT_EQ(first.owner, kFakeNoOwner);
}

TEST_F(ShortcutIconsWindow, AFailedSwitchStopsTheStart) {
  Device();
  client.Script("SetDeviceSettingsConfig", kSdkHeld);
  HardwareDevConfig working{};
  {
    // The dialog object exists even though its start was refused, so the window must go by the
    // result of the switch and not by the dialog being there.
    CDlgShortcutCali cali(kSideTop, working, &window, nullptr, std::make_unique<ManualPanelTimers>());
    EXPECT_FALSE(window.calibration().shortcutCalibrating());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, LoadLangText(166));
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::kError);
  }
  EXPECT_EQ(Calls("RecoverTouchDeviceConfig"), 1);  // what was held is given back
}

}  // namespace
}  // namespace nuvix::test
