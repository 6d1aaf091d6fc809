#pragma once
// The two input frames (current and spare) that a variant carves in its arena for the feeds.
#include <cstdint>

#include "touchcore/core_arena.h"
#include "touchcore/core_types.h"

namespace nuvix {

// An input frame with room for capacity bytes of beam data, carved for the arena's life.
CoreInputFrame* CarveInputFrame(CoreArena* arena, uint16_t capacity);

// Carves the handle's current and spare input frames; false when the arena has no room.
bool CarveInputFrames(CoreHandle* handle, CoreArena* arena, uint16_t capacity);

// Readies both input frames for the first feed: length = capacity, mode byte 255, the
// full-scan request in every scan word and zeroed data. No unset request word ever goes back
// to the frame.
void ResetInputFrames(CoreHandle* handle, uint16_t capacity);

}  // namespace nuvix
