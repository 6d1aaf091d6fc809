#pragma once
// The firmware side of the device protocol, as a touch frame runs it: HID 64-byte reports
// and 28-byte bulk command packets in, replies out, byte for byte as the service expects
// them. It keeps the frame's storage (identity, configuration block, HardwareData,
// touch-system file), makes scan frames that echo the request words, runs the
// scan-pattern initialisation steps, commits faults it is told to commit and logs every
// packet it receives. Presence on the bus (interfaces, modes) is SimFrame's.
//
// Thread-safe: each interface calls its handler on its own thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "platform/sim/sim_socket_server.h"
#include "sim/frame/sim_frame_faults.h"
#include "sim/frame/sim_frame_state.h"

namespace nuvix::sim {

// Fills one scan frame's payload (at most payload.size() bytes, one raw level per beam)
// for the request words the service sent with it; returns the bytes written.
using ScanPayloadSource = std::function<size_t(uint32_t frameIndex, std::span<const uint8_t, 16> requestWords,
                                               std::span<uint8_t> payload)>;
// The same with the request byte the service sent (core type 6: the scan lines asked for).
using ScanLinePayloadSource =
    std::function<size_t(uint32_t frameIndex, uint8_t requestByte, std::span<const uint8_t, 16> requestWords,
                         std::span<uint8_t> payload)>;

struct SimFirmwareOptions {
  uint32_t frameRate = 100;     // scan frames per second; 0: as fast as they are asked for
  uint8_t ambientLevel = 200;   // level of every beam in the default payload
  uint8_t firstStageSteps = 2;  // scan-pattern initialisation steps (status block bytes 12, 16)
  uint8_t secondStageSteps = 3;
  uint32_t faultWord = 0;          // status block bytes 0..3
  uint8_t statusLength = 60;       // bytes of the status block (at most 60)
  size_t packetLogLimit = 100000;  // oldest entries are dropped beyond this
};

class SimFirmware {
 public:
  SimFirmware(SimFrameState state, SimFirmwareOptions options = {});

  void HandleHid(std::span<const uint8_t> in, SimReplySink& out);
  void HandleBulk(std::span<const uint8_t> in, SimReplySink& out);

  // Called (under the firmware's lock: do not call back) with the argument of every
  // DC_SET_MODE command.
  void SetModeRequestHandler(std::function<void(uint32_t argument)> handler);
  // Called after a write has been committed to storage, with the new storage.
  void SetStoreHandler(std::function<void(const SimFrameState&)> handler);
  // Null restores the default payload (the ambient level on every beam).
  void SetPayloadSource(ScanPayloadSource source);
  // Called (under the firmware's lock: do not call back) with the new blob whenever the
  // HardwareData changes, by an upload or by SetHardwareData.
  void SetHardwareDataHandler(std::function<void(const std::vector<uint8_t>& blob)> handler);
  void SetLinePayloadSource(ScanLinePayloadSource source);

  void AddFault(const FaultRule& rule);
  void ClearFaults();

  std::vector<SimPacket> Packets() const;
  void ClearPackets();

  SimFrameState State() const;
  void SetHardwareData(std::vector<uint8_t> blob);
  void SetConfigBlock(std::vector<uint8_t> block);
  void SetIdentity(const std::array<uint8_t, kSimIdentitySize>& identity);
  void SetFaultWord(uint32_t word);
  void SetStatusLength(uint8_t length);
  void SetFrameRate(uint32_t framesPerSecond);

  uint32_t LastRunControl() const;          // argument of the last DC_RUN_CONTROL (0: none yet)
  std::vector<uint32_t> InitSteps() const;  // arguments of the steps run, in order
  uint32_t FramesServed() const;
  uint16_t BeamCount() const;  // beams of the default payload

 private:
  struct Command {
    uint8_t kind = 0;
    uint8_t command = 0;
    uint32_t argument = 0;
  };
  struct HidWrite {
    bool active = false;
    uint8_t command = 0;
    uint32_t nextChunk = 0;
    bool broken = false;  // a chunk out of order or overlong
    std::vector<uint8_t> data;
  };
  struct BulkWrite {
    bool active = false;
    bool awaitingEnd = false;
    uint8_t command = 0;
    uint32_t length = 0;
    size_t padded = 0;
    bool broken = false;
    std::vector<uint8_t> data;
  };
  struct HidFrame {
    std::vector<uint8_t> payload;
  };
  struct Reply {
    std::vector<uint8_t> bytes;
    uint32_t delayMs = 0;
  };

  static bool ParseHidCommand(std::span<const uint8_t> in, Command& c);
  static bool ParseUsbCommand(std::span<const uint8_t> in, Command& c);

  void Log(SimTransport t, std::span<const uint8_t> in, uint8_t command, SimStep step, uint32_t argument);
  const FaultRule* TakeFault(SimTransport t, uint8_t command, SimStep step);
  void Send(SimTransport t, Reply reply, const FaultRule* fault, SimReplySink& out);

  std::span<const uint8_t> ObjectBytes(uint8_t command);
  uint8_t Commit(uint8_t command, std::span<const uint8_t> data);
  // Makes the next scan frame: its payload (at most room bytes unless a fault says
  // otherwise), time stamp and the delay until it is due.
  std::vector<uint8_t> MakePayload(size_t room, uint8_t sequence, std::span<const uint8_t, 16> request,
                                   const FaultRule* fault);
  uint32_t NextFrameDelay(uint32_t& frameValue);

  void HidRead(const Command& c, SimReplySink& out);
  void HidFrameRequest(std::span<const uint8_t> in, const Command& c, SimReplySink& out);
  void HidInitStep(const Command& c, SimReplySink& out);
  void HidWriteStart(const Command& c, SimReplySink& out);
  void HidWriteChunk(std::span<const uint8_t> in, SimReplySink& out);
  void HidWriteEnd(std::span<const uint8_t> in, SimReplySink& out);
  void BulkCommand(std::span<const uint8_t> in, const Command& c, SimReplySink& out);
  void BulkFrameRequest(std::span<const uint8_t> in, SimReplySink& out);
  void BulkWriteEnd(SimReplySink& out);
  void Control(const Command& c);

  mutable std::mutex mutex_;
  SimFrameState state_;
  SimFirmwareOptions options_;
  uint16_t beamCount_ = 0;
  uint8_t levelBytes_ = 1;  // bytes of one level in the default payload
  std::vector<uint8_t> statusBlock_;
  std::vector<FaultRule> faults_;
  std::deque<SimPacket> packets_;
  std::function<void(uint32_t)> onMode_;
  std::function<void(const SimFrameState&)> onStore_;
  ScanPayloadSource source_;
  std::function<void(const std::vector<uint8_t>&)> onHardwareData_;
  ScanLinePayloadSource lineSource_;
  HidWrite hidWrite_;
  BulkWrite bulkWrite_;
  HidFrame hidFrame_;
  uint32_t lastRunControl_ = 0;
  std::vector<uint32_t> initSteps_;
  uint32_t framesServed_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point nextFrame_;
};

}  // namespace nuvix::sim
