#pragma once
// The TUIO output of a device: the points in unit space as TUIO 1.1 "/tuio/2Dcur" cursors to
// each of its TUIO destinations. Destinations are process-wide (one per address and port,
// shared by every device that names it); each keeps up to 255 cursor slots and one sender.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "touchcore/touch_point.h"

namespace nuvix {

// One TUIO destination of a device.
struct TuioSetupEntry {
  uint8_t monitorId = 0;
  uint8_t touchRectId = 0;
  uint16_t port = 0;
  uint32_t address = 0;  // IPv4, first octet high
  // MonitorVirtualX ... VirtualCoordinateHeight as the CalRect entry holds them.
  std::array<int32_t, 8> area{};
};
inline constexpr int kMaxTuioSetupEntries = 256;

// A touch that sends nothing for longer than this loses its cursor.
inline constexpr uint32_t kTuioSilenceMs = 3000;

struct CTuioOutput {
  void* list = nullptr;  // its TuioList, null while detached
  bool Attach(const TuioSetupEntry* entries, int count);
  // False (nothing done) without the TUIO state or an attached list.
  bool ProcessFrame(FramePointBuffer& buffer);
  void Detach();
};

// Rescales a unit-space point of an area on another monitor to the primary monitor (the
// area at the virtual-desktop origin), over the entries of every attached device.
void RescaleToPrimary(TouchPoint& point);

// The clock of frame times and cursor updates (tests); nullptr restores NowMilliseconds.
using TuioClockFn = uint64_t (*)();
void SetTuioClock(TuioClockFn clock);

// Destinations made while a sink is set hand their datagrams to it instead of a socket
// (tests, benchmarks); nullptr restores sockets for later destinations.
using TuioDatagramSink = void (*)(void* context, uint32_t address, uint16_t port, const char* data,
                                  size_t size);
void SetTuioDatagramSink(TuioDatagramSink sink, void* context);

// A copy of the destination table (tests, diagnostics), destinations in list order.
struct TuioSlotView {
  const void* owner = nullptr;  // the TuioList (CTuioOutput::list)
  uint8_t touchId = 0;
  uint8_t state = 0;
  float x = 0, y = 0;
  int32_t sessionId = -1;  // -1 without a cursor
};
struct TuioDestinationView {
  uint32_t address = 0;
  uint16_t port = 0;
  uint32_t users = 0;
  std::vector<TuioSlotView> slots;
};
std::vector<TuioDestinationView> TuioDestinationTable();

}  // namespace nuvix
