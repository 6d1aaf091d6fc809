/*
 * Converts a frame's configuration between in-memory records and the fixed byte layout, and
 * supplies its text accessors, setting-bit names and default values. Scalar fields pass through
 * the shared field tables, while texts, entry arrays, reserved bytes and the raw tail are placed
 * by explicit offsets. The whole-record codec loops over the small entry codecs, and comparison
 * runs on the encoded bytes. Encoder and decoder mirror each other, so a layout change must be
 * made in both.
 */
#include "common/hardware_dev_config.h"

#include <algorithm>
#include <cstring>

#include "common/config_fields.h"
#include "common/le_bytes.h"

namespace nuvix {

namespace {

// Order matters here and differs from bit order: entry 7 is bit 15, for instance. Look a bit up by
// its bit member, never by its index.
constexpr SettingBitName kFunBitNames[] = {
    {0, "RButton"},
    {1, "Mouse"},
    {2, "Hid"},
    {3, "Gesture_Disable"},
    {4, "BrelI2C"},
    {5, "SuperResponse"},
    {7, "Comm0"},
    {15, "Comm0ReportWidthHeight"},
    {23, "Comm1"},
    {24, "DClickOptDisable"},
    {8, "AxisMask"},
    {9, "AreaMask"},
    {10, "AutoReset"},
    {11, "CalCoord"},
    {12, "CalOutArea"},
    {22, "CalButton"},
    {13, "SerialNum"},
    {14, "NoWaitUsbEnum"},
    {16, "RemoteCtrlCompliant"},
    {17, "UsbKeyBoard"},
    {18, "HidMandatory"},
    {19, "Android50Compliant"},
    {20, "Palm"},
    {21, "ErrorLedGuess"},
};

constexpr SettingBitName kExpandBitNames[] = {
    {0, "LButton"},
    {1, "RButton"},
    {2, "LUP"},
    {3, "RUP"},
};

// Length of a 32-unit text field up to its zero unit, at most 31 units.
size_t TextUnits(const char16_t* units) {
  // The last unit is never examined, so a field filled with 32 non-zero units yields 31.
  size_t n = 0;
  while (n < size_t(kMaxTextUnits) && units[n] != 0) ++n;
  return n;
}

}  // namespace

std::span<const SettingBitName> FunSettingsBitNames() { return kFunBitNames; }
std::span<const SettingBitName> ExpandSettingsBitNames() { return kExpandBitNames; }

void ButtonInfo::SetKeys(uint8_t key1, uint8_t key2, uint8_t key3) {
  // Clearing all 64 bytes first keeps remnants of an earlier message text out of the record.
  // KeyConfig is not changed here, so the caller sets the kind.
  Action.fill(0);
  Action[0] = key1;
  Action[1] = key2;
  Action[2] = key3;
}

std::u16string ButtonInfo::Text() const {
  std::u16string s;
  for (size_t i = 0; i < size_t(kMaxTextUnits); ++i) {
    // Units are assembled from little-endian byte pairs, whatever the cell's kind: a key cell
    // holding 0x41, 0x42 would read as the single unit 0x4241.
    char16_t u = char16_t(LoadU16(&Action[2 * i]));
    if (u == 0) break;
    s.push_back(u);
  }
  return s;
}

void ButtonInfo::SetText(std::u16string_view text) {
  // The fill also supplies the terminator: at most units 0 to 30 are written below, so bytes 62
  // and 63 stay zero.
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
  // The name must not be a view into Editor itself, because this fill would erase it before the
  // copy.
  Editor.fill(0);
  size_t n = std::min(name.size(), size_t(kMaxTextUnits));
  for (size_t i = 0; i < n && name[i] != 0; ++i) Editor[i] = name[i];
}

void EncodeCalRect(const CalRect& r, std::span<uint8_t, kCalRectSize> out) {
  StoreFields(kCalRectFields, r, out);
}

CalRect DecodeCalRect(std::span<const uint8_t, kCalRectSize> in) {
  CalRect r;
  LoadFields(kCalRectFields, in, r);
  return r;
}

void EncodeTouchRect(const TouchRect& r, std::span<uint8_t, kTouchRectSize> out) {
  StoreFields(kTouchRectFields, r, out);
}

TouchRect DecodeTouchRect(std::span<const uint8_t, kTouchRectSize> in) {
  TouchRect r;
  LoadFields(kTouchRectFields, in, r);
  return r;
}

void EncodeButtonRectHeader(const ButtonRect& r, std::span<uint8_t, kButtonRectHeaderSize> out) {
  StoreFields(kButtonRectHeaderFields, r, out);
}

void DecodeButtonRectHeader(std::span<const uint8_t, kButtonRectHeaderSize> in, ButtonRect& r) {
  LoadFields(kButtonRectHeaderFields, in, r);
}

void EncodeButtonInfo(const ButtonInfo& b, std::span<uint8_t, kButtonInfoSize> out) {
  StoreFields(kButtonInfoFields, b, out);
  // Reserved and Action bytes are copied raw without consulting KeyConfig, so bytes behind a
  // text's zero unit survive a round trip too.
  std::copy(b.reserved9.begin(), b.reserved9.end(), out.begin() + kButtonInfoReservedOffset);
  std::copy(b.Action.begin(), b.Action.end(), out.begin() + kButtonInfoActionOffset);
}

ButtonInfo DecodeButtonInfo(std::span<const uint8_t, kButtonInfoSize> in) {
  ButtonInfo b;
  LoadFields(kButtonInfoFields, in, b);
  std::copy_n(in.begin() + kButtonInfoReservedOffset, b.reserved9.size(), b.reserved9.begin());
  std::copy_n(in.begin() + kButtonInfoActionOffset, b.Action.size(), b.Action.begin());
  return b;
}

void EncodeHardwareDevConfig(const HardwareDevConfig& c, std::span<uint8_t, kHardwareDevConfigSize> out) {
  namespace o = hdc_offset;
  uint8_t* p = out.data();
  for (size_t i = 0; i < kTextFieldUnits; ++i) StoreU16(p + o::Editor + 2 * i, c.Editor[i]);
  StoreFields(kConfigFields, c, out);
  p[o::Reserved94] = c.reserved94[0];
  p[o::Reserved94 + 1] = c.reserved94[1];
  // All 32 slots are written whatever CalRectCount says; the touch areas, pages and cells below
  // are treated alike.
  for (size_t i = 0; i < size_t(kMaxCalRects); ++i)
    EncodeCalRect(c.CalRects[i], out.subspan(o::CalRects + i * kCalRectSize).first<kCalRectSize>());
  for (size_t i = 0; i < size_t(kMaxTouchRects); ++i)
    EncodeTouchRect(c.TouchRects[i], out.subspan(o::TouchRects + i * kTouchRectSize).first<kTouchRectSize>());
  p[o::Reserved2315] = c.reserved2315;
  for (size_t i = 0; i < size_t(kMaxButtonRects); ++i) {
    const ButtonRect& page = c.ButtonRects[i];
    // Page 1 starts at 2316 + 2840 = 5156 and its first cell at 5156 + 24 = 5180. Four pages end
    // at 13676, exactly where the raw tail begins.
    size_t base = o::ButtonRects + i * kButtonRectSize;
    EncodeButtonRectHeader(page, out.subspan(base).first<kButtonRectHeaderSize>());
    for (size_t j = 0; j < size_t(kMaxButtonCells); ++j)
      EncodeButtonInfo(
          page.Buttons[j],
          out.subspan(base + kButtonRectHeaderSize + j * kButtonInfoSize).first<kButtonInfoSize>());
  }
  // The full 2,048 bytes are copied regardless of RawTailLength.
  std::memcpy(p + o::RawTail, c.RawTail.data(), kRawTailCapacity);
  p[o::Reserved15726] = c.reserved15726[0];
  p[o::Reserved15726 + 1] = c.reserved15726[1];
}

std::vector<uint8_t> EncodeHardwareDevConfig(const HardwareDevConfig& config) {
  std::vector<uint8_t> bytes(kHardwareDevConfigSize);
  EncodeHardwareDevConfig(config,
                          std::span<uint8_t, kHardwareDevConfigSize>(bytes.data(), kHardwareDevConfigSize));
  return bytes;
}

bool DecodeHardwareDevConfig(std::span<const uint8_t> in, HardwareDevConfig& c) {
  namespace o = hdc_offset;
  // This test precedes every write, which is what leaves c untouched on failure. Longer input is
  // accepted and its excess ignored.
  if (in.size() < kHardwareDevConfigSize) return false;
  auto all = in.first<kHardwareDevConfigSize>();
  const uint8_t* p = all.data();
  for (size_t i = 0; i < kTextFieldUnits; ++i) c.Editor[i] = char16_t(LoadU16(p + o::Editor + 2 * i));
  LoadFields(kConfigFields, all, c);
  c.reserved94 = {p[o::Reserved94], p[o::Reserved94 + 1]};
  for (size_t i = 0; i < size_t(kMaxCalRects); ++i)
    c.CalRects[i] = DecodeCalRect(all.subspan(o::CalRects + i * kCalRectSize).first<kCalRectSize>());
  for (size_t i = 0; i < size_t(kMaxTouchRects); ++i)
    c.TouchRects[i] =
        DecodeTouchRect(all.subspan(o::TouchRects + i * kTouchRectSize).first<kTouchRectSize>());
  c.reserved2315 = p[o::Reserved2315];
  for (size_t i = 0; i < size_t(kMaxButtonRects); ++i) {
    ButtonRect& page = c.ButtonRects[i];
    size_t base = o::ButtonRects + i * kButtonRectSize;
    // Fills the page in place, since the header codec leaves Buttons alone; the loop below then
    // replaces every cell.
    DecodeButtonRectHeader(all.subspan(base).first<kButtonRectHeaderSize>(), page);
    for (size_t j = 0; j < size_t(kMaxButtonCells); ++j)
      page.Buttons[j] = DecodeButtonInfo(
          all.subspan(base + kButtonRectHeaderSize + j * kButtonInfoSize).first<kButtonInfoSize>());
  }
  std::memcpy(c.RawTail.data(), p + o::RawTail, kRawTailCapacity);
  c.reserved15726 = {p[o::Reserved15726], p[o::Reserved15726 + 1]};
  return true;
}

bool SameHardwareDevConfig(const HardwareDevConfig& a, const HardwareDevConfig& b) {
  // Encoding first allows a cut at byte 15,724, which operator== cannot make: records differing
  // only in RawTailLength compare equal here. Entries beyond the counts still take part, so
  // leftovers in unused slots make two records differ.
  std::vector<uint8_t> x = EncodeHardwareDevConfig(a);
  std::vector<uint8_t> y = EncodeHardwareDevConfig(b);
  return std::memcmp(x.data(), y.data(), kHardwareDevConfigCompareSize) == 0;
}

HardwareDevConfig MakeDefaultHardwareDevConfig(bool extended) {
  HardwareDevConfig c;
  // The two values differ by 0x204000, which is bit 14 (NoWaitUsbEnum) and bit 21 (ErrorLedGuess).
  c.FunSettings = extended ? 0x305F05u : 0x101F05u;
  if (extended) c.DeadContactsKillTime = 16;
  c.ReportProtocol = 1;
  c.SmoothQuality = 255;
  c.MaxPointSizeMM = 2500;
  c.TuioIP = MakeIpv4(127, 0, 0, 1);
  // The port is kept although the switch is off: the word is 0x0D05, and setting bit 15 later
  // gives 0x8D05 with port 3333 intact.
  c.TuioWord = MakeOutputWord(false, 3333);
  c.FlashWord = MakeOutputWord(false, 3000);
  return c;
}

HardwareDevConfig MakeDefaultHardwareDevConfigForLetter(uint8_t hardwareLetter) {
  // Any other letter, zero included, gets the plain variant.
  return MakeDefaultHardwareDevConfig(hardwareLetter == 'S' || hardwareLetter == 's');
}

}  // namespace nuvix
