/*
 * Translates reports to evdev events, using a slot table that remembers between reports which
 * contacts are down. Mouse reports are complete in themselves, while touch reports add up until
 * the announced number of contacts has come, and then EndFrame closes the frame. Reports must
 * therefore arrive in order and one at a time.
 */
#include "platform/linux/uinput_report_translator.h"

#include <linux/input.h>

#include <algorithm>

#include "common/le_bytes.h"

namespace nuvix {

namespace {
// Contact i starts at byte 3 + 10 * i, so the sixth fills bytes 53 to 62, right before the count
// at 63.
constexpr size_t kContactsOffset = 3, kContactBytes = 10, kCountOffset = 63, kPerReport = 6;
constexpr uint8_t kTipSwitch = 0x01;
}  // namespace

// The first occupied slot doubles as the single-touch position; with none occupied, BTN_TOUCH goes
// to 0.
void UinputReportTranslator::EndFrame(std::vector<EvdevEvent>& screen) {
  const auto first = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.contact >= 0; });
  screen.push_back({EV_KEY, BTN_TOUCH, first != slots_.end() ? 1 : 0});
  if (first != slots_.end()) {
    screen.push_back({EV_ABS, ABS_X, first->x});
    screen.push_back({EV_ABS, ABS_Y, first->y});
  }
  screen.push_back({EV_SYN, SYN_REPORT, 0});
  expected_ = seen_ = 0;
}

void UinputReportTranslator::Translate(VirtualHidReport r, std::vector<EvdevEvent>& screen,
                                       std::vector<EvdevEvent>& mouse) {
  if (!IsVirtualHidReport(r)) return;
  if (r[2] == kMouseReportId) {
    mouse.push_back({EV_KEY, BTN_LEFT, (r[3] & 1) ? 1 : 0});
    mouse.push_back({EV_KEY, BTN_RIGHT, (r[3] & 2) ? 1 : 0});
    mouse.push_back({EV_KEY, BTN_MIDDLE, (r[3] & 4) ? 1 : 0});
    mouse.push_back({EV_ABS, ABS_X, LoadU16(&r[4])});
    mouse.push_back({EV_ABS, ABS_Y, LoadU16(&r[6])});
    mouse.push_back({EV_SYN, SYN_REPORT, 0});
    return;
  }
  // With 8 contacts, the first report says 8 and gives 6, the second says 0 and gives min(6, 8 -
  // 6) = 2, which ends the frame. A new count abandons an unfinished pass.
  if (r[kCountOffset] != 0) {
    expected_ = r[kCountOffset];
    seen_ = 0;
  }
  if (expected_ == 0) return;  // a later report of a pass whose first one was missed
  const size_t n = std::min<size_t>(kPerReport, size_t(expected_ - seen_));
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* c = &r[kContactsOffset + i * kContactBytes];
    const int contact = c[9];
    auto slot =
        std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.contact == contact; });
    if (c[0] & kTipSwitch) {
      const bool fresh = slot == slots_.end();
      if (fresh)
        slot = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.contact < 0; });
      // All slots are taken: the contact is dropped but still counted in seen_, so the frame can
      // end.
      if (slot == slots_.end()) continue;
      slot->contact = contact;
      slot->x = LoadU16(c + 1);
      slot->y = LoadU16(c + 3);
      screen.push_back({EV_ABS, ABS_MT_SLOT, int32_t(slot - slots_.begin())});
      if (fresh) {
        screen.push_back({EV_ABS, ABS_MT_TRACKING_ID, nextTrackingId_});
        nextTrackingId_ = (nextTrackingId_ + 1) & 0xFFFF;
      }
      screen.push_back({EV_ABS, ABS_MT_POSITION_X, slot->x});
      screen.push_back({EV_ABS, ABS_MT_POSITION_Y, slot->y});
      screen.push_back({EV_ABS, ABS_MT_TOUCH_MAJOR, std::max(LoadU16(c + 5), LoadU16(c + 7))});
      screen.push_back({EV_ABS, ABS_MT_TOUCH_MINOR, std::min(LoadU16(c + 5), LoadU16(c + 7))});
    } else if (slot != slots_.end()) {
      screen.push_back({EV_ABS, ABS_MT_SLOT, int32_t(slot - slots_.begin())});
      // Tracking id -1 lifts the contact in the selected slot.
      screen.push_back({EV_ABS, ABS_MT_TRACKING_ID, -1});
      slot->contact = -1;
    }
  }
  seen_ += int(n);
  if (seen_ >= expected_) EndFrame(screen);
}

}  // namespace nuvix
