#pragma once
// The uinput form of the virtual touch screen, for machines without /dev/uhid: the same
// 65-byte reports become evdev events of a multi-touch screen (touch reports) and of an
// absolute mouse (mouse reports). A touch report pass may take several reports: the first
// carries the number of contacts of the pass, later ones 0; the screen's frame ends (one
// SYN_REPORT) once that many contacts have come.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/virtual_hid.h"

namespace nuvix {

struct EvdevEvent {
  uint16_t type = 0, code = 0;
  int32_t value = 0;
  bool operator==(const EvdevEvent&) const = default;
};

class UinputReportTranslator {
 public:
  static constexpr int kSlots = 16;  // contacts followed at once; more are dropped

  // Appends the events of one report to screen or mouse; a report with another header
  // gives none.
  void Translate(VirtualHidReport report, std::vector<EvdevEvent>& screen, std::vector<EvdevEvent>& mouse);

 private:
  struct Slot {
    int contact = -1;  // contact identifier, -1 free
    int32_t x = 0, y = 0;
  };
  void EndFrame(std::vector<EvdevEvent>& screen);

  std::array<Slot, kSlots> slots_{};
  int expected_ = 0, seen_ = 0;
  int32_t nextTrackingId_ = 0;
};

}  // namespace nuvix
