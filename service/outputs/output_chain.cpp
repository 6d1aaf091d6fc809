/*
 * Builds the outputs of one device from its configuration and passes its touch frames through
 * them. SetUpOutputChain prepares the mapper first and then attaches the outputs; RunOutputChain
 * alternates a mapping step, which rewrites the points in place, with the consumers of that space,
 * so moving a step hands an output the wrong coordinates. SDK events leave through the two send
 * functions as queued nodes. The chain holds no lock of its own, so set-up, frames and tear-down
 * must not overlap.
 */
#include "service/outputs/output_chain.h"

#include <algorithm>

#include "service/base/service_log.h"
#include "service/outputs/sdk_touch_frame.h"
#include "service/sdk/sdk_send_pool.h"

namespace nuvix {

namespace {

constexpr int32_t kLongPressMs = 1500;
constexpr uint8_t kCalRectMouseBit = 0x02;
// The top bit of a TUIO word switches the destination on and the low 15 bits are its port: 0x8D05
// is on with port 3333, and 0x0D05 is off.
constexpr uint16_t kOutputSwitchBit = 0x8000;
constexpr uint16_t kOutputPortMask = 0x7FFF;

void Trace(OutputChain& chain, OutputStep step, const FramePointBuffer& buffer) {
  if (chain.trace != nullptr) chain.trace(chain.traceContext, step, buffer);
}

}  // namespace

// Integer division: a frame width of 1920 gives 1006. The click machine asks for a movement
// strictly below this, so with a distance of 0 no touch counts as near.
int32_t MouseDistance(int32_t frameSize) { return frameSize == 0 ? 0 : kMouseDistanceScale / frameSize; }

MouseSettings BuildMouseSettings(const HardwareDevConfig& config, int32_t frameWidth, int32_t frameHeight) {
  MouseSettings s;
  s.distanceX = MouseDistance(frameWidth);
  s.distanceY = MouseDistance(frameHeight);
  s.longPressMs = (config.FunSettings & FunBit::RButton) ? kLongPressMs : -1;
  const int count = std::min<int>(config.CalRectCount, kMaxCalRects);
  if (count > 0) {
    for (int i = 0; i < count; ++i) {
      const CalRect& r = config.CalRects[size_t(i)];
      if ((r.Protocol & kCalRectMouseBit) && r.MonitorVirtualX == 0 && r.MonitorVirtualY == 0)
        s.areaIds[s.areaCount++] = r.TouchRectId;
    }
  } else if (config.FunSettings & FunBit::Mouse) {
    // Area 0 matches because AssignAreas gives a point without a transform the touchRectId 0, and
    // without CalRect entries no calibrated area exists. With entries present the Mouse bit is not
    // looked at.
    s.areaIds[0] = 0;
    s.areaCount = 1;
  }
  return s;
}

std::vector<TuioSetupEntry> BuildTuioEntries(const HardwareDevConfig& config) {
  std::vector<TuioSetupEntry> entries;
  const int count = std::min<int>(config.CalRectCount, kMaxCalRects);
  if (count > 0) {
    for (int i = 0; i < count; ++i) {
      const CalRect& r = config.CalRects[size_t(i)];
      if (!(r.TuioWord & kOutputSwitchBit)) continue;
      TuioSetupEntry e;
      e.monitorId = r.MonitorId;
      e.touchRectId = r.TouchRectId;
      e.port = uint16_t(r.TuioWord & kOutputPortMask);
      e.address = r.TuioIP;
      e.area = {r.MonitorVirtualX,        r.MonitorVirtualY,        r.MonitorVirtualWidth,
                r.MonitorVirtualHeight,   r.VirtualCoordrdinateX,   r.VirtualCoordrdinateY,
                r.VirtualCoordinateWidth, r.VirtualCoordinateHeight};
      entries.push_back(e);
    }
  } else if (config.TuioWord & kOutputSwitchBit) {
    TuioSetupEntry e;
    e.port = uint16_t(config.TuioWord & kOutputPortMask);
    e.address = config.TuioIP;
    entries.push_back(e);
  }
  return entries;
}

// The fresh values overwrite the outputs without detaching the HID touch and mouse ones, so a
// chain that was already set up needs TearDownOutputChain first. If the mapper refuses the
// geometry, the outputs are still attached but RunOutputChain returns at once.
void SetUpOutputChain(OutputChain& chain, const HardwareDevConfig& working, const MapperFrameRecord& frame) {
  chain.mapper = COutputMapper{};
  if (!chain.mapper.Init(working, frame)) {
    // A mapper without a geometry would divide by it: the frames go to no output.
    LogPrint(true,
             "Output mapper of device %u refused the frame geometry (%d x %d, physical %d x %d); no output "
             "gets its frames",
             chain.deviceId, frame.frameWidth, frame.frameHeight, frame.physicalWidth, frame.physicalHeight);
  }
  chain.hidTouch = CHidTouchOutput{};
  chain.hidTouch.Attach(working);
  chain.mouse = CMouseEmulator{};
  chain.mouse.Attach(BuildMouseSettings(working, frame.frameWidth, frame.frameHeight), chain.deviceId);
  const std::vector<TuioSetupEntry> tuio = BuildTuioEntries(working);
  chain.tuio = CTuioOutput{};
  chain.tuio.Attach(tuio.data(), int(tuio.size()));
  chain.flash = CFlashOutput{};
  // The assignment above resets the identifier, so it is set again before Attach.
  chain.flash.deviceId = chain.deviceId;
  chain.flash.Attach(working);
  chain.action.fill(0);
  chain.event.fill(0);
  chain.shortcuts = CShortcutKeys{};
  chain.shortcuts.Load(working);
}

void RunOutputChain(OutputChain& chain, FramePointBuffer& buffer) {
  if (!chain.mapper.ready) return;
  chain.mapper.AssignAreas(buffer);
  Trace(chain, OutputStep::AssignAreas, buffer);
  chain.mapper.MapToShortcutSpace(buffer);
  Trace(chain, OutputStep::MapShortcutSpace, buffer);
  chain.shortcuts.ProcessFrame(buffer, chain.action);
  Trace(chain, OutputStep::ShortcutKeys, buffer);
  // A leading 1 marks a fired action. That marker is not sent: the action's bytes from 1 on follow
  // the event code at byte 4.
  if (chain.action[0] == 1) {
    chain.event[4] = SDK_EVT_FUNCTION_ACTION;
    std::copy(chain.action.begin() + 1, chain.action.end(), chain.event.begin() + 5);
    SendShortcutEvent(chain.service, chain.event);
    if (chain.eventTrace != nullptr) chain.eventTrace(chain.traceContext, chain.event);
    Trace(chain, OutputStep::ShortcutEvent, buffer);
  }
  chain.mapper.MapToSdkSpace(buffer);
  Trace(chain, OutputStep::MapSdkSpace, buffer);
  // The frame is written into its node here, while the points are still in SDK space; the HID
  // mapping below overwrites them.
  if (chain.device != nullptr) SendSdkTouchFrame(chain.service, buffer, chain.deviceId);
  Trace(chain, OutputStep::SdkTouchFrame, buffer);
  chain.mapper.MapToHidSpace(buffer);
  Trace(chain, OutputStep::MapHidSpace, buffer);
  chain.hidTouch.ProcessFrame(buffer);
  Trace(chain, OutputStep::HidTouch, buffer);
  chain.mouse.ProcessFrame(buffer);
  Trace(chain, OutputStep::Mouse, buffer);
  chain.mapper.MapToUnitSpace(buffer);
  Trace(chain, OutputStep::MapUnitSpaceTuio, buffer);
  chain.tuio.ProcessFrame(buffer);
  Trace(chain, OutputStep::Tuio, buffer);
  // Mapping again gives the same result, as it reads the slots and raw values; FLASH gets unit
  // coordinates whatever the TUIO step left in x and y.
  chain.mapper.MapToUnitSpace(buffer);
  Trace(chain, OutputStep::MapUnitSpaceFlash, buffer);
  chain.flash.ProcessFrame(buffer);
  Trace(chain, OutputStep::Flash, buffer);
}

void TearDownOutputChain(OutputChain& chain) {
  chain.flash.Destroy();
  chain.tuio.Detach();
  chain.hidTouch.Detach();
  chain.mouse.Detach();
  chain.shortcuts.Free();
  // Clearing also resets ready, so a later RunOutputChain does nothing.
  chain.mapper.Clear();
}

void SendShortcutEvent(OutputSdkSink* service, std::span<uint8_t, kShortcutEventSize> event) {
  // A send node of its own for all clients: the system control thread sends it with each
  // client's next sequence byte, which no other thread touches.
  if (service == nullptr || service->SdkClientCount() <= 0) return;
  const int32_t length = int32_t(kShortcutEventSize - kSdkHeaderRoom);
  SdkSendNode* node = service->CreateSdkSendBuffer(length);
  if (node == nullptr) return;
  std::copy(event.begin() + kSdkHeaderRoom, event.end(), node->Message());
  node->target = kSdkSendAll;
  service->QueueSdkSend(node);
}

void SendSdkTouchFrame(OutputSdkSink* service, FramePointBuffer& buffer, uint32_t deviceId) {
  if (service == nullptr || service->SdkSubscriberCount() <= 0) return;
  // The size is computed from the same unchanged buffer that is written below, so the node fits
  // the frame. When no node is to be had, this frame is dropped.
  const size_t size = SdkTouchFrameSize(buffer);
  SdkSendNode* node = service->CreateSdkSendBuffer(int32_t(size));
  if (node == nullptr) return;
  WriteSdkTouchFrame(buffer, deviceId, node->MessageSpan());
  node->target = kSdkSendSubscribers;
  service->QueueSdkSend(node);
}

}  // namespace nuvix
