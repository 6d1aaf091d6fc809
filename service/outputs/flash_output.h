#pragma once
// The FLASH output of a device: the points in unit space, as small XML documents spelling
// out TUIO "/tuio/2Dcur" messages, to every program connected to its FLASH servers. A server
// per port (process-wide, shared by the devices that name it) listens on TCP, accepts on its
// own thread (at most 32 clients a port; a further one is closed at once) and reads nothing
// from its clients.
#include <cstdint>
#include <string>
#include <vector>

#include "common/hardware_dev_config.h"
#include "touchcore/touch_point.h"

namespace nuvix {

// A touch area of the device and the FLASH port it is served on.
struct FlashPair {
  uint8_t touchRectId = 0;
  uint16_t port = 0;
};

struct CFlashOutput {
  uint32_t deviceId = 0;
  std::vector<FlashPair> pairs;  // newest first; each holds one user of its port's server
  void Attach(const HardwareDevConfig& config);
  bool ProcessFrame(FramePointBuffer& buffer);
  void Destroy();
  void ReleasePairs();
};

// Session identifier of a device's touch: touch identifier x 0x1000000 + device identifier.
constexpr uint32_t FlashSessionId(uint32_t deviceId, uint8_t touchId) {
  return uint32_t(touchId) * 0x1000000u + deviceId;
}

// A cursor as a document lists it.
struct FlashCursorView {
  uint32_t sessionId = 0;
  uint8_t state = 0;
  float x = 0, y = 0;
};
// The FLASH document of these cursors (those in state 0 or 1 are listed) and this frame
// sequence number, as printed before its NUL.
std::string BuildFlashDocument(const std::vector<FlashCursorView>& cursors, uint32_t fseq);

// The address the servers made from now on listen on (IPv4 text; default 127.0.0.1).
// False, and the address unchanged, for text that is not an IPv4 address.
bool SetFlashBindAddress(const std::string& address);

// A copy of one server's state (tests, diagnostics); false without a server on the port.
struct FlashServerView {
  uint16_t port = 0;
  uint32_t users = 0;
  uint32_t fseq = 0;
  int clients = 0;
  std::vector<FlashCursorView> cursors;
};
bool FlashServerState(uint16_t port, FlashServerView& view);

}  // namespace nuvix
