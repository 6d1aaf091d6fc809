#include "service/outputs/flash_output.h"

namespace nuvix {

void CFlashOutput::Attach(const HardwareDevConfig&) {}
void CFlashOutput::ProcessFrame(FramePointBuffer&) {}
void CFlashOutput::Destroy() { list = nullptr; }

}  // namespace nuvix
