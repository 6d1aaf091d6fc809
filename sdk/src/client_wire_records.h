#pragma once
// The library's own readers and writers of the records that travel inside SDK messages:
// the device-info record, the five configuration views, the device-state reply and event,
// the touch-frame event and the function action. They turn wire bytes into the public
// records of TouchLinkV7.h and back, field by field.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sdk/include/TouchLinkV7.h"

namespace nuvix::client {

inline constexpr size_t kDeviceInfoWireSize = 85;  // before the path
inline constexpr uint32_t kMaxPathUnits = 260;     // n must stay below this
inline constexpr size_t kSettingViewSize = 14;
inline constexpr size_t kTouchViewSize = 290;
inline constexpr size_t kCalibrationViewSize = 1633;
inline constexpr size_t kCalibrationEntryWireSize = 51;
inline constexpr size_t kAdvanceViewSize = 8;
inline constexpr size_t kFunctionViewSize = 2;
inline constexpr size_t kDeviceStateDataSize = 8;
inline constexpr size_t kFunctionActionMinLength = 110;
inline constexpr int kMaxViewEntries = 32;

// One device-info record at the start of in (85 bytes and its n-unit path). Returns the
// bytes it covers, or 0 when it is malformed (shorter than 85 bytes, n of 260 or more, or
// a path that runs past in).
size_t ReadDeviceInfoWire(std::span<const uint8_t> in, DeviceInfo& out);

// The 8-byte state of commands 3, 35, 36 and 37 into out (deviceId untouched).
bool ReadDeviceStateData(std::span<const uint8_t> in, DeviceState& out);
// The 13-byte state event (code included).
bool ReadDeviceStateEvent(std::span<const uint8_t> message, DeviceState& out);

// Views. Readers refuse a wrong length, and the touch and calibration views a count above
// 32; on refusal out is untouched.
bool ReadSettingView(std::span<const uint8_t> in, DeviceSettingConfig& out);
void WriteSettingView(const DeviceSettingConfig& in, std::vector<uint8_t>& out);
bool ReadTouchView(std::span<const uint8_t> in, DeviceTouchConfig& out);
// False (nothing written) for a count above 32.
bool WriteTouchView(const DeviceTouchConfig& in, std::vector<uint8_t>& out);
bool ReadCalibrationView(std::span<const uint8_t> in, DeviceCalibrationConfig& out);
bool WriteCalibrationView(const DeviceCalibrationConfig& in, std::vector<uint8_t>& out);
bool ReadAdvanceView(std::span<const uint8_t> in, DeviceAdvanceConfig& out);
void WriteAdvanceView(const DeviceAdvanceConfig& in, std::vector<uint8_t>& out);
bool ReadFunctionView(std::span<const uint8_t> in, DeviceFunctionConfig& out);
void WriteFunctionView(const DeviceFunctionConfig& in, std::vector<uint8_t>& out);

// The touch-frame event (bytes after its code). MeasureTouchFrame checks the whole layout
// and returns the bytes the unpacked frame needs (the frame record, its points and every
// trail entry, laid out as FillTouchFrame writes them), or nothing when it is malformed.
std::optional<size_t> MeasureTouchFrame(std::span<const uint8_t> body);
// Writes the frame into buffer (at least the measured size, aligned for the records) and
// returns the frame record inside it. The layout must have been measured first.
TouchPointFrame* FillTouchFrame(std::span<const uint8_t> body, void* buffer);

// The function action event (code included, at least 110 bytes).
struct FunctionActionRecord {
  uint8_t kind = 0;     // 1 keys, 2 broadcast of a registered message, 3 message to a window
  std::u16string text;  // at most 31 units
  uint32_t message = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
  int32_t modifiers[3] = {};
  int32_t keys[5] = {};
};
std::optional<FunctionActionRecord> ReadFunctionAction(std::span<const uint8_t> message);

}  // namespace nuvix::client
