// The frame thread (the core's stages and point collection for every fed scan frame) and
// the output thread (every collected point frame through the output chain) of a device.
#include <chrono>
#include <memory>
#include <thread>

#include "platform/thread_scheduling.h"
#include "platform/timing.h"
#include "service/device/frame_path_scheduling.h"
#include "service/device/touch_device.h"
#include "service/outputs/output_chain.h"
#include "touchcore/touch_system.h"

namespace nuvix {

namespace {
constexpr uint32_t kPointBufferRetryMs = 1;
}  // namespace

void CTouchDevice::FrameThread() {
  const bool realtime = EnterFramePathScheduling(service);
  outputConfig = std::make_unique<HardwareDevConfig>();
  outputFrame = std::make_unique<MapperFrameRecord>();
  {
    std::lock_guard lock(dataMutex);
    if (workingConfig_) *outputConfig = *workingConfig_;
    GeometryRecord g;
    if (touchSystem && touchSystem->GetGeometry(&g)) {
      outputFrame->physicalWidth = g.physicalWidth;
      outputFrame->physicalHeight = g.physicalHeight;
      outputFrame->frameWidth = int32_t(g.width);  // sign-extended
      outputFrame->frameHeight = int32_t(g.height);
    }
    outputFrame->hardwareLetter = hardwareLetter;
  }
  outputThreadRunning = true;
  outputReady = std::make_unique<AutoResetEvent>(false);
  outputThread = std::thread([this] { OutputThread(); });
  if (realtime) KeepCurrentThreadOnProcessor(framePathProcessor);  // after the output thread started

  FramePointBuffer* buffer = TakePointBuffer();
  while (frameThreadRunning) {
    frameReady->Wait();
    {
      std::lock_guard lock(dataMutex);
      // The stop signal wakes the thread without a fed frame: nothing is processed then,
      // so no frame is ever run through the stages twice.
      if (framePending && touchSystem) {
        framePending = false;
        touchSystem->ProcessFrame();
        while (frameThreadRunning) {
          if (buffer != nullptr) {
            if (collection == nullptr) collection = touchSystem->NewPointFrame();
            if (collection == nullptr || !touchSystem->CollectPoints(*collection)) break;
            EnsurePointStorage(*buffer, collection->storageCapacity);
            CopyCollectedPoints(*collection, *buffer);
            pointQueue.QueueReady(buffer);
            outputReady->Set();
          } else {
            // Every buffer waits for the output thread: the device thread waits meanwhile
            // for the frame to be consumed.
            std::this_thread::sleep_for(std::chrono::milliseconds(timing::Ms(kPointBufferRetryMs)));
          }
          buffer = TakePointBuffer();
        }
      }
    }
    frameConsumed->Set();
  }

  outputThreadRunning = false;
  outputReady->Set();
  outputThread.join();
  pointQueue.Return(buffer);
  FreePointBuffers();  // buffers still queued are dropped, not passed to the outputs
  outputReady.reset();
  outputConfig.reset();
}

void CTouchDevice::OutputThread() {
  const bool realtime = EnterFramePathScheduling(service);
  OutputChain chain;
  chain.service = service;
  chain.device = this;
  chain.deviceId = id;
  if (const DeviceObserver* o = CurrentDeviceObserver(); o != nullptr) {
    chain.trace = o->outputStep;
    chain.eventTrace = o->outputEvent;
    chain.traceContext = o->context;
  }

  SetUpOutputChain(chain, *outputConfig, *outputFrame);
  // After the outputs have started their own threads, which keep every processor.
  if (realtime) KeepCurrentThreadOnProcessor(framePathProcessor);

  while (outputThreadRunning) {
    FramePointBuffer* buffer = pointQueue.PopReady();
    if (buffer == nullptr) {
      outputReady->Wait();
      continue;
    }
    RunOutputChain(chain, *buffer);
    pointQueue.Return(buffer);
  }

  TearDownOutputChain(chain);
}

}  // namespace nuvix
