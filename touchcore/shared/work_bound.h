#pragma once
// A count of the work one frame's detection stages may do. Their loops spend units at their
// heads and stop once the count passes the bound, so a frame of random levels (thousands of
// Shadows, regions crossing each other everywhere) costs about the bound and no more; a frame
// that reaches it keeps none of its half-built candidates.
#include <cstdint>

namespace nuvix {

struct WorkBound {
  uint32_t bound = 0;   // units one frame may spend
  uint32_t spent = 0;   // units spent in this frame
  uint32_t capped = 0;  // frames whose stages stopped at the bound

  void Start() { spent = 0; }
  // Spends n units; true once the frame is past its bound.
  bool Spend(uint32_t n = 1) {
    spent = n > UINT32_MAX - spent ? UINT32_MAX : spent + n;
    return spent > bound;
  }
  bool Over() const { return spent > bound; }
  // Ends the frame's stages: true (and counted) when they stopped at the bound.
  bool Finish() {
    if (!Over()) return false;
    ++capped;
    return true;
  }
};

}  // namespace nuvix
