// Shortcut icons end to end: the panel's window on the real client library sets up a left
// strip with the dialog, calibrates it with touches while the service holds the frame's
// outputs off, and writes it; the frame's stored configuration holds the strip and the
// rest of it is as before.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"
#include "panel/core/device_config_io.h"
#include "panel/core/lang_strings.h"
#include "panel/core/panel_dialogs.h"
#include "panel/link/touchlink_sdk_client.h"
#include "panel/ui/dlg_shortcut_cali.h"
#include "panel/ui/dlg_shortcut_key.h"
#include "panel/ui/main_window.h"
#include "panel/ui/panel_graphics.h"
#include "sim/frame/sim_frame_state.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

using namespace std::chrono_literals;

// Waits for the first listed frame whose configuration can be read; nullopt when none comes
// within the limit, which only bounds a hang.
std::optional<uint32_t> WaitForReadyFrame(SdkClient& client, HardwareDevConfig& config) {
  // The limit is measured on the steady clock, so a change of the wall clock during the run cannot
  // shorten or stretch the 30 s.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    // count goes in as the room in list and is read back as the number of frames found, so both
    // are set afresh on each pass.
    DeviceInfo list[4]{};
    int count = 4;
    // A frame can be listed before its configuration can be read, so both calls have to succeed in
    // the same pass. Just the first entry is tried.
    if (client.GetDeviceList(list, &count) == kSdkOk && count > 0 &&
        ReadDeviceHardwareConfig(client, list[0].deviceId, config))
      return list[0].deviceId;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

// Hands one touch point straight to the window's calibration, past the client's own events, and
// expects the calibration to take it. State 0 puts the finger down, 1 holds it and 2 lifts it. The
// frame points at a local, so it is valid only during the call.
void SendTouch(PanelMainWindow& window, uint32_t deviceId, uint8_t id, uint8_t state, int16_t x, int16_t y) {
  TouchPointInfo p{};
  p.touchId = id;
  p.state = state;
  // Raw positions are out of 4095: x 300 lies about 7 % from the left edge, y 600 about 15 % and y
  // 2600 about 63 % of the way along the other axis.
  p.xRange = p.yRange = 4095;
  p.rawX = x;
  p.rawY = y;
  TouchPointFrame frame{deviceId, 1, &p};
  EXPECT_TRUE(window.calibration().ShortcutCalibrationTakesFrame(frame));
}

TEST(ShortcutIconsEndToEnd, StripsWrittenThroughTheServiceReachTheFrame) {
  if (::access(FramesimPath().c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
  // Qt reads the platform name when the application object is built, so it has to be set before
  // that. A value already in the environment is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps a reference to argc and uses argv for its whole life, so these locals are
  // declared before it and outlive it.
  int argc = 1;
  char name[] = "shortcut_e2e";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  SetLangId(kLangEnglish);

  TempFolder root("panel-shortcut-e2e");
  const uint16_t port = nuvix::test::FreeUdpPort();
  ASSERT_NE(port, 0);
  nuvix::test::ServiceProcess service;
  ASSERT_TRUE(service.Start(root.Path(), port));
  ASSERT_TRUE(service.WaitForStderr("SDK listen thread startup!"));
  // The simulated frame keeps its state in this file, which the end of the test reads once the
  // frame has stopped.
  const std::string statePath = root.Path() + "/frame.state";
  FramesimProcess frame;
  ASSERT_TRUE(
      frame.Start({FramesimPath(), "--dir", root.Path() + "/sim", "--state", statePath, "--outputs", "hid"}));

  std::unique_ptr<TouchLinkSdkClient> client = TouchLinkSdkClient::Start(0x0100007F, port);
  ASSERT_TRUE(client);
  HardwareDevConfig before;
  const std::optional<uint32_t> ready = WaitForReadyFrame(*client, before);
  ASSERT_TRUE(ready);
  // The check above is on the optional and not on the id, so an id of 0 passes as a found frame.
  const uint32_t id = *ready;  // the service's first device is 0

  PanelMainWindow window;
  window.SetTimers(std::make_unique<ManualPanelTimers>());
  window.SetDisplaySource(std::make_unique<FakeDisplaySource>());
  window.SetSdkClient(client.get());
  ScriptedDialogs dialogs;
  window.SetDialogs(&dialogs);
  window.BuildUi(690, 470);
  window.SetServiceConnected(true);
  window.deviceModel().LoadDevice(id);
  ASSERT_TRUE(window.deviceModel().loaded);

  // Both are filled inside the dialog runner and declared out here because the dialog and its
  // working copy are gone when the runner returns.
  ButtonRect strip;
  bool outputsWereOff = false;
  // Stands in for the user at the dialog: it gets the configuration to edit and returns true when
  // the dialog was accepted. It captures locals by reference, so it may run only while this test's
  // scope is alive.
  window.calibration().SetShortcutDialogRunner([&](HardwareDevConfig& config) {
    CDlgShortcutKey dlg(config, dialogs, &window);
    dlg.SetCalibrationRunner([&](uint8_t mask, HardwareDevConfig& working) {
      auto timers = std::make_unique<ManualPanelTimers>();
      // The reference is taken before the pointer is moved into the calibration dialog, which then
      // owns the timers. It is good only as long as cali lives.
      ManualPanelTimers& t = *timers;
      CDlgShortcutCali cali(mask, working, &window, nullptr, std::move(timers));
      DeviceSettingConfig s{};
      s.deviceId = id;
      // Looked at in the middle of the calibration, since the output is on again by the end: the
      // window must say it is calibrating and the service must report the HID output as 0.
      outputsWereOff = window.calibration().shortcutCalibrating() &&
                       client->GetDeviceSettingConfig(&s) == kSdkOk && s.hidOutput == 0;
      // Two touches calibrate the whole strip of four icons. Touch 1 goes to y 600 and touch 2 to
      // y 2600, both at x 300.
      const int16_t ys[] = {600, 2600};
      for (uint8_t icon = 0; icon < 2; ++icon) {
        SendTouch(window, id, uint8_t(icon + 1), 0, 300, ys[icon]);
        // A held frame comes before each tick, so the finger is still reported down at the same
        // place whenever the timer fires.
        for (int tick = 0; tick < 51; ++tick) {
          SendTouch(window, id, uint8_t(icon + 1), 1, 300, ys[icon]);
          t.Tick(kShortcutCaliTickTimer);
        }
        SendTouch(window, id, uint8_t(icon + 1), 2, 300, ys[icon]);
      }
      t.Advance(kShortcutCaliEndMs);
    });
    ShortcutIconEditor& e = dlg.editor();
    // The side is switched on and chosen first, as the edits that follow carry no side of their
    // own.
    e.SetSide(kSideLeft, true);
    e.ChooseSide(kSideLeft);
    e.EditCount(u"4");
    e.EditWidth(u"25");
    e.EditHeight(u"30");
    e.SetAllType(kIconTypeKeys);
    for (int i = 0; i < 4; ++i)
      e.CaptureKey(
          i, i == 0, false, false, [i](int code) { return code == 112 + i; }, 112 + i);
    e.EditAllSpacing(u"8");
    EXPECT_TRUE(e.Save());
    dlg.OnCalibrate();
    // Copied after the calibration has filled in the touch coordinates and before the dialog
    // closes.
    strip = e.working().ButtonRects[kPlaceLeft];
    dlg.OnOk();
    return dlg.result() == QDialog::Accepted;
  });
  window.calibration().EditShortcutIcons();
  EXPECT_TRUE(outputsWereOff);
  EXPECT_FALSE(window.calibration().shortcutCalibrating());
  ASSERT_FALSE(dialogs.boxes.empty());
  EXPECT_EQ(dialogs.boxes.back().text, LoadLangText(314));
  EXPECT_NE(strip.TouchVerCoordinateDy, 0);

  // What was saved, as the service reads it back and as the frame stored it.
  HardwareDevConfig expected = before;
  // The expectation is the configuration read at the start plus three changes, so a change to
  // another field makes the comparison fail. The strip sits at kPlaceLeft in the editor and is
  // expected in slot 0 of what is written.
  expected.FunSettings |= FunBit::CalButton;
  expected.ButtonRectCount = 1;
  expected.ButtonRects[0] = strip;
  HardwareDevConfig after;
  ASSERT_TRUE(ReadDeviceHardwareConfig(*client, id, after));
  // The service stamps who wrote the record and when.
  expected.Editor = after.Editor;
  expected.Date = after.Date;
  expected.Time = after.Time;
  EXPECT_TRUE(after == expected);
  EXPECT_TRUE(after.CalRects == before.CalRects);
  DeviceSettingConfig s{};
  s.deviceId = id;
  ASSERT_EQ(client->GetDeviceSettingConfig(&s), kSdkOk);
  EXPECT_EQ(s.hidOutput, 1);  // given back after the calibration

  // The window outlives the client, so it lets go of its pointer before the client is destroyed.
  // The frame is stopped before its state file is read.
  window.SetSdkClient(nullptr);
  client.reset();
  EXPECT_EQ(frame.Stop(), 0);
  sim::SimFrameState stored;
  ASSERT_TRUE(sim::LoadSimFrameState(statePath, stored));
  HardwareDevConfig kept;
  ASSERT_GT(DecodeDeviceConfigBlock(stored.configBlock, kept), 0);
  EXPECT_EQ(kept.ButtonRectCount, 1);
  EXPECT_TRUE(kept.ButtonRects[0] == strip);
  EXPECT_EQ(kept.FunSettings, expected.FunSettings);
  EXPECT_TRUE(kept.CalRects == before.CalRects);
  EXPECT_TRUE(kept.TouchRects == before.TouchRects);
}

}  // namespace
}  // namespace nuvix::test
