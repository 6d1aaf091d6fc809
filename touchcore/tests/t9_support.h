#pragma once
// A small hand-built HardwareData of core type 9 and a rig around CTouchCoreT9: a frame of
// `x` straight group-1 beams (class 1) and `y` straight group-2 beams (class 4), plus any
// extra lines a test names, on a touch area of x·H by y·H device units (H = pitch + beam
// width). Offsets of the parts are kept so a test can damage one field at a time.
#include <cstdint>
#include <vector>

#include "common/le_bytes.h"
#include "touchcore/t9/t9_core.h"
#include "touchcore/tests/core_rig.h"
#include "touchcore/tests/hardware_blob_builder.h"

namespace nuvix::t9test {

using testblob::Put16;

struct Line9 {
  int group = 0;  // 0 or 1
  uint8_t lineClass = 1;
  int16_t start1 = 0, start2 = 0;
  std::vector<uint16_t> words;  // beam words without the end mark
};

struct Spec9 {
  int x = 16, y = 10;
  uint8_t unitDivisor = 50, pitch = 40, beamWidth = 0;
  std::vector<Line9> extra;  // lines after the two straight ones of their group
  bool straightLines = true;
};

struct Blob9 {
  std::vector<uint8_t> bytes;
  size_t s2 = 0, s3 = 0, header = 0, body = 0, scanTable = 0;
  int beams = 0;
};

inline int StepH(const Spec9& s) { return s.pitch + s.beamWidth; }

inline Blob9 BuildBlob9(const Spec9& spec = {}) {
  Blob9 b;
  const int H = StepH(spec);
  const int16_t width = int16_t(spec.x * H), height = int16_t(spec.y * H);
  std::vector<Line9> lines;
  if (spec.straightLines) {
    Line9 g1{0, 1, int16_t(H / 2), int16_t(H / 2), {}};
    for (int i = 0; i < spec.x; ++i) g1.words.push_back(uint16_t(i));
    Line9 g2{1, 4, int16_t(H / 2), int16_t(H / 2), {}};
    for (int i = 0; i < spec.y; ++i) g2.words.push_back(uint16_t(spec.x + i));
    lines.push_back(g1);
    lines.push_back(g2);
  }
  lines.insert(lines.end(), spec.extra.begin(), spec.extra.end());
  b.beams = spec.x + spec.y;

  std::vector<uint8_t> s1(85, 0);
  s1[13] = 9;
  std::vector<uint8_t> s2 = {0x12, 0x34, 0x56, 0x78};
  for (int i = 0; i < b.beams; ++i) Put16(s2, uint16_t(0x0100 + i));
  Put16(s2, 0xFFFF);

  std::vector<uint8_t> s3 = {0xB0, 30};
  Put16(s3, 346);
  std::vector<uint8_t> h = {spec.unitDivisor, spec.pitch, spec.beamWidth, 0};
  // Group-1 lines run from edge A (y minimum) to edge B, group-2 lines from side A (x maximum)
  // to side B: so every strip's outline runs counter-clockwise.
  const int16_t words[] = {-20,   int16_t(width + 20),
                           -20,   int16_t(height + 20),  // sideBX, sideAX, edgeAY, edgeBY
                           0,     width,
                           0,     height,  // area x, y
                           0,     0,
                           width, height};  // origin, extent
  for (int16_t w : words) Put16(h, uint16_t(w));
  h.push_back(0);
  h.push_back(0);
  s3.insert(s3.end(), h.begin(), h.end());
  Put16(s3, 0xB0B0);
  testblob::PutHypotTables(s3);
  const size_t scanAt = s3.size();
  Put16(s3, uint16_t(b.beams));
  int perGroup[2] = {0, 0};
  for (const Line9& l : lines) ++perGroup[l.group];
  s3.push_back(uint8_t(perGroup[0]));
  s3.push_back(uint8_t(perGroup[1]));
  for (int g = 0; g < 2; ++g) {
    for (const Line9& l : lines) {
      if (l.group != g) continue;
      s3.push_back(0x21);  // kind, kept and never read
      s3.push_back(l.lineClass);
      s3.push_back(0);
      s3.push_back(0);
      Put16(s3, uint16_t(l.start1));
      Put16(s3, uint16_t(l.start2));
      Put16(s3, 0xFFFE);
      for (uint16_t w : l.words) Put16(s3, w);
      Put16(s3, 0xFFFF);
    }
  }

  const size_t s1At = 30, s2At = s1At + s1.size(), s3At = s2At + s2.size();
  b.bytes = testblob::WrapSections(s1, s2, s3);
  b.s2 = s2At;
  b.s3 = s3At;
  b.header = s3At + 4;
  b.body = b.header + 30;
  b.scanTable = s3At + scanAt;
  return b;
}

using Rig9 = coretest::CoreRig<CTouchCoreT9>;

// The configuration every test starts from: the default record.
inline HardwareDevConfig Config9() { return *coretest::DefaultConfig(); }

// A frame's levels: every beam at `level`.
inline std::vector<uint8_t> Levels(const CTouchCoreT9& c, uint8_t level) {
  return std::vector<uint8_t>(c.beamCount, level);
}

}  // namespace nuvix::t9test
