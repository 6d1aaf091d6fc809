#pragma once
// A small hand-built HardwareData for loader and touch-system tests: core type 1 or 2, two, three
// or four edges with one board per edge, straight beams from every emitter to the receiver
// opposite it, one short scan line per axis group, and the TableHypot tables filled by their
// rule (cos k x 16384, rounded arctangent in degrees). Offsets of every section are kept so a
// test can change one field at a time.
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/le_bytes.h"

namespace nuvix::testblob {

struct BlobSpec {
  uint8_t coreType = 1;
  int edges = 4;  // 2, 3 or 4
  int x = 16;     // nodes per x edge
  int y = 10;     // nodes per y edge
  uint8_t elementSize = 5;
  uint8_t elementGap = 0;
  uint8_t pitchTenthsMm = 50;
  uint8_t beamPitch = 40;
  int16_t touchWidth = 600, touchHeight = 360;
  uint8_t zoneColumns = 7, zoneRows = 4;
  std::vector<int> skipX;  // x positions that get no beam
  // Scan lines in place of the default (one per axis group holding every beam in order).
  struct Line {
    int group;  // 0 or 1
    uint8_t flags;
    std::vector<uint16_t> entries;  // without the end mark
  };
  std::vector<Line> lines;
  // Other core types: board identifiers in ring order in place of 0, 1, (2,) 3, and a raw
  // section 2 holding `beams` beams in place of the generated group tables.
  std::vector<uint8_t> boardIds;
  std::vector<uint8_t> section2;
  int beams = 0;
};

struct Blob {
  std::vector<uint8_t> bytes;
  size_t s1 = 0, s2 = 0, s3 = 0;  // section offsets
  size_t geometryHeader = 0;      // offset of the geometry header
  size_t body = 0;                // offset of the geometry body
  size_t scanTable = 0;           // offset of the scan-line table
  size_t firstLine = 0;           // offset of the first scan line
  size_t beamTable = 0;           // offset of the beam words of group 0
  size_t controlTable = 0;
  int beamsX = 0, beamsY = 0;
  int Beams() const { return beamsX + beamsY; }
};

inline void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, uint16_t(x));
  Put16(v, uint16_t(x >> 16));
}

inline uint32_t BeamWord(uint8_t coreType, int eb, int eu, int rb, int ru) {
  if (coreType == 2)
    return (uint32_t(eb) << 22) | (uint32_t(eu / 8) << 19) | (uint32_t(eu % 8) << 16) | (uint32_t(rb) << 6) |
           (uint32_t(ru / 8) << 3) | uint32_t(ru % 8);
  return (uint32_t(eb) << 24) | (uint32_t(eu / 8) << 19) | (uint32_t(eu % 8) << 16) | (uint32_t(rb) << 8) |
         (uint32_t(ru / 8) << 3) | uint32_t(ru % 8);
}

inline void PutHypotTables(std::vector<uint8_t>& v) {
  const double pi = 3.14159265358979323846;
  for (int k = 0; k <= 45; ++k) Put16(v, uint16_t(std::lround(std::cos(k * pi / 180) * 16384)));
  for (int i = 0; i < 252; ++i) v.push_back(uint8_t(std::lround(std::atan(i / 256.0) * 180 / pi)));
}

// The 30-byte container (mark 7, version 1, total, three offsets and lengths) around the
// three sections, laid out one after the other.
inline std::vector<uint8_t> WrapSections(const std::vector<uint8_t>& s1, const std::vector<uint8_t>& s2,
                                         const std::vector<uint8_t>& s3) {
  const size_t s1At = 30, s2At = s1At + s1.size(), s3At = s2At + s2.size();
  std::vector<uint8_t> out(30, 0);
  out[0] = 7;
  out[1] = 1;
  StoreU32(&out[2], uint32_t(s3At + s3.size()));
  StoreU32(&out[6], uint32_t(s1At));
  StoreU32(&out[10], uint32_t(s1.size()));
  StoreU32(&out[14], uint32_t(s2At));
  StoreU32(&out[18], uint32_t(s2.size()));
  StoreU32(&out[22], uint32_t(s3At));
  StoreU32(&out[26], uint32_t(s3.size()));
  out.insert(out.end(), s1.begin(), s1.end());
  out.insert(out.end(), s2.begin(), s2.end());
  out.insert(out.end(), s3.begin(), s3.end());
  return out;
}

inline Blob BuildBlob(const BlobSpec& spec = {}) {
  Blob b;
  const int x = spec.x, y = spec.y;
  // Boards in ring order from the unrotated start: (first y,) first x, (second y,) second x.
  // The first part of the ring (receivers) holds the first y and first x edges.
  struct Board {
    uint8_t id, offset, count;
  };
  std::vector<Board> boards;
  int bFirstY = -1, bFirstX, bSecondY = -1, bSecondX;
  if (spec.edges >= 3) {
    bFirstY = int(boards.size());
    boards.push_back({0, 0, uint8_t(y)});
  }
  bFirstX = int(boards.size());
  boards.push_back({1, 0, uint8_t(x)});
  if (spec.edges == 4) {
    bSecondY = int(boards.size());
    boards.push_back({2, 0, uint8_t(y)});
  }
  bSecondX = int(boards.size());
  boards.push_back({3, 0, uint8_t(x)});
  for (size_t i = 0; i < boards.size() && i < spec.boardIds.size(); ++i) boards[i].id = spec.boardIds[i];

  std::vector<uint8_t> s1(85, 0);
  s1[13] = spec.coreType;
  StoreU16(&s1[19], uint16_t(x));
  StoreU16(&s1[21], uint16_t(y));
  s1[38] = spec.elementSize;
  s1[39] = spec.elementGap;
  s1[84] = uint8_t(boards.size());
  for (const Board& bd : boards) {
    s1.push_back(bd.id);
    s1.push_back(bd.offset);
    s1.push_back(bd.count);
  }

  // Beams: second x edge node i -> first x edge node i; second y node i -> first y node i.
  // Emitter addresses: second x node i has u = i; second y node i has u = y - 1 - i.
  // Receiver addresses: first x node i has u = i; first y node i has u = y - 1 - i.
  std::vector<uint32_t> words;
  for (int i = 0; i < x; ++i) {
    bool skip = false;
    for (int k : spec.skipX) skip |= k == i;
    if (skip) continue;
    words.push_back(BeamWord(spec.coreType, boards[bSecondX].id, i, boards[bFirstX].id, i));
    ++b.beamsX;
  }
  if (spec.edges == 4) {
    for (int i = 0; i < y; ++i)
      words.push_back(BeamWord(spec.coreType, boards[bSecondY].id, y - 1 - i, boards[bFirstY].id, y - 1 - i));
    b.beamsY = y;
  }
  (void)bFirstY;
  const int n = int(words.size());
  if (!spec.section2.empty()) {
    words.clear();
    b.beamsX = spec.beams;
    b.beamsY = 0;
  }
  std::vector<uint8_t> s2 = {0, 0, 0, 1, 1, 1, 8, 8};
  const uint32_t controlAt = 4 + 16, beamAt = controlAt + 4 * (n + 1);
  Put32(s2, controlAt);
  Put32(s2, beamAt);
  Put16(s2, uint16_t(n));
  Put16(s2, 0);
  for (int i = 0; i < n; ++i) Put32(s2, 0x2);
  Put32(s2, 0);
  for (uint32_t w : words) Put32(s2, w);
  Put32(s2, 0xFFFFFFFFu);
  if (!spec.section2.empty()) s2 = spec.section2;

  std::vector<uint8_t> s3 = {0xB0, 30};
  Put16(s3, 346);
  const int16_t ox = int16_t(-spec.touchWidth / 2), oy = int16_t(-spec.touchHeight / 2);
  std::vector<uint8_t> h = {spec.pitchTenthsMm, spec.beamPitch, 0, 0};
  const int16_t ext[] = {int16_t(ox - 20),
                         int16_t(-ox + 20),
                         int16_t(oy - 20),
                         int16_t(-oy + 20),
                         ox,
                         int16_t(-ox),
                         oy,
                         int16_t(-oy),
                         ox,
                         oy,
                         spec.touchWidth,
                         spec.touchHeight};
  for (int16_t e : ext) Put16(h, uint16_t(e));
  h.push_back(spec.zoneColumns);
  h.push_back(spec.zoneRows);
  s3.insert(s3.end(), h.begin(), h.end());
  Put16(s3, 0xB0B0);
  PutHypotTables(s3);
  const size_t scanAt = s3.size();
  Put16(s3, uint16_t(b.Beams()));
  std::vector<BlobSpec::Line> lines = spec.lines;
  if (lines.empty()) {
    BlobSpec::Line a{0, 0, {}}, bl{1, 0, {}};
    for (int i = 0; i < b.beamsX; ++i) a.entries.push_back(uint16_t(i));
    for (int i = 0; i < b.beamsY; ++i) bl.entries.push_back(uint16_t(b.beamsX + i));
    lines.push_back(a);
    if (b.beamsY) lines.push_back(bl);
  }
  int perGroup[2] = {0, 0};
  for (const auto& l : lines) ++perGroup[l.group];
  s3.push_back(uint8_t(perGroup[0]));
  s3.push_back(uint8_t(perGroup[1]));
  for (int g = 0; g < 2; ++g) {
    for (const auto& l : lines) {
      if (l.group != g) continue;
      std::vector<uint8_t> head = {l.flags, 1, 0, 0};
      s3.insert(s3.end(), head.begin(), head.end());
      Put16(s3, 0);
      Put16(s3, 0);
      Put16(s3, 0xFFFE);
      for (uint16_t e : l.entries) Put16(s3, e);
      Put16(s3, 0xFFFF);
    }
  }

  const size_t s1At = 30, s2At = s1At + s1.size(), s3At = s2At + s2.size();
  b.bytes = WrapSections(s1, s2, s3);
  b.s1 = s1At;
  b.s2 = s2At;
  b.s3 = s3At;
  b.geometryHeader = s3At + 4;
  b.body = s3At + 4 + 30;
  b.scanTable = s3At + scanAt;
  b.firstLine = b.scanTable + 4;
  b.controlTable = s2At + controlAt;
  b.beamTable = s2At + beamAt;
  return b;
}

}  // namespace nuvix::testblob
