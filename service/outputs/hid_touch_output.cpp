/*
 * Feeds touch frames to virtual HID touch devices as contact reports. Attach gives an output a
 * list of the monitors it serves, and RefreshVirtualHidDevices binds these to the devices present
 * and opens or closes them. ProcessFrame copies points into contact slots on the bound devices and
 * marks for lifting what the frame no longer holds; SendContactReports then writes the slots out
 * and moves lifted ones on until they are free. Devices may be shared between outputs, so slots
 * carry their owner's serial. One mutex guards all of it, and nothing happens between
 * FreeHidTouchOutput and the next InitHidTouchOutput.
 */
#include "service/outputs/hid_touch_output.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "common/utf16.h"
#include "platform/virtual_hid.h"
#include "service/base/service_log.h"

namespace nuvix {

namespace {

constexpr uint32_t kProtocolHidBit = 0x04;
// Marks a device in userCount during a refresh until the provider's list confirms it.
constexpr uint8_t kNotSeen = 0xFF;
constexpr size_t kMaxPathUnits = 260;
constexpr size_t kMaxListDevices = 256;
constexpr size_t kContactBytes = 10;
// Contact records fill bytes 3 to 62, room for six of 10 bytes, and the contact count follows at
// 63. The third record, for example, starts at 3 + 2 * 10 = 23.
constexpr size_t kContactsOffset = 3;
constexpr size_t kCountOffset = 63;

// A slot goes from touching to lift pending, to lift reported, to free. ProcessFrame and
// LiftContacts start the lift; SendContactReports makes the later steps.
struct HidContactSlot {
  uint64_t owner = 0;  // serial of the owning HidMapList
  // Set when the current frame holds this touch; one still at 0 after the points are read is
  // lifted.
  uint8_t refreshed = 0;
  uint16_t x = 0, y = 0, width = 0, height = 0;
  uint8_t touchId = 0;
  uint8_t state = kContactFree;
  // Unique on the device, unlike touchId, which two owners may both use.
  uint8_t contactId = 0;
};

// The first contactCount slots are the ones in use, without gaps between calls. userCount is the
// number of lists that hold the device, and pending asks SendContactReports for another pass.
struct VirtualHidDevice {
  VirtualHidHandle handle;
  uint8_t userCount = 0;
  std::u16string path;
  bool pending = false;
  uint8_t contactCount = 0;
  std::array<HidContactSlot, kMaxHidContacts> slots{};
  bool writeFailLogged = false;
  bool fullLogged = false;
  bool liftHeld = false;  // a lift failed to write: the next frame sends it again
};

// The device is null until a refresh binds it.
struct HidMapEntry {
  uint8_t monitorId = 0;
  VirtualHidDevice* device = nullptr;
};

}  // namespace

// Slots name their owner by serial: a freed list's address may come back for a new one.
struct HidMapList {
  uint64_t serial = 0;
  std::vector<VirtualHidDevice*> devices;  // distinct devices of the entries, in entry order
  std::vector<HidMapEntry> entries;
};

namespace {

struct HidTouchState {
  std::shared_ptr<VirtualHid> provider;
  // The position in this order is the monitor identifier that entries bind to, so a device that
  // comes or goes can shift the ones after it.
  std::vector<std::unique_ptr<VirtualHidDevice>> devices;  // ascending ComparePathNoCase
  std::vector<std::unique_ptr<HidMapList>> lists;          // newest first
  // Shared by all devices under the mutex. Bytes 0 to 2 are set at the start and stay; the rest is
  // refilled for each report.
  std::array<uint8_t, kVirtualHidReportSize> report{};
};

// Taken by the public functions; the helpers that work on the state or a device expect it held and
// must not take it again.
std::mutex g_mutex;
std::unique_ptr<HidTouchState> g_state;
uint64_t g_nextSerial = 1;  // never reused, also across a stop and a start

// The monotonic clock in 100 us, wrapping: the scan time of the reports of one frame.
uint16_t ScanTimeNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Keeps the low 16 bits, so it wraps about every 6.55 s: 12 s and 345,600,000 ns give 120000 +
  // 3456 = 123456, stored as 57920.
  return uint16_t(uint64_t(t.tv_sec) * 10000u + uint64_t(t.tv_nsec) / 100000u);
}

// True when the report went out.
bool WriteReport(VirtualHidDevice& d, const std::array<uint8_t, kVirtualHidReportSize>& report,
                 uint16_t scanTime) {
  const int error = d.handle.Write(report, scanTime);
  if (error == 0) return true;
  if (d.writeFailLogged) return false;
  // A node that is gone fails every report: once per device is enough.
  d.writeFailLogged = true;
  LogPrint(true,
           "Virtual HID touch device %s: write failed (%s, errno %d); its lifts are sent again with the next "
           "frame; further failures are not logged",
           Utf16ToUtf8(d.path).c_str(), std::strerror(error), error);
  return false;
}

// Report passes until none is pending; false when a report failed to write (its lifts stay
// for the next call).
bool SendContactReports(HidTouchState& s, VirtualHidDevice& d, uint16_t scanTime) {
  // A lift normally takes two passes in one call: the first shows the contact still touching at
  // its last position, the second shows it lifted and frees the slot.
  bool allWritten = true;
  // Lifts held from a failed write need a pass even if nothing else changed. The flag is cleared
  // first so that a new failure can set it again.
  if (d.liftHeld) d.pending = true;
  d.liftHeld = false;
  while (d.pending) {
    // Set again below when a slot still has a lift to report. A failed write sets liftHeld
    // instead, so a dead device cannot keep this loop running.
    d.pending = false;
    if (d.contactCount == 0) return allWritten;
    // With no open device there is nobody to tell, so the contacts are just forgotten.
    if (!d.handle.Valid()) {
      d.contactCount = 0;
      return allWritten;
    }
    // Counted before the loop below changes any state, since the first report has to announce all
    // contacts of the pass.
    uint8_t notFree = 0;
    for (size_t i = 0; i < d.contactCount; ++i) notFree += d.slots[i].state != kContactFree;
    auto& r = s.report;
    bool first = true;
    size_t inReport = 0;
    // The slots of the report being filled, and which of them it lifts (freed on writing).
    std::array<uint8_t, kContactsPerReport> lifted{};
    size_t liftedCount = 0;
    auto flush = [&] {
      if (inReport == 0) return;
      // When contacts span several reports, the first carries the total and the others 0, the HID
      // multi-touch way of marking reports of one frame.
      r[kCountOffset] = first ? notFree : 0;
      if (!WriteReport(d, r, scanTime)) {
        allWritten = false;
        // The device never saw these lifts: they stay, to go again with the next frame.
        for (size_t k = 0; k < liftedCount; ++k) d.slots[lifted[k]].state = kContactLiftReported;
        if (liftedCount > 0) d.liftHeld = true;
      }
      first = false;
      inReport = 0;
      liftedCount = 0;
    };
    // Clears up to and including the count byte, so unused records do not repeat contacts of an
    // earlier report.
    std::fill(r.begin() + kContactsOffset, r.begin() + kCountOffset + 1, 0);
    for (size_t i = 0; i < d.contactCount; ++i) {
      HidContactSlot& c = d.slots[i];
      if (c.state == kContactFree) continue;
      uint8_t* rec = &r[kContactsOffset + inReport * kContactBytes];
      if (c.state == kContactTouching) {
        rec[0] = kContactTouching;
      } else if (c.state == kContactLiftPending) {
        rec[0] = kContactTouching;
        c.state = kContactLiftReported;
        d.pending = true;
      } else {
        rec[0] = kContactLiftReported;
        // Freed before the report is written; the index is remembered so that flush can take the
        // step back if the write fails.
        c.state = kContactFree;
        lifted[liftedCount++] = uint8_t(i);
      }
      StoreU16(rec + 1, c.x);
      StoreU16(rec + 3, c.y);
      StoreU16(rec + 5, c.width);
      StoreU16(rec + 7, c.height);
      rec[9] = c.contactId;
      // A full report goes out at once and the area is cleared for the next one; the flush after
      // the loop sends the remainder.
      if (++inReport == kContactsPerReport) {
        flush();
        std::fill(r.begin() + kContactsOffset, r.begin() + kCountOffset + 1, 0);
      }
    }
    flush();
    // Closes the gaps left by freed slots and keeps the order. Pointers and indexes to slots do
    // not survive this step.
    size_t kept = 0;
    for (size_t i = 0; i < d.contactCount; ++i) {
      if (d.slots[i].state == kContactFree) continue;
      d.slots[kept] = d.slots[i];
      d.slots[kept].refreshed = 0;
      ++kept;
    }
    d.contactCount = uint8_t(kept);
  }
  return allWritten;
}

// Lifts this owner's touching contacts on d (all owners' with owner 0).
void LiftContacts(VirtualHidDevice& d, uint64_t owner) {
  // Just marks the slots; the reports go out with the next SendContactReports. Owner 0 is free to
  // mean everyone because serials start at 1.
  for (size_t i = 0; i < d.contactCount; ++i) {
    HidContactSlot& c = d.slots[i];
    if ((owner == 0 || c.owner == owner) && c.state == kContactTouching) {
      c.state = kContactLiftPending;
      d.pending = true;
    }
  }
}

// Reports until no contact is left (each pass moves a contact one state on), then closes;
// a device that fails a write is closed at once (closing it releases its contacts).
void CloseVirtualHidDevice(HidTouchState& s, VirtualHidDevice& d) {
  LiftContacts(d, 0);
  const uint16_t scanTime = ScanTimeNow();
  while (d.contactCount > 0 && d.handle.Valid()) {
    // Set by hand because slots whose lift is already under way are not marked by LiftContacts and
    // would otherwise get no pass.
    d.pending = true;
    if (!SendContactReports(s, d, scanTime)) break;
  }
  d.handle.Reset();
  d.liftHeld = false;
}

// Asked of newly found paths; a path already on record is kept without it.
bool SameDevice(const VirtualHidInfo& info) {
  return info.vendor == kVirtualHidVendor && info.product == kVirtualHidProduct &&
         info.usagePage == kVirtualHidUsagePage && info.usage == kVirtualHidUsage;
}

// Gives 0 when no list has entries, and is capped so that it stays a valid index below
// kMaxVirtualHidDevices.
int HighestMonitor(const HidTouchState& s) {
  int highest = 0;
  for (const auto& l : s.lists)
    for (const HidMapEntry& e : l->entries) highest = std::max<int>(highest, e.monitorId);
  return std::min(highest, kMaxVirtualHidDevices - 1);
}

// Brings devices, bindings and open handles in line with what the provider lists now. The order
// matters: records are added and dropped first, then entries are bound by position, then users are
// counted, and the counts decide what is opened or closed.
void RefreshVirtualHidDevices(HidTouchState& s) {
  for (auto& d : s.devices) d->userCount = kNotSeen;
  std::vector<VirtualHidInfo> present;
  if (s.provider != nullptr) present = s.provider->List(HighestMonitor(s));
  for (const VirtualHidInfo& info : present) {
    if (info.path.empty() || info.path.size() > kMaxPathUnits) continue;
    auto known = std::find_if(s.devices.begin(), s.devices.end(),
                              [&](const auto& d) { return ComparePathNoCase(d->path, info.path) == 0; });
    if (known != s.devices.end()) {
      (*known)->userCount = 0;
      continue;
    }
    if (!SameDevice(info)) continue;
    auto d = std::make_unique<VirtualHidDevice>();
    d->path = info.path;
    // Inserting before the first greater path keeps the order: with "b" and "d" present, "C"
    // compares as "c" and goes between them.
    auto at = std::find_if(s.devices.begin(), s.devices.end(),
                           [&](const auto& e) { return ComparePathNoCase(e->path, info.path) > 0; });
    s.devices.insert(at, std::move(d));
  }
  // Devices gone: entries bound to one lose it first, so that nothing points at a freed
  // record (its contacts go with it).
  for (auto& l : s.lists) {
    for (HidMapEntry& e : l->entries)
      if (e.device != nullptr && e.device->userCount == kNotSeen) e.device = nullptr;
    // Rebuilt below, along with the user counts, which start from 0 for the devices that remain.
    l->devices.clear();
  }
  std::erase_if(s.devices, [](const auto& d) { return d->userCount == kNotSeen; });

  for (auto& l : s.lists) {
    for (auto it = l->entries.begin(); it != l->entries.end();) {
      // With two devices, monitor 1 gets the second, while monitor 2 finds none and its entry is
      // removed. A later refresh does not bring that entry back; a new Attach does.
      VirtualHidDevice* now = it->monitorId < s.devices.size() ? s.devices[it->monitorId].get() : nullptr;
      // The entry moves to another device, so this owner's contacts must not stay down on the old
      // one. The last loop sends these lifts.
      if (it->device != now && it->device != nullptr) LiftContacts(*it->device, l->serial);
      if (now == nullptr) {
        it = l->entries.erase(it);
        continue;
      }
      it->device = now;
      ++it;
    }
    for (const HidMapEntry& e : l->entries) {
      // A device counts once per list even when several entries lead to it, which matches the
      // single decrement in DetachLocked.
      if (std::find(l->devices.begin(), l->devices.end(), e.device) != l->devices.end()) continue;
      if (l->devices.size() == kMaxListDevices) break;
      l->devices.push_back(e.device);
      ++e.device->userCount;
    }
  }

  for (auto& d : s.devices) {
    // A device in use is opened if it is closed, or sends the lifts marked above if it is open.
    // One that nobody uses any more is closed.
    if (d->userCount > 0) {
      if (!d->handle.Valid()) {
        d->handle = OpenVirtualHid(s.provider, d->path, nullptr);
        d->writeFailLogged = false;
      } else if (d->contactCount > 0) {
        SendContactReports(s, *d, ScanTimeNow());
      }
    } else if (d->handle.Valid()) {
      CloseVirtualHidDevice(s, *d);
    }
  }
}

// The caller's pointer may be stale after a stop and a start, so it is compared but not followed;
// the serial is read from the live list.
HidMapList* FindList(HidTouchState& s, const HidMapList* list, uint64_t serial) {
  for (auto& l : s.lists)
    if (l.get() == list && l->serial == serial) return l.get();
  return nullptr;
}

// Does nothing for a null or unknown list. Lifts are marked and sent while the device still has
// its user; the list itself goes last, as its serial and devices are needed until then.
void DetachLocked(HidTouchState& s, HidMapList* list, uint64_t serial) {
  HidMapList* l = FindList(s, list, serial);
  if (l == nullptr) return;
  for (HidMapEntry& e : l->entries)
    if (e.device != nullptr) LiftContacts(*e.device, l->serial);
  l->entries.clear();
  const uint16_t scanTime = ScanTimeNow();
  for (VirtualHidDevice* d : l->devices) {
    SendContactReports(s, *d, scanTime);
    if (d->userCount > 0) --d->userCount;
    // The last user closes the device; otherwise the contacts of other owners stay down.
    if (d->userCount == 0) CloseVirtualHidDevice(s, *d);
  }
  std::erase_if(s.lists, [&](const auto& x) { return x.get() == l; });
}

void FreeLocked() {
  if (!g_state) return;
  HidTouchState& s = *g_state;
  s.lists.clear();
  // Devices with contacts are closed through the lifting path first, so that no touch is left
  // hanging. Outputs keep their old list pointers, which FindList no longer matches.
  for (auto& d : s.devices)
    if (d->handle.Valid() && d->contactCount > 0) CloseVirtualHidDevice(s, *d);
  s.devices.clear();
  g_state.reset();
}

}  // namespace

// Folds the letters A to Z only. When one path is the beginning of the other, the shorter counts
// as greater: "ab" against "abc" gives 1. The device order, and with it the monitor numbering,
// rests on this.
int ComparePathNoCase(std::u16string_view a, std::u16string_view b) {
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  for (size_t i = 0;; ++i) {
    if (i == a.size()) return i == b.size() ? 0 : 1;
    if (i == b.size()) return -1;
    const char16_t x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
}

bool InitHidTouchOutput() {
  std::lock_guard lock(g_mutex);
  // A repeated start first lifts and drops what the earlier one left.
  FreeLocked();
  g_state = std::make_unique<HidTouchState>();
  g_state->provider = CurrentVirtualHid();
  // Written once: SendContactReports clears from byte 3 on and leaves these three alone.
  g_state->report[0] = kVirtualHidHeader;
  g_state->report[1] = kTouchReportLength;
  g_state->report[2] = kTouchReportId;
  return true;
}

void FreeHidTouchOutput() {
  std::lock_guard lock(g_mutex);
  FreeLocked();
}

bool CHidTouchOutput::Attach(const HardwareDevConfig* config) {
  std::lock_guard lock(g_mutex);
  if (!g_state) return true;
  HidTouchState& s = *g_state;
  // The old list goes first, because the new serial would no longer match its slots and nothing
  // would lift them.
  DetachLocked(s, list, serial);
  list = nullptr;
  auto l = std::make_unique<HidMapList>();
  l->serial = g_nextSerial++;
  if (config == nullptr) {
    // Without a configuration the output serves monitor 0.
    l->entries.push_back({0, nullptr});
  } else if (config->CalRectCount > 0 && (config->FunSettings & FunBit::CalCoord)) {
    const int count = std::min<int>(config->CalRectCount, kMaxCalRects);
    for (int i = 0; i < count; ++i) {
      const CalRect& r = config->CalRects[size_t(i)];
      if (r.Protocol & kProtocolHidBit) l->entries.insert(l->entries.begin(), {r.MonitorId, nullptr});
    }
  } else if (config->FunSettings & FunBit::Hid) {
    // With neither rectangles in use nor this bit, the list stays empty and frames have no effect.
    l->entries.push_back({0, nullptr});
  }
  list = l.get();
  serial = l->serial;
  s.lists.insert(s.lists.begin(), std::move(l));
  // Comes after the insertion, as the refresh walks the lists of the state to bind entries and
  // count users.
  RefreshVirtualHidDevices(s);
  return true;
}

void CHidTouchOutput::ProcessFrame(FramePointBuffer& buffer) {
  std::lock_guard lock(g_mutex);
  if (!g_state) return;
  HidTouchState& s = *g_state;
  HidMapList* l = FindList(s, list, serial);
  if (l == nullptr) return;
  // Taken once, so that all reports of this frame carry the same time on each device.
  const uint16_t scanTime = ScanTimeNow();
  for (const TouchPoint* p = buffer.points; p != nullptr; p = p->next) {
    // A lifted point is skipped, so its slot stays unrefreshed and is lifted below, just like a
    // touch missing from the frame.
    if (p->state != kTouchDown && p->state != kTouchMove) continue;
    auto e = std::find_if(l->entries.begin(), l->entries.end(),
                          [&](const HidMapEntry& x) { return x.monitorId == p->monitorId; });
    if (e == l->entries.end() || e->device == nullptr) continue;
    VirtualHidDevice& d = *e->device;
    HidContactSlot* slot = nullptr;
    for (size_t i = 0; i < d.contactCount && slot == nullptr; ++i) {
      HidContactSlot& c = d.slots[i];
      // A slot already being lifted is not taken up again: a new touch with the same identifier
      // gets its own slot, so the device sees the lift and then a new contact.
      if (c.owner == l->serial && c.touchId == p->touchId && c.state == kContactTouching) slot = &c;
    }
    if (slot == nullptr) {
      if (d.contactCount >= kMaxHidContacts) {
        if (!d.fullLogged)
          LogPrint(
              true,
              "Virtual HID touch device %s: %zu contacts held, the most it declares; further touches are "
              "dropped (said once)",
              Utf16ToUtf8(d.path).c_str(), kMaxHidContacts);
        d.fullLogged = true;
        continue;
      }
      // Starts from the touch's own identifier and counts up past those taken, wrapping from 255
      // to 0. If two owners both bring touch 5, the second is reported as 6.
      uint8_t id = p->touchId;
      // Fewer than 255 other contacts: a free identifier is always found.
      auto taken = [&](uint8_t v) {
        for (size_t i = 0; i < d.contactCount; ++i)
          if (d.slots[i].contactId == v) return true;
        return false;
      };
      while (taken(id)) ++id;
      slot = &d.slots[d.contactCount++];
      *slot = HidContactSlot{};
      slot->owner = l->serial;
      slot->touchId = p->touchId;
      slot->contactId = id;
      slot->state = kContactTouching;
    }
    slot->refreshed = 1;
    // Coordinates are taken as integers here and cut to the 16 bits the report has for each.
    slot->x = uint16_t(p->x);
    slot->y = uint16_t(p->y);
    slot->width = uint16_t(p->width);
    slot->height = uint16_t(p->height);
  }
  // Goes through all devices of the list, also those without a point in this frame, since their
  // contacts may have to be lifted.
  for (VirtualHidDevice* d : l->devices) {
    for (size_t i = 0; i < d->contactCount; ++i) {
      HidContactSlot& c = d->slots[i];
      // Contacts of other owners keep their state, but they are still part of the reports sent
      // below.
      if (c.owner != l->serial) continue;
      d->pending = true;
      if (c.state != kContactTouching) continue;
      if (c.refreshed) {
        c.refreshed = 0;
      } else {
        c.state = kContactLiftPending;
      }
    }
    // Called even when this frame changed nothing, because lifts held from a failed write go out
    // here.
    SendContactReports(s, *d, scanTime);
  }
}

void CHidTouchOutput::Detach() {
  std::lock_guard lock(g_mutex);
  if (g_state) DetachLocked(*g_state, list, serial);
  // Cleared even without a running state, so that a second Detach finds no list and does nothing.
  list = nullptr;
  serial = 0;
}

}  // namespace nuvix
