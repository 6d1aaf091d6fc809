#pragma once
// Core type 4 on the rig: a small hand-built HardwareData of core type 4 (board table of
// 8-byte headers and 22-byte items, geometry with a scan-zone grid of 32-byte blocks,
// long-form scan lines) whose every section a test can change, and the rig around it.
#include <cstdint>
#include <vector>

#include "common/le_bytes.h"
#include "touchcore/t4/t4_core.h"
#include "touchcore/tests/core_rig.h"
#include "touchcore/tests/hardware_blob_builder.h"

namespace nuvix::t4test {

using t4::CTouchCoreT4;
using Rig4 = coretest::CoreRig<CTouchCoreT4>;

struct Beam4 {
  int16_t startA, startB, endA, endB;
  uint8_t backA, backB, forwardA, forwardB;
  uint16_t index;
};

struct Line4 {
  int group = 1;  // 1 or 2
  uint8_t kind = 0x80;
  uint8_t angleClass = 1;
  std::vector<Beam4> beams;
};

struct Spec4 {
  uint8_t pitchTenthsMm = 50;
  uint8_t beamPitch = 40;
  int16_t edge1X = 0, edge2X = 480;  // x of the bars of y-ordered lines (edge B, edge A)
  int16_t edge2Y = 0, edge1Y = 480;  // y of the bars of x-ordered lines (edge A, edge B)
  int16_t areaMinX = 0, areaMaxX = 800, areaMinY = 0, areaMaxY = 480;
  uint8_t zoneColumns = 4, zoneRows = 2;
  int bodyZoneBlocks = -1;                         // zone blocks written; -1: one per zone
  std::vector<int> boardItems = {20, 12};          // items per board (sum = beam count)
  std::vector<std::array<uint8_t, 4>> boardBytes;  // header bytes per board; default {1, b, 2, 3}
  std::vector<Line4> lines;                        // empty: DefaultLines()
};

// A straight line of n beams of pitch p from `from` (edge A and B alike), beam indexes from
// `first`.
inline Line4 StraightLine(int group, uint8_t cls, int n, int p, int from, uint16_t first) {
  Line4 l;
  l.group = group;
  l.angleClass = cls;
  for (int k = 0; k < n; ++k) {
    const int16_t s = int16_t(from + k * p), e = int16_t(from + (k + 1) * p);
    l.beams.push_back({s, s, e, e, uint8_t(p), uint8_t(p), uint8_t(p), uint8_t(p), uint16_t(first + k)});
  }
  return l;
}

// Group 1: one straight line over 800 units (20 beams, 0..19); group 2: one straight line
// over 480 units (12 beams, 20..31).
inline std::vector<Line4> DefaultLines() {
  return {StraightLine(1, 1, 20, 40, 0, 0), StraightLine(2, 4, 12, 40, 0, 20)};
}

struct Blob4 {
  std::vector<uint8_t> bytes;
  size_t s2 = 0, s3 = 0, header = 0, body = 0, scanTable = 0;
  std::vector<size_t> lineAt;  // offset of every line head
};

inline int BeamTotal(const Spec4& s) {
  int n = 0;
  for (int k : s.boardItems) n += k;
  return n;
}

inline Blob4 BuildBlob4(const Spec4& spec = {}) {
  using testblob::Put16;
  using testblob::Put32;
  // Section 2.
  std::vector<uint8_t> s2 = {0, 0, 0, uint8_t(spec.boardItems.size())};
  size_t at = 4 + 8 * spec.boardItems.size();
  std::vector<size_t> listAt;
  for (int n : spec.boardItems) {
    listAt.push_back(at);
    at += 2 + 22 * size_t(n) + 2;
  }
  for (size_t b = 0; b < spec.boardItems.size(); ++b) {
    std::array<uint8_t, 4> bytes = {1, uint8_t(b), 2, 3};
    if (b < spec.boardBytes.size()) bytes = spec.boardBytes[b];
    for (uint8_t v : bytes) s2.push_back(v);
    Put32(s2, uint32_t(listAt[b]));
  }
  for (int n : spec.boardItems) {
    Put16(s2, 0);
    for (int i = 0; i < n; ++i) {
      Put16(s2, uint16_t(0x0200 | (i & 7)));
      Put16(s2, uint16_t(0x8000 | (i & 7)));
      for (int k = 0; k < 18; ++k) s2.push_back(0);
    }
    Put16(s2, 0xFFFF);
  }

  // Section 3: header, body with the zone blocks, scan-line table.
  std::vector<uint8_t> header(30, 0);
  header[0] = spec.pitchTenthsMm;
  header[1] = spec.beamPitch;
  StoreI16(&header[4], spec.edge1X);
  StoreI16(&header[6], spec.edge2X);
  StoreI16(&header[8], spec.edge2Y);
  StoreI16(&header[10], spec.edge1Y);
  StoreI16(&header[12], spec.areaMinX);
  StoreI16(&header[14], spec.areaMaxX);
  StoreI16(&header[16], spec.areaMinY);
  StoreI16(&header[18], spec.areaMaxY);
  StoreI16(&header[20], spec.areaMinX);
  StoreI16(&header[22], spec.areaMinY);
  StoreI16(&header[24], int16_t(spec.areaMaxX - spec.areaMinX));
  StoreI16(&header[26], int16_t(spec.areaMaxY - spec.areaMinY));
  header[28] = spec.zoneColumns;
  header[29] = spec.zoneRows;
  std::vector<uint8_t> body;
  Put16(body, 0xB0B0);
  testblob::PutHypotTables(body);
  const int zones = spec.zoneColumns * spec.zoneRows;
  const int blocks = spec.bodyZoneBlocks >= 0 ? spec.bodyZoneBlocks : (zones <= 128 ? zones : 0);
  const int cols = spec.zoneColumns ? spec.zoneColumns : 1, rows = spec.zoneRows ? spec.zoneRows : 1;
  const int w = (spec.areaMaxX - spec.areaMinX) / cols, h = (spec.areaMaxY - spec.areaMinY) / rows;
  for (int i = 0; i < blocks; ++i) {
    uint32_t mask[4] = {};
    mask[(i / 32) % 4] = 1u << (i % 32);
    for (uint32_t m : mask) Put32(body, m);
    for (int k = 0; k < 8; ++k) body.push_back(0);
    const int c = i % cols, r = i / cols;
    Put16(body, uint16_t(spec.areaMinX + c * w));
    Put16(body, uint16_t(spec.areaMinY + r * h));
    Put16(body, uint16_t(spec.areaMinX + (c + 1) * w));
    Put16(body, uint16_t(spec.areaMinY + (r + 1) * h));
  }
  const std::vector<Line4> lines = spec.lines.empty() ? DefaultLines() : spec.lines;
  std::vector<uint8_t> table;
  Put16(table, uint16_t(BeamTotal(spec)));
  int g1 = 0, g2 = 0;
  for (const Line4& l : lines) (l.group == 1 ? g1 : g2)++;
  table.push_back(uint8_t(g1));
  table.push_back(uint8_t(g2));
  std::vector<size_t> lineAt;
  for (int group = 1; group <= 2; ++group) {
    for (const Line4& l : lines) {
      if (l.group != group) continue;
      lineAt.push_back(table.size());
      table.push_back(l.kind);
      table.push_back(l.angleClass);
      for (int k = 0; k < 16; ++k) table.push_back(0);
      Put16(table, 0xFFFE);
      for (const Beam4& b : l.beams) {
        Put16(table, uint16_t(b.startA));
        Put16(table, uint16_t(b.startB));
        Put16(table, uint16_t(b.endA));
        Put16(table, uint16_t(b.endB));
        for (uint8_t v : {b.backA, b.backB, b.forwardA, b.forwardB}) table.push_back(v);
        Put16(table, 0);
        Put16(table, b.index);
      }
      for (int k = 0; k < 14; ++k) table.push_back(0);
      Put16(table, 0xFFFF);
    }
  }
  std::vector<uint8_t> s3 = {0xB0, uint8_t(header.size())};
  Put16(s3, uint16_t(body.size()));
  s3.insert(s3.end(), header.begin(), header.end());
  s3.insert(s3.end(), body.begin(), body.end());
  const size_t tableAt = s3.size();
  s3.insert(s3.end(), table.begin(), table.end());

  Blob4 out;
  std::vector<uint8_t>& v = out.bytes;
  v.assign(30, 0);
  v[0] = 7;
  v[1] = 1;
  const size_t s1 = 30, s1Len = 0;
  out.s2 = s1 + s1Len;
  out.s3 = out.s2 + s2.size();
  StoreI32(&v[6], int32_t(s1));
  StoreI32(&v[10], int32_t(s1Len));
  StoreI32(&v[14], int32_t(out.s2));
  StoreI32(&v[18], int32_t(s2.size()));
  StoreI32(&v[22], int32_t(out.s3));
  StoreI32(&v[26], int32_t(s3.size()));
  v.insert(v.end(), s2.begin(), s2.end());
  v.insert(v.end(), s3.begin(), s3.end());
  StoreI32(&v[2], int32_t(v.size()));
  out.header = out.s3 + 4;
  out.body = out.header + header.size();
  out.scanTable = out.s3 + tableAt;
  for (size_t a : lineAt) out.lineAt.push_back(out.scanTable + a);
  return out;
}

}  // namespace nuvix::t4test
