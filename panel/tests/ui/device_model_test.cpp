/*
 * Checks the device model on a fake SDK client: what a load reads, how excluded touch areas are
 * mapped between the device's 0 to 32767 scale and a preview field in pixels, and what a save
 * writes back. The tests prepare a configuration, load the device and then set the field, since
 * the regions depend on both; the saved result is read from the fake device. A second fixture
 * builds the whole window and checks that its tabs, switches and current page follow the selected
 * device.
 */
#include "panel/ui/device_model.h"

#include <gtest/gtest.h>

#include "panel/tests/ui/panel_fixture.h"
#include "panel/ui/dlg_touchrect_list.h"

namespace nuvix {
namespace {

using test::kDeviceId;
using test::TestDevice;

// The order is left, right, top, bottom. In these tests an entry with maxContacts 0 is an excluded
// area, while one with 5 is not turned into an area.
DeviceTouchRect Rect(uint8_t maxContacts, int16_t l, int16_t r, int16_t t, int16_t b) {
  return DeviceTouchRect{maxContacts, l, r, t, b};
}

struct DeviceModelTest : ::testing::Test {
  FakeDevice& Add(const FakeConfigCopy& config = {}) {
    return client.AddDevice(TestDevice(100, 100), config);
  }
  FakeSdkClient client;
  CDeviceModel model{&client, nullptr};
};

TEST_F(DeviceModelTest, LoadDeviceReadsInfoSettingsAdvanceAndCalibration) {
  FakeConfigCopy config;
  config.settings.tuioPort = 3333;
  config.advance.palmRejection = 1;
  config.calibration.count = 2;
  config.calibration.entries[1].touchRectId = 5;
  config.calibration.entries[1].virtualCoordinateWidth = 960;
  Add(config);
  model.LoadDevice(kDeviceId);
  ASSERT_TRUE(model.loaded);
  EXPECT_EQ(client.CallNames(),
            (std::vector<std::string>{"GetDeviceInfo", "GetDeviceSettingConfig", "GetDeviceAdvanceConfig",
                                      "GetDeviceCalibrationConfig"}));
  for (const FakeCall& c : client.calls()) EXPECT_EQ(c.deviceId, kDeviceId) << c.name;
  EXPECT_EQ(model.settings.tuioPort, 3333);
  EXPECT_EQ(model.advance.palmRejection, 1);
  ASSERT_EQ(model.calibration.size(), 2u);
  EXPECT_EQ(model.calibration[1].touchRectId, 5);
  EXPECT_EQ(model.calibration[1].virtualRect.w, 960);

  // A failing info read leaves the model not loaded; failing later reads keep what was read.
  client.Script("GetDeviceCalibrationConfig", kSdkFailed);
  EXPECT_EQ(model.LoadCalibrationConfig(false), kSdkFailed);
  EXPECT_EQ(model.calibration.size(), 2u);
  client.TimeOut("GetDeviceInfo");
  model.LoadDevice(kDeviceId);
  EXPECT_FALSE(model.loaded);
}

// Entry 1 allows 5 contacts over the whole field and makes no area; the save writes back entry 0
// alone, so the count falls from 2 to 1. The fake device has no owner afterwards, and the last
// call asks for the change to persist.
TEST_F(DeviceModelTest, OnlyExcludedEntriesBecomeAreasAndSavingKeepsThemAlone) {
  FakeConfigCopy config;
  config.touch.enabled = 1;
  config.touch.count = 2;
  config.touch.entries[0] = Rect(0, 1000, 9000, 2000, 8000);
  config.touch.entries[1] = Rect(5, 0, 32767, 0, 32767);
  FakeDevice& d = Add(config);
  model.LoadDevice(kDeviceId);
  model.SetPreviewRect(UiRect{100, 50, 400, 300});
  ASSERT_EQ(model.regions.size(), 1u);
  model.SaveTouchRects();
  EXPECT_EQ(d.applied.touch.count, 1);
  EXPECT_EQ(d.applied.touch.entries[0].maxContacts, 0);
  EXPECT_EQ(d.applied.touch.enabled, 1);
  EXPECT_EQ(d.frameWrites, 1);
  EXPECT_EQ(d.owner, kFakeNoOwner);
  EXPECT_EQ(client.calls().back().persist, 1);
}

TEST_F(DeviceModelTest, MirroredMappingRoundTripsWithinOneUnit) {
  FakeConfigCopy config;
  config.touch.count = 2;
  config.touch.entries[0] = Rect(0, 0, 32767, 0, 32767);
  config.touch.entries[1] = Rect(0, 24575, 32767, 8191, 16383);  // device left quarter, top
  FakeDevice& d = Add(config);
  model.LoadDevice(kDeviceId);
  model.SetPreviewRect(UiRect{100, 20, 400, 200});
  ASSERT_EQ(model.regions.size(), 2u);
  // The list holds the entries in reverse order; device x 32767 is the field's left edge.
  EXPECT_EQ(model.regions[1].boundingRect(), QRect(100, 20, 400, 200));
  // Worked for x, which is mirrored: 32767 lands on the left edge 100, and 24575 lies 8192 units
  // in, 8192 * 400 / 32767 = 100 pixels, so 100 to 200. For y, not mirrored: 8191 * 200 / 32767 is
  // 49 after cutting, so the top is 20 + 49 = 69, and 16383 gives 99, so the height is 50.
  EXPECT_EQ(model.regions[0].boundingRect(), QRect(100, 69, 100, 50));
  model.SaveTouchRects();
  // Saving follows the list's order, so the whole field, once entry 0, is now entry 1.
  const DeviceTouchRect& whole = d.applied.touch.entries[1];
  EXPECT_NEAR(whole.left, 0, 1);
  EXPECT_NEAR(whole.right, 32767, 1);
  EXPECT_NEAR(whole.top, 0, 1);
  EXPECT_NEAR(whole.bottom, 32767, 1);

  // An area reaching past the field stays on the device's scale instead of wrapping.
  model.regions.assign(1, QRegion(40, 0, 100, 300));
  model.SaveTouchRects();
  // The region spans x 40 to 140 against a field from 100 to 500. Its left edge would map to about
  // 37682, too big for int16_t, and is held at 32767; 140 is a tenth of the way in, about 29490,
  // above the tested 24575.
  const DeviceTouchRect& past = d.applied.touch.entries[0];
  EXPECT_EQ(past.right, 32767);
  EXPECT_EQ(past.top, 0);
  EXPECT_EQ(past.bottom, 32767);
  EXPECT_GT(past.left, 32767 - 8192);
}

TEST_F(DeviceModelTest, AFieldOfNoSizeMapsNothingAndSavesNothing) {
  FakeConfigCopy config;
  config.touch.count = 1;
  config.touch.entries[0] = Rect(0, 100, 2000, 100, 2000);
  FakeDevice& d = Add(config);
  model.LoadDevice(kDeviceId);
  for (const UiRect field : {UiRect{10, 10, 0, 100}, UiRect{10, 10, 100, 0}, UiRect{10, 10, -3, 50}}) {
    model.SetPreviewRect(field);
    EXPECT_TRUE(model.regions.empty());
    // A region put in by hand shows that the field's size, not an empty list, holds back the
    // write.
    model.regions.push_back(QRegion(10, 10, 5, 5));
    client.ClearCalls();
    model.SaveTouchRects();
    EXPECT_TRUE(client.calls().empty());
    EXPECT_EQ(d.working.touch.count, 1);
    EXPECT_EQ(d.working.touch.entries[0].right, 2000);
  }
}

TEST_F(DeviceModelTest, AFailedSaveShowsWhatTheDeviceHolds) {
  FakeConfigCopy config;
  config.touch.count = 1;
  config.touch.entries[0] = Rect(0, 100, 2000, 100, 2000);
  Add(config);
  model.LoadDevice(kDeviceId);
  model.SetPreviewRect(UiRect{0, 0, 300, 300});
  // This area exists only in the model; after the refused write the configuration is read back and
  // it vanishes, leaving the device's single one.
  model.regions.insert(model.regions.begin(), QRegion(50, 50, 20, 20));
  client.Script("SetDeviceTouchConfig", kSdkFailed);
  model.SaveTouchRects();
  EXPECT_EQ(client.CallNames().back(), "GetDeviceTouchConfig");
  EXPECT_EQ(model.regions.size(), 1u);
  // No areas: an empty configuration is written.
  model.regions.clear();
  model.SaveTouchRects();
  EXPECT_EQ(client.Device(kDeviceId)->applied.touch.count, 0);
}

// The window's side: pages and widgets follow the model.
struct DeviceModelWindowTest : test::PanelFixture {};

TEST_F(DeviceModelWindowTest, DeselectLeavesAdvancedButNotCalibration) {
  BuildWithDevice(TestDevice(100, 100));
  window.ShowPage(kPageAdvanced);
  window.DeselectDevice();
  EXPECT_EQ(window.currentPage(), kPageGeneral);
  EXPECT_FALSE(window.widgets().tabs[kPageAdvanced]->enabled);

  window.SelectDevice(kDeviceId);
  window.ShowPage(kPageCalibration);
  window.DeselectDevice();
  EXPECT_EQ(window.currentPage(), kPageCalibration);
  EXPECT_FALSE(window.widgets().tabs[kPageCalibration]->enabled);
  EXPECT_FALSE(window.widgets().switches[kSwitchDevice]->enabled);
  EXPECT_FALSE(window.diagnosis().widgets().configExport->enabled);
}

TEST_F(DeviceModelWindowTest, StoppedDeviceGetsNoCalibrationOrAdvanced) {
  FakeConfigCopy config;
  config.settings.hidOutput = 1;
  // Read from the highest byte down: 0xC0 is 192, 0xA8 is 168, then 1 and 5, the text expected in
  // the address box.
  config.settings.tuioAddress = 0xC0A80105;
  config.settings.tuioPort = 3333;
  config.calibration.count = 1;
  BuildWithDevice(TestDevice(100, 100, 1), config);
  const std::vector<TouchRectItem>& items = window.advanced().touchRectList()->items();
  WindowWidgets& w = window.widgets();
  DiagnosisWidgets& dw = window.diagnosis().widgets();
  EXPECT_FALSE(w.tabs[kPageCalibration]->enabled);
  EXPECT_FALSE(w.tabs[kPageAdvanced]->enabled);
  EXPECT_FALSE(dw.recordStart->enabled);
  EXPECT_FALSE(dw.exclusionStart->enabled);
  EXPECT_TRUE(w.tabs[kPageDiagnosis]->enabled);
  EXPECT_TRUE(dw.configExport->enabled);
  EXPECT_EQ(window.advanced().widgets().tuioAddress->lines().at(0), u"192.168.1.5");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, u"Touch Rect 1");

  client.Device(kDeviceId)->info.runState = 4;
  window.SelectDevice(kDeviceId);
  EXPECT_TRUE(w.tabs[kPageCalibration]->enabled);
  EXPECT_TRUE(w.tabs[kPageAdvanced]->enabled);
  EXPECT_TRUE(dw.exclusionStart->enabled);
  // Without the virtual HID device the HID and mouse switches show off.
  window.SetSysfsRoot(sysfs.Path() + "/none");
  window.SelectDevice(kDeviceId);
  // hidOutput is 1, so the off picture comes from the missing HID device and not from the setting.
  EXPECT_EQ(w.switches[kSwitchHid]->imageNormal, w.switches[kSwitchHid]->offNormal);
}

}  // namespace
}  // namespace nuvix
