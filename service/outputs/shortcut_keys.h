#pragma once
// The shortcut strips of a device: grids of up to 32 buttons printed beside the touch
// surface. A touch that goes down on a strip is followed (its position smoothed) and, when
// it lifts on a button, the button's action fills the FunctionAction record: a key
// combination, a broadcast registered window message, or a message to a window found by its
// title. Positions come from the mapper's shortcut space, in the strip's own rectangle.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/hardware_dev_config.h"
#include "touchcore/touch_point.h"

namespace nuvix {

// A fired action (110 bytes, little-endian):
//   0       1 when an action fired in this frame
//   1       kind: 1 key combination, 2 broadcast message, 3 window message
//   2-65    kinds 2 and 3: the name or window title, UTF-16, NUL-terminated
//   66-69   kind 3: message number; kind 2: 0
//   70-73   kinds 2 and 3: wParam        74-77  kinds 2 and 3: lParam
//   78-89   kind 1: three modifier keys  90-109 kind 1: five keys
// Keys are (scan code << 8) | virtual key, packed from the first slot, the rest 0. Fields
// the kind does not use keep what an earlier action wrote.
inline constexpr size_t kFunctionActionSize = 110;
using FunctionAction = std::array<uint8_t, kFunctionActionSize>;

namespace function_action {
inline constexpr size_t Fired = 0;
inline constexpr size_t Kind = 1;
inline constexpr size_t Text = 2;
inline constexpr size_t MsgId = 66;
inline constexpr size_t WParam = 70;
inline constexpr size_t LParam = 74;
inline constexpr size_t Modifiers = 78;
inline constexpr size_t Keys = 90;
}  // namespace function_action

inline constexpr int kActionModifierSlots = 3;
inline constexpr int kActionKeySlots = 5;
inline constexpr size_t kActionTextUnits = 33;

enum ShortcutKind : uint8_t {
  kShortcutNone = 0,
  kShortcutKeys = 1,
  kShortcutBroadcast = 2,
  kShortcutWindow = 3
};

// One button, row-major in its page.
struct ShortcutAction {
  int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // inclusive, strip coordinates
  uint8_t kind = kShortcutNone;
  std::array<char16_t, kActionTextUnits> text{};  // NUL-terminated
  uint32_t message = 0, wParam = 0, lParam = 0;
  std::array<int32_t, kActionModifierSlots> modifiers{};
  std::array<int32_t, kActionKeySlots> keys{};
};

// One strip.
struct ShortcutPage {
  uint8_t AreaId = 0;
  uint8_t count = 0;  // rows x columns when that lies in 1..32, else 0
  std::vector<ShortcutAction> actions;
};

// The virtual keys of the modifiers.
inline constexpr uint8_t kVkShift = 0x10;
inline constexpr uint8_t kVkControl = 0x11;
inline constexpr uint8_t kVkMenu = 0x12;  // Alt

// (scan code << 8) | virtual key of a configured key code: digits and capitals are turned
// into their virtual keys first, any other code is a virtual key.
int32_t ShortcutKeyValue(uint8_t keyCode);

struct CShortcutKeys {
  std::vector<ShortcutPage> pages;
  uint8_t pageCount = 0;
  uint8_t followedId = 0;
  uint8_t followedRectId = 0;
  int32_t x = 0, y = 0;  // smoothed position of the followed touch
  uint8_t following = 0;
  const ShortcutPage* page = nullptr;

  // One page per ButtonRect entry; nothing for a null configuration or a count of 0.
  void Load(const HardwareDevConfig* config);
  void Load(const HardwareDevConfig& config) { Load(&config); }
  // Clears action byte 0, follows the touch on a strip and fills the record when it lifts on
  // a button.
  void ProcessFrame(FramePointBuffer& buffer, FunctionAction& action);
  void Free();

 private:
  void Fire(const ShortcutAction& a, FunctionAction& action) const;
  void StopFollowing();
};

}  // namespace nuvix
