#pragma once
// Core type 6 on the rig: a CTouchCoreT6 on a kspgen blob of core type 6, and the blob's offsets.
#include <cstdint>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "touchcore/t6/t6_core.h"
#include "touchcore/tests/core_rig.h"

namespace nuvix::t6test {

using coretest::BlobMap;
using coretest::DefaultConfig;
using Rig6 = coretest::CoreRig<CTouchCoreT6>;

inline sim::KspProfile Profile6(int edges = 4, int xNodes = 24, int yNodes = 16) {
  sim::KspProfile p;
  p.coreType = 6;
  p.edges = uint8_t(edges);
  p.xNodes = uint16_t(xNodes);
  p.yNodes = uint16_t(yNodes);
  return p;
}

inline sim::KspResult Generate6(const sim::KspProfile& p = Profile6()) { return sim::GenerateKsp(p); }
inline std::vector<uint8_t> Blob6(const sim::KspProfile& p = Profile6()) { return Generate6(p).blob; }

// Offset of the head of scan line n (group 1 first) in a blob's scan-line table.
inline size_t LineHead(const std::vector<uint8_t>& b, int n) {
  const BlobMap m(b);
  size_t at = m.scanTable + 4;
  for (int i = 0; i < n; ++i) {
    at += 4 + 16;  // head and start entry
    while (LoadU16(&b[at + 14]) != 0xFFFF) at += 16;
    at += 16;
  }
  return at;
}

// The beams of every line of the core in line order, as entry pointers.
inline std::vector<const uint8_t*> Entries(const t6::ScanLine& l) {
  std::vector<const uint8_t*> out;
  for (const uint8_t* e = l.firstBeam; e <= l.lastBeam; e += 16) out.push_back(e);
  return out;
}
inline uint16_t IndexOf(const uint8_t* e) { return LoadU16(e + 14); }

inline int LineCount(const t6::ScanLine* l) {
  int n = 0;
  for (; l; l = l->next) ++n;
  return n;
}

}  // namespace nuvix::t6test
