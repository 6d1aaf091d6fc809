#include "common/hardware_dev_config.h"

#include <algorithm>
#include <cstring>

#include "common/le_bytes.h"

namespace nuvix {

namespace {

constexpr SettingBitName kFunBitNames[] = {
    {0, "RButton"},      {1, "Mouse"},          {2, "Hid"},
    {3, "Gesture_Disable"}, {4, "BrelI2C"},     {5, "SuperResponse"},
    {7, "Comm0"},        {15, "Comm0ReportWidthHeight"}, {23, "Comm1"},
    {24, "DClickOptDisable"}, {8, "AxisMask"},  {9, "AreaMask"},
    {10, "AutoReset"},   {11, "CalCoord"},      {12, "CalOutArea"},
    {22, "CalButton"},   {13, "SerialNum"},     {14, "NoWaitUsbEnum"},
    {16, "RemoteCtrlCompliant"}, {17, "UsbKeyBoard"}, {18, "HidMandatory"},
    {19, "Android50Compliant"}, {20, "Palm"},   {21, "ErrorLedGuess"},
};

constexpr SettingBitName kExpandBitNames[] = {
    {0, "LButton"}, {1, "RButton"}, {2, "LUP"}, {3, "RUP"},
};

// Length of a 32-unit text field up to its zero unit, at most 31 units.
size_t TextUnits(const char16_t* units) {
  size_t n = 0;
  while (n < size_t(kMaxTextUnits) && units[n] != 0) ++n;
  return n;
}

}  // namespace

std::span<const SettingBitName> FunSettingsBitNames() { return kFunBitNames; }
std::span<const SettingBitName> ExpandSettingsBitNames() { return kExpandBitNames; }

void ButtonInfo::SetKeys(uint8_t key1, uint8_t key2, uint8_t key3) {
  Action.fill(0);
  Action[0] = key1;
  Action[1] = key2;
  Action[2] = key3;
}

std::u16string ButtonInfo::Text() const {
  std::u16string s;
  for (size_t i = 0; i < size_t(kMaxTextUnits); ++i) {
    char16_t u = char16_t(LoadU16(&Action[2 * i]));
    if (u == 0) break;
    s.push_back(u);
  }
  return s;
}

void ButtonInfo::SetText(std::u16string_view text) {
  Action.fill(0);
  size_t n = std::min(text.size(), size_t(kMaxTextUnits));
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == 0) break;
    StoreU16(&Action[2 * i], text[i]);
  }
}

std::u16string HardwareDevConfig::EditorName() const {
  return std::u16string(Editor.data(), TextUnits(Editor.data()));
}

void HardwareDevConfig::SetEditorName(std::u16string_view name) {
  Editor.fill(0);
  size_t n = std::min(name.size(), size_t(kMaxTextUnits));
  for (size_t i = 0; i < n && name[i] != 0; ++i) Editor[i] = name[i];
}

void EncodeCalRect(const CalRect& r, std::span<uint8_t, kCalRectSize> out) {
  ByteWriter w(out);
  w.U32(r.TuioIP);
  w.U16(r.TuioWord);
  w.U16(r.FlashWord);
  w.U8(r.Protocol);
  w.U8(r.TouchRectId);
  w.U8(r.MonitorId);
  w.U8(r.MonitorRotate);
  w.I32(r.MonitorVirtualX);
  w.I32(r.MonitorVirtualY);
  w.I32(r.MonitorVirtualWidth);
  w.I32(r.MonitorVirtualHeight);
  w.I32(r.VirtualCoordrdinateX);
  w.I32(r.VirtualCoordrdinateY);
  w.I32(r.VirtualCoordinateWidth);
  w.I32(r.VirtualCoordinateHeight);
  w.I8(r.StretchLeft);
  w.I8(r.StretchRight);
  w.I8(r.StretchTop);
  w.I8(r.StretchBottom);
  w.I16(r.TouchCoordinateX);
  w.I16(r.TouchCoordinateY);
  w.I16(r.TouchHorCoordinateDx);
  w.I16(r.TouchHorCoordinateDy);
  w.I16(r.TouchVerCoordinateDx);
  w.I16(r.TouchVerCoordinateDy);
}

CalRect DecodeCalRect(std::span<const uint8_t, kCalRectSize> in) {
  ByteReader rd(in);
  CalRect r;
  r.TuioIP = rd.U32();
  r.TuioWord = rd.U16();
  r.FlashWord = rd.U16();
  r.Protocol = rd.U8();
  r.TouchRectId = rd.U8();
  r.MonitorId = rd.U8();
  r.MonitorRotate = rd.U8();
  r.MonitorVirtualX = rd.I32();
  r.MonitorVirtualY = rd.I32();
  r.MonitorVirtualWidth = rd.I32();
  r.MonitorVirtualHeight = rd.I32();
  r.VirtualCoordrdinateX = rd.I32();
  r.VirtualCoordrdinateY = rd.I32();
  r.VirtualCoordinateWidth = rd.I32();
  r.VirtualCoordinateHeight = rd.I32();
  r.StretchLeft = rd.I8();
  r.StretchRight = rd.I8();
  r.StretchTop = rd.I8();
  r.StretchBottom = rd.I8();
  r.TouchCoordinateX = rd.I16();
  r.TouchCoordinateY = rd.I16();
  r.TouchHorCoordinateDx = rd.I16();
  r.TouchHorCoordinateDy = rd.I16();
  r.TouchVerCoordinateDx = rd.I16();
  r.TouchVerCoordinateDy = rd.I16();
  return r;
}

void EncodeTouchRect(const TouchRect& r, std::span<uint8_t, kTouchRectSize> out) {
  ByteWriter w(out);
  w.I16(r.Left);
  w.I16(r.Right);
  w.I16(r.Top);
  w.I16(r.Bottom);
  w.U8(r.MaxContacts);
}

TouchRect DecodeTouchRect(std::span<const uint8_t, kTouchRectSize> in) {
  ByteReader rd(in);
  TouchRect r;
  r.Left = rd.I16();
  r.Right = rd.I16();
  r.Top = rd.I16();
  r.Bottom = rd.I16();
  r.MaxContacts = rd.U8();
  return r;
}

void EncodeButtonRectHeader(const ButtonRect& r, std::span<uint8_t, kButtonRectHeaderSize> out) {
  ByteWriter w(out);
  w.U8(r.AreaId);
  w.U8(r.ButtonPos);
  w.U8(r.ButtonRow);
  w.U8(r.ButtonCol);
  w.U16(r.ButtonWidth);
  w.U16(r.ButtonHeight);
  w.U16(r.RectWidth);
  w.U16(r.RectHeight);
  w.I16(r.TouchCoordinateX);
  w.I16(r.TouchCoordinateY);
  w.I16(r.TouchHorCoordinateDx);
  w.I16(r.TouchHorCoordinateDy);
  w.I16(r.TouchVerCoordinateDx);
  w.I16(r.TouchVerCoordinateDy);
}

void DecodeButtonRectHeader(std::span<const uint8_t, kButtonRectHeaderSize> in, ButtonRect& r) {
  ByteReader rd(in);
  r.AreaId = rd.U8();
  r.ButtonPos = rd.U8();
  r.ButtonRow = rd.U8();
  r.ButtonCol = rd.U8();
  r.ButtonWidth = rd.U16();
  r.ButtonHeight = rd.U16();
  r.RectWidth = rd.U16();
  r.RectHeight = rd.U16();
  r.TouchCoordinateX = rd.I16();
  r.TouchCoordinateY = rd.I16();
  r.TouchHorCoordinateDx = rd.I16();
  r.TouchHorCoordinateDy = rd.I16();
  r.TouchVerCoordinateDx = rd.I16();
  r.TouchVerCoordinateDy = rd.I16();
}

void EncodeButtonInfo(const ButtonInfo& b, std::span<uint8_t, kButtonInfoSize> out) {
  ByteWriter w(out);
  w.I16(b.Left);
  w.I16(b.Top);
  w.I16(b.Right);
  w.I16(b.Bottom);
  w.U8(b.KeyConfig);
  w.Bytes(b.reserved9.data(), b.reserved9.size());
  w.Bytes(b.Action.data(), b.Action.size());
  w.U32(b.LPARAM);
  w.U32(b.WPARAM);
  w.U32(b.MsgId);
}

ButtonInfo DecodeButtonInfo(std::span<const uint8_t, kButtonInfoSize> in) {
  ByteReader rd(in);
  ButtonInfo b;
  b.Left = rd.I16();
  b.Top = rd.I16();
  b.Right = rd.I16();
  b.Bottom = rd.I16();
  b.KeyConfig = rd.U8();
  rd.Bytes(b.reserved9.data(), b.reserved9.size());
  rd.Bytes(b.Action.data(), b.Action.size());
  b.LPARAM = rd.U32();
  b.WPARAM = rd.U32();
  b.MsgId = rd.U32();
  return b;
}

void EncodeHardwareDevConfig(const HardwareDevConfig& c, std::span<uint8_t, kHardwareDevConfigSize> out) {
  namespace o = hdc_offset;
  uint8_t* p = out.data();
  for (size_t i = 0; i < kTextFieldUnits; ++i) StoreU16(p + o::Editor + 2 * i, c.Editor[i]);
  StoreU32(p + o::Date, c.Date);
  StoreU32(p + o::Time, c.Time);
  StoreU32(p + o::FunSettings, c.FunSettings);
  StoreU16(p + o::ExpandSettings, c.ExpandSettings);
  p[o::ReportProtocol] = c.ReportProtocol;
  p[o::SmoothQuality] = c.SmoothQuality;
  p[o::SensitivityGrade] = c.SensitivityGrade;
  p[o::SensitivityGradeEx] = c.SensitivityGradeEx;
  StoreU16(p + o::MaxPointSizeMM, c.MaxPointSizeMM);
  StoreU16(p + o::MinPointSizeMM, c.MinPointSizeMM);
  StoreU16(p + o::ErrorLedSumParam, c.ErrorLedSumParam);
  StoreU16(p + o::ErrorLedGroupParam, c.ErrorLedGroupParam);
  p[o::ErrorAxisValueLimit] = c.ErrorAxisValueLimit;
  p[o::MaxContactsLimit] = c.MaxContactsLimit;
  StoreU16(p + o::DeadContactsKillTime, c.DeadContactsKillTime);
  p[o::Reserved94] = c.reserved94[0];
  p[o::Reserved94 + 1] = c.reserved94[1];
  StoreU32(p + o::TuioIP, c.TuioIP);
  StoreU16(p + o::TuioWord, c.TuioWord);
  StoreU16(p + o::FlashWord, c.FlashWord);
  p[o::CalRectCount] = c.CalRectCount;
  p[o::TouchRectCount] = c.TouchRectCount;
  p[o::ButtonRectCount] = c.ButtonRectCount;
  for (size_t i = 0; i < size_t(kMaxCalRects); ++i)
    EncodeCalRect(c.CalRects[i], out.subspan(o::CalRects + i * kCalRectSize).first<kCalRectSize>());
  for (size_t i = 0; i < size_t(kMaxTouchRects); ++i)
    EncodeTouchRect(c.TouchRects[i], out.subspan(o::TouchRects + i * kTouchRectSize).first<kTouchRectSize>());
  p[o::Reserved2315] = c.reserved2315;
  for (size_t i = 0; i < size_t(kMaxButtonRects); ++i) {
    const ButtonRect& page = c.ButtonRects[i];
    size_t base = o::ButtonRects + i * kButtonRectSize;
    EncodeButtonRectHeader(page, out.subspan(base).first<kButtonRectHeaderSize>());
    for (size_t j = 0; j < size_t(kMaxButtonCells); ++j)
      EncodeButtonInfo(page.Buttons[j],
                       out.subspan(base + kButtonRectHeaderSize + j * kButtonInfoSize).first<kButtonInfoSize>());
  }
  std::memcpy(p + o::RawTail, c.RawTail.data(), kRawTailCapacity);
  StoreU16(p + o::RawTailLength, c.RawTailLength);
  p[o::Reserved15726] = c.reserved15726[0];
  p[o::Reserved15726 + 1] = c.reserved15726[1];
}

std::vector<uint8_t> EncodeHardwareDevConfig(const HardwareDevConfig& config) {
  std::vector<uint8_t> bytes(kHardwareDevConfigSize);
  EncodeHardwareDevConfig(config, std::span<uint8_t, kHardwareDevConfigSize>(bytes.data(), kHardwareDevConfigSize));
  return bytes;
}

bool DecodeHardwareDevConfig(std::span<const uint8_t> in, HardwareDevConfig& c) {
  namespace o = hdc_offset;
  if (in.size() < kHardwareDevConfigSize) return false;
  auto all = in.first<kHardwareDevConfigSize>();
  const uint8_t* p = all.data();
  for (size_t i = 0; i < kTextFieldUnits; ++i) c.Editor[i] = char16_t(LoadU16(p + o::Editor + 2 * i));
  c.Date = LoadU32(p + o::Date);
  c.Time = LoadU32(p + o::Time);
  c.FunSettings = LoadU32(p + o::FunSettings);
  c.ExpandSettings = LoadU16(p + o::ExpandSettings);
  c.ReportProtocol = p[o::ReportProtocol];
  c.SmoothQuality = p[o::SmoothQuality];
  c.SensitivityGrade = p[o::SensitivityGrade];
  c.SensitivityGradeEx = p[o::SensitivityGradeEx];
  c.MaxPointSizeMM = LoadU16(p + o::MaxPointSizeMM);
  c.MinPointSizeMM = LoadU16(p + o::MinPointSizeMM);
  c.ErrorLedSumParam = LoadU16(p + o::ErrorLedSumParam);
  c.ErrorLedGroupParam = LoadU16(p + o::ErrorLedGroupParam);
  c.ErrorAxisValueLimit = p[o::ErrorAxisValueLimit];
  c.MaxContactsLimit = p[o::MaxContactsLimit];
  c.DeadContactsKillTime = LoadU16(p + o::DeadContactsKillTime);
  c.reserved94 = {p[o::Reserved94], p[o::Reserved94 + 1]};
  c.TuioIP = LoadU32(p + o::TuioIP);
  c.TuioWord = LoadU16(p + o::TuioWord);
  c.FlashWord = LoadU16(p + o::FlashWord);
  c.CalRectCount = p[o::CalRectCount];
  c.TouchRectCount = p[o::TouchRectCount];
  c.ButtonRectCount = p[o::ButtonRectCount];
  for (size_t i = 0; i < size_t(kMaxCalRects); ++i)
    c.CalRects[i] = DecodeCalRect(all.subspan(o::CalRects + i * kCalRectSize).first<kCalRectSize>());
  for (size_t i = 0; i < size_t(kMaxTouchRects); ++i)
    c.TouchRects[i] = DecodeTouchRect(all.subspan(o::TouchRects + i * kTouchRectSize).first<kTouchRectSize>());
  c.reserved2315 = p[o::Reserved2315];
  for (size_t i = 0; i < size_t(kMaxButtonRects); ++i) {
    ButtonRect& page = c.ButtonRects[i];
    size_t base = o::ButtonRects + i * kButtonRectSize;
    DecodeButtonRectHeader(all.subspan(base).first<kButtonRectHeaderSize>(), page);
    for (size_t j = 0; j < size_t(kMaxButtonCells); ++j)
      page.Buttons[j] =
          DecodeButtonInfo(all.subspan(base + kButtonRectHeaderSize + j * kButtonInfoSize).first<kButtonInfoSize>());
  }
  std::memcpy(c.RawTail.data(), p + o::RawTail, kRawTailCapacity);
  c.RawTailLength = LoadU16(p + o::RawTailLength);
  c.reserved15726 = {p[o::Reserved15726], p[o::Reserved15726 + 1]};
  return true;
}

bool SameHardwareDevConfig(const HardwareDevConfig& a, const HardwareDevConfig& b) {
  std::vector<uint8_t> x = EncodeHardwareDevConfig(a);
  std::vector<uint8_t> y = EncodeHardwareDevConfig(b);
  return std::memcmp(x.data(), y.data(), kHardwareDevConfigCompareSize) == 0;
}

HardwareDevConfig MakeDefaultHardwareDevConfig(bool extended) {
  HardwareDevConfig c;
  c.FunSettings = extended ? 0x305F05u : 0x101F05u;
  if (extended) c.DeadContactsKillTime = 16;
  c.ReportProtocol = 1;
  c.SmoothQuality = 255;
  c.MaxPointSizeMM = 2500;
  c.TuioIP = MakeIpv4(127, 0, 0, 1);
  c.TuioWord = MakeOutputWord(false, 3333);
  c.FlashWord = MakeOutputWord(false, 3000);
  return c;
}

HardwareDevConfig MakeDefaultHardwareDevConfigForLetter(uint8_t hardwareLetter) {
  return MakeDefaultHardwareDevConfig(hardwareLetter == 'S' || hardwareLetter == 's');
}

HardwareDevConfig MakeDefaultHardwareDevConfigForCoreType(int coreType) {
  return MakeDefaultHardwareDevConfig(coreType == 3);
}

}  // namespace nuvix
