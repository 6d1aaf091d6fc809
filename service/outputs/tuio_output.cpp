/*
 * Keeps the cursors of several devices on shared TUIO senders. Attach turns a device's entries
 * into a list that refers to destinations, creating those that do not exist yet; ProcessFrame then
 * matches each touch to an entry by its area, changes slot states in the destination and commits
 * them as one TUIO frame. Slots carry the list that owns them, so devices using equal touch ids on
 * one destination stay apart. Detach removes the device's cursors and frees destinations that have
 * no user left. InitTuioOutputState has to run before the first Attach, which otherwise returns
 * false.
 */
#include "service/outputs/tuio_output.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>
#include <utility>

#include "common/clock.h"
#include "platform/tuio_server.h"
#include "service/outputs/process_outputs.h"

namespace nuvix {

namespace {

// ProcessFrame stores a touch state other than down directly as a slot state, so these numbers
// have to agree with those of the touch states.
enum SlotState : uint8_t { kSlotAdd = 0, kSlotLive = 1, kSlotRemove = 2 };

struct TuioList;

// A slot is identified by owner and touchId together. cursor stays null until a commit has added
// the slot to the sender.
struct TuioCursorSlot {
  uint32_t lastUpdate = 0;
  TuioList* owner = nullptr;
  uint8_t touchId = 0;
  uint8_t state = kSlotAdd;
  float x = 0, y = 0;
  TuioCursor* cursor = nullptr;
};

// users counts the lists that name the destination. Slots in use are packed at the front, below
// cursorCount; those from startCount on were added in the current frame. The sender may hold a
// pointer to this object, so it must not move in memory.
struct TuioDestination {
  uint32_t users = 0;
  uint16_t port = 0;
  uint32_t address = 0;
  bool commitPending = false;
  uint32_t frameTime = 0;
  int cursorCount = 0;  // at most kTuioMaxCursors
  int startCount = 0;
  std::array<TuioCursorSlot, kTuioMaxCursors> slots{};
  std::unique_ptr<TuioServer> server;
};

struct TuioAreaEntry {
  uint8_t monitorId = 0;
  uint8_t touchRectId = 0;
  std::array<int32_t, 8> area{};
  TuioDestination* destination = nullptr;
};

// Indexes into TuioAreaEntry::area; the order is that of the setup entry, whose array is copied
// unchanged.
enum AreaField {
  kMonitorX,
  kMonitorY,
  kMonitorWidth,
  kMonitorHeight,
  kVirtualX,
  kVirtualY,
  kVirtualWidth,
  kVirtualHeight
};

struct TuioList {
  std::vector<TuioDestination*> destinations;  // at most 256, in the order first named
  std::vector<TuioAreaEntry> entries;          // newest first
};

// Process-wide TUIO state. The mutex "exists" between InitTuioOutputState and
// FreeTuioOutputs; every operation holds it for its whole length.
struct TuioState {
  std::mutex mutex;
  std::atomic<bool> open{false};
  std::vector<std::unique_ptr<TuioDestination>> destinations;  // newest first
  std::vector<std::unique_ptr<TuioList>> lists;                // newest first
  TuioClockFn clock = nullptr;
  TuioDatagramSink sink = nullptr;
  void* sinkContext = nullptr;
};

TuioState& State() {
  static TuioState state;
  return state;
}

// Reads the clock without locking, so callers hold the state mutex.
uint64_t Now() {
  const TuioClockFn clock = State().clock;
  return clock != nullptr ? clock() : NowMilliseconds();
}

// In unit space the integer coordinate fields carry the bits of a float: 0x3F000000 is 0.5. A
// plain conversion would give a meaningless large number.
float PointX(const TouchPoint& p) { return std::bit_cast<float>(p.x); }
float PointY(const TouchPoint& p) { return std::bit_cast<float>(p.y); }

void ForwardDatagram(void* context, const char* data, size_t size) {
  const auto* d = static_cast<const TuioDestination*>(context);
  const TuioState& s = State();
  // The sink is looked up at each send, so a destination made for a sink drops its datagrams once
  // the sink is cleared; it does not change over to a socket.
  if (s.sink != nullptr) s.sink(s.sinkContext, d->address, d->port, data, size);
}

std::unique_ptr<TuioServer> MakeServer(TuioDestination& d) {
  const TuioState& s = State();
  if (s.sink != nullptr) {
    const size_t limit = (d.address >> 24) == 127 ? kTuioLoopbackDatagram : kTuioNetworkDatagram;
    return std::make_unique<TuioServer>(&ForwardDatagram, &d, limit, TuioLocalHostName());
  }
  return std::make_unique<TuioServer>(d.address, d.port);
}

// Sends the pending slot states as one frame between InitFrame and CommitFrame. Without cursors it
// only clears the flag and sends nothing. Live slots of other devices on a shared destination are
// updated too, with their last stored position.
void CommitDestination(TuioDestination& d) {
  if (!d.commitPending) return;
  if (d.cursorCount > 0) {
    d.server->InitFrame(Now());
    for (int i = 0; i < d.cursorCount; ++i) {
      TuioCursorSlot& s = d.slots[size_t(i)];
      if (s.state == kSlotAdd) {
        s.cursor = d.server->AddTuioCursor(s.x, s.y);
        s.state = kSlotLive;
      } else if (s.state == kSlotLive) {
        if (s.cursor != nullptr) d.server->UpdateTuioCursor(s.cursor, s.x, s.y);
      } else {
        if (s.cursor != nullptr) d.server->RemoveTuioCursor(s.cursor);
        s.cursor = nullptr;
      }
    }
    d.server->CommitFrame();
    // Closes the gaps left by removed slots and keeps the order: live, removed, live becomes two
    // slots, the third moved to index 1. Pointers to slots do not survive this.
    int kept = 0;
    for (int i = 0; i < d.cursorCount; ++i)
      if (d.slots[size_t(i)].state == kSlotLive) d.slots[size_t(kept++)] = d.slots[size_t(i)];
    d.cursorCount = kept;
  }
  d.commitPending = false;
}

// Lets the destination's cursors leave the receiver, then unlinks and frees it.
void DestroyDestination(TuioDestination* d) {
  TuioState& st = State();
  if (d->server != nullptr) {
    if (d->cursorCount > 0) {
      // The removals must be sent while the sender still exists; the reset below ends it.
      for (int i = 0; i < d->cursorCount; ++i) d->slots[size_t(i)].state = kSlotRemove;
      d->commitPending = true;
      CommitDestination(*d);
    }
    d->server.reset();
  }
  std::erase_if(st.destinations, [d](const std::unique_ptr<TuioDestination>& p) { return p.get() == d; });
}

TuioDestination* FindOrCreateDestination(uint32_t address, uint16_t port) {
  TuioState& st = State();
  for (const auto& d : st.destinations)
    if (d->address == address && d->port == port) return d.get();
  auto d = std::make_unique<TuioDestination>();
  d->address = address;
  d->port = port;
  d->server = MakeServer(*d);
  // The heap object keeps its address when the vector shifts its unique_ptrs, so lists and entries
  // can hold the raw pointer. users is still 0 here; Attach counts it.
  TuioDestination* raw = d.get();
  st.destinations.insert(st.destinations.begin(), std::move(d));
  return raw;
}

// Marks the list's slots for this touch in every destination of the list but `keep`,
// among their start counts, for removal.
void RemoveElsewhere(TuioList& list, const TuioDestination* keep, uint8_t touchId) {
  for (TuioDestination* d : list.destinations) {
    if (d == keep) continue;
    for (int i = 0; i < d->startCount; ++i) {
      TuioCursorSlot& s = d->slots[size_t(i)];
      if (s.owner == &list && s.touchId == touchId) s.state = kSlotRemove;
    }
  }
}

// Needs the state mutex held. With an area at virtual x 1920, 1920 wide, beside a primary monitor
// 1920 wide, x 0.5 becomes (1920 * 0.5 + 1920) / 1920 = 1.5. Values above 1 or below 0 therefore
// are normal results. The point is left unchanged when either area is not found, or when its own
// area starts at the virtual origin.
void RescaleLocked(TouchPoint& point) {
  const TuioAreaEntry* primary = nullptr;
  const TuioAreaEntry* own = nullptr;
  int looked = 0;
  for (const auto& list : State().lists) {
    for (const TuioAreaEntry& e : list->entries) {
      ++looked;
      if (primary == nullptr && e.area[kMonitorX] == 0 && e.area[kMonitorY] == 0) primary = &e;
      if (own == nullptr && e.touchRectId == point.touchRectId && e.monitorId == point.monitorId) own = &e;
      if (primary != nullptr && own != nullptr) break;
    }
    if (primary != nullptr && own != nullptr) break;
  }
  if (looked <= 1 || primary == nullptr || own == nullptr) return;
  if (own->area[kVirtualX] == 0 && own->area[kVirtualY] == 0) return;
  const int32_t pw = primary->area[kMonitorWidth];
  const int32_t ph = primary->area[kMonitorHeight];
  // A primary monitor without a size would put infinities or NaN on the wire.
  if (pw <= 0 || ph <= 0) return;
  const float x = (float(own->area[kVirtualWidth]) * PointX(point) + float(own->area[kVirtualX])) / float(pw);
  const float y =
      (float(own->area[kVirtualHeight]) * PointY(point) + float(own->area[kVirtualY])) / float(ph);
  point.x = std::bit_cast<int32_t>(x);
  point.y = std::bit_cast<int32_t>(y);
}

// The handle is only compared with the known lists, so one that matches none gives null without
// being dereferenced.
TuioList* FindList(void* handle) {
  for (const auto& l : State().lists)
    if (l.get() == handle) return l.get();
  return nullptr;
}

}  // namespace

bool CTuioOutput::Attach(const TuioSetupEntry* entries, int count) {
  TuioState& st = State();
  if (!st.open.load()) return false;
  // Detach locks the mutex itself and std::mutex is not recursive, so this comes before the lock.
  // The state may be closed in between, hence the second test of open.
  Detach();
  auto list = std::make_unique<TuioList>();
  std::lock_guard lock(st.mutex);
  if (!st.open.load()) return false;
  for (int i = 0; i < count && entries != nullptr; ++i) {
    const TuioSetupEntry& e = entries[i];
    if (e.address == 0 || e.address == 0xFFFFFFFFu) continue;  // names no destination
    TuioDestination* d = FindOrCreateDestination(e.address, e.port);
    // Inserting at the front makes the last entry win when several name the same touch rectangle,
    // since ProcessFrame takes the first match.
    list->entries.insert(list->entries.begin(), TuioAreaEntry{e.monitorId, e.touchRectId, e.area, d});
    // A destination named by several entries counts this list as one user, matching the single
    // decrement in Detach.
    if (std::find(list->destinations.begin(), list->destinations.end(), d) == list->destinations.end() &&
        list->destinations.size() < size_t(kMaxTuioSetupEntries)) {
      list->destinations.push_back(d);
      ++d->users;
    }
  }
  this->list = list.get();
  st.lists.insert(st.lists.begin(), std::move(list));
  return true;
}

bool CTuioOutput::ProcessFrame(FramePointBuffer& buffer) {
  TuioState& st = State();
  if (!st.open.load() || list == nullptr) return false;
  std::lock_guard lock(st.mutex);
  TuioList* l = FindList(list);
  if (l == nullptr) return false;
  const auto frameTime = uint32_t(Now());
  for (TuioDestination* d : l->destinations) {
    d->commitPending = true;
    d->frameTime = frameTime;
    // Freezes the number of older slots, so that slots appended below are neither matched again
    // nor tested for silence in this frame.
    d->startCount = d->cursorCount;
  }
  for (TouchPoint* p = buffer.points; p != nullptr; p = p->next) {
    const TuioAreaEntry* entry = nullptr;
    for (const TuioAreaEntry& e : l->entries) {
      if (e.touchRectId == p->touchRectId) {
        entry = &e;
        break;
      }
    }
    if (entry == nullptr) {
      // An area without TUIO: the touch's cursor, wherever it was, leaves.
      for (TuioDestination* d : l->destinations) {
        for (int i = 0; i < d->cursorCount; ++i) {
          TuioCursorSlot& s = d->slots[size_t(i)];
          if (s.owner == l && s.touchId == p->touchId) {
            s.state = kSlotRemove;
            break;
          }
        }
      }
      continue;
    }
    TuioDestination& d = *entry->destination;
    TuioCursorSlot* found = nullptr;
    for (int i = 0; i < d.startCount; ++i) {
      TuioCursorSlot& s = d.slots[size_t(i)];
      if (s.owner == l && s.touchId == p->touchId) {
        found = &s;
        break;
      }
    }
    if (found != nullptr) {
      found->lastUpdate = d.frameTime;
      // A repeated down for a touch that already has a slot keeps it live, so that the commit
      // updates its cursor instead of adding another.
      found->state = p->state != kTouchDown ? p->state : uint8_t(kSlotLive);
      // This rewrites the point in the frame buffer itself, so whoever reads the buffer later gets
      // the rescaled position.
      RescaleLocked(*p);
      found->x = PointX(*p);
      found->y = PointY(*p);
      continue;
    }
    RemoveElsewhere(*l, &d, p->touchId);  // the touch moved here from another destination
    // A lift without a slot has nothing to remove, and a full destination ignores further touches
    // until a slot is free.
    if (p->state == kTouchUp || d.cursorCount >= kTuioMaxCursors) continue;
    TuioCursorSlot& s = d.slots[size_t(d.cursorCount++)];
    // The place may still hold the data of a slot that was removed or moved down, its cursor
    // pointer included.
    s = TuioCursorSlot{};
    s.lastUpdate = d.frameTime;
    s.owner = l;
    s.touchId = p->touchId;
    s.state = kSlotAdd;
    RescaleLocked(*p);
    s.x = PointX(*p);
    s.y = PointY(*p);
  }
  for (TuioDestination* d : l->destinations) {
    for (int i = 0; i < d->startCount; ++i) {
      TuioCursorSlot& s = d->slots[size_t(i)];
      // The unsigned difference stays right when the 32-bit time wraps: 0x10 - 0xFFFFFFF0 is 0x20,
      // or 32 ms. Owners are not compared, so silent slots of other devices on the destination go
      // as well.
      if (s.state != kSlotRemove && uint32_t(d->frameTime - s.lastUpdate) > kTuioSilenceMs)
        s.state = kSlotRemove;
    }
    CommitDestination(*d);
  }
  return true;
}

void CTuioOutput::Detach() {
  TuioState& st = State();
  // Taking the handle out first makes a second Detach do nothing.
  void* handle = std::exchange(list, nullptr);
  if (handle == nullptr) return;
  std::lock_guard lock(st.mutex);
  TuioList* l = FindList(handle);
  if (l == nullptr) return;  // freed with the TUIO state
  for (const TuioAreaEntry& e : l->entries) {
    TuioDestination& d = *e.destination;
    for (int i = 0; i < d.cursorCount; ++i)
      if (d.slots[size_t(i)].owner == l) d.slots[size_t(i)].state = kSlotRemove;
    d.commitPending = true;
  }
  l->entries.clear();
  for (TuioDestination* d : l->destinations) {
    // The commit comes before the user count drops, so cursors leave a shared destination even
    // when it stays in use by others.
    CommitDestination(*d);
    if (--d->users == 0) DestroyDestination(d);
  }
  std::erase_if(st.lists, [l](const std::unique_ptr<TuioList>& p) { return p.get() == l; });
}

// For callers that do not hold the mutex; code that already holds it calls RescaleLocked.
void RescaleToPrimary(TouchPoint& point) {
  TuioState& st = State();
  std::lock_guard lock(st.mutex);
  RescaleLocked(point);
}

void FreeTuioOutputs() {
  TuioState& st = State();
  std::lock_guard lock(st.mutex);
  st.open.store(false);
  // Lists go first because they hold raw pointers to the destinations. Handles still kept by
  // outputs then match nothing. Each destination sends its cursor removals before it is freed.
  st.lists.clear();
  while (!st.destinations.empty()) DestroyDestination(st.destinations.front().get());
}

void InitTuioOutputState() {
  TuioState& st = State();
  std::lock_guard lock(st.mutex);
  // Starts from empty tables; unlike FreeTuioOutputs, this sends no cursor removals for what it
  // drops.
  st.lists.clear();
  st.destinations.clear();
  st.open.store(true);
}

void SetTuioClock(TuioClockFn clock) {
  TuioState& st = State();
  std::lock_guard lock(st.mutex);
  st.clock = clock;
}

void SetTuioDatagramSink(TuioDatagramSink sink, void* context) {
  TuioState& st = State();
  std::lock_guard lock(st.mutex);
  st.sink = sink;
  st.sinkContext = context;
}

std::vector<TuioDestinationView> TuioDestinationTable() {
  TuioState& st = State();
  std::lock_guard lock(st.mutex);
  std::vector<TuioDestinationView> table;
  for (const auto& d : st.destinations) {
    TuioDestinationView v{d->address, d->port, d->users, {}};
    for (int i = 0; i < d->cursorCount; ++i) {
      const TuioCursorSlot& s = d->slots[size_t(i)];
      // Slots are copied under the lock, but owner is a bare address that can outlive its list, so
      // use it for comparison only.
      v.slots.push_back(
          {s.owner, s.touchId, s.state, s.x, s.y, s.cursor != nullptr ? s.cursor->sessionId : -1});
    }
    table.push_back(std::move(v));
  }
  return table;
}

}  // namespace nuvix
