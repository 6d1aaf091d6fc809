#pragma once
// HardwareDevConfig: the complete configuration of one touch frame, and its sub-records.
//
// The record crosses process boundaries byte for byte (SDK configuration reply, diagnosis
// record), so its 15,728-byte layout is fixed; EncodeHardwareDevConfig/DecodeHardwareDevConfig
// convert between these in-memory records and that layout. Every byte of the layout has a home
// here, reserved bytes included, so a raw copy through these records loses nothing.
// Field names are the element names of the KCF configuration file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix {

inline constexpr size_t kHardwareDevConfigSize = 15728;
// Two copies are "the same configuration" when these first bytes agree: everything up to and
// including the raw tail, but not its length word and the two reserved bytes after it.
inline constexpr size_t kHardwareDevConfigCompareSize = 15724;

inline constexpr size_t kCalRectSize = 60;
inline constexpr size_t kTouchRectSize = 9;
inline constexpr size_t kButtonRectHeaderSize = 24;
inline constexpr size_t kButtonInfoSize = 88;
inline constexpr size_t kButtonRectSize = 2840;  // header + 32 cells

inline constexpr int kMaxCalRects = 32;
inline constexpr int kMaxTouchRects = 32;
inline constexpr int kMaxButtonRects = 4;
inline constexpr int kMaxButtonCells = 32;  // ButtonRow x ButtonCol of one page
inline constexpr int kMaxTextUnits = 31;    // texts hold at most 31 units and a zero unit
inline constexpr size_t kTextFieldUnits = 32;
inline constexpr size_t kRawTailCapacity = 2048;
inline constexpr int kMaxRawTailLength = 2047;  // a longer tail is not carried

// Offsets of the record's texts, tables, reserved bytes and raw tail; the scalar fields are
// in the table of common/config_fields.h.
namespace hdc_offset {
inline constexpr size_t Editor = 0;
inline constexpr size_t Reserved94 = 94;
inline constexpr size_t CalRects = 107;
inline constexpr size_t TouchRects = 2027;
inline constexpr size_t Reserved2315 = 2315;
inline constexpr size_t ButtonRects = 2316;
inline constexpr size_t RawTail = 13676;
inline constexpr size_t Reserved15726 = 15726;
}  // namespace hdc_offset

// FunSettings bits (bit 6 and bits 25-31 have no name).
namespace FunBit {
inline constexpr uint32_t RButton = 1u << 0;
inline constexpr uint32_t Mouse = 1u << 1;  // mouse output
inline constexpr uint32_t Hid = 1u << 2;    // virtual-HID touch output
inline constexpr uint32_t Gesture_Disable = 1u << 3;
inline constexpr uint32_t BrelI2C = 1u << 4;
inline constexpr uint32_t SuperResponse = 1u << 5;
inline constexpr uint32_t Comm0 = 1u << 7;
inline constexpr uint32_t AxisMask = 1u << 8;
inline constexpr uint32_t AreaMask = 1u << 9;
inline constexpr uint32_t AutoReset = 1u << 10;
inline constexpr uint32_t CalCoord = 1u << 11;  // calibration areas in use
inline constexpr uint32_t CalOutArea = 1u << 12;
inline constexpr uint32_t SerialNum = 1u << 13;
inline constexpr uint32_t NoWaitUsbEnum = 1u << 14;
inline constexpr uint32_t Comm0ReportWidthHeight = 1u << 15;
inline constexpr uint32_t RemoteCtrlCompliant = 1u << 16;
inline constexpr uint32_t UsbKeyBoard = 1u << 17;
inline constexpr uint32_t HidMandatory = 1u << 18;
inline constexpr uint32_t Android50Compliant = 1u << 19;
inline constexpr uint32_t Palm = 1u << 20;
inline constexpr uint32_t ErrorLedGuess = 1u << 21;
inline constexpr uint32_t CalButton = 1u << 22;  // shortcut-icon strips in use
inline constexpr uint32_t Comm1 = 1u << 23;
inline constexpr uint32_t DClickOptDisable = 1u << 24;
}  // namespace FunBit

// ExpandSettings bits.
namespace ExpandBit {
inline constexpr uint16_t LButton = 1u << 0;
inline constexpr uint16_t RButton = 1u << 1;
inline constexpr uint16_t LUP = 1u << 2;
inline constexpr uint16_t RUP = 1u << 3;
}  // namespace ExpandBit

struct SettingBitName {
  uint8_t bit;
  const char* name;
};
// The named FunSettings bits in the order the KCF file writes them.
std::span<const SettingBitName> FunSettingsBitNames();
// The named ExpandSettings bits, bit 0 first.
std::span<const SettingBitName> ExpandSettingsBitNames();

// The TUIO and FLASH words: bit 15 Switch, bits 14-0 Port.
constexpr bool OutputWordSwitch(uint16_t word) { return (word & 0x8000u) != 0; }
constexpr uint16_t OutputWordPort(uint16_t word) { return uint16_t(word & 0x7FFFu); }
constexpr uint16_t MakeOutputWord(bool on, uint16_t port) {
  return uint16_t((on ? 0x8000u : 0u) | (port & 0x7FFFu));
}
// IPv4 addresses are held with the first octet in the high byte: 127.0.0.1 = 0x7F000001.
constexpr uint32_t MakeIpv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

// One calibration area (60 bytes).
struct CalRect {
  uint32_t TuioIP = 0;     // TUIO destination of this area, first octet high
  uint16_t TuioWord = 0;   // TUIO Switch/Port
  uint16_t FlashWord = 0;  // FLASH Switch/Port
  uint8_t Protocol = 0;    // output switches of this area
  uint8_t TouchRectId = 0;
  uint8_t MonitorId = 0;
  uint8_t MonitorRotate = 0;  // 0 to 3
  int32_t MonitorVirtualX = 0;
  int32_t MonitorVirtualY = 0;
  int32_t MonitorVirtualWidth = 0;
  int32_t MonitorVirtualHeight = 0;
  int32_t VirtualCoordrdinateX = 0;  // (sic: the KCF element names)
  int32_t VirtualCoordrdinateY = 0;
  int32_t VirtualCoordinateWidth = 0;
  int32_t VirtualCoordinateHeight = 0;
  int8_t StretchLeft = 0;
  int8_t StretchRight = 0;
  int8_t StretchTop = 0;
  int8_t StretchBottom = 0;
  int16_t TouchCoordinateX = 0;  // origin of the area, 0 to 0x7FFF
  int16_t TouchCoordinateY = 0;
  int16_t TouchHorCoordinateDx = 0;  // horizontal axis vector
  int16_t TouchHorCoordinateDy = 0;
  int16_t TouchVerCoordinateDx = 0;  // vertical axis vector
  int16_t TouchVerCoordinateDy = 0;

  bool operator==(const CalRect&) const = default;
};

// One touch area (9 bytes), frame units 0 to 0x7FFF.
struct TouchRect {
  int16_t Left = 0;
  int16_t Right = 0;
  int16_t Top = 0;
  int16_t Bottom = 0;
  uint8_t MaxContacts = 0;

  bool operator==(const TouchRect&) const = default;
};

// KeyConfig values and modifier bits of a shortcut cell.
namespace KeyConfigBit {
inline constexpr uint8_t Key = 0x01;        // key combination Key1, Key2, Key3
inline constexpr uint8_t Broadcast = 0x02;  // broadcast registered message MsgName
inline constexpr uint8_t Window = 0x04;     // window message to the window titled WndName
inline constexpr uint8_t CTRL = 0x10;
inline constexpr uint8_t SHIFT = 0x20;
inline constexpr uint8_t ALT = 0x40;
inline constexpr uint8_t WIN = 0x80;
}  // namespace KeyConfigBit

// What a cell does: a key combination when bit 0 is set, else a broadcast message when bit 1
// is set, else a window message when bit 2 is set, else nothing.
enum class ButtonKind : uint8_t { None, Key, Broadcast, Window };
constexpr ButtonKind ButtonKindOf(uint8_t keyConfig) {
  if (keyConfig & KeyConfigBit::Key) return ButtonKind::Key;
  if (keyConfig & KeyConfigBit::Broadcast) return ButtonKind::Broadcast;
  if (keyConfig & KeyConfigBit::Window) return ButtonKind::Window;
  return ButtonKind::None;
}
constexpr bool IsMessageKind(ButtonKind k) { return k == ButtonKind::Broadcast || k == ButtonKind::Window; }

// One shortcut icon (88 bytes).
struct ButtonInfo {
  int16_t Left = 0;
  int16_t Top = 0;
  int16_t Right = 0;
  int16_t Bottom = 0;
  uint8_t KeyConfig = 0;
  std::array<uint8_t, 3> reserved9{};
  // Bytes 12-75: Key1, Key2, Key3 for a key combination, or the message text (MsgName of a
  // broadcast, WndName of a window message) as 32 UTF-16LE units with its zero unit.
  std::array<uint8_t, 64> Action{};
  uint32_t LPARAM = 0;
  uint32_t WPARAM = 0;
  uint32_t MsgId = 0;  // window message only

  uint8_t Key1() const { return Action[0]; }
  uint8_t Key2() const { return Action[1]; }
  uint8_t Key3() const { return Action[2]; }
  void SetKeys(uint8_t key1, uint8_t key2, uint8_t key3);
  // The text up to its zero unit; a field without a zero unit among its 32 units yields its
  // first 31 units.
  std::u16string Text() const;
  // Stores the text with its zero unit and clears the rest of the field; cut to 31 units.
  void SetText(std::u16string_view text);
  ButtonKind Kind() const { return ButtonKindOf(KeyConfig); }

  bool operator==(const ButtonInfo&) const = default;
};

// One page (strip) of shortcut icons (2,840 bytes). ButtonRow x ButtonCol cells are valid,
// at most 32, in row order.
struct ButtonRect {
  uint8_t AreaId = 0;  // TouchRectId of the touch area holding the strip
  uint8_t ButtonPos = 0;
  uint8_t ButtonRow = 0;
  uint8_t ButtonCol = 0;
  uint16_t ButtonWidth = 0;
  uint16_t ButtonHeight = 0;
  uint16_t RectWidth = 0;
  uint16_t RectHeight = 0;
  int16_t TouchCoordinateX = 0;
  int16_t TouchCoordinateY = 0;
  int16_t TouchHorCoordinateDx = 0;
  int16_t TouchHorCoordinateDy = 0;
  int16_t TouchVerCoordinateDx = 0;
  int16_t TouchVerCoordinateDy = 0;
  std::array<ButtonInfo, kMaxButtonCells> Buttons{};

  int CellCount() const { return int(ButtonRow) * int(ButtonCol); }
  bool operator==(const ButtonRect&) const = default;
};

// The whole configuration of one frame (15,728 bytes on the wire).
struct HardwareDevConfig {
  std::array<char16_t, kTextFieldUnits> Editor{};  // tag of the last writer, zero-terminated
  uint32_t Date = 0;                               // yyyymmdd of the last write
  uint32_t Time = 0;                               // hhmmss of the last write
  uint32_t FunSettings = 0;
  uint16_t ExpandSettings = 0;
  uint8_t ReportProtocol = 0;
  uint8_t SmoothQuality = 0;
  uint8_t SensitivityGrade = 0;
  uint8_t SensitivityGradeEx = 0;
  uint16_t MaxPointSizeMM = 0;
  uint16_t MinPointSizeMM = 0;
  uint16_t ErrorLedSumParam = 0;
  uint16_t ErrorLedGroupParam = 0;
  uint8_t ErrorAxisValueLimit = 0;
  uint8_t MaxContactsLimit = 0;
  uint16_t DeadContactsKillTime = 0;
  std::array<uint8_t, 2> reserved94{};
  uint32_t TuioIP = 0;          // first octet high
  uint16_t TuioWord = 0;        // TUIO Switch/Port
  uint16_t FlashWord = 0;       // FLASH Switch/Port
  uint8_t CalRectCount = 0;     // 0 to 32
  uint8_t TouchRectCount = 0;   // 0 to 32
  uint8_t ButtonRectCount = 0;  // 0 to 4
  std::array<CalRect, kMaxCalRects> CalRects{};
  std::array<TouchRect, kMaxTouchRects> TouchRects{};
  uint8_t reserved2315 = 0;
  std::array<ButtonRect, kMaxButtonRects> ButtonRects{};
  // Carried unchanged through the DeviceConfigBlock (in practice the factory configuration
  // as a block of its own); RawTailLength 1 to 2047 is carried, anything else is not.
  std::array<uint8_t, kRawTailCapacity> RawTail{};
  uint16_t RawTailLength = 0;
  std::array<uint8_t, 2> reserved15726{};

  // The editor name up to its zero unit (at most 31 units).
  std::u16string EditorName() const;
  // Stores the name with its zero unit and clears the rest of the field; cut to 31 units.
  void SetEditorName(std::u16string_view name);

  bool operator==(const HardwareDevConfig&) const = default;
};

// Codecs of the 60-, 9-, 24- and 88-byte entries (spans of exactly that size).
void EncodeCalRect(const CalRect& r, std::span<uint8_t, kCalRectSize> out);
CalRect DecodeCalRect(std::span<const uint8_t, kCalRectSize> in);
void EncodeTouchRect(const TouchRect& r, std::span<uint8_t, kTouchRectSize> out);
TouchRect DecodeTouchRect(std::span<const uint8_t, kTouchRectSize> in);
// The page header only (AreaId .. TouchVerCoordinateDy); Buttons are left untouched.
void EncodeButtonRectHeader(const ButtonRect& r, std::span<uint8_t, kButtonRectHeaderSize> out);
void DecodeButtonRectHeader(std::span<const uint8_t, kButtonRectHeaderSize> in, ButtonRect& r);
void EncodeButtonInfo(const ButtonInfo& b, std::span<uint8_t, kButtonInfoSize> out);
ButtonInfo DecodeButtonInfo(std::span<const uint8_t, kButtonInfoSize> in);

// The whole record to and from its 15,728-byte layout. Every byte is carried as it is,
// counts included (the record's own limits are the block codec's business).
void EncodeHardwareDevConfig(const HardwareDevConfig& config, std::span<uint8_t, kHardwareDevConfigSize> out);
std::vector<uint8_t> EncodeHardwareDevConfig(const HardwareDevConfig& config);
// Reads the first 15,728 bytes; false (config untouched) when fewer are given.
bool DecodeHardwareDevConfig(std::span<const uint8_t> in, HardwareDevConfig& config);

// True when the two records agree over the first 15,724 bytes of their layout.
bool SameHardwareDevConfig(const HardwareDevConfig& a, const HardwareDevConfig& b);

// The default record used when a frame's configuration cannot be read: a zeroed record with
// FunSettings 0x101F05, ReportProtocol 1, SmoothQuality 255, MaxPointSizeMM 2,500, TUIO
// 127.0.0.1 port 3333 and FLASH port 3000, both switched off. The extended variant (frames
// with hardware letter 'S'/'s', core type 3) has FunSettings 0x305F05 and
// DeadContactsKillTime 16.
HardwareDevConfig MakeDefaultHardwareDevConfig(bool extended = false);
// Extended for hardware letter 'S' or 's' (the device thread's choice, and the touch
// system's by the default letter of the core type's row).
HardwareDevConfig MakeDefaultHardwareDevConfigForLetter(uint8_t hardwareLetter);

}  // namespace nuvix
