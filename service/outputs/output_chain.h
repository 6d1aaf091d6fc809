#pragma once
// The output chain of one device: what the output thread builds from the working
// configuration when it starts, the fixed order in which every FramePointBuffer passes the
// outputs, and the tear-down when the thread ends. The mapper rewrites the points in place
// before each consumer, so each one sees only its own space:
//   areas, shortcut space, shortcut keys (a fired action goes to every SDK client), SDK
//   space, SDK touch frame, HID space, HID touch, mouse, unit space, TUIO, unit space again,
//   FLASH.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/hardware_dev_config.h"
#include "common/sdk_wire.h"
#include "service/outputs/flash_output.h"
#include "service/outputs/hid_touch_output.h"
#include "service/outputs/mouse_emulator.h"
#include "service/outputs/output_mapper.h"
#include "service/outputs/output_sdk_sink.h"
#include "service/outputs/output_trace.h"
#include "service/outputs/shortcut_keys.h"
#include "service/outputs/tuio_output.h"
#include "touchcore/touch_point.h"

namespace nuvix {

struct CTouchDevice;

// Distances of the mouse emulation: 1,933,253 divided by the touch-area size. A size of 0
// (a hardware description without a touch area) gives 0 instead of a division by zero.
inline constexpr int32_t kMouseDistanceScale = 1933253;
int32_t MouseDistance(int32_t frameSize);

// The mouse settings of a device: long press 1,500 ms with FunSettings RButton, else none;
// the touch areas it follows: with CalRect entries every entry whose Protocol has bit 1 set
// and that lies at the virtual-desktop origin; without, area 0 when the Mouse bit is set.
MouseSettings BuildMouseSettings(const HardwareDevConfig& config, int32_t frameWidth, int32_t frameHeight);

// The TUIO destinations: with CalRect entries one per entry whose TUIO word has bit 15 set;
// without, the configuration's own destination when its word has bit 15 set.
std::vector<TuioSetupEntry> BuildTuioEntries(const HardwareDevConfig& config);

struct OutputChain {
  OutputSdkSink* service = nullptr;
  CTouchDevice* device = nullptr;
  uint32_t deviceId = 0;

  COutputMapper mapper;  // a mapper that is not ready passes no buffer to an output
  CHidTouchOutput hidTouch;
  CMouseEmulator mouse;
  CTuioOutput tuio;
  CFlashOutput flash;
  CShortcutKeys shortcuts;
  FunctionAction action{};
  std::array<uint8_t, kShortcutEventSize> event{};

  OutputTraceFn trace = nullptr;
  OutputEventTraceFn eventTrace = nullptr;
  void* traceContext = nullptr;
};

// Builds the outputs from the working configuration (a copy the caller took under the data
// mutex) and the frame record.
void SetUpOutputChain(OutputChain& chain, const HardwareDevConfig& working, const MapperFrameRecord& frame);
// Passes one buffer through every output in order; with a mapper that refused the frame
// geometry it does nothing (the caller returns the buffer).
void RunOutputChain(OutputChain& chain, FramePointBuffer& buffer);
// Releases the outputs: FLASH, TUIO, HID touch, mouse, shortcut keys, mapper.
void TearDownOutputChain(OutputChain& chain);

// The chain's two SDK events, queued as send nodes: a fired shortcut (bytes 4.. of event) for
// all clients, and the touch frame in SDK space for subscribed clients. Nothing is built
// while no client (no subscriber) is connected or when the send pool is exhausted.
void SendShortcutEvent(OutputSdkSink* service, std::span<uint8_t, kShortcutEventSize> event);
void SendSdkTouchFrame(OutputSdkSink* service, FramePointBuffer& buffer, uint32_t deviceId);

}  // namespace nuvix
