#pragma once
// Core type 7 on blobs of the frame generator: a rig around CTouchCoreT7 and the places in a
// blob that the creation tests damage.
#include <cstdint>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "touchcore/t7/t7_core.h"
#include "touchcore/tests/core_rig.h"

namespace nuvix::t7test {

using Rig7 = coretest::CoreRig<CTouchCoreT7>;

inline sim::KspResult Generate(const std::string& builtin) {
  sim::KspProfile p;
  std::string err;
  if (!sim::LoadKspProfile(builtin, &p, &err)) return {};
  return sim::GenerateKsp(p);
}

// A scan line of a blob: where its head and words lie.
struct LineAt {
  size_t head = 0;
  std::vector<size_t> words;  // offsets of the beam words, without the end mark
};

inline std::vector<LineAt> LinesOf(const std::vector<uint8_t>& blob) {
  const coretest::BlobMap map(blob);
  std::vector<LineAt> out;
  const int count = blob[map.scanTable + 2] + blob[map.scanTable + 3];
  size_t at = map.scanTable + 4;
  for (int n = 0; n < count; ++n) {
    LineAt l;
    l.head = at;
    size_t w = at + 10;
    while (LoadU16(&blob[w]) != 0xFFFF) {
      l.words.push_back(w);
      w += 2;
    }
    out.push_back(l);
    at = w + 2;
  }
  return out;
}

}  // namespace nuvix::t7test
