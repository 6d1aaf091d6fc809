#pragma once
// Process-wide state of the report outputs, set up once by the service start and released
// by the service stop, in the order the service calls them. Each output module keeps its
// own lists and lock.
namespace nuvix {

// Virtual-HID touch output: mutex, device list, per-device map list, report buffer
// (hid_touch_output.cpp; the mouse output in mouse_emulator.cpp, TUIO in tuio_output.cpp,
// FLASH in flash_output.cpp).
bool InitHidTouchOutput();
void FreeHidTouchOutput();
// Mouse output through the virtual HID device.
bool InitMouseEmulation();
void FreeMouseEmulation();
// TUIO destinations: FreeTuioOutputs releases every destination; InitTuioOutputState
// creates the TUIO mutex and empties the destination and per-device lists.
void FreeTuioOutputs();
void InitTuioOutputState();
// FLASH servers: CloseAllFlashServers closes every server; InitFlashOutputState empties
// the server list and creates the FLASH mutex.
void CloseAllFlashServers();
void InitFlashOutputState();

}  // namespace nuvix
