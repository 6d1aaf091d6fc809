#include "service/outputs/hid_touch_output.h"

namespace nuvix {

void CHidTouchOutput::Attach(const HardwareDevConfig&) {}
void CHidTouchOutput::ProcessFrame(FramePointBuffer&) {}
void CHidTouchOutput::Detach() { list = nullptr; }

}  // namespace nuvix
