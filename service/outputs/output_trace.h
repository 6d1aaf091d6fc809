#pragma once
// What a test sees of the output chain: every step a buffer takes and every shortcut event
// the chain sends. The device's observer carries these without knowing the outputs.
#include <cstddef>
#include <cstdint>
#include <span>

namespace nuvix {

struct FramePointBuffer;

// Every step a buffer takes, in chain order (ShortcutEvent only when an action fired).
enum class OutputStep : uint8_t {
  AssignAreas,
  MapShortcutSpace,
  ShortcutKeys,
  ShortcutEvent,
  MapSdkSpace,
  SdkTouchFrame,
  MapHidSpace,
  HidTouch,
  Mouse,
  MapUnitSpaceTuio,
  Tuio,
  MapUnitSpaceFlash,
  Flash,
};

// Sees every step of every buffer (tests).
using OutputTraceFn = void (*)(void* context, OutputStep step, const FramePointBuffer& buffer);

// The event of a fired shortcut: 4 bytes of room for the packet header, 0x3F, then bytes
// 1..109 of the action.
inline constexpr size_t kShortcutEventSize = 115;

// Sees every shortcut event the chain sends (tests).
using OutputEventTraceFn = void (*)(void* context, std::span<const uint8_t, kShortcutEventSize> event);

}  // namespace nuvix
