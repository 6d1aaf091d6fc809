// The device thread of a CTouchDevice: connection attempts (open, identification, status
// probe, HardwareData, touch-system load), the frame loop that reads scan frames and feeds
// them to the core, the error policy of the loop, and the reconnect schedule.
#include <algorithm>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "common/clock.h"
#include "common/le_bytes.h"
#include "common/utf16.h"
#include "platform/thread_scheduling.h"
#include "platform/timing.h"
#include "service/base/service_log.h"
#include "service/device/frame_path_scheduling.h"
#include "service/device/touch_device.h"
#include "service/outputs/diag_record.h"
#include "touchcore/touch_system.h"

namespace nuvix {

namespace {

// Fixed waits of the device thread (production milliseconds, scaled by timing::Ms).
constexpr uint32_t kIdentifyStepWaitMs = 30;
constexpr uint32_t kReconnectWaitMs = 10000;

constexpr uint32_t kMaxConnectAttempts = 10;
constexpr uint32_t kBadFrameLimit = 15;        // the sixteenth bad frame in a row ends the run
constexpr uint32_t kRecoveryGoodFrames = 100;  // good frames before status 6 returns to 0
constexpr size_t kScanFrameRoomExtra = 64;
constexpr uint8_t kRestartModeTarget = 5;
constexpr uint32_t kStatusProbeBytes = 8;

void Wait(uint32_t productionMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(timing::Ms(productionMs)));
}

std::string ErrorName(uint32_t code) { return std::string(DeviceErrorNameUtf8(code)); }

// Failures of a frame read that are tolerated without a report.
bool IsToleratedReadError(uint32_t r) {
  return r == DE_DEV_READ || r == DE_DEV_WRITE || r == DE_BAD_DATA_SIZE;
}

// Reads the first 8 bytes of the status block into {0xFFFFFFFF, 0}; true with the fault
// word when the read succeeded.
bool ProbeFaultWord(CDeviceLink& link, uint32_t& faultWord) {
  std::array<uint8_t, kStatusProbeBytes> block{};
  StoreU32(block.data(), 0xFFFFFFFFu);
  StoreU32(block.data() + 4, 0);
  link.progressDone = 0;
  link.progressTotal = kStatusProbeBytes;
  link.abort = false;
  uint32_t length = kStatusProbeBytes;
  if (link.ReadData(DC_DEVICE_STATUS, block.data(), length) != DE_OK) return false;
  faultWord = LoadU32(block.data());
  return true;
}

// Counters of one frame-loop run.
struct FrameLoopCounters {
  uint32_t badInRow = 0;
  uint32_t goodSinceFailure = 0;
  uint32_t lastError = 0;  // the last failure code reported
  FrameRateCounter rate;
};

}  // namespace

// A frame reporting a fault word is not read again: status 8 and the stop command.
static void StopOnFaultWord(CTouchDevice& d, uint32_t fault) {
  LogPrint(true, "Device reports fault word 0x%08X; the device is stopped!", unsigned(fault));
  d.status = StatusCode::DeviceFault;
  d.runCommand = RunCommand::Stop;
}

// A stop arrived: identification goes no further and the attempt ends as it is.
static bool Stopping(const CTouchDevice& d) { return d.runCommand == RunCommand::Stop; }

// Identification (run state 3): identity block, control link, configuration, status probe,
// HardwareData and the touch-system load. False when the frame was told to restart and the
// thread must end at once. A stop between or during the steps ends it early (true).
static bool Identify(CTouchDevice& d, CDeviceLink& link) {
  auto block = std::make_unique<std::array<uint8_t, kDeviceInfoBlockSize>>();
  block->fill(0);
  Wait(kIdentifyStepWaitMs);
  LogPrint(true, "Get DeviceInfo starting!");
  link.progressDone = 0;
  link.progressTotal = uint32_t(kDeviceInfoBlockSize);
  link.abort = false;
  uint32_t length = uint32_t(kDeviceInfoBlockSize);
  DeviceError e = link.ReadData(DC_DEVICE_INFO, block->data(), length);
  if (e == DE_OK && length < kDeviceInfoBlockSize) e = DE_RW_LENGTH;  // a cut block identifies nothing
  if (Stopping(d)) return true;  // an interrupted read is no reason to restart the frame
  if (e != DE_OK) {
    d.runState = RunState::IdentityFailed;
    d.status = StatusCode::IdentityFailed;
    Wait(kIdentifyStepWaitMs);
    link.SwitchModeAndClose(kRestartModeTarget);
    LogPrint(false, "Get device info failed(%d:%s)!Restart Device!", int(e), ErrorName(e).c_str());
    link.Close();
    return false;
  }
  LogPrint(true, "Get DeviceInfo finished!");
  if ((*block)[0] != kDeviceInfoValidMark) {
    LogPrint(true, "Get Device Info Incorrect!Restating Device!");
    // Terminal for this record as a failed read is: the frame restarts and comes back as
    // a new interface.
    d.runState = RunState::IdentityFailed;
    d.status = StatusCode::IdentityFailed;
    Wait(kIdentifyStepWaitMs);
    link.SwitchModeAndClose(kRestartModeTarget);
    link.Close();
    return false;
  }

  {
    std::lock_guard lock(d.controlMutex);
    if (!d.controlLink && !d.controlPath.empty()) {
      auto control = std::make_unique<CDeviceLink>(d.service->Backend());
      if (control->Open(d.controlPath) != 0) {
        control->Close();
        LogPrint(true, "[E] Open control device failed(%s)!", Utf16ToUtf8(d.controlPath).c_str());
      } else {
        d.controlLink = std::move(control);
        LogPrint(true, "[I] Initialize control device success!");
      }
    }
  }

  const DeviceInfoBlock info = DecodeDeviceInfoBlock(*block);
  auto config = std::make_unique<HardwareDevConfig>();
  Wait(kIdentifyStepWaitMs);
  DeviceError ce = link.GetDeviceHardwareConfig(*config);
  if (ce != DE_OK) {
    // Also when a stop cut the read short: the default's report protocol then tells the
    // service stop how to switch the frame back.
    *config = MakeDefaultHardwareDevConfigForLetter(info.hardwareLetter);
    if (!Stopping(d)) LogPrint(false, "Get device config failed!(%d:%s)", int(ce), ErrorName(ce).c_str());
  }

  d.StoreIdentity(info, std::move(block), std::move(config));

  if (Stopping(d)) return true;
  Wait(kIdentifyStepWaitMs);
  uint32_t fault = 0;
  if (ProbeFaultWord(link, fault) && fault != 0) {
    StopOnFaultWord(d, fault);
    d.NotifyState();
    d.runState = RunState::Ended;
  }

  if (d.status != StatusCode::Ok || Stopping(d)) return true;
  Wait(kIdentifyStepWaitMs);
  uint32_t size = 0;
  e = link.GetDeviceHardwareData(nullptr, size);
  if (Stopping(d)) return true;
  if (e != DE_OK) {
    d.status = StatusCode::HardwareDataFailed;
    LogPrint(false, "Get device hardware data size failed!(%d:%s)", int(e), ErrorName(e).c_str());
    return true;
  }
  std::vector<uint8_t> blob(size);
  Wait(kIdentifyStepWaitMs);
  uint32_t got = size;
  e = link.GetDeviceHardwareData(blob.data(), got);
  if (Stopping(d)) return true;
  if (e == DE_OK && got < size) e = DE_RW_LENGTH;
  if (e != DE_OK) {
    d.status = StatusCode::HardwareDataFailed;
    LogPrint(false, "Get device hardware data failed!(%d:%s)", int(e), ErrorName(e).c_str());
    return true;
  }

  bool loaded;
  bool wasNew = false;
  {
    std::lock_guard lock(d.dataMutex);
    d.hardwareData = std::move(blob);
    if (!d.touchSystem) d.touchSystem = std::make_unique<CTouchSystem>();
    d.collection = nullptr;  // it lived in the pool that the load empties
    d.scanFrame = nullptr;
    CoreSettings settings;
    settings.arenaSize = 0;
    settings.maxTouches = d.maxTouches;
    settings.config = d.AppliedConfigHeld(lock);
    settings.identityByte = d.identityByte;
    settings.hardwareLetter = d.hardwareLetter;
    loaded = d.touchSystem->Load(d.hardwareData.data(), d.hardwareData.size(), &settings);
    if (loaded) {
      d.runState = RunState::Running;
      d.status = StatusCode::Ok;
      wasNew = d.deviceState == DeviceStateCode::New;
      d.deviceState = DeviceStateCode::Ready;
    } else {
      d.status = StatusCode::CoreLoadFailed;
    }
  }
  if (!loaded) {
    LogPrint(false, "Core Load touch system core failed!");
  } else if (wasNew) {
    d.NotifyAdded();
  } else {
    d.NotifyState();
  }
  return true;
}

// The recorder's start: copies of the identity block, the applied configuration and
// HardwareData, then the status block read over the data link.
static void StartRecorder(CTouchDevice& d, CDeviceLink& link) {
  {
    std::lock_guard lock(d.dataMutex);
    // The flag is read again here: a cancel or finish between the loop's look and this
    // lock must not get a new recorder.
    if (d.recorder || !d.recording) return;
    auto recorder = std::make_unique<CDiagRecord>();
    recorder->Reset();
    recorder->AddSystemInfo();
    if (d.identityBlock)
      recorder->identity = recorder->Keep(d.identityBlock->data(), int32_t(kDeviceInfoBlockSize));
    if (const HardwareDevConfig* applied = d.AppliedConfigHeld(lock)) {
      const std::vector<uint8_t> bytes = EncodeHardwareDevConfig(*applied);
      recorder->config = recorder->Keep(bytes.data(), int32_t(bytes.size()));
    }
    if (!d.hardwareData.empty()) {
      recorder->hardwareData = recorder->Keep(d.hardwareData.data(), int32_t(d.hardwareData.size()));
      recorder->hardwareDataLength = recorder->hardwareData ? int32_t(d.hardwareData.size()) : 0;
    }
    d.recorder = std::move(recorder);
  }
  // The two reads and their waits run outside the data mutex, so SDK readers are not held.
  Wait(kIdentifyStepWaitMs);
  uint32_t size = 0;
  if (link.ReadData(DC_DEVICE_STATUS, nullptr, size) != DE_OK || size == 0) return;
  std::array<uint8_t, kDeviceStatusBlockMax> block{};
  size = std::min<uint32_t>(size, uint32_t(block.size()));
  Wait(kIdentifyStepWaitMs);
  if (link.ReadData(DC_DEVICE_STATUS, block.data(), size) != DE_OK || size == 0) return;
  std::lock_guard lock(d.dataMutex);
  if (d.recorder) {
    d.recorder->status = d.recorder->Keep(block.data(), int32_t(size));
    d.recorder->statusLength = d.recorder->status ? int32_t(size) : 0;
  }
}

// A failed frame read that is not tolerated: status 7, then the control link's status
// probe (a fault word ends the run for good).
static void ProbeAfterReadFailure(CTouchDevice& d) {
  std::lock_guard lock(d.controlMutex);
  d.status = StatusCode::ReadFailed;
  if (!d.controlLink) return;
  uint32_t fault = 0;
  if (ProbeFaultWord(*d.controlLink, fault)) {
    if (fault != 0) StopOnFaultWord(d, fault);
    LogPrint(true, "GetDevStatus() success!");
  } else {
    LogPrint(true, "GetDevStatus() failed!");
  }
}

// Steps of the frame loop: the scan frame, the frame thread and the per-frame reads.
static void RunFrameLoop(CTouchDevice& d, CDeviceLink& link) {
  ScanFrame* frame = nullptr;
  {
    std::lock_guard lock(d.dataMutex);
    if (!d.touchSystem) return;
    const uint16_t beams = d.touchSystem->WorkingBeamCount();
    const size_t room = std::min<size_t>(size_t(beams) + kScanFrameRoomExtra, 0xFFFF);
    void* block = d.touchSystem->PoolAlloc(sizeof(ScanFrame) + room);
    if (block == nullptr) return;
    frame = new (block) ScanFrame();
    frame->buffer = static_cast<uint8_t*>(block) + sizeof(ScanFrame);
    frame->receiveCapacity = uint16_t(room);
    frame->frameValue = 0;
    frame->sequence = 0xFF;
    frame->scanRequest.fill(0xFFFFFFFFu);
    frame->payloadLength = beams;
    frame->payload = frame->buffer;
    d.scanFrame = frame;
  }
  FrameLoopCounters counters;

  while (d.runState != RunState::Ended) {
    {
      std::lock_guard lock(d.dataMutex);
      d.touchSystem->ApplySettings(d.AppliedConfigHeld(lock));
      d.framePending = false;
    }
    d.frameConsumed = std::make_unique<AutoResetEvent>(true);
    d.frameReady = std::make_unique<AutoResetEvent>(false);
    // The processor this run of the frame loop keeps to: chosen before the frame thread
    // starts (it reads it), kept by this thread once it has started the frame thread.
    d.framePathProcessor = d.framePathRealtime ? CurrentProcessor() : -1;
    d.frameThreadRunning = true;
    d.frameThread = std::thread([&d] { d.FrameThread(); });
    const ScopedProcessor keep(d.framePathProcessor);

    for (;;) {
      if (d.runCommand == RunCommand::Pause) {
        if (d.runState != RunState::Paused) {
          d.runState = RunState::Paused;
          d.NotifyState();
        }
        d.threadEvent->Wait();
        if (d.runCommand == RunCommand::Run) {
          d.runState = RunState::Running;
          d.NotifyState();
        }
      }
      const RunCommand command = d.runCommand;
      if (command != RunCommand::Run && command != RunCommand::Pause) {
        if (command == RunCommand::Reapply) {
          // The wake that brought the re-apply is used up here: left set, it would let the
          // next pause read one more frame and cut the next reconnect wait short.
          d.threadEvent->Reset();
          RunCommand expected = RunCommand::Reapply;
          d.runCommand.compare_exchange_strong(
              expected, d.runState == RunState::Paused ? RunCommand::Pause : RunCommand::Run);
        } else {
          d.runState = RunState::Ended;
        }
        break;
      }
      if (d.recording) StartRecorder(d, link);

      ++d.frameCount;
      const uint32_t r = link.ReadFrame(*frame);
      const uint32_t frameValue = frame->frameValue;
      const uint16_t readLength = frame->payloadLength;

      d.frameConsumed->Wait();
      bool fed = false;
      {
        std::lock_guard lock(d.dataMutex);
        if (d.recorder) d.recorder->AddFrame(*frame);
        // Only a frame read whole goes to the core; a failed read leaves stale or partial
        // bytes in the buffer.
        if (r == DE_OK) fed = d.touchSystem->FeedFrame(*frame);
        if (fed) d.framePending = true;
      }
      (fed ? d.frameReady : d.frameConsumed)->Set();

      if (r == DE_OK) {
        if (counters.lastError != 0) {
          if (counters.goodSinceFailure >= kRecoveryGoodFrames) {
            d.status = StatusCode::Ok;
            counters.lastError = 0;
            d.NotifyState();
          } else if (d.status == StatusCode::Ok) {
            d.status = StatusCode::Recovering;
            d.NotifyState();
          }
          ++counters.goodSinceFailure;
        }
        if (readLength != 0) {
          counters.badInRow = 0;
          uint16_t rate = 0;
          if (counters.rate.Count(frameValue, rate)) d.frameRate = rate;
          continue;
        }
      } else {
        counters.goodSinceFailure = 0;
        if (r != counters.lastError) {
          if (IsToleratedReadError(r)) {
            if (d.status != StatusCode::Recovering) d.status = StatusCode::Ok;
          } else {
            ProbeAfterReadFailure(d);
            d.NotifyState();
            LogPrint(true, "DeviceError(%d):%s", int(r), ErrorName(r).c_str());
          }
          counters.lastError = r;
        }
      }
      if (++counters.badInRow > kBadFrameLimit) {
        d.runState = RunState::Ended;
        break;
      }
    }

    d.frameThreadRunning = false;
    d.frameReady->Set();
    d.frameThread.join();
    d.frameConsumed.reset();
    d.frameReady.reset();
  }

  std::lock_guard lock(d.dataMutex);
  if (d.touchSystem && d.scanFrame) d.touchSystem->PoolFree(d.scanFrame);
  d.scanFrame = nullptr;
}

void CTouchDevice::DeviceThread() {
  CDeviceLink& link = *dataLink;
  uint32_t connections = 0;

  framePathRealtime = EnterFramePathScheduling(service);
  LogPrint(true, "Device is startup!");
  frameCount = 0;
  startTime = GetLocalDateTime(&startDate);

  for (;;) {
    if (runState == RunState::Ended) {
      runState = deviceState == DeviceStateCode::Known ? RunState::Identifying : RunState::Running;
      // A new attempt starts clean: a status left from the failed one would otherwise be
      // reported while frames flow and would keep identification from reading HardwareData.
      status = StatusCode::Ok;
    }
    if (deviceState != DeviceStateCode::New) NotifyState();

    link.Close();
    if (link.Open(interfacePath) != 0) {
      status = StatusCode::OpenFailed;
      LogPrint(false, "Open device failed!(%d:%s)", int(DE_ERROR), "DE_ERROR");
    } else {
      if (runState == RunState::Identifying && !Identify(*this, link)) return;  // the frame restarts
      if (runState == RunState::Running) RunFrameLoop(*this, link);
      std::lock_guard lock(dataMutex);
      link.Close();
    }

    if (deviceState == DeviceStateCode::New) {
      runState = RunState::Ended;
      deviceState = DeviceStateCode::Known;
      NotifyAdded();
    } else {
      runState = RunState::Ended;
      NotifyState();
    }
    ++connections;

    bool again = false;
    if (runCommand != RunCommand::Stop && service->Settings().deviceExceptionRestart) {
      threadEvent->Wait(timing::Ms(kReconnectWaitMs));
      if (runCommand != RunCommand::Stop) {
        LogPrint(true, "Communicate error. Try reconnecting to the device(%d)!", int(connections));
        link.Close();
        again = connections < kMaxConnectAttempts;
      }
    }
    if (!again) {
      if (connections >= kMaxConnectAttempts && runCommand != RunCommand::Stop)
        LogPrint(true, "No more reconnect attempts after %d; the device is given up!", int(connections));
      break;
    }
  }

  link.Close();
  runState = RunState::NotStarted;
  LogPrint(true, "Device is shutdown!");
}

}  // namespace nuvix
