#include "service/outputs/process_outputs.h"

namespace nuvix {

// No output module keeps process-wide state yet.
bool InitHidTouchOutput() { return true; }
void FreeHidTouchOutput() {}
bool InitMouseEmulation() { return true; }
void FreeMouseEmulation() {}
void FreeTuioOutputs() {}
void InitTuioOutputState() {}
void CloseAllFlashServers() {}
void InitFlashOutputState() {}

}  // namespace nuvix
