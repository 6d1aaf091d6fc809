// Apply, revert, OK and Cancel, the touch-rectangle choice and the fine tuning.
#include <QDialog>
#include <QListWidget>

#include <gtest/gtest.h>

#include "panel/tests/ui/panel_fixture.h"
#include "panel/ui/dlg_touchrect_list.h"

namespace nuvix {
namespace {

using test::kDeviceId;
using test::TestDevice;

// Drives the main window over a fake service and checks which fine-tuning requests leave it and
// what the fake then holds. The window talks to a recorder that notes each fine-tuning request and
// forwards the rest to the fake, so a test can compare the request list, the fake's call log and
// the device's two configurations, working and applied. A test starts a device, picks a touch
// rectangle through the list dialog, clicks arrows, then ends with Apply, reset, OK or Cancel. The
// choice comes first, because without one the arrows send nothing.
struct FineTuneCall {
  // Brace order matters in the expected lists: {0, 2, 5} is rectangle 0, operation 2, step 5. The
  // tests pin operation 0 to Apply, 1 to the reset, and 2, 3, 4 and 5 to the top, bottom, left and
  // right edge.
  uint8_t index, operation;
  int8_t step;
  // Lets EXPECT_EQ compare whole vectors, so a missing, extra or reordered request fails as well
  // as a wrong field.
  bool operator==(const FineTuneCall&) const = default;
};

// Records the fine-tuning requests with their fields; the rest goes to the fake.
class FineTuneRecorder final : public SdkClient {
 public:
  explicit FineTuneRecorder(FakeSdkClient& fake) : f(fake) {}
  int DeviceCalibrationFineTuning(const FineTuneRequest& r) override {
    // Noted before the call is forwarded, so a request counts even when the fake answers with an
    // error.
    requests.push_back({r.calRectIndex, r.operation, r.step});
    return f.DeviceCalibrationFineTuning(r);
  }
  void SetEventSink(SdkEventSink* s) override { f.SetEventSink(s); }
  int GetServiceInfo(ServiceInfo* o) override { return f.GetServiceInfo(o); }
  int SetClientSettings(const SdkClientInfo& i) override { return f.SetClientSettings(i); }
  int GetDeviceList(DeviceInfo* a, int* n) override { return f.GetDeviceList(a, n); }
  int GetDeviceInfo(DeviceInfo* i) override { return f.GetDeviceInfo(i); }
  int GetDeviceState(DeviceState* s) override { return f.GetDeviceState(s); }
  int StartTouchDevice(DeviceState* s) override { return f.StartTouchDevice(s); }
  int PauseTouchDevice(DeviceState* s) override { return f.PauseTouchDevice(s); }
  int StopTouchDevice(DeviceState* s) override { return f.StopTouchDevice(s); }
  int RestartTouchDevice(uint32_t id) override { return f.RestartTouchDevice(id); }
  int GetDeviceStatusCode(uint32_t id, uint8_t* b, uint32_t* n) override {
    return f.GetDeviceStatusCode(id, b, n);
  }
  int GetDeviceProcess(uint32_t id, uint8_t* p) override { return f.GetDeviceProcess(id, p); }
  int GetDeviceSettingConfig(DeviceSettingConfig* c) override { return f.GetDeviceSettingConfig(c); }
  int GetDeviceTouchConfig(DeviceTouchConfig* c) override { return f.GetDeviceTouchConfig(c); }
  int GetDeviceCalibrationConfig(DeviceCalibrationConfig* c) override {
    return f.GetDeviceCalibrationConfig(c);
  }
  int GetDeviceAdvanceConfig(DeviceAdvanceConfig* c) override { return f.GetDeviceAdvanceConfig(c); }
  int GetDeviceFunctionConfig(DeviceFunctionConfig* c) override { return f.GetDeviceFunctionConfig(c); }
  int SetDeviceSettingsConfig(const DeviceSettingConfig& c, uint8_t p) override {
    return f.SetDeviceSettingsConfig(c, p);
  }
  int SetDeviceTouchConfig(const DeviceTouchConfig& c, uint8_t p) override {
    return f.SetDeviceTouchConfig(c, p);
  }
  int SetDeviceCalibrationConfig(const DeviceCalibrationConfig& c, uint8_t p) override {
    return f.SetDeviceCalibrationConfig(c, p);
  }
  int SetDeviceAdvanceConfig(const DeviceAdvanceConfig& c, uint8_t p) override {
    return f.SetDeviceAdvanceConfig(c, p);
  }
  int SetDeviceFunctionConfig(const DeviceFunctionConfig& c, uint8_t p) override {
    return f.SetDeviceFunctionConfig(c, p);
  }
  int RecoverTouchDeviceConfig(uint32_t id) override { return f.RecoverTouchDeviceConfig(id); }
  // Has to reach the fake: the tests look for this name in client.calls() and for its effect in
  // the device's applied configuration.
  int ApplyTouchDeviceConfig(uint32_t id) override { return f.ApplyTouchDeviceConfig(id); }
  int GetDeviceHardwareDevConfig(uint32_t id, ::HardwareDevConfig* o) override {
    return f.GetDeviceHardwareDevConfig(id, o);
  }
  int SetDeviceHardwareDevConfig(uint32_t id, const ::HardwareDevConfig& c) override {
    return f.SetDeviceHardwareDevConfig(id, c);
  }
  int RecoverDeviceHardwareDevConfig(uint32_t id) override { return f.RecoverDeviceHardwareDevConfig(id); }
  int SetDeviceTouchSystemFile(uint32_t id, const void* d, uint32_t n) override {
    return f.SetDeviceTouchSystemFile(id, d, n);
  }
  int SetDeviceScanPatternFile(uint32_t id, const void* d, uint32_t n) override {
    return f.SetDeviceScanPatternFile(id, d, n);
  }
  int InitDeviceSSP(uint32_t id) override { return f.InitDeviceSSP(id); }
  int StartTouchDeviceRecord(uint32_t id) override { return f.StartTouchDeviceRecord(id); }
  int CancelTouchDeviceRecord(uint32_t id) override { return f.CancelTouchDeviceRecord(id); }
  int FinishTouchDeviceRecord(uint32_t id, char16_t* p) override { return f.FinishTouchDeviceRecord(id, p); }

  // Not owned; the fake must outlive the recorder.
  FakeSdkClient& f;
  // Grows over the whole test. Start() does not empty it, so tests clear it themselves before a
  // new expectation.
  std::vector<FineTuneCall> requests;
};

// Two calibrated displays whose entries both carry touchRectId 0.
FakeConfigCopy TwoDisplays() {
  FakeConfigCopy config;
  config.calibration.count = 2;
  for (int i = 0; i < 2; ++i) {
    CalibrationEntry& e = config.calibration.entries[i];
    // The same id on both entries leaves only the position in the array to tell them apart, which
    // is what the index in a request must carry.
    e.touchRectId = 0;
    e.monitorId = static_cast<uint8_t>(i);
    // Side by side: entry 0 starts at x 0, entry 1 at 1920.
    e.virtualCoordinateX = 1920 * i;
    e.virtualCoordinateWidth = 1920;
    e.virtualCoordinateHeight = 1080;
  }
  return config;
}

struct ApplyRevertTest : test::PanelFixture {
  void SetUp() override {
    PanelFixture::SetUp();
    // Comes after the base set-up and replaces the client the window talks to; the fake still sees
    // every call through the recorder.
    window.SetSdkClient(&recorder);
  }
  // The recorder goes before the window does.
  void TearDown() override { window.SetSdkClient(nullptr); }
  // Gives back the fake's own device, so later changes show through the reference. The log is
  // cleared last, which keeps the calls made while building and showing the page out of the
  // expectations.
  FakeDevice& Start(const FakeConfigCopy& config = TwoDisplays()) {
    FakeDevice& d = BuildWithDevice(TestDevice(100, 100), config);
    window.ShowPage(kPageAdvanced);
    client.ClearCalls();
    return d;
  }
  // Picks the row in the touch-rectangle list and ends it with OK (row -1: no selection).
  void Choose(int row) {
    // The runner stays installed after this method returns, so it captures the row by value. The
    // cast to a reference throws if the click opens some other dialog. The items are filled in
    // before the row is set, since a row can only be selected once it exists.
    window.SetModalRunner([row](QDialog& dialog) {
      auto& list = dynamic_cast<CDlgTouchrectList&>(dialog);
      list.ShowItems();
      list.list()->setCurrentRow(row);
      list.accept();
      return list.result();
    });
    Click(*window.advanced().widgets().chooseTouchRect);
  }
  CPngButton& Arrow(int a) { return *window.advanced().widgets().arrows[static_cast<size_t>(a)]; }
  // Stops before kArrowReset, whose state follows pending changes rather than the choice. A false
  // result means at least one arrow is disabled, not that all of them are.
  bool ArrowsUsable() {
    for (int a = 0; a < kArrowReset; ++a)
      if (!Arrow(a).enabled) return false;
    return true;
  }

  // The calls to the service but the touch-frame subscription hiding changes.
  std::vector<std::string> Requests() const {
    std::vector<std::string> names;
    for (const std::string& n : client.CallNames())
      if (n != "SetClientSettings") names.push_back(n);
    return names;
  }

  // Built from the base fixture's client, which already exists when this member is initialized.
  FineTuneRecorder recorder{client};
};

TEST_F(ApplyRevertTest, ArrowsSendTheirStepAndApplySavesOnce) {
  FakeDevice& d = Start();
  Choose(0);
  ASSERT_TRUE(ArrowsUsable());
  // A choice alone enables the arrows; the reset waits for something to undo.
  EXPECT_FALSE(Arrow(kArrowReset).enabled);
  Click(Arrow(kArrowTopOut));
  Click(Arrow(kArrowTopOut));
  EXPECT_EQ(recorder.requests, (std::vector<FineTuneCall>{{0, 2, 5}, {0, 2, 5}}));
  // Counts rectangles, not clicks: two steps on rectangle 0 are one pending adjustment.
  EXPECT_EQ(window.advanced().pendingAdjustments(), 1);
  EXPECT_TRUE(Arrow(kArrowReset).enabled);
  EXPECT_TRUE(window.widgets().apply->enabled);
  // Two steps of 5 reach the working configuration at once, before Apply.
  EXPECT_EQ(d.working.calibration.entries[0].stretchTop, 10);

  // Every other arrow: its edge and direction.
  recorder.requests.clear();
  for (int a : {kArrowLeftOut, kArrowLeftIn, kArrowRightOut, kArrowRightIn, kArrowTopIn, kArrowBottomOut,
                kArrowBottomIn})
    Click(Arrow(a));
  // Out is +5 and In is -5 on each edge, so this list also fixes the sign for all four edges.
  EXPECT_EQ(recorder.requests,
            (std::vector<FineTuneCall>{
                {0, 4, 5}, {0, 4, -5}, {0, 5, 5}, {0, 5, -5}, {0, 2, -5}, {0, 3, 5}, {0, 3, -5}}));

  recorder.requests.clear();
  Click(*window.widgets().apply);
  // One save for the rectangle, although nine arrow clicks came before it.
  EXPECT_EQ(recorder.requests, (std::vector<FineTuneCall>{{0, 0, 0}}));
  EXPECT_EQ(client.calls().back().name, "ApplyTouchDeviceConfig");
  EXPECT_EQ(window.advanced().pendingAdjustments(), 0);
  EXPECT_FALSE(window.widgets().apply->enabled);
  EXPECT_FALSE(Arrow(kArrowReset).enabled);
  // Top went out twice and in once: 5 + 5 - 5 = 5. Apply has now carried it over to the applied
  // configuration.
  EXPECT_EQ(d.applied.calibration.entries[0].stretchTop, 5);
}

TEST_F(ApplyRevertTest, TheSecondDisplayOfTheSameIdIsItsOwnRectangle) {
  FakeDevice& d = Start();
  // An ASSERT, because the next line reads the second item.
  ASSERT_EQ(window.advanced().touchRectList()->items().size(), 2u);
  EXPECT_EQ(window.advanced().touchRectList()->items()[1].text, u"Touch Rect 1");
  Choose(1);
  Click(Arrow(kArrowLeftOut));
  // Index 1 is the entry's position; its touchRectId is 0, like that of the other display.
  EXPECT_EQ(recorder.requests, (std::vector<FineTuneCall>{{1, 4, 5}}));
  EXPECT_EQ(d.working.calibration.entries[1].stretchLeft, 5);
  EXPECT_EQ(d.working.calibration.entries[0].stretchLeft, 0);
  EXPECT_TRUE(window.deviceModel().calibration[1].pending);
  EXPECT_FALSE(window.deviceModel().calibration[0].pending);
  // Reopening the list starts on the chosen row.
  window.SetModalRunner([](QDialog& dialog) {
    // Replaces the runner left by Choose(1) and ends the dialog with a rejection, which must leave
    // the earlier choice in place; the arrows are checked for that below.
    auto& list = dynamic_cast<CDlgTouchrectList&>(dialog);
    list.ShowItems();
    EXPECT_EQ(list.list()->currentRow(), 1);
    list.reject();
    return list.result();
  });
  Click(*window.advanced().widgets().chooseTouchRect);
  EXPECT_TRUE(ArrowsUsable());
}

TEST_F(ApplyRevertTest, ResetAndRevertZeroOnlyPendingRectangles) {
  FakeDevice& d = Start();
  Choose(1);
  // Nothing pending: the reset sends nothing.
  window.advanced().ResetFineTune();
  EXPECT_TRUE(recorder.requests.empty());
  Click(Arrow(kArrowBottomOut));
  Click(Arrow(kArrowReset));
  // The reset is a request of its own with step 0, not a step of -5 that takes the last one back.
  EXPECT_EQ(recorder.requests, (std::vector<FineTuneCall>{{1, 3, 5}, {1, 1, 0}}));
  EXPECT_EQ(window.advanced().pendingAdjustments(), 0);
  EXPECT_FALSE(window.widgets().apply->enabled);  // the Advanced page, nothing else changed
  EXPECT_EQ(d.working.calibration.entries[1].stretchBottom, 0);

  recorder.requests.clear();
  Click(Arrow(kArrowRightIn));
  // Choosing another rectangle neither sends nor drops the step just made on rectangle 1, so both
  // are pending when Cancel is clicked.
  Choose(0);
  Click(Arrow(kArrowRightIn));
  Click(*window.widgets().cancel);
  // The two resets go out by rising index, 0 before 1, although rectangle 1 was tuned first. Both
  // are reset, not just the chosen one.
  EXPECT_EQ(recorder.requests, (std::vector<FineTuneCall>{{1, 5, -5}, {0, 5, -5}, {0, 1, 0}, {1, 1, 0}}));
  EXPECT_EQ(window.advanced().pendingAdjustments(), 0);
  EXPECT_TRUE(window.hidden());
  EXPECT_FALSE(window.widgets().apply->enabled);
}

// A switch reloads the device; the unsaved adjustment is still reverted afterwards.
TEST_F(ApplyRevertTest, FineTuningStaysPendingOverASwitchChange) {
  FakeDevice& d = Start();
  Choose(1);
  Click(Arrow(kArrowTopOut));
  Click(*window.widgets().switches[kSwitchFlash]);
  EXPECT_FALSE(ArrowsUsable());  // the reload drops the choice
  recorder.requests.clear();
  Click(*window.widgets().cancel);
  // Cancel finds the rectangle by its pending mark, as no rectangle is chosen any more after the
  // reload.
  EXPECT_EQ(recorder.requests, (std::vector<FineTuneCall>{{1, 1, 0}}));
  EXPECT_EQ(d.working.calibration.entries[1].stretchTop, 0);
  EXPECT_EQ(window.advanced().pendingAdjustments(), 0);
}

TEST_F(ApplyRevertTest, WithoutAChosenRectangleTheArrowsStayUnusable) {
  Start();
  EXPECT_FALSE(ArrowsUsable());
  Choose(-1);  // OK without a selection
  EXPECT_EQ(window.advanced().touchRectList()->chosen(), nullptr);
  EXPECT_FALSE(ArrowsUsable());
  EXPECT_FALSE(Arrow(kArrowReset).enabled);
  // Called directly, past the disabled buttons, so this shows that the methods themselves refuse
  // to send without a choice.
  window.advanced().FineTune(kArrowTopOut);
  window.advanced().ResetFineTune();
  EXPECT_TRUE(recorder.requests.empty());
  // A device without calibration entries has nothing to choose.
  FakeConfigCopy none;
  // Start() adds a device with the same id again, so the first one is taken out before.
  client.RemoveDevice(kDeviceId);
  Start(none);
  // There is no row 0 in an empty list, so no rectangle can end up chosen.
  Choose(0);
  EXPECT_FALSE(ArrowsUsable());
}

TEST_F(ApplyRevertTest, RevertKeepsHeldSwitchesAndOkApplies) {
  FakeDevice& d = Start();
  Click(*window.widgets().switches[kSwitchTuio]);
  EXPECT_TRUE(window.widgets().apply->enabled);
  Click(*window.widgets().cancel);
  // No recover: the service still holds the change, and the switch shows it.
  for (const FakeCall& c : client.calls()) EXPECT_NE(c.name, "RecoverTouchDeviceConfig");
  // The switch wrote to the working configuration only. Cancel leaves that 1 there and the applied
  // value at 0.
  EXPECT_EQ(d.working.settings.tuioOutput, 1);
  EXPECT_EQ(d.applied.settings.tuioOutput, 0);
  EXPECT_FALSE(window.widgets().apply->enabled);
  window.ShowPanel();
  // OK applies the held change although the Apply button is disabled by now, then releases the
  // device and hides the window.
  Click(*window.widgets().ok);
  EXPECT_EQ(d.applied.settings.tuioOutput, 1);
  EXPECT_EQ(d.owner, kFakeNoOwner);
  EXPECT_TRUE(window.hidden());
}

TEST_F(ApplyRevertTest, CancelDuringARecordingCancelsIt) {
  Start();
  window.diagnosis().StartDiagnosisRecord();
  ASSERT_EQ(window.diagnosis().recordModel().recordState, kRecordRunning);
  client.ClearCalls();
  // The order is part of the check: outputs first, then the recording.
  Click(*window.widgets().cancel);
  // The recorded device gets its outputs back and the service drops the recording.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"RecoverTouchDeviceConfig", "CancelTouchDeviceRecord"}));
  EXPECT_EQ(window.diagnosis().recordModel().recordState, kRecordCancelled);
  EXPECT_TRUE(window.hidden());
  // Nothing recording: Cancel sends nothing.
  client.ClearCalls();
  window.ShowPanel();
  Click(*window.widgets().cancel);
  // The recording was already cancelled by the first click, so a second Cancel has no request to
  // make.
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ApplyRevertTest, TheChosenRectangleIsAnnouncedOnTheAdvancedPage) {
  Start();
  // A dark grey band below the choice button, where the page was plain before.
  const CPngButton& button = *window.advanced().widgets().chooseTouchRect;
  // One probe point, 2 pixels in from the button's left edge and 12 below its bottom, used for all
  // three checks.
  const int x = button.rect.x + 2, y = button.rect.y + button.rect.h + 12;
  EXPECT_TRUE(test::Near(Pixel(x, y), 0xFF575757, 2)) << std::hex << Pixel(x, y);
  Choose(1);
  // Plain and band grey differ by 0x57 - 0x3C = 27 per channel, far beyond the tolerance of 2, so
  // one pixel cannot pass for both.
  EXPECT_TRUE(test::Near(Pixel(x, y), 0xFF3C3C3C, 2)) << std::hex << Pixel(x, y);
  // Choosing nothing takes it away.
  Choose(-1);
  window.ShowPage(kPageAdvanced);
  EXPECT_TRUE(test::Near(Pixel(x, y), 0xFF575757, 2)) << std::hex << Pixel(x, y);
}

}  // namespace
}  // namespace nuvix
