/*
 * Turns touch frames into mouse reports for a virtual HID device. Attach adds matching devices to
 * the shared list and tries to have one open; ProcessFrame settles which device owns the mouse,
 * picks one touch in the served areas and hands it to ClickStep, whose state machine sets the
 * buttons and writes through SendMouseReport. The device list, report buffer and owner record are
 * guarded by g_mutex. InitMouseEmulation has to run before Attach; after FreeMouseEmulation,
 * frames are refused until both have run again.
 */
#include "service/outputs/mouse_emulator.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/le_bytes.h"
#include "common/utf16.h"
#include "platform/input_injector.h"
#include "platform/virtual_hid.h"
#include "service/base/service_log.h"
#include "service/outputs/hid_touch_output.h"

namespace nuvix {

namespace {

constexpr size_t kMaxPathUnits = 260;
constexpr uint8_t kButtonNone = 0, kButtonLeft = 1, kButtonRight = 2;

struct MouseDevice {
  std::u16string path;
  VirtualHidHandle handle;
  bool writeFailLogged = false;
};

struct MouseOwner {
  uint32_t lastActivity = 0;
  uint32_t owner = kMouseOwnerNone;
};

struct MouseState {
  std::shared_ptr<VirtualHid> provider;
  std::vector<std::unique_ptr<MouseDevice>> devices;  // ascending ComparePathNoCase
  std::array<uint8_t, kVirtualHidReportSize> report{};
  MouseOwner owner;
};

std::mutex g_mutex;
std::unique_ptr<MouseState> g_state;
std::atomic<MouseClockFn> g_clock{nullptr};

// The 32-bit milliseconds wrap after about 49.7 days, so times are compared as unsigned
// differences, which stay right across the wrap: 5 - 0xFFFFFFFB is 10.
uint32_t NowMs() {
  MouseClockFn clock = g_clock.load();
  return uint32_t(clock != nullptr ? clock() : NowMilliseconds());
}

bool Down(uint8_t state) { return state == kTouchDown || state == kTouchMove; }

}  // namespace

void SetMouseEmulationClock(MouseClockFn clock) { g_clock.store(clock); }

bool InitMouseEmulation() {
  std::lock_guard lock(g_mutex);
  g_state.reset();
  g_state = std::make_unique<MouseState>();
  g_state->provider = CurrentVirtualHid();
  g_state->report[0] = kVirtualHidHeader;
  g_state->report[1] = kMouseReportLength;
  g_state->report[2] = kMouseReportId;
  return true;
}

void FreeMouseEmulation() {
  std::lock_guard lock(g_mutex);
  g_state.reset();
}

bool CMouseEmulator::Attach(const MouseSettings& s, uint32_t device) {
  // Detach takes g_mutex itself and the mutex is not recursive, so this call stays ahead of the
  // lock. It also needs the old deviceId to release a held button.
  Detach();
  std::lock_guard lock(g_mutex);
  if (!g_state) return false;
  MouseState& m = *g_state;
  followed = -1;
  clickState = 0;
  deviceId = device;
  settings = s;
  touch = MouseTouch{};
  std::vector<VirtualHidInfo> present;
  if (m.provider != nullptr) present = m.provider->List(0);
  for (const VirtualHidInfo& info : present) {
    if (info.path.empty() || info.path.size() > kMaxPathUnits) continue;
    if (info.vendor != kVirtualHidVendor || info.product != kVirtualHidProduct ||
        info.usagePage != kVirtualHidUsagePage || info.usage != kVirtualHidUsage)
      continue;
    // Devices stay listed from one Attach to the next, so a path already known, even with other
    // letter case, is not added twice.
    if (std::any_of(m.devices.begin(), m.devices.end(),
                    [&](const auto& d) { return ComparePathNoCase(d->path, info.path) == 0; }))
      continue;
    auto d = std::make_unique<MouseDevice>();
    d->path = info.path;
    auto at = std::find_if(m.devices.begin(), m.devices.end(),
                           [&](const auto& e) { return ComparePathNoCase(e->path, info.path) > 0; });
    m.devices.insert(at, std::move(d));
  }
  for (auto& d : m.devices) {
    if (d->handle.Valid()) break;
    d->handle = OpenVirtualHid(m.provider, d->path, nullptr);
    if (d->handle.Valid()) break;
  }
  return true;
}

// Runs with g_mutex held and with g_state and touch set. Bytes 0 to 2 of the report were filled at
// init. The first open device alone gets the report; a failed write is not tried on another one.
void CMouseEmulator::SendMouseReport() {
  MouseState& m = *g_state;
  m.report[3] = touch->button;
  StoreU16(&m.report[4], uint16_t(touch->x));
  StoreU16(&m.report[6], uint16_t(touch->y));
  for (auto& d : m.devices) {
    if (!d->handle.Valid()) continue;
    const int error = d->handle.Write(m.report);
    if (error != 0 && !d->writeFailLogged) {
      d->writeFailLogged = true;
      LogPrint(true,
               "Virtual HID mouse device %s: write failed (%s, errno %d); further failures are not logged",
               Utf16ToUtf8(d->path).c_str(), std::strerror(error), error);
    }
    return;
  }
}

// Moves the click machine on by one frame. Without a touch (found false) the state is kept, so
// state 3 goes on waiting for a second tap. The position of the last frame with a touch serves as
// the reference for near, also for a new touch.
void CMouseEmulator::ClickStep(bool found) {
  MouseTouch& t = *touch;
  bool near = false;
  if (found) {
    g_state->owner.lastActivity = now;
    near = std::abs(int32_t(t.x) - t.previousX) < settings->distanceX &&
           std::abs(int32_t(t.y) - t.previousY) < settings->distanceY;
    const uint32_t dt = now - t.pressTime;
    // A setting of -1 becomes 0xFFFFFFFF here, a time no press reaches in practice, so no long
    // press comes about.
    const uint32_t longPress = uint32_t(settings->longPressMs);
    const bool down = Down(t.state);
    auto send = [&](uint8_t button) {
      t.button = button;
      SendMouseReport();
    };
    switch (clickState) {
      case 0:
        if (down) {
          t.pressTime = now;
          clickState = 1;
        }
        break;
      case 1:
        if (!near) {
          if (down) {
            send(kButtonLeft);
            clickState = 2;
          } else {
            clickState = 0;
          }
        } else if (dt < longPress) {
          if (down) {
            send(kButtonLeft);
            clickState = 2;
          } else {
            // The touch was lifted one frame after it was first seen, so no button is down yet and
            // the whole click is sent at once.
            send(kButtonLeft);
            send(kButtonNone);
            clickState = 3;
          }
        } else {
          if (down) {
            send(kButtonLeft);
            clickState = 2;
          } else {
            send(kButtonNone);
            send(kButtonRight);
            send(kButtonNone);
            clickState = 4;
          }
        }
        break;
      case 2:
        if (down) {
          send(kButtonLeft);
        } else if (dt <= longPress) {
          send(kButtonNone);
          clickState = 3;
        } else {
          // The left button goes up before the right click. With longPressMs 1500, a touch that
          // rested 1600 ms ends here; one that last moved 200 ms before its lift has dt 200 and is
          // just released.
          send(kButtonNone);
          send(kButtonRight);
          send(kButtonNone);
          clickState = 4;
        }
        break;
      case 3:
        t.pressTime = now;
        if (down) {
          if (near && dt < uint32_t(settings->doubleClickTimeMs)) {
            // The double click is sent at the previous position so that both clicks hit one spot;
            // the real position comes back for a drag that may follow. The left button stays down
            // until state 2 releases it.
            const int16_t x = t.x, y = t.y;
            t.x = t.previousX;
            t.y = t.previousY;
            send(kButtonLeft);
            send(kButtonNone);
            send(kButtonLeft);
            t.x = x;
            t.y = y;
            clickState = 2;
          } else {
            clickState = 1;
          }
        }
        break;
      default:
        t.pressTime = now;
        clickState = 0;
        break;
    }
  }
  t.previousX = t.x;
  t.previousY = t.y;
  // Movement restarts the press time, so a long press counts only while the touch rests.
  if (!near) t.pressTime = now;
}

bool CMouseEmulator::ProcessFrame(FramePointBuffer& buffer) {
  std::lock_guard lock(g_mutex);
  if (!g_state || g_state->devices.empty() || !settings || !touch || settings->areaCount == 0) return false;
  MouseState& m = *g_state;
  now = NowMs();
  if (m.owner.owner == kMouseOwnerNone) {
    m.owner.owner = deviceId;
    followed = -1;
  } else if (m.owner.owner != deviceId) {
    // Another device keeps the mouse until its last touch is more than 10,000 ms old; at exactly
    // 10,000 this frame is still refused.
    if (now - m.owner.lastActivity <= kMouseOwnerIdleMs) return false;
    m.owner.owner = deviceId;
    followed = -1;
  }
  const auto served = [&](const TouchPoint& p) {
    const auto end = settings->areaIds.begin() + std::min<size_t>(settings->areaCount, kMaxCalRects);
    return std::find(settings->areaIds.begin(), end, p.touchRectId) != end;
  };
  auto take = [&](const TouchPoint& p) {
    touch->touchId = p.touchId;
    touch->x = int16_t(p.x);
    touch->y = int16_t(p.y);
    touch->state = p.state;
  };
  const TouchPoint* first = nullptr;
  for (const TouchPoint* p = buffer.points; p != nullptr; p = p->next) {
    if (!served(*p)) continue;
    if (followed >= 0 && p->touchId == followed) {
      take(*p);
      ClickStep(true);
      return true;
    }
    if (first == nullptr) first = p;
  }
  if (first != nullptr) {
    followed = first->touchId;
    take(*first);
  }
  ClickStep(first != nullptr);
  return true;
}

void CMouseEmulator::Detach() {
  std::lock_guard lock(g_mutex);
  // The touch ends with the device, not with a lift: a button that is down goes up where it
  // is, and nothing is clicked (a lift now would count as a click or a long-press right
  // click).
  if (g_state && g_state->owner.owner == deviceId && touch && settings) {
    if (touch->button != kButtonNone) {
      touch->button = kButtonNone;
      SendMouseReport();
    }
    clickState = 0;
    if (auto injector = CurrentInputInjector()) injector->PointerButtonEvent(PointerButton::Left, false);
  }
  settings.reset();
  touch.reset();
}

}  // namespace nuvix
