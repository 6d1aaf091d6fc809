#include "service/outputs/shortcut_keys.h"

namespace nuvix {

void CShortcutKeys::Load(const HardwareDevConfig&) {}
void CShortcutKeys::ProcessFrame(FramePointBuffer&, FunctionAction& action) { action[0] = 0; }
void CShortcutKeys::Free() {}

}  // namespace nuvix
