#pragma once
// The three things an address can make of a node: a receiver, an emitter, or a dead element
// without an address.
#include <cstdint>

#include "touchcore/hardware_loader.h"

namespace nuvix::loader {

inline void SetReceiver(Node* n, int group, int bit) {
  n->group = uint8_t(group);
  n->bit = uint8_t(bit);
  n->flags &= uint8_t(~kNodeEmitter);
}

inline void SetEmitter(Node* n, int group, int bit) {
  n->group = uint8_t(group);
  n->bit = uint8_t(bit);
  n->flags |= kNodeEmitter;
}

inline void SetDead(Node* n) {
  n->group = 0xFF;
  n->bit = 0xFF;
  n->flags |= kNodeDead;
}

}  // namespace nuvix::loader
