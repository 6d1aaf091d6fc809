/*
 * Turns configured button cells into ready actions at load time, so that a frame only has to track
 * one touch and test rectangles. The first touch-down on a strip, in buffer order, starts the
 * following; later frames average its position, and its lift ends the following and looks that
 * position up among the strip's actions. The followed strip is held as a pointer into pages, so
 * pages may change only together with a reset of the following, as Load and Free do.
 */
#include "service/outputs/shortcut_keys.h"

#include <algorithm>
#include <string>

#include "common/le_bytes.h"
#include "service/outputs/us_key_layout.h"

namespace nuvix {

namespace {

int32_t KeyValue(uint8_t virtualKey) { return int32_t(VirtualKeyToScanCode(virtualKey)) << 8 | virtualKey; }

// The Key bit wins over both message bits, and Broadcast wins over Window; with none of them set
// the kind stays none and just the rectangle is filled. Ctrl and Shift without Alt pack as 0x1D11,
// 0x2A10, 0.
ShortcutAction MakeAction(const ButtonInfo& b) {
  ShortcutAction a;
  a.xMin = b.Left;
  a.xMax = b.Right;
  a.yMin = b.Top;
  a.yMax = b.Bottom;
  const uint8_t kc = b.KeyConfig;
  if (kc & KeyConfigBit::Key) {
    a.kind = kShortcutKeys;
    int n = 0;
    if (kc & KeyConfigBit::CTRL) a.modifiers[size_t(n++)] = KeyValue(kVkControl);
    if (kc & KeyConfigBit::ALT) a.modifiers[size_t(n++)] = KeyValue(kVkMenu);
    if (kc & KeyConfigBit::SHIFT) a.modifiers[size_t(n++)] = KeyValue(kVkShift);
    n = 0;
    for (uint8_t k : {b.Key1(), b.Key2(), b.Key3()}) {
      if (k != 0) a.keys[size_t(n++)] = ShortcutKeyValue(k);
    }
    return a;
  }
  if (!(kc & (KeyConfigBit::Broadcast | KeyConfigBit::Window))) return a;
  a.kind = (kc & KeyConfigBit::Broadcast) ? kShortcutBroadcast : kShortcutWindow;
  // The text is read within its 32 units and cut to 31.
  const std::u16string text = b.Text();
  const size_t n = std::min<size_t>(text.size(), kMaxTextUnits);
  std::copy_n(text.begin(), n, a.text.begin());
  a.text[n] = 0;
  if (a.kind == kShortcutWindow) a.message = b.MsgId;
  a.wParam = b.WPARAM;
  a.lParam = b.LPARAM;
  return a;
}

}  // namespace

int32_t ShortcutKeyValue(uint8_t keyCode) {
  uint8_t vk = keyCode;
  // 'A' becomes 0x1E41. The code 0x61 is not taken as a lower-case letter but as the virtual key
  // of keypad 1, giving 0x4F61.
  if ((keyCode >= '0' && keyCode <= '9') || (keyCode >= 'A' && keyCode <= 'Z'))
    vk = CharToVirtualKey(keyCode);
  return KeyValue(vk);
}

void CShortcutKeys::Load(const HardwareDevConfig* config) {
  Free();
  if (config == nullptr || config->ButtonRectCount == 0) return;
  const int count = std::min<int>(config->ButtonRectCount, kMaxButtonRects);
  pages.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    const ButtonRect& r = config->ButtonRects[size_t(i)];
    ShortcutPage& p = pages[size_t(i)];
    p.AreaId = r.AreaId;
    const int cells = r.CellCount();
    // A strip whose cell count is out of range keeps its page with count 0: a touch on it is still
    // followed, but its lift finds no button.
    if (cells < 1 || cells > kMaxButtonCells) continue;
    p.count = uint8_t(cells);
    p.actions.reserve(size_t(cells));
    for (int c = 0; c < cells; ++c) p.actions.push_back(MakeAction(r.Buttons[size_t(c)]));
  }
  pageCount = uint8_t(count);
}

void CShortcutKeys::Free() { *this = CShortcutKeys{}; }

// x and y stay as they are, because ProcessFrame tests them against the buttons after this call.
void CShortcutKeys::StopFollowing() {
  following = 0;
  followedId = 0;
  followedRectId = 0;
  page = nullptr;
}

void CShortcutKeys::Fire(const ShortcutAction& a, FunctionAction& action) const {
  namespace fa = function_action;
  action[fa::Fired] = 1;
  action[fa::Kind] = a.kind;
  if (a.kind == kShortcutKeys) {
    for (int i = 0; i < kActionModifierSlots; ++i)
      StoreI32(&action[fa::Modifiers + size_t(i) * 4], a.modifiers[size_t(i)]);
    for (int i = 0; i < kActionKeySlots; ++i) StoreI32(&action[fa::Keys + size_t(i) * 4], a.keys[size_t(i)]);
    return;
  }
  // The text with its NUL (at most 31 units and the NUL: 32 units, 64 bytes).
  for (size_t i = 0; i < kTextFieldUnits; ++i) {
    StoreU16(&action[fa::Text + i * 2], a.text[i]);
    if (a.text[i] == 0) break;
  }
  StoreU32(&action[fa::MsgId], a.message);
  StoreU32(&action[fa::WParam], a.wParam);
  StoreU32(&action[fa::LParam], a.lParam);
}

void CShortcutKeys::ProcessFrame(FramePointBuffer& buffer, FunctionAction& action) {
  action[function_action::Fired] = 0;
  if (!following) {
    for (const TouchPoint* p = buffer.points; p != nullptr; p = p->next) {
      const auto match = std::find_if(pages.begin(), pages.end(),
                                      [&](const ShortcutPage& pg) { return pg.AreaId == p->touchRectId; });
      if (match == pages.end() || p->state != kTouchDown) continue;
      followedId = p->touchId;
      followedRectId = p->touchRectId;
      x = p->x;
      y = p->y;
      following = 1;
      page = &*match;
      return;
    }
    return;
  }

  const TouchPoint* p = buffer.points;
  while (p != nullptr && p->touchId != followedId) p = p->next;
  if (p == nullptr) return;  // gone for now: the following goes on
  if (p->touchRectId != followedRectId) {
    StopFollowing();
    return;
  }
  if (p->state == kTouchMove) {
    // Each move halves the distance to the new point: from 100, two moves at 200 give 150 and then
    // 175. The sum is taken in 64 bits so that it cannot overflow.
    x = int32_t((int64_t(x) + p->x) / 2);
    y = int32_t((int64_t(y) + p->y) / 2);
  } else if (p->state == kTouchUp) {
    // StopFollowing clears page, so it is saved first. The lift's own coordinates are not averaged
    // in.
    const ShortcutPage* pg = page;
    StopFollowing();
    if (pg == nullptr) return;
    for (int i = 0; i < pg->count; ++i) {
      const ShortcutAction& a = pg->actions[size_t(i)];
      // Edges are inclusive, so a point on a border shared by two buttons goes to the earlier one,
      // even when that one has no action.
      if (x < a.xMin || x > a.xMax || y < a.yMin || y > a.yMax) continue;
      if (a.kind != kShortcutNone) Fire(a, action);
      break;
    }
  }
}

}  // namespace nuvix
