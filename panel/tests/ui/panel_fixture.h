#pragma once
// A main window on a fake service, fake displays and hand-driven timers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "panel/core/fake_sdk_client.h"
#include "panel/core/lang_strings.h"
#include "panel/tests/ui/ui_test_support.h"
#include "panel/ui/main_window.h"
#include "tools/testsupport/fake_sysfs.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {

inline constexpr uint32_t kDeviceId = 0x1234;

inline DeviceInfo TestDevice(uint16_t xRange, uint16_t yRange, uint8_t runState = 4) {
  DeviceInfo info{};
  info.deviceId = kDeviceId;
  std::memcpy(info.serialNumber, "SN0000000000001", 15);
  info.xRange = xRange;
  info.yRange = yRange;
  info.runState = runState;
  info.deviceState = 2;
  info.maxTouches = 10;
  info.hardwareLetter = 'B';
  info.touchSystemVersion = 0x00012345;
  return info;
}

struct PanelFixture : ::testing::Test {
  void SetUp() override {
    SetLangId(kLangEnglish);
    auto manual = std::make_unique<ManualPanelTimers>();
    timers = manual.get();
    window.SetTimers(std::move(manual));
    auto source = std::make_unique<FakeDisplaySource>();
    displays = source.get();
    window.SetDisplaySource(std::move(source));
    window.SetSdkClient(&client);
    // The service's virtual touch screen exists unless a test says otherwise.
    test::AddSysfsVirtualTouchScreen(sysfs.Path());
    window.SetSysfsRoot(sysfs.Path());
  }
  void Build() { window.BuildUi(690, 470); }
  // Adds the device to the service, builds and connects the window and selects it.
  FakeDevice& BuildWithDevice(const DeviceInfo& info, const FakeConfigCopy& config = {}) {
    FakeDevice& d = client.AddDevice(info, config);
    Build();
    window.SetServiceConnected(true);
    window.SelectDevice(info.deviceId);
    return d;
  }
  void Click(const CPngButton& widget) {
    window.SendWidgetMessage(WM_WIDGET_CLICK, reinterpret_cast<uintptr_t>(&widget), 0);
  }
  // Colours as ARGB, not premultiplied.
  QRgb Pixel(int x, int y) const { return window.surfaces().compose.pixelColor(x, y).rgba(); }

  TempFolder sysfs{"sysfs"};
  FakeSdkClient client;
  PanelMainWindow window;
  ManualPanelTimers* timers = nullptr;
  FakeDisplaySource* displays = nullptr;
};

}  // namespace nuvix::test
