#pragma once
// The five configuration views SDK clients read and write (commands 4 to 8 and 22 to 27),
// their wire forms, how each is built from and applied to a HardwareDevConfig, and
// CopyConfigRecord, which moves a configuration between a device's working and applied
// copies.
//
// Wire forms (little-endian, packed):
//   settings     14 bytes: gestures off, HID on, mouse on, TUIO on, FLASH on, right button on,
//                u32 TUIO address (first octet high), u16 TUIO port, u16 FLASH port
//   touch       290 bytes: enabled, count, 32 x (MaxContacts, i16 Left, Right, Top, Bottom)
//   calibration 1,633 bytes: count, 32 x bytes 9..59 of a stored CalRect entry
//   advanced      8 bytes: SmoothQuality, SensitivityGrade, SensitivityGradeEx,
//                u16 MaxPointSizeMM, u16 MinPointSizeMM, palm rejection
//   function      2 bytes: smoothing on, CalCoord
// Counts above 32 do not decode: the tables hold 32 entries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/config_fields.h"
#include "common/hardware_dev_config.h"

namespace nuvix {

inline constexpr size_t kSettingViewSize = 14;
inline constexpr size_t kTouchViewSize = 290;
inline constexpr size_t kTouchViewEntrySize = LayoutEnd(kTouchViewEntryLayout);
inline constexpr size_t kCalibrationViewSize = 1633;
inline constexpr size_t kCalibrationViewEntryOffset = kCalRectEntryOffset;
inline constexpr size_t kCalibrationViewEntrySize =
    kCalRectSize - kCalRectEntryOffset;  // CalRect bytes 9..59
inline constexpr size_t kAdvanceViewSize = 8;
inline constexpr size_t kFunctionViewSize = 2;

struct SettingView {
  uint8_t gesturesOff = 0;
  uint8_t hidOn = 0;
  uint8_t mouseOn = 0;
  uint8_t tuioOn = 0;
  uint8_t flashOn = 0;
  uint8_t rightButtonOn = 0;
  uint32_t tuioAddress = 0;
  uint16_t tuioPort = 0;
  uint16_t flashPort = 0;
  bool operator==(const SettingView&) const = default;
};

struct TouchView {
  uint8_t enabled = 0;
  uint8_t count = 0;  // 0..32
  std::array<TouchRect, kMaxTouchRects> entries{};
  bool operator==(const TouchView&) const = default;
};

// Entries are CalRect records of which only TouchRectId through TouchVerCoordinateDy travel;
// the endpoint fields and Protocol read back as 0.
struct CalibrationView {
  uint8_t count = 0;  // 0..32
  std::array<CalRect, kMaxCalRects> entries{};
  bool operator==(const CalibrationView&) const = default;
};

struct AdvanceView {
  uint8_t smoothQuality = 0;
  uint8_t sensitivityGrade = 0;
  uint8_t sensitivityGradeEx = 0;
  uint16_t maxPointSizeMM = 0;
  uint16_t minPointSizeMM = 0;
  uint8_t palm = 0;  // only 1 switches palm rejection on
  bool operator==(const AdvanceView&) const = default;
};

struct FunctionView {
  uint8_t smoothing = 0;
  uint8_t calCoord = 0;
  bool operator==(const FunctionView&) const = default;
};

// The settings, advanced and function views as field tables at their wire offsets. Their
// names are those of the record fields they come from where a view carries one unchanged.
inline constexpr std::array<FieldDesc<SettingView>, 9> kSettingViewFields = {{
    Field<&SettingView::gesturesOff>("gesturesOff", 0),
    Field<&SettingView::hidOn>("hidOn", 1),
    Field<&SettingView::mouseOn>("mouseOn", 2),
    Field<&SettingView::tuioOn>("tuioOn", 3),
    Field<&SettingView::flashOn>("flashOn", 4),
    Field<&SettingView::rightButtonOn>("rightButtonOn", 5),
    Field<&SettingView::tuioAddress>("TuioIP", 6),
    Field<&SettingView::tuioPort>("tuioPort", 10),
    Field<&SettingView::flashPort>("flashPort", 12),
}};
// The six switch bytes.
inline constexpr auto kSettingViewSwitchFields =
    FieldSlice(kSettingViewFields, "gesturesOff", "rightButtonOn");

inline constexpr std::array<FieldDesc<AdvanceView>, 6> kAdvanceViewFields = {{
    Field<&AdvanceView::smoothQuality>("SmoothQuality", 0),
    Field<&AdvanceView::sensitivityGrade>("SensitivityGrade", 1),
    Field<&AdvanceView::sensitivityGradeEx>("SensitivityGradeEx", 2),
    Field<&AdvanceView::maxPointSizeMM>("MaxPointSizeMM", 3),
    Field<&AdvanceView::minPointSizeMM>("MinPointSizeMM", 5),
    Field<&AdvanceView::palm>("palm", 7),
}};
// The record fields the advanced view carries unchanged, in the view's order.
inline constexpr auto kAdvanceViewRecordFields =
    FieldSlice(kAdvanceViewFields, "SmoothQuality", "MinPointSizeMM");
inline constexpr std::string_view kAdvanceViewOrder[] = {
    "SmoothQuality", "SensitivityGrade", "SensitivityGradeEx", "MaxPointSizeMM", "MinPointSizeMM"};
inline constexpr auto kAdvanceViewConfigLayout = FieldLayout(kConfigFields, kAdvanceViewOrder);
static_assert(SamePlaces(kAdvanceViewConfigLayout, 0, kAdvanceViewRecordFields, 0));

inline constexpr std::array<FieldDesc<FunctionView>, 2> kFunctionViewFields = {{
    Field<&FunctionView::smoothing>("smoothing", 0),
    Field<&FunctionView::calCoord>("calCoord", 1),
}};

// Wire codecs. Encoders write exactly the view's size and return false (nothing written)
// when out is shorter; decoders read the first size bytes and return false (view untouched)
// when in is shorter or a count lies above 32.
bool EncodeSettingView(const SettingView& v, std::span<uint8_t> out);
bool DecodeSettingView(std::span<const uint8_t> in, SettingView& v);
bool EncodeTouchView(const TouchView& v, std::span<uint8_t> out);
bool DecodeTouchView(std::span<const uint8_t> in, TouchView& v);
bool EncodeCalibrationView(const CalibrationView& v, std::span<uint8_t> out);
bool DecodeCalibrationView(std::span<const uint8_t> in, CalibrationView& v);
bool EncodeAdvanceView(const AdvanceView& v, std::span<uint8_t> out);
bool DecodeAdvanceView(std::span<const uint8_t> in, AdvanceView& v);
bool EncodeFunctionView(const FunctionView& v, std::span<uint8_t> out);
bool DecodeFunctionView(std::span<const uint8_t> in, FunctionView& v);

// The views of a configuration (counts above 32 in the record are read as 32).
SettingView BuildSettingView(const HardwareDevConfig& c);
TouchView BuildTouchView(const HardwareDevConfig& c);
CalibrationView BuildCalibrationView(const HardwareDevConfig& c);
AdvanceView BuildAdvanceView(const HardwareDevConfig& c);
FunctionView BuildFunctionView(const HardwareDevConfig& c);

// Writing a view into a configuration. The settings keep the endpoint copies and the
// Protocol bits of the first CalRect-count entries in step; the calibration entries take
// the record's endpoints and FunSettings bits 0..3 as their Protocol. True, or false with
// nothing changed for a view count above 32.
bool ApplySettingConfig(const SettingView& v, HardwareDevConfig& c);
bool ApplyTouchConfig(const TouchView& v, HardwareDevConfig& c);
bool ApplyCalibrationConfig(const CalibrationView& v, HardwareDevConfig& c);
bool ApplyAdvanceConfig(const AdvanceView& v, HardwareDevConfig& c);

// False (nothing copied) when the two records agree in all 15,728 bytes. Else copies every
// field but ExpandSettings, MaxContactsLimit, the reserved bytes and the raw tail with its
// length (the destination keeps its own) and returns true.
bool CopyConfigRecord(const HardwareDevConfig& from, HardwareDevConfig& to);

}  // namespace nuvix
