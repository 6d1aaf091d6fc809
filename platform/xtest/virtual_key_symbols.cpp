/*
 * Maps key codes to keysyms without any state: runs of consecutive codes are computed by offset,
 * the rest go through a switch. The input injector uses the result to find a keycode and treats 0
 * as an unsupported key. Letter and punctuation keys are named by their unshifted symbol, since
 * Shift has codes of its own.
 */
#include "platform/xtest/virtual_key_symbols.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace nuvix {

unsigned long KeysymForVirtualKey(uint8_t vk) {
  // Both sides count upwards without gaps, so the offset carries over: 0x35 gives XK_0 + 5, which
  // is XK_5.
  if (vk >= 0x30 && vk <= 0x39) return XK_0 + (vk - 0x30);     // digits
  // The lower-case keysym is the unshifted one: 0x43 gives XK_a + 2, which is XK_c.
  if (vk >= 0x41 && vk <= 0x5A) return XK_a + (vk - 0x41);     // letters
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);  // keypad digits
  // 0x87 is offset 23, so the last code of the run gives XK_F24.
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);    // F1..F24
  switch (vk) {
    case 0x08:
      return XK_BackSpace;
    case 0x09:
      return XK_Tab;
    case 0x0C:
      return XK_Clear;
    case 0x0D:
      return XK_Return;
    // The codes without a side, 0x10 to 0x12, press the left key, the same as 0xA0, 0xA2 and 0xA4
    // below.
    case 0x10:
      return XK_Shift_L;
    case 0x11:
      return XK_Control_L;
    case 0x12:
      return XK_Alt_L;
    case 0x13:
      return XK_Pause;
    case 0x14:
      return XK_Caps_Lock;
    case 0x1B:
      return XK_Escape;
    case 0x20:
      return XK_space;
    case 0x21:
      return XK_Prior;
    case 0x22:
      return XK_Next;
    case 0x23:
      return XK_End;
    case 0x24:
      return XK_Home;
    case 0x25:
      return XK_Left;
    case 0x26:
      return XK_Up;
    case 0x27:
      return XK_Right;
    case 0x28:
      return XK_Down;
    case 0x2C:
      return XK_Print;
    case 0x2D:
      return XK_Insert;
    case 0x2E:
      return XK_Delete;
    case 0x2F:
      return XK_Help;
    case 0x5B:
      return XK_Super_L;
    case 0x5C:
      return XK_Super_R;
    case 0x5D:
      return XK_Menu;
    case 0x6A:
      return XK_KP_Multiply;
    case 0x6B:
      return XK_KP_Add;
    case 0x6C:
      return XK_KP_Separator;
    case 0x6D:
      return XK_KP_Subtract;
    case 0x6E:
      return XK_KP_Decimal;
    case 0x6F:
      return XK_KP_Divide;
    case 0x90:
      return XK_Num_Lock;
    case 0x91:
      return XK_Scroll_Lock;
    case 0xA0:
      return XK_Shift_L;
    case 0xA1:
      return XK_Shift_R;
    case 0xA2:
      return XK_Control_L;
    case 0xA3:
      return XK_Control_R;
    case 0xA4:
      return XK_Alt_L;
    case 0xA5:
      return XK_Alt_R;
    case 0xAD:
      return XF86XK_AudioMute;
    case 0xAE:
      return XF86XK_AudioLowerVolume;
    case 0xAF:
      return XF86XK_AudioRaiseVolume;
    case 0xB0:
      return XF86XK_AudioNext;
    case 0xB1:
      return XF86XK_AudioPrev;
    case 0xB2:
      return XF86XK_AudioStop;
    case 0xB3:
      return XF86XK_AudioPlay;
    // From here to 0xDE the symbols are those of a US keyboard; another layout may have them on
    // other keys or on none.
    case 0xBA:
      return XK_semicolon;
    case 0xBB:
      return XK_equal;
    case 0xBC:
      return XK_comma;
    case 0xBD:
      return XK_minus;
    case 0xBE:
      return XK_period;
    case 0xBF:
      return XK_slash;
    case 0xC0:
      return XK_grave;
    case 0xDB:
      return XK_bracketleft;
    case 0xDC:
      return XK_backslash;
    case 0xDD:
      return XK_bracketright;
    case 0xDE:
      return XK_apostrophe;
    default:
      return 0;
  }
}

}  // namespace nuvix
