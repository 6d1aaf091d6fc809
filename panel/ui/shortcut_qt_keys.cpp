/*
 * Translates a Qt key into a virtual-key code in three stages: contiguous ranges by arithmetic,
 * then the keypad's operator keys, then a table for the rest. The order matters, because the
 * keypad stage must catch keys such as Plus before the table gives them their main-keyboard code.
 * The table follows a US layout and folds a shifted symbol onto the key that types it, so Shift
 * itself is not part of the result.
 */
#include "panel/ui/shortcut_qt_keys.h"

#include <Qt>

namespace nuvix {

int VirtualKeyOfQtKey(int qtKey, bool keypad) {
  // Both sides number these keys consecutively, so the offset carries over: F1 gives 112 and F12
  // gives 123. F13 and above match nothing below and end as 0.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 112 + (qtKey - Qt::Key_F1);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 65 + (qtKey - Qt::Key_A);
  // The digit 5 gives 53 on the main row and 101 on the keypad.
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return (keypad ? 96 : 48) + (qtKey - Qt::Key_0);
  if (keypad) {
    switch (qtKey) {
      case Qt::Key_Asterisk:
        return 106;
      case Qt::Key_Plus:
        return 107;
      case Qt::Key_Minus:
        return 109;
      case Qt::Key_Period:
        return 110;
      case Qt::Key_Slash:
        return 111;
      // Other keypad keys share the codes of the table below: keypad Enter gives 13, and Home on
      // the keypad gives 36.
      default:
        break;
    }
  }
  switch (qtKey) {
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Pause:
      return 19;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab, which is still the Tab key.
    case Qt::Key_Backtab:
      return 9;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_End:
      return 35;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_Clear:
      return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_CapsLock:
      return 20;
    case Qt::Key_ScrollLock:
      return 145;
    case Qt::Key_NumLock:
      return 144;
    case Qt::Key_Select:
      return 41;
    case Qt::Key_Printer:
      return 42;
    case Qt::Key_Execute:
      return 43;
    case Qt::Key_Print:
    case Qt::Key_SysReq:
      return 44;
    case Qt::Key_Super_L:
    // Meta does not tell left from right and is counted as the left key.
    case Qt::Key_Meta:
      return 91;
    case Qt::Key_Super_R:
      return 92;
    case Qt::Key_Menu:
      return 93;
    case Qt::Key_Sleep:
      return 95;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
      return 186;
    case Qt::Key_Slash:
    case Qt::Key_Question:
      return 191;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
      return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
      return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
      return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
      return 221;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
      return 222;
    case Qt::Key_Equal:
    // Reached only by the main keyboard's plus, which shares a key with the equals sign; the
    // keypad's has already returned 107.
    case Qt::Key_Plus:
      return 187;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      return 189;
    case Qt::Key_Comma:
    case Qt::Key_Less:
      return 188;
    case Qt::Key_Period:
    case Qt::Key_Greater:
      return 190;
    // The shifted digits of a US keyboard.
    case Qt::Key_ParenRight:
      return 48;
    case Qt::Key_Exclam:
      return 49;
    case Qt::Key_At:
      return 50;
    case Qt::Key_NumberSign:
      return 51;
    case Qt::Key_Dollar:
      return 52;
    case Qt::Key_Percent:
      return 53;
    case Qt::Key_AsciiCircum:
      return 54;
    case Qt::Key_Ampersand:
      return 55;
    // The main keyboard's asterisk is Shift+8, hence the code of 8; the keypad's has returned 106
    // above.
    case Qt::Key_Asterisk:
      return 56;
    case Qt::Key_ParenLeft:
      return 57;
    default:
      return 0;
  }
}

}  // namespace nuvix
