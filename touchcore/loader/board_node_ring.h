#pragma once
// The ring of nodes built from section 1's board description: the node array edge by edge,
// the ring order from the rotated start, partners, board data and addresses, the thinning
// rules and the edge, dead and corner flags.
#include "touchcore/core_types.h"
#include "touchcore/hardware_loader.h"

namespace nuvix {

class TouchPool;

namespace loader {

struct Ring {
  Node** order = nullptr;  // ring order from the ring start
  int* ringPos = nullptr;  // ring position of every node index
  int edges = 0;
  int edgeLength[4] = {};  // firstX, secondX, firstY, secondY
  Node* edgeStart[4] = {};
};

enum EdgeId { kFirstX = 0, kSecondX = 1, kFirstY = 2, kSecondY = 3 };

// Builds the ring of a validated board record into the model. rules null (no core for the
// type): the nodes get no address and no thinning. False when the pool is exhausted.
bool BuildNodeRing(const BoardRecord& b, const CoreLoaderRules* rules, int edges, TouchPool& pool,
                   FrameModel* m, Ring* ring);

// Receiver thinning over one edge of n nodes (array order), walked forward or backward.
void ThinReceivers(Node* edge, int n, bool backward);

}  // namespace loader

}  // namespace nuvix
