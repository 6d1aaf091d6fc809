#include "service/outputs/process_outputs.h"

namespace nuvix {

// The HID touch and mouse outputs keep theirs in hid_touch_output.cpp and
// mouse_emulator.cpp; the modules below keep none yet.
void FreeTuioOutputs() {}
void InitTuioOutputState() {}
void CloseAllFlashServers() {}
void InitFlashOutputState() {}

}  // namespace nuvix
