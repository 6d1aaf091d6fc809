/*
 * Lays each input frame out as one arena block, header first and beam bytes behind it, and hangs
 * the pair on the handle, where the reset later finds them.
 */
#include "touchcore/shared/input_frames.h"

#include <algorithm>
#include <new>

#include "touchcore/scan_frame.h"

namespace nuvix {

CoreInputFrame* CarveInputFrame(CoreArena* arena, uint16_t capacity) {
  // Rounds the header up to a multiple of kArenaAlign, which must be a power of two: with 16, 40
  // bytes would become 48.
  size_t head = (sizeof(CoreInputFrame) + kArenaAlign - 1) & ~(kArenaAlign - 1);
  auto* raw = static_cast<uint8_t*>(arena->CarveKept(head + capacity));
  if (!raw) return nullptr;
  auto* f = new (raw) CoreInputFrame{};
  f->marker = kInputFrameMarker;
  f->data = raw + head;
  return f;
}

bool CarveInputFrames(CoreHandle* h, CoreArena* arena, uint16_t capacity) {
  CoreInputFrame* a = CarveInputFrame(arena, capacity);
  CoreInputFrame* b = a ? CarveInputFrame(arena, capacity) : nullptr;
  // A null b covers either carve failing; the handle's pointers are then left untouched.
  if (!b) return false;
  h->currentInput = a;
  h->spareInput = b;
  return true;
}

void ResetInputFrames(CoreHandle* h, uint16_t capacity) {
  for (CoreInputFrame* f : {h->currentInput, h->spareInput}) {
    if (!f) continue;
    f->length = capacity;
    f->modeByte = 255;
    for (uint32_t& w : f->scanWords) w = kFullScanWord;
    // The capacity must not exceed the carved one, or this writes past the block.
    std::fill(f->data, f->data + capacity, uint8_t(0));
  }
}

}  // namespace nuvix
