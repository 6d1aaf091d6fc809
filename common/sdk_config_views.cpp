/*
 * Moves configuration data between three forms: the HardwareDevConfig, small view records, and the
 * fixed-size byte layout of each view. Build functions derive a view from a configuration, Encode
 * and Decode turn it into bytes and back, and Apply functions write it into a configuration. Field
 * tables drive most copies, while switches packed into FunSettings and the output words are
 * handled by hand. Settings are held twice, in the configuration and in its calibration
 * rectangles, so both ApplySettingConfig and ApplyCalibrationConfig renew the copies in the
 * rectangles.
 */
#include "common/sdk_config_views.h"

#include <algorithm>

#include "common/config_fields.h"
#include "common/le_bytes.h"

namespace nuvix {

// The touch view has two leading bytes, enabled and count, and the calibration view one, the
// count. The codecs below use the same 2 and 1 as slot bases, so a changed head must be changed in
// both places.
static_assert(kTouchViewSize == 2 + kMaxTouchRects * kTouchViewEntrySize &&
              kCalibrationViewSize == 1 + kMaxCalRects * kCalibrationViewEntrySize);
// Stops the build when the last field of a table no longer ends at the wire size the codecs test
// for.
static_assert(kSettingViewFields.back().end() == kSettingViewSize && FieldsArePacked(kSettingViewFields) &&
              kAdvanceViewFields.back().end() == kAdvanceViewSize && FieldsArePacked(kAdvanceViewFields) &&
              kFunctionViewFields.back().end() == kFunctionViewSize);

namespace {

uint8_t Flag(uint32_t bits, uint32_t bit) { return (bits & bit) != 0 ? 1 : 0; }
void SetBit(uint32_t& bits, uint32_t bit, bool on) { bits = on ? (bits | bit) : (bits & ~bit); }
void SetByteBit(uint8_t& bits, uint8_t bit, bool on) { bits = uint8_t(on ? (bits | bit) : (bits & ~bit)); }
// Limits a stored count to the array size, so loops over a configuration with too large a count
// stay inside the array.
int Counted(uint8_t count, int max) { return std::min<int>(count, max); }

}  // namespace

// ---- wire codecs ----

bool EncodeSettingView(const SettingView& v, std::span<uint8_t> out) {
  // The size test must stay on the left: first() needs at least that many bytes. A larger buffer
  // is accepted and its tail is left alone.
  return out.size() >= kSettingViewSize && StoreFields(kSettingViewFields, v, out.first(kSettingViewSize));
}

bool DecodeSettingView(std::span<const uint8_t> in, SettingView& v) {
  if (in.size() < kSettingViewSize) return false;
  // Decoding goes into a local that is assigned at the end, so the caller's view is unchanged when
  // the input is refused.
  SettingView s;
  LoadFields(kSettingViewFields, in.first(kSettingViewSize), s);
  v = s;
  return true;
}

bool EncodeTouchView(const TouchView& v, std::span<uint8_t> out) {
  if (out.size() < kTouchViewSize) return false;
  out[0] = v.enabled;
  out[1] = v.count;
  // Writes every slot, also those past count, so the whole fixed-size view is filled.
  for (size_t i = 0; i < v.entries.size(); ++i)
    StoreFields(kTouchViewEntryLayout, v.entries[i],
                out.subspan(2 + i * kTouchViewEntrySize, kTouchViewEntrySize));
  return true;
}

bool DecodeTouchView(std::span<const uint8_t> in, TouchView& v) {
  // A count above the limit is refused here, whereas BuildTouchView caps it. The size test comes
  // first because in[1] is read next.
  if (in.size() < kTouchViewSize || in[1] > kMaxTouchRects) return false;
  TouchView t;
  t.enabled = in[0];
  t.count = in[1];
  for (size_t i = 0; i < t.entries.size(); ++i)
    LoadFields(kTouchViewEntryLayout, in.subspan(2 + i * kTouchViewEntrySize, kTouchViewEntrySize),
               t.entries[i]);
  v = t;
  return true;
}

bool EncodeCalibrationView(const CalibrationView& v, std::span<uint8_t> out) {
  if (out.size() < kCalibrationViewSize) return false;
  out[0] = v.count;
  // The table's offsets are places within a whole CalRect, so kCalRectEntryOffset is passed as the
  // base to line them up with the start of the slot.
  for (size_t i = 0; i < v.entries.size(); ++i)
    StoreFields(kCalRectEntryFields, v.entries[i],
                out.subspan(1 + i * kCalibrationViewEntrySize, kCalibrationViewEntrySize),
                kCalRectEntryOffset);
  return true;
}

bool DecodeCalibrationView(std::span<const uint8_t> in, CalibrationView& v) {
  if (in.size() < kCalibrationViewSize || in[0] > kMaxCalRects) return false;
  CalibrationView c;
  c.count = in[0];
  // All slots are loaded whatever the count says; count alone tells which ones are in use.
  for (size_t i = 0; i < c.entries.size(); ++i)
    LoadFields(kCalRectEntryFields, in.subspan(1 + i * kCalibrationViewEntrySize, kCalibrationViewEntrySize),
               c.entries[i], kCalRectEntryOffset);
  v = c;
  return true;
}

bool EncodeAdvanceView(const AdvanceView& v, std::span<uint8_t> out) {
  return out.size() >= kAdvanceViewSize && StoreFields(kAdvanceViewFields, v, out.first(kAdvanceViewSize));
}

bool DecodeAdvanceView(std::span<const uint8_t> in, AdvanceView& v) {
  if (in.size() < kAdvanceViewSize) return false;
  AdvanceView a;
  LoadFields(kAdvanceViewFields, in.first(kAdvanceViewSize), a);
  v = a;
  return true;
}

bool EncodeFunctionView(const FunctionView& v, std::span<uint8_t> out) {
  return out.size() >= kFunctionViewSize && StoreFields(kFunctionViewFields, v, out.first(kFunctionViewSize));
}

bool DecodeFunctionView(std::span<const uint8_t> in, FunctionView& v) {
  if (in.size() < kFunctionViewSize) return false;
  FunctionView f;
  LoadFields(kFunctionViewFields, in.first(kFunctionViewSize), f);
  v = f;
  return true;
}

// ---- views of a configuration ----

SettingView BuildSettingView(const HardwareDevConfig& c) {
  SettingView v;
  v.gesturesOff = Flag(c.FunSettings, FunBit::Gesture_Disable);
  v.hidOn = Flag(c.FunSettings, FunBit::Hid);
  v.mouseOn = Flag(c.FunSettings, FunBit::Mouse);
  // For TUIO and Flash, one word holds both switch and port, so each word is read twice, here and
  // for the port below.
  v.tuioOn = OutputWordSwitch(c.TuioWord) ? 1 : 0;
  v.flashOn = OutputWordSwitch(c.FlashWord) ? 1 : 0;
  v.rightButtonOn = Flag(c.FunSettings, FunBit::RButton);
  v.tuioAddress = c.TuioIP;
  v.tuioPort = OutputWordPort(c.TuioWord);
  v.flashPort = OutputWordPort(c.FlashWord);
  return v;
}

TouchView BuildTouchView(const HardwareDevConfig& c) {
  TouchView v;
  // Taken from the stored count before the cap: any nonzero count gives 1. Entries past the capped
  // count keep their defaults.
  v.enabled = c.TouchRectCount != 0 ? 1 : 0;
  v.count = uint8_t(Counted(c.TouchRectCount, kMaxTouchRects));
  for (int i = 0; i < v.count; ++i) v.entries[i] = c.TouchRects[i];
  return v;
}

CalibrationView BuildCalibrationView(const HardwareDevConfig& c) {
  CalibrationView v;
  v.count = uint8_t(Counted(c.CalRectCount, kMaxCalRects));
  // Copies just the fields listed in kCalRectEntryFields; the rest of the view entry keeps its
  // defaults.
  for (int i = 0; i < v.count; ++i) CopyFields(kCalRectEntryFields, c.CalRects[i], v.entries[i]);
  return v;
}

AdvanceView BuildAdvanceView(const HardwareDevConfig& c) {
  AdvanceView v;
  // The two lists are paired by position, so they must keep the same order. Palm is a bit of
  // FunSettings and is set separately.
  CopyPairedFields(kAdvanceViewConfigLayout, c, kAdvanceViewRecordFields, v);
  v.palm = Flag(c.FunSettings, FunBit::Palm);
  return v;
}

FunctionView BuildFunctionView(const HardwareDevConfig& c) {
  FunctionView v;
  // Reduces the quality to on or off: 0 gives 0, and 3 gives 1. The level itself is not in this
  // view.
  v.smoothing = c.SmoothQuality != 0 ? 1 : 0;
  v.calCoord = Flag(c.FunSettings, FunBit::CalCoord);
  return v;
}

// ---- writing views ----

bool ApplySettingConfig(const SettingView& v, HardwareDevConfig& c) {
  // Any nonzero view value counts as on.
  SetBit(c.FunSettings, FunBit::Gesture_Disable, v.gesturesOff != 0);
  SetBit(c.FunSettings, FunBit::Hid, v.hidOn != 0);
  SetBit(c.FunSettings, FunBit::Mouse, v.mouseOn != 0);
  SetBit(c.FunSettings, FunBit::RButton, v.rightButtonOn != 0);
  c.TuioIP = v.tuioAddress;
  c.TuioWord = MakeOutputWord(v.tuioOn != 0, v.tuioPort);
  c.FlashWord = MakeOutputWord(v.flashOn != 0, v.flashPort);
  // Runs after the address and both words are stored, because the endpoint copy reads them from c.
  // Rectangles past the count are not updated.
  for (int i = 0; i < Counted(c.CalRectCount, kMaxCalRects); ++i) {
    CalRect& e = c.CalRects[i];
    // Changes the low four bits and keeps the upper four. With gestures off, HID and right button
    // on and mouse off, 0x52 becomes 0x5D.
    SetByteBit(e.Protocol, 0x08, v.gesturesOff != 0);
    SetByteBit(e.Protocol, 0x04, v.hidOn != 0);
    SetByteBit(e.Protocol, 0x02, v.mouseOn != 0);
    SetByteBit(e.Protocol, 0x01, v.rightButtonOn != 0);
    CopyPairedFields(kConfigEndpointFields, c, kCalRectEndpointFields, e);
  }
  return true;
}

bool ApplyTouchConfig(const TouchView& v, HardwareDevConfig& c) {
  // Checked before the first write, so a refused view leaves the configuration as it was. The
  // enabled byte is not read; the count decides.
  if (v.count > kMaxTouchRects) return false;
  c.TouchRectCount = v.count;
  for (int i = 0; i < v.count; ++i) c.TouchRects[i] = v.entries[i];
  return true;
}

bool ApplyCalibrationConfig(const CalibrationView& v, HardwareDevConfig& c) {
  if (v.count > kMaxCalRects) return false;
  c.CalRectCount = v.count;
  for (int i = 0; i < v.count; ++i) {
    CalRect e = v.entries[i];
    // Endpoints come from the configuration, replacing whatever the view entry holds, so the
    // rectangles agree with the current settings.
    CopyPairedFields(kConfigEndpointFields, c, kCalRectEndpointFields, e);
    // Rebuilt from the low four bits of FunSettings, with the upper four cleared: 0x1D gives 0x0D.
    e.Protocol = uint8_t(c.FunSettings & 0x0Fu);
    c.CalRects[i] = e;
  }
  return true;
}

bool ApplyAdvanceConfig(const AdvanceView& v, HardwareDevConfig& c) {
  CopyPairedFields(kAdvanceViewRecordFields, v, kAdvanceViewConfigLayout, c);
  // Only the value 1 sets the bit; 0 or another value such as 2 clears it.
  SetBit(c.FunSettings, FunBit::Palm, v.palm == 1);
  return true;
}

bool CopyConfigRecord(const HardwareDevConfig& from, HardwareDevConfig& to) {
  // False means the two were already equal and nothing was written, not that the copy failed.
  if (from == to) return false;
  to.Editor = from.Editor;
  // Members outside this layout, apart from Editor and the three rectangle arrays, keep the value
  // they had in the target.
  CopyFields(kCopiedConfigLayout, from, to);
  to.CalRects = from.CalRects;
  to.TouchRects = from.TouchRects;
  to.ButtonRects = from.ButtonRects;
  return true;
}

}  // namespace nuvix
