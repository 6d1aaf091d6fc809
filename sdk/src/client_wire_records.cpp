/*
 * Translates between the byte layouts carried in SDK messages and the public records that callers
 * hold. Readers check the length, let the decoders in common unpack the bytes into an intermediate
 * record, and then copy that into the public one. Writers run the other way and append to a vector
 * that may already hold the start of a request. Touch frames take two passes: one validates the
 * bytes and works out the memory needed, the second fills that memory without checking again, so
 * both must use the same offsets.
 */
#include "sdk/src/client_wire_records.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "common/le_bytes.h"
#include "common/public_record_fields.h"
#include "common/sdk_config_views.h"
#include "common/sdk_device_info.h"
#include "common/sdk_events.h"

namespace nuvix::client {

// Inside this namespace the plain names are the library's own constants and the nuvix:: ones are
// common's. A size changed on one side only stops the build here instead of shifting fields at run
// time.
static_assert(kDeviceInfoWireSize == nuvix::kDeviceInfoWireSize &&
              kSettingViewSize == nuvix::kSettingViewSize && kAdvanceViewSize == nuvix::kAdvanceViewSize &&
              kTouchViewSize == nuvix::kTouchViewSize && kFunctionViewSize == nuvix::kFunctionViewSize &&
              kMaxViewEntries == int(kMaxTouchRects));

// The return value counts bytes of in, not of the padded copy made below, so a caller can step to
// the next record with it. out is assigned only after the whole record has decoded.
size_t ReadDeviceInfoWire(std::span<const uint8_t> in, DeviceInfo& out) {
  if (in.size() < kDeviceInfoWireSize) return 0;
  // n of 0 (no path) passes here; common's reader wants at least the NUL.
  const uint32_t n = LoadU32(&in[70]);
  // Checked before n is used for a size. The largest accepted value is 259, which becomes 260 once
  // the terminator is added.
  if (n >= kMaxPathUnits) return 0;
  const size_t total = kDeviceInfoWireSize + 2 * size_t(n);
  if (in.size() < total) return 0;
  // The path is taken up to its first NUL: a record whose last unit is not NUL still reads.
  std::vector<uint8_t> record(in.begin(), in.begin() + std::ptrdiff_t(total));
  // The copy gets one extra NUL unit and a count to match, which gives common's reader a
  // terminated path whatever the sender did. With n = 3 the record covers 91 bytes, the copy 93,
  // and its count reads 4; with n = 0 they are 85, 87 and 1.
  StoreU32(&record[70], n + 1);
  record.push_back(0);
  record.push_back(0);
  DeviceInfoWire w;
  if (DecodeDeviceInfoWire(record, w) != record.size()) return 0;
  DeviceInfo d{};
  d.deviceId = w.id;
  std::copy(w.serialNumber.begin(), w.serialNumber.end(), d.serialNumber);
  std::copy(w.reserved.begin(), w.reserved.end(), d.reserved);
  d.firmwareVersion = w.firmwareVersion;
  d.maxTouches = w.maxTouches;
  d.reserved0 = w.zero36;
  d.manufactureDate = w.manufactureDate;
  d.startDate = w.startDate;
  d.startTime = w.startTime;
  d.frameWidth = w.frameWidth;
  d.frameHeight = w.frameHeight;
  d.xRange = w.xRange;
  d.yRange = w.yRange;
  d.runState = w.runState;
  d.deviceState = w.deviceState;
  d.statusCode = w.status;
  d.versionA = w.versionA;
  d.versionB = w.versionB;
  d.hardwareLetter = w.hardwareLetter;
  d.firmwareVersion2 = w.firmwareVersionAgain;
  d.touchSystemVersion = w.touchSystemVersion;
  // Bounded by the original n, so the added terminator is never copied. d starts zeroed, which
  // leaves the rest of devicePath NUL after the last unit.
  for (size_t i = 0; i < w.path.size() && i < n && w.path[i] != 0; ++i) d.devicePath[i] = w.path[i];
  out = d;
  return total;
}

// The reply does not name the device, so the id already in out has to be the one the request was
// made for.
bool ReadDeviceStateData(std::span<const uint8_t> in, DeviceState& out) {
  if (in.size() != kDeviceStateDataSize) return false;
  out.frameRate = LoadU16(&in[0]);
  out.runState = in[2];
  out.deviceState = in[3];
  out.statusCode = LoadU32(&in[4]);
  return true;
}

bool ReadDeviceStateEvent(std::span<const uint8_t> m, DeviceState& out) {
  DeviceStateEvent e;
  if (!DecodeDeviceStateEvent(m, e)) return false;
  // Unlike the reply, the event carries its own id, so the record is cleared and filled whole.
  // This comes after the decode, which keeps out as it was on failure.
  out = DeviceState{};
  out.deviceId = e.id;
  out.frameRate = e.frameRate;
  out.runState = e.runState;
  out.deviceState = e.deviceState;
  out.statusCode = e.status;
  return true;
}

// CopyPairedFields walks a view table and a public-record table together, so a field added to or
// moved in just one of them must fail here at compile time.
static_assert(SamePlaces(kSettingViewFields, 0, kDeviceSettingFields<DeviceSettingConfig>, 0) &&
              SamePlaces(kAdvanceViewFields, 0, kDeviceAdvanceFields<DeviceAdvanceConfig>, 0) &&
              SamePlaces(kFunctionViewFields, 0, kDeviceFunctionFields<DeviceFunctionConfig>, 0));

bool ReadSettingView(std::span<const uint8_t> in, DeviceSettingConfig& out) {
  SettingView v;
  if (in.size() != kSettingViewSize || !DecodeSettingView(in, v)) return false;
  CopyPairedFields(kSettingViewFields, v, kDeviceSettingFields<DeviceSettingConfig>, out);
  return true;
}

void WriteSettingView(const DeviceSettingConfig& in, std::vector<uint8_t>& out) {
  SettingView v;
  CopyPairedFields(kDeviceSettingFields<DeviceSettingConfig>, in, kSettingViewFields, v);
  // Switches go out as 0 or 1 whatever nonzero value the caller used: 7 is sent as 1.
  for (const FieldDesc<SettingView>& f : kSettingViewSwitchFields) f.set(v, f.get(v) != 0 ? 1 : 0);
  // The old size is taken first and the span made after the resize, since growing the vector may
  // move its storage. Behind a 5-byte prefix the view lands at offset 5 and the vector ends at 19
  // bytes.
  const size_t at = out.size();
  out.resize(at + kSettingViewSize);
  EncodeSettingView(v, std::span(out).subspan(at));
}

bool ReadTouchView(std::span<const uint8_t> in, DeviceTouchConfig& out) {
  TouchView v;
  if (in.size() != kTouchViewSize || !DecodeTouchView(in, v)) return false;
  out.enabled = v.enabled;
  out.count = v.count;
  // Entries from count upward keep what the caller's record held before, so only the first count
  // entries are meaningful.
  for (int i = 0; i < out.count; ++i)
    out.entries[i] = ToDeviceTouchRect<DeviceTouchRect>(v.entries[size_t(i)]);
  return true;
}

bool WriteTouchView(const DeviceTouchConfig& in, std::vector<uint8_t>& out) {
  // Tested before the vector grows and before the loop indexes the fixed array, so a refused count
  // leaves out as it was.
  if (in.count > kMaxViewEntries) return false;
  TouchView v;
  v.enabled = in.enabled;
  v.count = in.count;
  for (int i = 0; i < in.count; ++i) v.entries[size_t(i)] = FromDeviceTouchRect(in.entries[i]);
  const size_t at = out.size();
  out.resize(at + kTouchViewSize);
  return EncodeTouchView(v, std::span(out).subspan(at));
}

bool ReadCalibrationView(std::span<const uint8_t> in, DeviceCalibrationConfig& out) {
  CalibrationView v;
  if (in.size() != kCalibrationViewSize || !DecodeCalibrationView(in, v)) return false;
  out.count = v.count;
  for (int i = 0; i < out.count; ++i)
    out.entries[i] = ToCalibrationEntry<CalibrationEntry>(v.entries[size_t(i)]);
  return true;
}

bool WriteCalibrationView(const DeviceCalibrationConfig& in, std::vector<uint8_t>& out) {
  if (in.count > kMaxViewEntries) return false;
  CalibrationView v;
  v.count = in.count;
  for (int i = 0; i < in.count; ++i) FromCalibrationEntry(in.entries[i], v.entries[size_t(i)]);
  const size_t at = out.size();
  // The view has a fixed size whatever the count: 1 count byte and 32 slots of 51 bytes make 1633.
  out.resize(at + kCalibrationViewSize);
  return EncodeCalibrationView(v, std::span(out).subspan(at));
}

bool ReadAdvanceView(std::span<const uint8_t> in, DeviceAdvanceConfig& out) {
  AdvanceView v;
  if (in.size() != kAdvanceViewSize || !DecodeAdvanceView(in, v)) return false;
  CopyPairedFields(kAdvanceViewFields, v, kDeviceAdvanceFields<DeviceAdvanceConfig>, out);
  return true;
}

void WriteAdvanceView(const DeviceAdvanceConfig& in, std::vector<uint8_t>& out) {
  AdvanceView v;
  CopyPairedFields(kDeviceAdvanceFields<DeviceAdvanceConfig>, in, kAdvanceViewFields, v);
  const size_t at = out.size();
  out.resize(at + kAdvanceViewSize);
  EncodeAdvanceView(v, std::span(out).subspan(at));
}

bool ReadFunctionView(std::span<const uint8_t> in, DeviceFunctionConfig& out) {
  FunctionView v;
  if (in.size() != kFunctionViewSize || !DecodeFunctionView(in, v)) return false;
  CopyPairedFields(kFunctionViewFields, v, kDeviceFunctionFields<DeviceFunctionConfig>, out);
  return true;
}

void WriteFunctionView(const DeviceFunctionConfig& in, std::vector<uint8_t>& out) {
  FunctionView v;
  CopyPairedFields(kDeviceFunctionFields<DeviceFunctionConfig>, in, kFunctionViewFields, v);
  const size_t at = out.size();
  out.resize(at + kFunctionViewSize);
  EncodeFunctionView(v, std::span(out).subspan(at));
}

namespace {
constexpr size_t kFrameHead = 6;  // u32 id, point count, trail block count
constexpr size_t kWirePoint = 40;
constexpr size_t kTrailHead = 5;  // touch id, u32 m
constexpr size_t kWireTrail = 12;

// Rounds v up to a multiple of a, which must not be 0: 13 with a = 4 gives 16, and 16 stays 16.
constexpr size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }
constexpr size_t kPointsOffset = AlignUp(sizeof(TouchPointFrame), alignof(TouchPointInfo));

// Used for both measuring and filling. If the two computed this offset differently, trail entries
// could run past the measured size.
size_t TrailsOffset(size_t points) {
  return AlignUp(kPointsOffset + points * sizeof(TouchPointInfo), alignof(TouchTrailPoint));
}
}  // namespace

std::optional<size_t> MeasureTouchFrame(std::span<const uint8_t> body) {
  const size_t length = body.size();
  if (length < kFrameHead) return std::nullopt;
  const size_t points = body[4], blocks = body[5];
  // Besides refusing short bodies, this keeps at no greater than length, so the unsigned
  // subtractions in the loop cannot wrap.
  if (blocks > points || length < kFrameHead + kWirePoint * points) return std::nullopt;
  size_t at = kFrameHead + kWirePoint * points;
  size_t trails = 0;
  for (size_t b = 0; b < blocks; ++b) {
    if (length - at < kTrailHead) return std::nullopt;
    const uint64_t m = LoadU32(&body[at + 1]);
    // m is bounded by what is left, so 12 x m can neither wrap nor pass the end.
    if (m > (length - at - kTrailHead) / kWireTrail) return std::nullopt;
    at += kTrailHead + size_t(m) * kWireTrail;
    trails += size_t(m);
  }
  // Leftover bytes are refused too. One point with one block of two trail entries must be exactly
  // 6 + 40 + 5 + 24 = 75 bytes.
  if (at != length) return std::nullopt;
  return TrailsOffset(points) + trails * sizeof(TouchTrailPoint);
}

// Nothing is checked here: counts and lengths are taken from body as they stand. All pointers in
// the result lead into buffer, so the frame lasts only as long as that memory does.
TouchPointFrame* FillTouchFrame(std::span<const uint8_t> body, void* buffer) {
  auto* base = static_cast<unsigned char*>(buffer);
  const size_t count = body[4], blocks = body[5];
  auto* frame = new (base) TouchPointFrame{};
  auto* points = reinterpret_cast<TouchPointInfo*>(base + kPointsOffset);
  auto* trails = reinterpret_cast<TouchTrailPoint*>(base + TrailsOffset(count));
  frame->deviceId = LoadU32(&body[0]);
  frame->pointCount = uint8_t(count);
  frame->points = count > 0 ? points : nullptr;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* w = &body[kFrameHead + kWirePoint * i];
    auto* p = new (&points[i]) TouchPointInfo{};
    p->touchId = w[0];
    p->state = w[1];
    p->monitorId = w[2];
    p->touchRectId = w[3];
    p->xRange = LoadU16(w + 4);
    p->yRange = LoadU16(w + 6);
    p->rawX = LoadI16(w + 8);
    p->rawY = LoadI16(w + 10);
    p->rawWidth = LoadI16(w + 12);
    p->rawHeight = LoadI16(w + 14);
    p->rawArea = LoadU32(w + 16);
    p->x = LoadI32(w + 20);
    p->y = LoadI32(w + 24);
    p->width = LoadI32(w + 28);
    p->height = LoadI32(w + 32);
    p->area = LoadI32(w + 36);
  }
  size_t at = kFrameHead + kWirePoint * count;
  size_t next = 0;
  for (size_t b = 0; b < blocks; ++b) {
    const uint8_t id = body[at];
    const size_t m = LoadU32(&body[at + 1]);
    const uint8_t* e = &body[at + kTrailHead];
    // Moved on before the block can be skipped, so the next block is found either way.
    at += kTrailHead + m * kWireTrail;
    TouchPointInfo* owner = nullptr;
    // If several points share an id, the first one gets the trail.
    for (size_t i = 0; i < count && owner == nullptr; ++i)
      if (points[i].touchId == id) owner = &points[i];
    if (owner == nullptr || m == 0) continue;  // no point of that id: the block is skipped
    // Appended behind the point's earlier entries, in order.
    TouchTrailPoint* tail = owner->trail;
    while (tail != nullptr && tail->next != nullptr) tail = tail->next;
    for (size_t k = 0; k < m; ++k, e += kWireTrail) {
      // next runs on across blocks, packing the entries of all points into one array. Skipped
      // blocks use no slots although they were measured, so the size can be generous but not
      // short.
      auto* t = new (&trails[next++]) TouchTrailPoint{};
      t->rawX = LoadI16(e);
      t->rawY = LoadI16(e + 2);
      t->x = LoadI32(e + 4);
      t->y = LoadI32(e + 8);
      if (tail == nullptr)
        owner->trail = t;
      else
        tail->next = t;
      tail = t;
    }
    // Added rather than assigned, because an id may have several blocks: 2 and then 3 entries give
    // 5.
    owner->trailCount += uint32_t(m);
  }
  return frame;
}

std::optional<FunctionActionRecord> ReadFunctionAction(std::span<const uint8_t> m) {
  if (m.size() < kFunctionActionMinLength) return std::nullopt;
  // The service sends one byte more than the action holds; senders that leave it out or add
  // more are read all the same.
  std::array<uint8_t, kFunctionActionEventSize> event{};
  // A short message leaves zeros at the end of event and a long one is cut, so the decoder gets
  // the one size it is given here.
  std::copy_n(m.begin(), std::min(m.size(), event.size()), event.begin());
  SdkFunctionActionEvent e;
  if (!DecodeFunctionActionEvent(event, e)) return std::nullopt;
  FunctionActionRecord a;
  a.kind = e.kind;
  // The text is 32 units; unit 31 counts as NUL whatever it holds.
  for (size_t i = 0; i < 31 && e.text[i] != 0; ++i) a.text.push_back(e.text[i]);
  a.message = e.message;
  a.wParam = e.wParam;
  a.lParam = e.lParam;
  for (int i = 0; i < 3; ++i) a.modifiers[i] = int32_t(e.modifiers[size_t(i)]);
  for (int i = 0; i < 5; ++i) a.keys[i] = int32_t(e.keys[size_t(i)]);
  return a;
}

}  // namespace nuvix::client
