#include "service/outputs/process_outputs.h"

namespace nuvix {

// The HID touch and mouse outputs keep no process-wide state yet; the TUIO and FLASH
// outputs keep theirs in tuio_output.cpp and flash_output.cpp.
bool InitHidTouchOutput() { return true; }
void FreeHidTouchOutput() {}
bool InitMouseEmulation() { return true; }
void FreeMouseEmulation() {}

}  // namespace nuvix
