// Device power, the output switches and the protocol settings against the fake service.
#include <QDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "panel/core/fixed_texts.h"
#include "panel/tests/ui/panel_fixture.h"
#include "panel/ui/dlg_protocol.h"

namespace nuvix {
namespace {

using test::kDeviceId;
using test::TestDevice;

// Runs the window against a fake service that holds two copies of a device's configuration:
// working, which takes a write with persist flag 0, and applied, which changes at once for flag 1.
// Tests press switches and compare both copies with the recorded calls.
struct OutputSwitchesTest : test::PanelFixture {
  FakeDevice& Start(const FakeConfigCopy& config, uint8_t runState = 4) {
    FakeDevice& d = BuildWithDevice(TestDevice(100, 100, runState), config);
    window.SetDialogs(&dialogs);
    // Cleared last, so the log holds only what the test itself causes and not the calls made while
    // the window was built.
    client.ClearCalls();
    return d;
  }
  // The settings writes: their persist flags.
  std::vector<int> Writes(const std::string& name = "SetDeviceSettingsConfig") const {
    // One entry per write, in call order: {0, 0} means two writes, both still waiting for Apply.
    std::vector<int> persist;
    for (const FakeCall& c : client.calls())
      if (c.name == name) persist.push_back(c.persist);
    return persist;
  }
  bool Called(const std::string& name) const {
    for (const FakeCall& c : client.calls())
      if (c.name == name) return true;
    return false;
  }
  bool SwitchShowsOn(int s) {
    const CPngSwitchButton& b = *window.widgets().switches[static_cast<size_t>(s)];
    // Judged by the picture the button shows and not by the settings, so a switch that was not
    // refreshed is noticed.
    return b.imageNormal == b.onNormal;
  }
  ScriptedDialogs dialogs;
};

TEST_F(OutputSwitchesTest, HidAndMouseAskBeforeTheLastInputGoesAndNeverRunTogether) {
  struct Case {
    const char* name;
    bool hid, mouse;
    int pressed;
    std::deque<int> answers;
    bool asked;
    std::vector<int> writes;
    bool hidAfter, mouseAfter;
  };
  const Case cases[] = {
      {"HID off, No keeps it", true, false, kSwitchHid, {kBoxNo}, true, {}, true, false},
      {"HID off, Yes leaves both off", true, false, kSwitchHid, {kBoxYes}, true, {0}, false, false},
      {"HID on takes the mouse off", false, true, kSwitchHid, {}, false, {0}, true, false},
      {"mouse off, No keeps it", false, true, kSwitchMouse, {kBoxNo}, true, {}, false, true},
      {"mouse on takes HID off", true, false, kSwitchMouse, {}, false, {0}, false, true},
      {"HID off with the mouse on", true, true, kSwitchHid, {}, false, {0}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one window and one dialog script, so the device, the recorded boxes and the
    // answers are set up afresh for each.
    client.RemoveDevice(kDeviceId);
    FakeConfigCopy config;
    config.settings.hidOutput = c.hid;
    config.settings.mouseOutput = c.mouse;
    FakeDevice& d = Start(config);
    dialogs.boxes.clear();
    dialogs.boxAnswers = c.answers;
    Click(*window.widgets().switches[static_cast<size_t>(c.pressed)]);
    ASSERT_EQ(dialogs.boxes.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(dialogs.boxes[0].text, LoadLangText(344));
      EXPECT_EQ(dialogs.boxes[0].caption, kPanelWindowTitle);
      EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::kYesNo);
    }
    // Turning HID on while the mouse is on gives a single write that changes both flags, so there
    // is no step in between with both on. Turning HID off while the mouse is on needs no question,
    // because one input remains.
    EXPECT_EQ(Writes(), c.writes);
    EXPECT_EQ(d.working.settings.hidOutput, c.hidAfter);
    EXPECT_EQ(d.working.settings.mouseOutput, c.mouseAfter);
    // A switch change is held in the service until Apply, and the switches follow it.
    EXPECT_EQ(d.applied.settings.hidOutput, c.hid);
    EXPECT_EQ(SwitchShowsOn(kSwitchHid), c.hidAfter);
    EXPECT_EQ(SwitchShowsOn(kSwitchMouse), c.mouseAfter);
    EXPECT_EQ(window.widgets().apply->enabled, !c.writes.empty());
    // The button belongs to the window and outlives the row. Left enabled, it could fail the next
    // row that writes nothing.
    window.widgets().apply->Disable();
  }
}

TEST_F(OutputSwitchesTest, WithoutTheVirtualTouchScreenHidAndMouseRefuse) {
  FakeConfigCopy config;
  config.settings.hidOutput = 1;
  Start(config);
  // Under this root the virtual touch screen is not found. The switches refuse before they call
  // the service at all, so not even the settings are read.
  window.SetSysfsRoot(sysfs.Path() + "/elsewhere");
  for (int s : {kSwitchHid, kSwitchMouse}) {
    client.ClearCalls();
    Click(*window.widgets().switches[static_cast<size_t>(s)]);
    EXPECT_EQ(window.statusTextId(), 151u);
    EXPECT_EQ(window.statusKind(), kStatusError);
    EXPECT_TRUE(client.calls().empty());
  }
  // TUIO and FLASH need no virtual device.
  Click(*window.widgets().switches[kSwitchTuio]);
  EXPECT_EQ(Writes(), std::vector<int>{0});
}

TEST_F(OutputSwitchesTest, TuioFlashAndPalmWriteOnceWithTheirPersistence) {
  FakeConfigCopy config;
  // Starts away from 2500, so that the point size sent along with the palm switch can be seen to
  // arrive.
  config.advance.maxPointSizeMM = 900;
  FakeDevice& d = Start(config);
  Click(*window.widgets().switches[kSwitchTuio]);
  Click(*window.widgets().switches[kSwitchFlash]);
  EXPECT_EQ(Writes(), (std::vector<int>{0, 0}));
  EXPECT_EQ(d.working.settings.tuioOutput, 1);
  EXPECT_EQ(d.working.settings.flashOutput, 1);
  EXPECT_EQ(d.applied.settings.tuioOutput, 0);
  EXPECT_TRUE(SwitchShowsOn(kSwitchTuio));
  EXPECT_TRUE(window.widgets().apply->enabled);

  // Palm recognition goes to the frame at once, the point size with it, on and off alike.
  Click(*window.widgets().switches[kSwitchPalm]);
  EXPECT_EQ(d.applied.advance.palmRejection, 1);
  Click(*window.widgets().switches[kSwitchPalm]);
  // Both presses write with flag 1 and need no Apply. Switching palm recognition off does not
  // bring back the 900: the point size stays at 2500.
  EXPECT_EQ(Writes("SetDeviceAdvanceConfig"), (std::vector<int>{1, 1}));
  EXPECT_EQ(d.applied.advance.palmRejection, 0);
  EXPECT_EQ(d.applied.advance.maxPointSizeMM, 2500);
  EXPECT_FALSE(SwitchShowsOn(kSwitchPalm));
}

TEST_F(OutputSwitchesTest, ARefusedWriteShowsWhatTheServiceHolds) {
  FakeDevice& d = Start({});
  // Set after Start, so the window is built normally and only the write that follows is refused.
  d.owner = kFakeOtherClient;
  Click(*window.widgets().switches[kSwitchTuio]);
  EXPECT_EQ(d.working.settings.tuioOutput, 0);
  EXPECT_FALSE(SwitchShowsOn(kSwitchTuio));
  EXPECT_FALSE(window.widgets().apply->enabled);
  // A press reads the settings, then writes them back with the change. After the refusal the
  // window reads both the settings and the advanced settings again, which is how the switch
  // returns to off.
  EXPECT_EQ(client.CallNames(),
            (std::vector<std::string>{"GetDeviceSettingConfig", "SetDeviceSettingsConfig",
                                      "GetDeviceSettingConfig", "GetDeviceAdvanceConfig"}));
}

TEST_F(OutputSwitchesTest, DevicePowerAsksOnlyWhileATouchOutputIsOn) {
  struct Case {
    const char* name;
    uint8_t runState;
    bool hid;
    std::deque<int> answers;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"running, both off: stops without asking", 4, false, {}, {"StopTouchDevice"}},
      {"running, HID on, No", 4, true, {kBoxNo}, {}},
      {"running, HID on, Yes", 4, true, {kBoxYes}, {"StopTouchDevice"}},
      {"stopped: starts", 1, true, {}, {"StartTouchDevice"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.RemoveDevice(kDeviceId);
    FakeConfigCopy config;
    config.settings.hidOutput = c.hid;
    Start(config, c.runState);
    dialogs.boxes.clear();
    dialogs.boxAnswers = c.answers;
    Click(*window.widgets().switches[kSwitchDevice]);
    // The number of scripted answers doubles as the number of questions expected: none when both
    // outputs are off or the device is stopped, one when a running device has HID on.
    EXPECT_EQ(dialogs.boxes.size(), c.answers.size());
    std::vector<std::string> calls;
    // Only start and stop calls are compared, so other calls made by the same click do not matter
    // here.
    for (const std::string& n : client.CallNames())
      if (n == "StopTouchDevice" || n == "StartTouchDevice") calls.push_back(n);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(window.currentPage(), kPageGeneral);
  }
}

TEST_F(OutputSwitchesTest, ProtocolDialogWritesOnlyWhatChanged) {
  FakeConfigCopy config;
  config.settings.tuioAddress = 0x7F000001;
  config.settings.tuioPort = 3333;
  config.settings.flashPort = 9000;
  FakeDevice& d = Start(config);
  struct Case {
    const char* name;
    QString address3, tuioPort, flashPort;
    int writes;
  };
  // The device is not rebuilt between rows, so each starts from what the one before has written.
  // In the third row three values change (address part 9 to 7, ports 4444 to 5555 and 9000 to
  // 9001), yet only two writes go out. The fourth enters the same values again and writes nothing.
  const Case cases[] = {
      {"the TUIO port only: one write", "1", "4444", "9000", 1},
      {"the address only", "9", "4444", "9000", 1},
      {"both", "7", "5555", "9001", 2},
      {"nothing", "7", "5555", "9001", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.ClearCalls();
    // Takes the place of the blocking dialog loop: it runs during the Click below, fills in the
    // fields and accepts. The cast to a reference throws if a different dialog is opened.
    window.SetModalRunner([&](QDialog& dialog) {
      auto& p = dynamic_cast<CDlgProtocol&>(dialog);
      EXPECT_EQ(window.modalChild(), &dialog);
      p.ShowFields();
      p.addressPart(3)->setText(c.address3);
      p.tuioPortEdit()->setText(c.tuioPort);
      p.flashPortEdit()->setText(c.flashPort);
      p.accept();
      return p.result();
    });
    Click(*window.advanced().widgets().modifyProtocols);
    // Unlike the switches, the dialog writes with flag 1, so its values reach applied without a
    // press on Apply.
    EXPECT_EQ(Writes(), std::vector<int>(static_cast<size_t>(c.writes), 1));
    // The last part of the address is the low byte, so part 9 gives 0x7F000009, which is
    // 127.0.0.9.
    EXPECT_EQ(d.applied.settings.tuioAddress, 0x7F000000u | c.address3.toUInt());
    EXPECT_EQ(d.applied.settings.tuioPort, c.tuioPort.toUInt());
    EXPECT_EQ(d.applied.settings.flashPort, c.flashPort.toUInt());
    EXPECT_EQ(window.advanced().widgets().tuioPort->lines().at(0), c.tuioPort.toStdU16String());
  }
  EXPECT_EQ(window.advanced().widgets().tuioAddress->lines().at(0), u"127.0.0.7");
  EXPECT_EQ(window.modalChild(), nullptr);

  // A click on a protocol text box opens it too; Cancel writes nothing.
  client.ClearCalls();
  int runs = 0;
  window.SetModalRunner([&](QDialog&) {
    ++runs;
    return int(QDialog::Rejected);
  });
  // Sends the click as a widget message, with the widget's address in wParam, instead of pressing
  // the mouse. Neither opening nor cancelling the dialog calls the service.
  window.SendWidgetMessage(WM_WIDGET_CLICK,
                           reinterpret_cast<uintptr_t>(window.advanced().widgets().flashPort.get()), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(client.calls().empty());
}

}  // namespace
}  // namespace nuvix
