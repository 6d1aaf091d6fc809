/*
 * Turns the service's text setting into a virtual HID provider, and $DISPLAY into a desktop input
 * injector. Both kinds of provider get the same monitor size source, which they can call later, as
 * devices open. A null provider alone is not an error, since "none" gives it too: the caller tells
 * them apart by whether *why is empty.
 */
#include "platform/virtual_hid_choice.h"

#include <cstdlib>
#include <cstring>

#include "platform/linux/uhid_virtual_hid.h"
#include "platform/virtual_hid_record.h"
#ifdef NUVIX_HAVE_XTEST
#include "platform/xtest/xtest_input_injector.h"
#endif
#ifdef NUVIX_HAVE_XRANDR
#include "platform/xrandr/xrandr_monitors.h"
#endif

namespace nuvix {

namespace {

// The monitors' sizes from XRandR on $DISPLAY, read when a device opens; none without a
// display or without XRandR in the build.
MonitorSizeSource DesktopMonitorSizes() {
#ifdef NUVIX_HAVE_XRANDR
  // The environment and the monitor list are read anew at each call, so a changed layout shows at
  // the next one.
  return [](int monitor) -> std::optional<MonitorSizeMm> {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0 || monitor < 0) return std::nullopt;
    const std::vector<XrandrMonitorSize> sizes = XrandrMonitorSizes();
    // The monitor number is a position in the list: with two monitors, 1 is the second and 2 has
    // no size.
    if (size_t(monitor) >= sizes.size()) return std::nullopt;
    const XrandrMonitorSize& s = sizes[size_t(monitor)];
    // Checked before the narrowing to uint16_t; 0x7FFF (32767) is also the largest side the report
    // descriptor accepts.
    if (s.widthMm <= 0 || s.heightMm <= 0 || s.widthMm > 0x7FFF || s.heightMm > 0x7FFF) return std::nullopt;
    return MonitorSizeMm{uint16_t(s.widthMm), uint16_t(s.heightMm)};
  };
#else
  return nullptr;
#endif
}

}  // namespace

std::shared_ptr<VirtualHid> MakeVirtualHid(std::string_view choice, std::string* why) {
  // Clears text left from an earlier call, which would make "none" look like a failure.
  if (why != nullptr) why->clear();
  if (choice == "uhid")
    return std::make_shared<UhidVirtualHid>(UhidVirtualHid::Nodes{}, DesktopMonitorSizes());
  if (choice == "none") return nullptr;
  // A bare "record:" names no file and falls through to the unknown-choice message.
  if (choice.starts_with("record:") && choice.size() > std::strlen("record:")) {
    const std::string file(choice.substr(std::strlen("record:")));
    int error = 0;
    auto record = RecordingVirtualHid::Create(file, &error, DesktopMonitorSizes());
    if (record == nullptr && why != nullptr)
      *why = "cannot open the report record " + file + ": " + std::strerror(error);
    return record;
  }
  if (why != nullptr) *why = "unknown virtual HID '" + std::string(choice) + "' (uhid, record:FILE or none)";
  return nullptr;
}

std::shared_ptr<InputInjector> MakeDesktopInputInjector(std::string* why) {
#ifdef NUVIX_HAVE_XTEST
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) {
    if (why != nullptr) *why = "no DISPLAY is set";
    return nullptr;
  }
  return XTestInputInjector::Open(display, why);
#else
  if (why != nullptr) *why = "this build has no XTest";
  return nullptr;
#endif
}

}  // namespace nuvix
