#include "service/outputs/mouse_emulator.h"

namespace nuvix {

void CMouseEmulator::Attach(const MouseSettings&, uint32_t) {}
void CMouseEmulator::ProcessFrame(FramePointBuffer&) {}
void CMouseEmulator::Detach() {}

}  // namespace nuvix
