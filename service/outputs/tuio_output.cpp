#include "service/outputs/tuio_output.h"

namespace nuvix {

bool CTuioOutput::Attach(const TuioSetupEntry*, int) { return true; }
void CTuioOutput::ProcessFrame(FramePointBuffer&) {}
void CTuioOutput::Detach() { list = nullptr; }

}  // namespace nuvix
