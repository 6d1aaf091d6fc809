#pragma once
// The service's choice of virtual HID provider and desktop input injector.
#include <memory>
#include <string>
#include <string_view>

#include "platform/input_injector.h"
#include "platform/virtual_hid.h"

namespace nuvix {

// "uhid" (our devices on /dev/uhid, or uinput where it is missing), "record:FILE" (every
// report appended to FILE) or "none". A provider, or nullptr with no error for "none";
// on a bad choice nullptr and *why says what is wrong.
std::shared_ptr<VirtualHid> MakeVirtualHid(std::string_view choice, std::string* why);

// XTest on $DISPLAY when the build has it and a display is set, else nullptr (*why: why not).
std::shared_ptr<InputInjector> MakeDesktopInputInjector(std::string* why);

}  // namespace nuvix
