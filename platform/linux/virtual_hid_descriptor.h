#pragma once
// The report descriptor of our virtual touch screen on /dev/uhid: a touch screen
// collection (report 1: six contacts of status bits tip switch, in range and confidence,
// x, y, width, height 1..32766 and a contact identifier, then the contact count and a pad
// byte; feature report 2: the maximum contact count) and a mouse collection (report 3:
// three buttons and a pad, absolute x and y 1..32766, two pad bytes).
#include <cstdint>
#include <span>

namespace nuvix {

std::span<const uint8_t> VirtualHidReportDescriptor();

// The value of feature report 2: the contacts the screen follows at once.
inline constexpr uint8_t kVirtualHidMaxContacts = 64;

}  // namespace nuvix
