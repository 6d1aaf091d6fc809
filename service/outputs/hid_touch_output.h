#pragma once
// The virtual-HID touch output: the points of every device, in HID space, as touch reports
// of up to six contacts to the virtual touch screen of their monitor. The virtual devices,
// the map lists of all device outputs and the report buffer are process-wide, made by
// InitHidTouchOutput at service start and freed by FreeHidTouchOutput at stop; each output
// thread attaches one CHidTouchOutput for its lifetime. Every report carries the time of
// its frame as the scan time the device hands the kernel. A lift (a status-4 report) that
// fails to write stays and is sent again with the next frame until it is through.
#include <array>
#include <cstdint>
#include <string_view>

#include "common/hardware_dev_config.h"
#include "platform/virtual_hid.h"
#include "touchcore/touch_point.h"

namespace nuvix {

struct HidMapList;

// Contact states of a slot.
inline constexpr uint8_t kContactTouching = 7;
inline constexpr uint8_t kContactLiftPending = 6;
inline constexpr uint8_t kContactLiftReported = 4;
inline constexpr uint8_t kContactFree = 255;
// The contacts one virtual device holds at once (also those still lifting): the screen's
// declared maximum; touches past it are dropped (said once per device in the log).
inline constexpr size_t kMaxHidContacts = kVirtualHidMaxContacts;
inline constexpr size_t kContactsPerReport = 6;

// Takes the provider set by SetVirtualHid; frees any earlier state first.
bool InitHidTouchOutput();
// Lifts every contact still down (sending the reports), closes and frees the devices.
void FreeHidTouchOutput();

struct CHidTouchOutput {
  HidMapList* list = nullptr;  // none while detached
  uint64_t serial = 0;         // of the list: a list freed by a stop is never taken for it

  // Without a configuration: one entry for monitor 0.
  bool Attach(const HardwareDevConfig* config);
  bool Attach(const HardwareDevConfig& config) { return Attach(&config); }
  void ProcessFrame(FramePointBuffer& buffer);
  void Detach();
};

// Compares UTF-16 units with 'A'..'Z' folded to lower case: <0, 0, >0. A path that goes on
// where the other has ended compares less.
int ComparePathNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace nuvix
