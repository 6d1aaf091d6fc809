/*
 * Fills a fake service client and a fake display source with fixed values, then brings a window
 * into a matching state for a picture. The two Fill functions run before the window is built;
 * ApplyDemoState runs after BuildUi, since it works on the widgets and the display list.
 * kDemoDeviceId ties the steps together: the device added to the client is the one listed and
 * selected in the window. DrawDemoTouches comes last, once the page is shown.
 */
#include "panel/app/demo_state.h"

#include <algorithm>
#include <cstring>

#include "panel/ui/main_window.h"

namespace nuvix {

namespace {

DeviceTouchRect Area(int16_t left, int16_t right, int16_t top, int16_t bottom) {
  return DeviceTouchRect{0, left, right, top, bottom};
}

CalibrationEntry Entry(uint8_t id, int x, int y, int w, int h) {
  CalibrationEntry e{};
  e.touchRectId = id;
  e.monitorId = 1;
  e.monitorVirtualWidth = 1920;
  e.monitorVirtualHeight = 1080;
  e.virtualCoordinateX = x;
  e.virtualCoordinateY = y;
  e.virtualCoordinateWidth = w;
  e.virtualCoordinateHeight = h;
  return e;
}

}  // namespace

void FillDemoService(FakeSdkClient& client) {
  DeviceInfo info{};
  info.deviceId = kDemoDeviceId;
  std::memcpy(info.serialNumber, kDemoSerialNumber, sizeof info.serialNumber);
  info.firmwareVersion = info.firmwareVersion2 = 310;
  info.maxTouches = 20;
  info.manufactureDate = 20240915;
  info.frameWidth = 1439;
  info.frameHeight = 809;
  info.xRange = 16000;
  info.yRange = 9000;
  info.runState = kRunStateRunning;
  info.deviceState = 2;
  info.versionA = 1;
  info.versionB = 7;
  info.hardwareLetter = 'C';
  info.touchSystemVersion = 0x00012345;
  FakeConfigCopy config;
  config.settings.hidOutput = 1;
  config.settings.tuioOutput = 1;
  config.settings.tuioAddress = 0xC0A8010A;  // 192.168.1.10
  config.settings.tuioPort = 3333;
  config.settings.flashPort = 3000;
  config.advance.palmRejection = 1;
  config.touch.enabled = 1;
  config.touch.count = 2;
  config.touch.entries[0] = Area(25000, 31000, 2500, 9000);
  config.touch.entries[1] = Area(2000, 9000, 22000, 30000);
  config.calibration.count = 3;
  // The three entries cover the 1920 x 1080 area without overlap: the left half whole, the right
  // half split at y = 540.
  config.calibration.entries[0] = Entry(0, 0, 0, 960, 1080);
  config.calibration.entries[1] = Entry(1, 960, 0, 960, 540);
  config.calibration.entries[2] = Entry(2, 960, 540, 960, 540);
  FakeDevice& d = client.AddDevice(info, config);
  d.frameRate = 120;
  d.statusCode = {0x01, 0x00, 0x00, 0x00, 0x20, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x5A, 0xA5, 0x00, 0x10, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81, 0x00};
}

void FillDemoDisplays(FakeDisplaySource& source) {
  MonitorInfo a;
  a.rect = {0, 0, 1920, 1080};
  a.resolutionW = 1920;
  a.resolutionH = 1080;
  a.interfaceName = QStringLiteral("DP-1");
  source.Add(a);
  MonitorInfo b;
  b.rect = {1920, 0, 3840, 2160};
  // The second display starts where the first one's 1920 pixels end, so the two lie side by side.
  b.positionX = 1920;
  b.resolutionW = 3840;
  b.resolutionH = 2160;
  b.interfaceName = QStringLiteral("HDMI-1");
  source.Add(b);
}

void ApplyDemoState(PanelMainWindow& window) {
  window.SetServiceConnected(true);
  std::array<uint8_t, kDropListNameBytes> name{};
  // The copy reads name.size() bytes from the 16-byte serial array; the strict comparison keeps it
  // within the 15 characters, short of the terminator.
  static_assert(sizeof kDemoSerialNumber > kDropListNameBytes);
  std::copy_n(kDemoSerialNumber, name.size(), name.begin());
  window.widgets().deviceList->AddItem(kDemoDeviceId, name, true);
  window.SelectDevice(kDemoDeviceId);
  if (DisplayList* list = window.calibration().displays()) {
    if (list->entries.size() >= 2) {
      DisplayEntry& wall = *list->entries[1];
      // The count is rows times columns, 2 x 2 = 4, so change the three together.
      wall.wallCount = 4;
      wall.wallRows = 2;
      wall.wallCols = 2;
    }
  }
  window.calibration().ChooseDisplay(2);
  window.general().SetShowFps(true);
}

void DrawDemoTouches(PanelMainWindow& window) {
  const UiRect f = window.previewGeometry().previewField;
  // For a field of 600 x 300 at 0,0 the dots fall at (150,100), (300,150) and (450,200). The
  // products come before the divisions because 3 / 4 alone is 0 in integers.
  window.general().SetTouchDots({QPoint(f.x + f.w / 4, f.y + f.h / 3), QPoint(f.x + f.w / 2, f.y + f.h / 2),
                                 QPoint(f.x + f.w * 3 / 4, f.y + f.h * 2 / 3)});
  window.general().DrawTouchDots(window.compose());
}

}  // namespace nuvix
