// The coordinate mapper and the shortcut keys on a configuration and touches made of outside
// bytes: Init, AssignAreas, the four mappings and the shortcut keys must neither crash nor
// divide by zero nor overflow.
// Input: four i32 (physical width and height, frame width and height), u32 FunSettings, a
// CalRect count byte and a page count byte, that many 60-byte CalRects, per page a 24-byte
// header and up to 8 88-byte buttons, then touches of 9 bytes (identifier, state, raw x,
// raw y, raw width, raw height, flags: bit 0 ends the frame, bit 1 gives the touch a trail).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/hardware_dev_config.h"
#include "common/le_bytes.h"
#include "service/outputs/output_mapper.h"
#include "service/outputs/shortcut_keys.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t left;
  bool Has(size_t n) const { return left >= n; }
  const uint8_t* Take(size_t n) {
    const uint8_t* at = p;
    p += n;
    left -= n;
    return at;
  }
};

constexpr int kMaxFramePoints = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix;
  Reader r{data, size};
  if (!r.Has(22)) return 0;
  MapperFrameRecord frame;
  frame.physicalWidth = LoadI32(r.Take(4));
  frame.physicalHeight = LoadI32(r.Take(4));
  frame.frameWidth = LoadI32(r.Take(4));
  frame.frameHeight = LoadI32(r.Take(4));
  static HardwareDevConfig config;
  config = HardwareDevConfig{};
  config.FunSettings = LoadU32(r.Take(4));
  config.CalRectCount = uint8_t(*r.Take(1) % 6);
  config.ButtonRectCount = uint8_t(*r.Take(1) % 4);
  for (int i = 0; i < config.CalRectCount; ++i) {
    if (!r.Has(kCalRectSize)) {
      config.CalRectCount = uint8_t(i);
      break;
    }
    config.CalRects[size_t(i)] =
        DecodeCalRect(std::span<const uint8_t, kCalRectSize>(r.Take(kCalRectSize), kCalRectSize));
  }
  for (int i = 0; i < config.ButtonRectCount; ++i) {
    if (!r.Has(kButtonRectHeaderSize)) {
      config.ButtonRectCount = uint8_t(i);
      break;
    }
    ButtonRect& b = config.ButtonRects[size_t(i)];
    DecodeButtonRectHeader(
        std::span<const uint8_t, kButtonRectHeaderSize>(r.Take(kButtonRectHeaderSize), kButtonRectHeaderSize),
        b);
    for (size_t k = 0; k < 8 && r.Has(kButtonInfoSize); ++k)
      b.Buttons[k] = DecodeButtonInfo(
          std::span<const uint8_t, kButtonInfoSize>(r.Take(kButtonInfoSize), kButtonInfoSize));
  }

  COutputMapper mapper;
  const bool ready = mapper.Init(config, frame);
  CShortcutKeys keys;
  keys.Load(config);
  FunctionAction action{};

  std::array<TouchPoint, kMaxFramePoints> points;
  std::array<TouchTrailPoint, kMaxFramePoints * 2> trails;
  while (r.Has(9)) {
    int n = 0;
    while (n < kMaxFramePoints && r.Has(9)) {
      const uint8_t* t = r.Take(9);
      TouchPoint& p = points[size_t(n)];
      p = TouchPoint{};
      p.touchId = t[0];
      p.state = uint8_t(t[1] % 3);
      p.rawX = LoadI16(t + 2);
      p.rawY = LoadI16(t + 4);
      p.rawWidth = int8_t(t[6]);
      p.rawHeight = int8_t(t[7]);
      p.rawArea = uint32_t(t[6]) * 0x10001u * t[7];
      if (t[8] & 2) {
        TouchTrailPoint& a = trails[size_t(n) * 2];
        TouchTrailPoint& b = trails[size_t(n) * 2 + 1];
        a = TouchTrailPoint{p.rawX, p.rawY, 0, 0, &b};
        b = TouchTrailPoint{int16_t(p.rawX + p.rawWidth), int16_t(p.rawY - p.rawHeight), 0, 0, nullptr};
        p.trail = &a;
      }
      if (n > 0) points[size_t(n) - 1].next = &p;
      ++n;
      if (t[8] & 1) break;
    }
    FramePointBuffer buffer;
    buffer.points = points.data();
    buffer.pointCount = uint8_t(n);
    if (!ready) continue;  // the output thread gives a refused mapper no frames
    mapper.AssignAreas(buffer);
    mapper.MapToShortcutSpace(buffer);
    keys.ProcessFrame(buffer, action);
    mapper.MapToSdkSpace(buffer);
    mapper.MapToHidSpace(buffer);
    mapper.MapToUnitSpace(buffer);
    mapper.MapToUnitSpace(buffer);
  }
  keys.Free();
  mapper.Clear();
  return 0;
}
