#pragma once
// The node ring of a frame as the loader builds it from a board description: which element
// sits where, on which edge, on which board, with which driver-chip address, and whether it
// emits or receives. Positions are element centres in device units.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/ksp/ksp_records.h"

namespace nuvix::sim {

struct PointD {
  double x = 0;
  double y = 0;
};

// Edges by the loader's names: the first x edge runs along the top (smallest y), the second
// along the bottom, the first y edge along the left (smallest x), the second along the right.
enum class Edge : uint8_t { FirstX = 0, SecondX = 1, FirstY = 2, SecondY = 3 };

// Node flags as the loader keeps them.
inline constexpr uint8_t kNodeFirstX = 0x01;
inline constexpr uint8_t kNodeSecondX = 0x02;
inline constexpr uint8_t kNodeFirstY = 0x04;
inline constexpr uint8_t kNodeSecondY = 0x08;
inline constexpr uint8_t kNodeEmitter = 0x10;
inline constexpr uint8_t kNodeSecondPart = 0x20;
inline constexpr uint8_t kNodeCorner = 0x40;
inline constexpr uint8_t kNodeDead = 0x80;

struct LayoutNode {
  Edge edge = Edge::FirstX;
  uint16_t index = 0;    // position along its edge in array order (left to right, top to bottom)
  uint16_t ringPos = 0;  // position in the ring counted from the ring start
  uint8_t boardId = 0;
  uint8_t boardPos = 0;  // position within its board, in ring order
  uint8_t group = 0;
  uint8_t bit = 0;
  uint8_t flags = 0;
  PointD centre;

  bool emitter() const { return flags & kNodeEmitter; }
  bool dead() const { return flags & kNodeDead; }
  bool corner() const { return flags & kNodeCorner; }
};

struct FrameLayout {
  uint8_t coreType = 0;
  uint8_t edges = 0;  // 2, 3 or 4
  uint16_t xNodes = 0;
  uint16_t yNodes = 0;
  DerivedGeometry geometry;
  std::vector<LayoutNode> ring;  // ring order from the ring start
  // Flags (of 0x30) an emitter address matches: 0x30, or 0x10 where emitters sit in either
  // part of the ring (core type 9).
  uint8_t emitterFlags = kNodeEmitter | kNodeSecondPart;

  // The node at index i of an edge, or null when the frame has no such node.
  const LayoutNode* At(Edge edge, int index) const;
  // First node along the ring from its start with this address (board < 0: any board),
  // taking emitters (flags & 0x30 == emitterFlags) or receivers (flags & 0x30 == 0); null
  // when none.
  const LayoutNode* FindByAddress(bool emitter, int board, int group, int bit) const;

 private:
  friend std::optional<FrameLayout> BuildFrameLayout(const BoardDescription&, std::string*);
  std::vector<int32_t> byEdge_[4];  // edge index -> ring position
};

// Builds the ring by the loader's rules (shape from the node count, board placement that may
// not cross an edge end, parts, addresses, dead and corner nodes, element thinning).
// Core families without an address rule (sim/ksp/core_family.h) fail with a message.
std::optional<FrameLayout> BuildFrameLayout(const BoardDescription& desc, std::string* error);

}  // namespace nuvix::sim
