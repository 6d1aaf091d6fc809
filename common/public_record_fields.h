#pragma once
// The client library's public records that carry configuration entries, as field tables of
// their own: CalibrationEntry holds the calibration entry of a CalRect (bytes 9..59) and
// DeviceTouchRect the touch-view entry of a TouchRect. Offsets are those of the SDK view
// entry, so each table lines up field for field with the entry's slice of the record's
// table, and the conversions copy down the two lists.
//
// The records are declared in sdk/include/TouchLinkV7.h, above common/: the tables take them
// as a template parameter, so this header includes nothing of sdk/ and the library and the
// panel name the record where they use it.
#include <array>

#include "common/config_fields.h"
#include "common/sdk_config_views.h"

namespace nuvix {

template <class CalibrationEntry>
inline constexpr std::array<FieldDesc<CalibrationEntry>, 21> kCalibrationEntryFields = {{
    Field<&CalibrationEntry::touchRectId>("touchRectId", 0),
    Field<&CalibrationEntry::monitorId>("monitorId", 1),
    Field<&CalibrationEntry::monitorRotate>("monitorRotate", 2),
    Field<&CalibrationEntry::monitorVirtualX>("monitorVirtualX", 3),
    Field<&CalibrationEntry::monitorVirtualY>("monitorVirtualY", 7),
    Field<&CalibrationEntry::monitorVirtualWidth>("monitorVirtualWidth", 11),
    Field<&CalibrationEntry::monitorVirtualHeight>("monitorVirtualHeight", 15),
    Field<&CalibrationEntry::virtualCoordinateX>("virtualCoordinateX", 19),
    Field<&CalibrationEntry::virtualCoordinateY>("virtualCoordinateY", 23),
    Field<&CalibrationEntry::virtualCoordinateWidth>("virtualCoordinateWidth", 27),
    Field<&CalibrationEntry::virtualCoordinateHeight>("virtualCoordinateHeight", 31),
    Field<&CalibrationEntry::stretchLeft>("stretchLeft", 35),
    Field<&CalibrationEntry::stretchRight>("stretchRight", 36),
    Field<&CalibrationEntry::stretchTop>("stretchTop", 37),
    Field<&CalibrationEntry::stretchBottom>("stretchBottom", 38),
    Field<&CalibrationEntry::touchCoordinateX>("touchCoordinateX", 39),
    Field<&CalibrationEntry::touchCoordinateY>("touchCoordinateY", 41),
    Field<&CalibrationEntry::touchHorCoordinateDx>("touchHorCoordinateDx", 43),
    Field<&CalibrationEntry::touchHorCoordinateDy>("touchHorCoordinateDy", 45),
    Field<&CalibrationEntry::touchVerCoordinateDx>("touchVerCoordinateDx", 47),
    Field<&CalibrationEntry::touchVerCoordinateDy>("touchVerCoordinateDy", 49),
}};

template <class DeviceTouchRect>
inline constexpr std::array<FieldDesc<DeviceTouchRect>, 5> kDeviceTouchRectFields = {{
    Field<&DeviceTouchRect::maxContacts>("maxContacts", 0),
    Field<&DeviceTouchRect::left>("left", 1),
    Field<&DeviceTouchRect::right>("right", 3),
    Field<&DeviceTouchRect::top>("top", 5),
    Field<&DeviceTouchRect::bottom>("bottom", 7),
}};

// The records of the settings, advanced and function views, at the views' wire offsets
// (their deviceId is not part of the view).
template <class DeviceSettingConfig>
inline constexpr std::array<FieldDesc<DeviceSettingConfig>, 9> kDeviceSettingFields = {{
    Field<&DeviceSettingConfig::gestureDisable>("gestureDisable", 0),
    Field<&DeviceSettingConfig::hidOutput>("hidOutput", 1),
    Field<&DeviceSettingConfig::mouseOutput>("mouseOutput", 2),
    Field<&DeviceSettingConfig::tuioOutput>("tuioOutput", 3),
    Field<&DeviceSettingConfig::flashOutput>("flashOutput", 4),
    Field<&DeviceSettingConfig::rightButton>("rightButton", 5),
    Field<&DeviceSettingConfig::tuioAddress>("tuioAddress", 6),
    Field<&DeviceSettingConfig::tuioPort>("tuioPort", 10),
    Field<&DeviceSettingConfig::flashPort>("flashPort", 12),
}};

template <class DeviceAdvanceConfig>
inline constexpr std::array<FieldDesc<DeviceAdvanceConfig>, 6> kDeviceAdvanceFields = {{
    Field<&DeviceAdvanceConfig::smoothQuality>("smoothQuality", 0),
    Field<&DeviceAdvanceConfig::sensitivityGrade>("sensitivityGrade", 1),
    Field<&DeviceAdvanceConfig::sensitivityGradeEx>("sensitivityGradeEx", 2),
    Field<&DeviceAdvanceConfig::maxPointSizeMM>("maxPointSizeMM", 3),
    Field<&DeviceAdvanceConfig::minPointSizeMM>("minPointSizeMM", 5),
    Field<&DeviceAdvanceConfig::palmRejection>("palmRejection", 7),
}};

template <class DeviceFunctionConfig>
inline constexpr std::array<FieldDesc<DeviceFunctionConfig>, 2> kDeviceFunctionFields = {{
    Field<&DeviceFunctionConfig::smoothing>("smoothing", 0),
    Field<&DeviceFunctionConfig::calCoord>("calCoord", 1),
}};

// The public record of an entry; fields it does not carry are 0 or left as they are.
template <class CalibrationEntry>
CalibrationEntry ToCalibrationEntry(const CalRect& r) {
  static_assert(
      SamePlaces(kCalRectEntryFields, kCalRectEntryOffset, kCalibrationEntryFields<CalibrationEntry>, 0));
  CalibrationEntry e{};
  CopyPairedFields(kCalRectEntryFields, r, kCalibrationEntryFields<CalibrationEntry>, e);
  return e;
}
template <class CalibrationEntry>
void FromCalibrationEntry(const CalibrationEntry& e, CalRect& r) {
  CopyPairedFields(kCalibrationEntryFields<CalibrationEntry>, e, kCalRectEntryFields, r);
}
template <class DeviceTouchRect>
DeviceTouchRect ToDeviceTouchRect(const TouchRect& r) {
  static_assert(SamePlaces(kTouchViewEntryLayout, 0, kDeviceTouchRectFields<DeviceTouchRect>, 0));
  DeviceTouchRect d{};
  CopyPairedFields(kTouchViewEntryLayout, r, kDeviceTouchRectFields<DeviceTouchRect>, d);
  return d;
}
template <class DeviceTouchRect>
TouchRect FromDeviceTouchRect(const DeviceTouchRect& d) {
  TouchRect r;
  CopyPairedFields(kDeviceTouchRectFields<DeviceTouchRect>, d, kTouchViewEntryLayout, r);
  return r;
}

}  // namespace nuvix
