#pragma once
// What differs between core families in a HardwareData blob: how a beam entry names its
// emitter and receiver, how large boards and addresses may be, and how section 2 is laid
// out. A new core type joins the generator by adding its family here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/ksp/frame_layout.h"

namespace nuvix::sim {

// A node address as a beam entry names it; board -1 matches any board.
struct BeamAddress {
  int board = -1;
  int group = 0;
  int bit = 0;
};

struct ResolvedBeamEntry {
  BeamAddress emitter;
  BeamAddress receiver;
};

// One beam of section 2 as the generator writes it, grouped by scan line.
struct BeamTableGroup {
  std::vector<uint32_t> controlWords;
  std::vector<uint32_t> beamWords;
};

struct CoreFamily {
  const char* name;
  uint8_t maxBoardNodes;   // nodes a board may hold so every address fits the beam entry
  uint8_t maxBoardId;      // highest board identifier an entry can name
  uint32_t (*encodeBeam)(const LayoutNode& emitter, const LayoutNode& receiver);
  // Section 2 from the groups; the reader's inverse gives every entry's addresses in order.
  std::vector<uint8_t> (*writeBeamTable)(const std::vector<BeamTableGroup>& groups);
  std::optional<std::vector<ResolvedBeamEntry>> (*readBeamTable)(uint8_t coreType,
                                                                 std::span<const uint8_t> section,
                                                                 std::string* error);
};

// The family of a core type, or null when the generator does not know it.
const CoreFamily* FindCoreFamily(uint8_t coreType);

}  // namespace nuvix::sim
