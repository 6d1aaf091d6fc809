#pragma once
// Section 2 of HardwareData, the beam table: the address index over the ring's nodes, the
// builder that turns a resolved entry into a beam, and the resolution of the whole table in
// the core type's layout (beam_table_layouts.h).
#include <algorithm>
#include <cstdint>
#include <span>

#include "touchcore/core_types.h"
#include "touchcore/hardware_loader.h"
#include "touchcore/loader/board_node_ring.h"

namespace nuvix {

class TouchPool;

namespace loader {

// Address lookup: the first node along the ring from its start with a given part/emitter
// mask value, board, group and bit. Keys sort by value, then ring position.
struct AddressKey {
  uint32_t key;
  int ringPos;
};

inline uint32_t MakeKey(uint8_t mask, uint8_t board, uint8_t group, uint8_t bit) {
  return (uint32_t(mask) << 24) | (uint32_t(board) << 16) | (uint32_t(group) << 8) | bit;
}

struct NodeIndex {
  AddressKey* withBoard = nullptr;
  AddressKey* anyBoard = nullptr;
  int count = 0;
  const Ring* ring = nullptr;

  Node* Find(const AddressKey* keys, uint32_t key) const {
    const AddressKey* end = keys + count;
    const AddressKey* it =
        std::lower_bound(keys, end, key, [](const AddressKey& a, uint32_t k) { return a.key < k; });
    if (it == end || it->key != key) return nullptr;
    return ring->order[it->ringPos];
  }
  // board < 0: any board.
  Node* Match(uint8_t mask, int board, uint8_t group, uint8_t bit) const {
    if (board < 0) return Find(anyBoard, MakeKey(mask, 0, group, bit));
    return Find(withBoard, MakeKey(mask, uint8_t(board), group, bit));
  }
};

// Keys of every node of the ring, sorted; false when the pool is exhausted.
bool BuildNodeIndex(const FrameModel& m, const Ring& ring, TouchPool& pool, NodeIndex* index);

struct BeamBuilder {
  FrameModel* model;
  const Ring* ring;
  TouchPool* pool;
  bool reviveDead;  // a dead node a beam names loses its dead flag (CoreLoaderRules)
  int count = 0;

  // Links a beam of the two nodes; false (load refused) when either is missing or dead, both
  // are corner nodes, or not exactly one is an emitter.
  bool Add(Node* emitter, Node* receiver, const uint8_t groupBytes[4], uint32_t control);
};

// Node masks an address matches (part and emitter flags).
constexpr uint8_t kMaskEmitterSecond = kNodeEmitter | kNodeSecondPart;  // 0x30
constexpr uint8_t kMaskEmitterFirst = kNodeEmitter;                     // 0x10
constexpr uint8_t kMaskReceiverSecond = kNodeSecondPart;                // 0x20
constexpr uint8_t kMaskReceiverFirst = 0;

// Resolves the table in the layout of the rules and indexes the beams by their position in
// it; false (load refused) when rules is null or any entry yields no beam.
bool ResolveBeams(std::span<const uint8_t> s2, const CoreLoaderRules* rules, const Ring& ring,
                  TouchPool& pool, FrameModel* m);

}  // namespace loader

}  // namespace nuvix
