#pragma once
// The field tables of HardwareDevConfig and its entries: every scalar field once, with the
// KCF name, the wire type and the offset in the stored layout (the 15,728-byte record, the
// 60-byte CalRect, the 9-byte TouchRect, the 24-byte ButtonRect header, the 88-byte
// ButtonInfo). The record codec, the DeviceConfigBlock, the configuration image, the SDK
// views, the KCF file and the client library's records walk these tables; where one of them
// has its own order or subset of the fields, its layout below names them in wire order.
#include <array>
#include <string_view>

#include "common/field_table.h"
#include "common/hardware_dev_config.h"

namespace nuvix {

// ---- CalRect (60 bytes) ----
// TuioIP, TuioWord and FlashWord are the "TUIO" (IP, Switch, Port) and "FLASH" (Switch, Port)
// elements of a KCF CalRect; every later field is an element of its own name.
inline constexpr std::array<FieldDesc<CalRect>, 25> kCalRectFields = {{
    Field<&CalRect::TuioIP>("TuioIP", 0),
    Field<&CalRect::TuioWord>("TuioWord", 4),
    Field<&CalRect::FlashWord>("FlashWord", 6),
    Field<&CalRect::Protocol>("Protocol", 8),
    Field<&CalRect::TouchRectId>("TouchRectId", 9),
    Field<&CalRect::MonitorId>("MonitorId", 10),
    Field<&CalRect::MonitorRotate>("MonitorRotate", 11),
    Field<&CalRect::MonitorVirtualX>("MonitorVirtualX", 12),
    Field<&CalRect::MonitorVirtualY>("MonitorVirtualY", 16),
    Field<&CalRect::MonitorVirtualWidth>("MonitorVirtualWidth", 20),
    Field<&CalRect::MonitorVirtualHeight>("MonitorVirtualHeight", 24),
    Field<&CalRect::VirtualCoordrdinateX>("VirtualCoordrdinateX", 28),
    Field<&CalRect::VirtualCoordrdinateY>("VirtualCoordrdinateY", 32),
    Field<&CalRect::VirtualCoordinateWidth>("VirtualCoordinateWidth", 36),
    Field<&CalRect::VirtualCoordinateHeight>("VirtualCoordinateHeight", 40),
    Field<&CalRect::StretchLeft>("StretchLeft", 44),
    Field<&CalRect::StretchRight>("StretchRight", 45),
    Field<&CalRect::StretchTop>("StretchTop", 46),
    Field<&CalRect::StretchBottom>("StretchBottom", 47),
    Field<&CalRect::TouchCoordinateX>("TouchCoordinateX", 48),
    Field<&CalRect::TouchCoordinateY>("TouchCoordinateY", 50),
    Field<&CalRect::TouchHorCoordinateDx>("TouchHorCoordinateDx", 52),
    Field<&CalRect::TouchHorCoordinateDy>("TouchHorCoordinateDy", 54),
    Field<&CalRect::TouchVerCoordinateDx>("TouchVerCoordinateDx", 56),
    Field<&CalRect::TouchVerCoordinateDy>("TouchVerCoordinateDy", 58),
}};
static_assert(FieldsArePacked(kCalRectFields) && kCalRectFields.back().end() == kCalRectSize);

// The KCF "Value" elements of a CalRect, in file order.
inline constexpr auto kCalRectValueFields = FieldSlice(kCalRectFields, "Protocol", "TouchVerCoordinateDy");
// The calibration entry of the SDK view and of the client library: bytes 9..59 as stored.
inline constexpr auto kCalRectEntryFields = FieldSlice(kCalRectFields, "TouchRectId", "TouchVerCoordinateDy");
inline constexpr size_t kCalRectEntryOffset = 9;
static_assert(kCalRectEntryFields.front().offset == kCalRectEntryOffset);
// Where a field lies in a stored CalRect, for readers of the entries in place (the cores).
constexpr size_t CalRectOffset(std::string_view name) { return FieldNamed(kCalRectFields, name).offset; }

// ---- TouchRect (9 bytes) ----
inline constexpr std::array<FieldDesc<TouchRect>, 5> kTouchRectFields = {{
    Field<&TouchRect::Left>("Left", 0),
    Field<&TouchRect::Right>("Right", 2),
    Field<&TouchRect::Top>("Top", 4),
    Field<&TouchRect::Bottom>("Bottom", 6),
    Field<&TouchRect::MaxContacts>("MaxContacts", 8),
}};
static_assert(FieldsArePacked(kTouchRectFields) && kTouchRectFields.back().end() == kTouchRectSize);
// Where a field lies in a stored TouchRect.
constexpr size_t TouchRectOffset(std::string_view name) { return FieldNamed(kTouchRectFields, name).offset; }

// The SDK touch view puts MaxContacts first.
inline constexpr std::string_view kTouchViewEntryOrder[] = {"MaxContacts", "Left", "Right", "Top", "Bottom"};
inline constexpr auto kTouchViewEntryLayout = FieldLayout(kTouchRectFields, kTouchViewEntryOrder);
static_assert(LayoutEnd(kTouchViewEntryLayout) == kTouchRectSize);

// ---- ButtonRect header (24 bytes; the cells follow) ----
inline constexpr std::array<FieldDesc<ButtonRect>, 14> kButtonRectHeaderFields = {{
    Field<&ButtonRect::AreaId>("AreaId", 0),
    Field<&ButtonRect::ButtonPos>("ButtonPos", 1),
    Field<&ButtonRect::ButtonRow>("ButtonRow", 2),
    Field<&ButtonRect::ButtonCol>("ButtonCol", 3),
    Field<&ButtonRect::ButtonWidth>("ButtonWidth", 4),
    Field<&ButtonRect::ButtonHeight>("ButtonHeight", 6),
    Field<&ButtonRect::RectWidth>("RectWidth", 8),
    Field<&ButtonRect::RectHeight>("RectHeight", 10),
    Field<&ButtonRect::TouchCoordinateX>("TouchCoordinateX", 12),
    Field<&ButtonRect::TouchCoordinateY>("TouchCoordinateY", 14),
    Field<&ButtonRect::TouchHorCoordinateDx>("TouchHorCoordinateDx", 16),
    Field<&ButtonRect::TouchHorCoordinateDy>("TouchHorCoordinateDy", 18),
    Field<&ButtonRect::TouchVerCoordinateDx>("TouchVerCoordinateDx", 20),
    Field<&ButtonRect::TouchVerCoordinateDy>("TouchVerCoordinateDy", 22),
}};
static_assert(FieldsArePacked(kButtonRectHeaderFields) &&
              kButtonRectHeaderFields.back().end() == kButtonRectHeaderSize);
// Where a field lies in a stored ButtonRect header.
constexpr size_t ButtonRectOffset(std::string_view name) {
  return FieldNamed(kButtonRectHeaderFields, name).offset;
}

// ---- ButtonInfo (88 bytes; bytes 9..75 are the reserved bytes and the action field) ----
// The rectangle and KeyConfig are attributes of a KCF "ButtonInfo", as are the words.
inline constexpr std::array<FieldDesc<ButtonInfo>, 8> kButtonInfoFields = {{
    Field<&ButtonInfo::Left>("Left", 0),
    Field<&ButtonInfo::Top>("Top", 2),
    Field<&ButtonInfo::Right>("Right", 4),
    Field<&ButtonInfo::Bottom>("Bottom", 6),
    Field<&ButtonInfo::KeyConfig>("KeyConfig", 8),
    Field<&ButtonInfo::LPARAM>("LPARAM", 76),
    Field<&ButtonInfo::WPARAM>("WPARAM", 80),
    Field<&ButtonInfo::MsgId>("MsgId", 84),
}};
static_assert(kButtonInfoFields.back().end() == kButtonInfoSize);
inline constexpr size_t kButtonInfoReservedOffset = 9;
inline constexpr size_t kButtonInfoActionOffset = 12;
static_assert(FieldNamed(kButtonInfoFields, "KeyConfig").end() == kButtonInfoReservedOffset &&
              kButtonInfoActionOffset + 64 == FieldNamed(kButtonInfoFields, "LPARAM").offset);
// The KCF attributes every cell has, in file order.
inline constexpr auto kButtonInfoRectFields = FieldSlice(kButtonInfoFields, "Left", "KeyConfig");

// ---- HardwareDevConfig scalars (the texts, tables, reserved bytes and raw tail are not
// scalars; their places are in hdc_offset) ----
inline constexpr std::array<FieldDesc<HardwareDevConfig>, 22> kConfigFields = {{
    Field<&HardwareDevConfig::Date>("Date", 64),
    Field<&HardwareDevConfig::Time>("Time", 68),
    Field<&HardwareDevConfig::FunSettings>("FunSettings", 72),
    Field<&HardwareDevConfig::ExpandSettings>("ExpandSettings", 76),
    Field<&HardwareDevConfig::ReportProtocol>("ReportProtocol", 78),
    Field<&HardwareDevConfig::SmoothQuality>("SmoothQuality", 79),
    Field<&HardwareDevConfig::SensitivityGrade>("SensitivityGrade", 80),
    Field<&HardwareDevConfig::SensitivityGradeEx>("SensitivityGradeEx", 81),
    Field<&HardwareDevConfig::MaxPointSizeMM>("MaxPointSizeMM", 82),
    Field<&HardwareDevConfig::MinPointSizeMM>("MinPointSizeMM", 84),
    Field<&HardwareDevConfig::ErrorLedSumParam>("ErrorLedSumParam", 86),
    Field<&HardwareDevConfig::ErrorLedGroupParam>("ErrorLedGroupParam", 88),
    Field<&HardwareDevConfig::ErrorAxisValueLimit>("ErrorAxisValueLimit", 90),
    Field<&HardwareDevConfig::MaxContactsLimit>("MaxContactsLimit", 91),
    Field<&HardwareDevConfig::DeadContactsKillTime>("DeadContactsKillTime", 92),
    Field<&HardwareDevConfig::TuioIP>("TuioIP", 96),
    Field<&HardwareDevConfig::TuioWord>("TuioWord", 100),
    Field<&HardwareDevConfig::FlashWord>("FlashWord", 102),
    Field<&HardwareDevConfig::CalRectCount>("CalRectCount", 104),
    Field<&HardwareDevConfig::TouchRectCount>("TouchRectCount", 105),
    Field<&HardwareDevConfig::ButtonRectCount>("ButtonRectCount", 106),
    Field<&HardwareDevConfig::RawTailLength>("RawTailLength", 15724),
}};
static_assert(FieldNamed(kConfigFields, "Date").offset == hdc_offset::Editor + 2 * kTextFieldUnits &&
              FieldNamed(kConfigFields, "DeadContactsKillTime").end() == hdc_offset::Reserved94 &&
              FieldNamed(kConfigFields, "TuioIP").offset == hdc_offset::Reserved94 + 2 &&
              FieldNamed(kConfigFields, "ButtonRectCount").end() == hdc_offset::CalRects &&
              FieldNamed(kConfigFields, "RawTailLength").offset == hdc_offset::RawTail + kRawTailCapacity &&
              FieldNamed(kConfigFields, "RawTailLength").end() == hdc_offset::Reserved15726);

// The TUIO and FLASH endpoints, which the record and each of its CalRects carry alike.
inline constexpr auto kConfigEndpointFields = FieldSlice(kConfigFields, "TuioIP", "FlashWord");
inline constexpr auto kCalRectEndpointFields = FieldSlice(kCalRectFields, "TuioIP", "FlashWord");
static_assert(SamePlaces(kConfigEndpointFields, kConfigEndpointFields.front().offset, kCalRectEndpointFields,
                         0));

// The KCF elements with a "Value" under the root, in file order.
inline constexpr auto kConfigValueFields =
    FieldSlice(kConfigFields, "ReportProtocol", "DeadContactsKillTime");

// DeviceConfigBlock header: u16 size, the tag, then these.
inline constexpr size_t kBlockTagOffset = 2;
inline constexpr std::string_view kBlockHeaderOrder[] = {
    "ReportProtocol", "FunSettings",    "ExpandSettings", "SensitivityGrade", "SensitivityGradeEx",
    "MaxPointSizeMM", "MinPointSizeMM", "TuioIP",         "TuioWord",         "FlashWord",
    "SmoothQuality",  "CalRectCount",   "TouchRectCount", "ButtonRectCount"};
inline constexpr auto kBlockHeaderLayout = FieldLayout(kConfigFields, kBlockHeaderOrder, kBlockTagOffset + 1);
constexpr size_t BlockHeaderOffset(std::string_view name) { return LayoutOffset(kBlockHeaderLayout, name); }

// The contents of the block's scalar items: 1 (error parameters), 2, 4, and 3 before its name.
inline constexpr std::string_view kErrorItemOrder[] = {"ErrorAxisValueLimit", "ErrorLedSumParam",
                                                       "ErrorLedGroupParam"};
inline constexpr auto kErrorItemLayout = FieldLayout(kConfigFields, kErrorItemOrder);
inline constexpr std::string_view kKillTimeItemOrder[] = {"DeadContactsKillTime"};
inline constexpr auto kKillTimeItemLayout = FieldLayout(kConfigFields, kKillTimeItemOrder);
inline constexpr std::string_view kMaxContactsItemOrder[] = {"MaxContactsLimit"};
inline constexpr auto kMaxContactsItemLayout = FieldLayout(kConfigFields, kMaxContactsItemOrder);
inline constexpr std::string_view kEditorItemOrder[] = {"Date", "Time"};
inline constexpr auto kEditorItemLayout = FieldLayout(kConfigFields, kEditorItemOrder);

// A shortcut cell in the block: KeyConfig, a byte and a u16 of its kind, then the rectangle;
// the message words of a page follow its cell records.
inline constexpr std::string_view kCellKindOrder[] = {"KeyConfig"};
inline constexpr auto kCellKindLayout = FieldLayout(kButtonInfoFields, kCellKindOrder);
inline constexpr std::string_view kCellRectOrder[] = {"Left", "Top", "Right", "Bottom"};
inline constexpr auto kCellRectLayout = FieldLayout(kButtonInfoFields, kCellRectOrder, 4);
inline constexpr std::string_view kBroadcastWordsOrder[] = {"LPARAM", "WPARAM"};
inline constexpr auto kBroadcastWordsLayout = FieldLayout(kButtonInfoFields, kBroadcastWordsOrder);
inline constexpr std::string_view kWindowWordsOrder[] = {"MsgId", "LPARAM", "WPARAM"};
inline constexpr auto kWindowWordsLayout = FieldLayout(kButtonInfoFields, kWindowWordsOrder);

// Configuration image header: u32 device identifier, then these; the tables follow.
inline constexpr std::string_view kImageHeaderOrder[] = {
    "FunSettings",          "ReportProtocol", "SmoothQuality",    "SensitivityGrade",   "SensitivityGradeEx",
    "MaxPointSizeMM",       "MinPointSizeMM", "ErrorLedSumParam", "ErrorLedGroupParam", "ErrorAxisValueLimit",
    "DeadContactsKillTime", "TuioIP",         "TuioWord",         "FlashWord",          "CalRectCount",
    "TouchRectCount",       "ButtonRectCount"};
inline constexpr auto kImageHeaderLayout = FieldLayout(kConfigFields, kImageHeaderOrder, 4);

// What CopyConfigRecord moves between a device's copies: every scalar but ExpandSettings,
// MaxContactsLimit and the raw tail's length.
inline constexpr std::string_view kCopiedConfigOrder[] = {"Date",
                                                          "Time",
                                                          "FunSettings",
                                                          "ReportProtocol",
                                                          "SmoothQuality",
                                                          "SensitivityGrade",
                                                          "SensitivityGradeEx",
                                                          "MaxPointSizeMM",
                                                          "MinPointSizeMM",
                                                          "ErrorLedSumParam",
                                                          "ErrorLedGroupParam",
                                                          "ErrorAxisValueLimit",
                                                          "DeadContactsKillTime",
                                                          "TuioIP",
                                                          "TuioWord",
                                                          "FlashWord",
                                                          "CalRectCount",
                                                          "TouchRectCount",
                                                          "ButtonRectCount"};
inline constexpr auto kCopiedConfigLayout = FieldLayout(kConfigFields, kCopiedConfigOrder);

}  // namespace nuvix
