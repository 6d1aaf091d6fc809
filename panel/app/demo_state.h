#pragma once
// The built-in state of the screenshot mode's --demo: one running device with its ranges,
// three calibration entries, two excluded areas and a status code; two displays, the second
// a 2 x 2 video wall and chosen; touch dots and the frame rate.
#include "panel/core/fake_sdk_client.h"
#include "panel/ui/display_list.h"

namespace nuvix {

class PanelMainWindow;

inline constexpr uint32_t kDemoDeviceId = 0x00010001;
// The demo frame's serial number (15 characters, as the device reports it): the project's
// own "NX" series, no real product's.
inline constexpr char kDemoSerialNumber[] = "NX0700000000001";
static_assert(sizeof kDemoSerialNumber == 16);

void FillDemoService(FakeSdkClient& client);
void FillDemoDisplays(FakeDisplaySource& source);
// After BuildUi on a window that uses the demo client and displays: connects, selects the
// device, arranges the wall and chooses it.
void ApplyDemoState(PanelMainWindow& window);
// The General page's live part: dots and the frame rate over the preview.
void DrawDemoTouches(PanelMainWindow& window);

}  // namespace nuvix
