#pragma once
// Qt keys as the virtual-key codes a shortcut icon stores and the service fires.
namespace nuvix {

// The virtual-key code of a Qt key (Qt::Key) with its modifiers (keypad keys have their
// own codes); 0 for a key without one.
int VirtualKeyOfQtKey(int qtKey, bool keypad);

}  // namespace nuvix
