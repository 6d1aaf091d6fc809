/*
 * Plays the device end of the protocol on two transports, 64-byte HID reports and bulk messages.
 * HandleHid and HandleBulk sort the input, log it, take a matching fault rule, do the step and
 * give the reply to Send, which applies the fault. Both transports read objects through
 * ObjectBytes and store them through Commit, so they share one state, one frame counter and one
 * fault list. A write runs over several calls: start, data, end. The entry points lock mutex_ and
 * the helpers count on it being held; the callbacks run under it too.
 */
#include "sim/frame/sim_firmware.h"

#include <algorithm>
#include <cstring>

#include "common/clock.h"
#include "common/le_bytes.h"

namespace nuvix::sim {

namespace {

// The frame's side of the wire: command numbers and reply codes.
constexpr uint8_t kRunControl = 0xA0;
constexpr uint8_t kSetMode = 0xAF;
constexpr uint8_t kDeviceInfo = 0xB1;
constexpr uint8_t kHardwareData = 0xB2;
constexpr uint8_t kDeviceConfig = 0xB3;
constexpr uint8_t kScanFrame = 0xB4;
constexpr uint8_t kDeviceStatus = 0xB8;
constexpr uint8_t kInitSsp = 0xB9;
constexpr uint8_t kTouchSystem = 0xBE;

constexpr size_t kReport = 64;
constexpr size_t kPacket = 28;
constexpr uint8_t kStatus = 6;
constexpr uint8_t kData = 0xD1;
constexpr uint8_t kStart = 0xE4, kAck = 0xE5, kReadEnd = 0xE6, kWriteEnd = 0xE7;
constexpr uint8_t kChunkReport = 0x40;
// The same end mark read from two places: the HID value is loaded from byte 0 and so includes the
// kind byte 4, while the bulk value is loaded from byte 1, behind the kind, and takes in a zero
// after the mark.
constexpr uint32_t kHidEod = 0x444F4504;
constexpr uint32_t kUsbEod = 0x00444F45;
// As the argument of a read it asks about the object instead of for a piece of it; in a HID scan
// frame request it asks for a new frame.
constexpr uint32_t kQuery = 0xFFFFFFFF;
// What a 64-byte report has left after five leading bytes and the count in byte 63.
constexpr size_t kChunkData = 58;
constexpr size_t kUsbPiece = 65536;
constexpr size_t kUsbQueryRoom = 1024;
constexpr uint8_t kMarker = 0x7B;
// Length of the head in front of a bulk frame. Over HID the head is 24 bytes and travels in a data
// report of its own.
constexpr size_t kFrameHead = 28;
constexpr size_t kMaxWrite = 8u << 20;   // the frame's storage room for one object
constexpr uint16_t kFallbackBeams = 64;  // payload of a frame whose blob has no beam table

// Write end statuses of this firmware.
constexpr uint8_t kStoreUnknownCommand = 1;
constexpr uint8_t kStoreBadContent = 2;
constexpr uint8_t kStoreBrokenTransfer = 6;

// The value goes little-endian into bytes 2 to 5, so a status below 256 is simply byte 2; the rest
// stays zero.
std::vector<uint8_t> StatusReport(uint8_t sub, uint32_t value) {
  std::vector<uint8_t> r(kReport, 0);
  r[0] = kStatus;
  r[1] = sub;
  StoreU32(&r[2], value);
  return r;
}

// Callers pass everything from their offset on, and only the first 58 bytes are taken. A 130-byte
// object thus gives reports with counts 58, 58 and 14.
std::vector<uint8_t> DataReport(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> r(kReport, 0);
  r[0] = kData;
  size_t n = std::min(bytes.size(), kChunkData);
  std::copy_n(bytes.begin(), n, r.begin() + 5);
  r[63] = uint8_t(n);
  return r;
}

// Command 0 and the two Any values are wildcards; a rule with all three fits every step.
bool Matches(const FaultRule& r, SimTransport t, uint8_t command, SimStep step) {
  return (r.command == 0 || r.command == command) && (r.step == SimStep::Any || r.step == step) &&
         (r.transport == SimTransport::Any || r.transport == t);
}

bool IsFrameContentFault(SimFault f) {
  return f == SimFault::OverCapacity || f == SimFault::ShortFrame || f == SimFault::BadMarker;
}

}  // namespace

// beamCount_ and levelBytes_ are derived from the blob, so each place that replaces hardwareData
// must compute them again. start_ is the zero point of the frame time stamps.
SimFirmware::SimFirmware(SimFrameState state, SimFirmwareOptions options)
    : state_(std::move(state)), options_(options) {
  beamCount_ = HardwareDataBeamCount(state_.hardwareData);
  levelBytes_ = HardwareDataLevelBytes(state_.hardwareData);
  start_ = nextFrame_ = std::chrono::steady_clock::now();
}

void SimFirmware::SetModeRequestHandler(std::function<void(uint32_t)> handler) {
  std::lock_guard lock(mutex_);
  onMode_ = std::move(handler);
}
void SimFirmware::SetStoreHandler(std::function<void(const SimFrameState&)> handler) {
  std::lock_guard lock(mutex_);
  onStore_ = std::move(handler);
}
void SimFirmware::SetPayloadSource(ScanPayloadSource source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}
// The handler hears of later changes only and is not called for the blob already held, so a caller
// must deal with that one itself, as SceneLight::Attach does.
void SimFirmware::SetHardwareDataHandler(std::function<void(const std::vector<uint8_t>&)> handler) {
  std::lock_guard lock(mutex_);
  onHardwareData_ = std::move(handler);
}
// When both kinds of source are set, MakePayload uses this one.
void SimFirmware::SetLinePayloadSource(ScanLinePayloadSource source) {
  std::lock_guard lock(mutex_);
  lineSource_ = std::move(source);
}
void SimFirmware::AddFault(const FaultRule& rule) {
  std::lock_guard lock(mutex_);
  faults_.push_back(rule);
}
void SimFirmware::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}
std::vector<SimPacket> SimFirmware::Packets() const {
  std::lock_guard lock(mutex_);
  return {packets_.begin(), packets_.end()};
}
void SimFirmware::ClearPackets() {
  std::lock_guard lock(mutex_);
  packets_.clear();
}
SimFrameState SimFirmware::State() const {
  std::lock_guard lock(mutex_);
  return state_;
}
// Acts like an upload through Commit, but does not check the size and does not call onStore_.
void SimFirmware::SetHardwareData(std::vector<uint8_t> blob) {
  std::lock_guard lock(mutex_);
  state_.hardwareData = std::move(blob);
  beamCount_ = HardwareDataBeamCount(state_.hardwareData);
  if (onHardwareData_) onHardwareData_(state_.hardwareData);
  levelBytes_ = HardwareDataLevelBytes(state_.hardwareData);
}
void SimFirmware::SetConfigBlock(std::vector<uint8_t> block) {
  std::lock_guard lock(mutex_);
  state_.configBlock = std::move(block);
}
void SimFirmware::SetIdentity(const std::array<uint8_t, kSimIdentitySize>& identity) {
  std::lock_guard lock(mutex_);
  state_.identity = identity;
}
void SimFirmware::SetFaultWord(uint32_t word) {
  std::lock_guard lock(mutex_);
  options_.faultWord = word;
}
// Limited to the 60 bytes that ObjectBytes builds for the status block.
void SimFirmware::SetStatusLength(uint8_t length) {
  std::lock_guard lock(mutex_);
  options_.statusLength = std::min<uint8_t>(length, 60);
}
void SimFirmware::SetFrameRate(uint32_t framesPerSecond) {
  std::lock_guard lock(mutex_);
  options_.frameRate = framesPerSecond;
}
uint32_t SimFirmware::LastRunControl() const {
  std::lock_guard lock(mutex_);
  return lastRunControl_;
}
std::vector<uint32_t> SimFirmware::InitSteps() const {
  std::lock_guard lock(mutex_);
  return initSteps_;
}
uint32_t SimFirmware::FramesServed() const {
  std::lock_guard lock(mutex_);
  return framesServed_;
}
// Gives the count MakePayload uses for its own ambient payload, including the fallback when the
// blob yields none.
uint16_t SimFirmware::BeamCount() const {
  std::lock_guard lock(mutex_);
  return beamCount_ ? beamCount_ : kFallbackBeams;
}

// ---- common ------------------------------------------------------------------------

bool SimFirmware::ParseHidCommand(std::span<const uint8_t> in, Command& c) {
  uint8_t kind = in[0];
  if (kind != 17 && kind != 27 && kind != 37 && kind != 64) return false;
  uint8_t p = in[5];
  if (p < 10 || p > kind - 2) return false;
  c = {kind, in[p], LoadU32(&in[1])};
  return true;
}

// Same layout as over HID, but the message is exactly 28 bytes, the position may be 8 to 27, and
// kind 4 is allowed because the end of a write arrives as a command.
bool SimFirmware::ParseUsbCommand(std::span<const uint8_t> in, Command& c) {
  if (in.size() != kPacket) return false;
  uint8_t kind = in[0];
  if (kind != 4 && kind != 17 && kind != 27 && kind != 37) return false;
  uint8_t p = in[5];
  if (p < 8 || p > 27) return false;
  c = {kind, in[p], LoadU32(&in[1])};
  return true;
}

void SimFirmware::Log(SimTransport t, std::span<const uint8_t> in, uint8_t command, SimStep step,
                      uint32_t argument) {
  // A limit of 0 turns the log off; otherwise the oldest packets make room for the new one.
  if (options_.packetLogLimit == 0) return;
  while (packets_.size() >= options_.packetLogLimit) packets_.pop_front();
  packets_.push_back({t, NowMilliseconds(), command, step, argument, {in.begin(), in.end()}});
}

// Takes the first fitting rule that is not used up, and counts as it goes, so call it once for
// each step. With skip=2 and count=1 the third matching step gets the fault. A rule still skipping
// lets later rules have their turn. The pointer leads into faults_ and holds only while the lock
// is kept and the list is unchanged.
const FaultRule* SimFirmware::TakeFault(SimTransport t, uint8_t command, SimStep step) {
  for (auto& r : faults_) {
    if (!Matches(r, t, command, step) || r.count == 0) continue;
    if (r.skip > 0) {
      --r.skip;
      continue;
    }
    if (r.count > 0) --r.count;
    return &r;
  }
  return nullptr;
}

// A fault here spoils only the reply, since the step itself is already done: a write end with
// no-reply has still stored its data. Many faults apply only to replies of a certain size or kind
// and leave others as they are.
void SimFirmware::Send(SimTransport t, Reply reply, const FaultRule* fault, SimReplySink& out) {
  auto& b = reply.bytes;
  if (fault) {
    const uint32_t param = fault->param;
    switch (fault->fault) {
      case SimFault::NoReply:
        return;
      case SimFault::Disconnect:
        out.Disconnect(reply.delayMs);
        return;
      case SimFault::Delay:
        reply.delayMs += param;
        break;
      case SimFault::WrongKind:
        // Flips the lowest bit, so a status report's 6 becomes 7 and a data report's 0xD1 becomes
        // 0xD0.
        if (!b.empty()) b[0] = t == SimTransport::Hid && b[0] == kStatus ? 7 : uint8_t(b[0] ^ 1);
        break;
      case SimFault::WrongSubCode:
        // Only HID status reports have a sub-code. The next code is used, so a start looks like an
        // acknowledgement; the last one, write end, turns into read end.
        if (t == SimTransport::Hid && b.size() > 1 && b[0] == kStatus)
          b[1] = b[1] == kWriteEnd ? kReadEnd : uint8_t(b[1] + 1);
        break;
      case SimFault::WrongValue:
        // Over HID the 32-bit value in bytes 2 to 5 goes up by one, which in a data report changes
        // the data or the byte before it. Two-byte bulk replies change their second byte.
        if (t == SimTransport::Hid && b.size() == kReport)
          StoreU32(&b[2], LoadU32(&b[2]) + 1);
        else if (b.size() == 2)
          ++b[1];
        break;
      case SimFault::Status:
        if (t == SimTransport::Hid && b.size() == kReport)
          b[2] = uint8_t(param ? param : 3);
        else if (b.size() == 2)
          b[1] = uint8_t(param ? param : 3);
        break;
      case SimFault::OverlongCount:
        // The default of 59 is one more than a data report can hold.
        if (t == SimTransport::Hid && b.size() == kReport && b[0] == kData)
          b[63] = uint8_t(param ? param : 59);
        break;
      case SimFault::Garbage:
        if (t == SimTransport::Hid) std::fill(b.begin(), b.end(), uint8_t(0));
        break;
      case SimFault::EmptyData:
        // Becomes a well-formed data report whose count in byte 63 is zero.
        if (t == SimTransport::Hid) {
          b.assign(kReport, 0);
          b[0] = kData;
        }
        break;
      case SimFault::OverCapacity:
      case SimFault::ShortFrame:
      case SimFault::BadMarker:
        break;  // shape the frame itself (MakePayload and the frame requests)
    }
  }
  out.Send(b, reply.delayMs);
}

// The span points into the firmware's own members and lasts until they next change. An unknown
// command gives an empty span, which HID reads answer with size 0 and bulk reads with an empty
// reply.
std::span<const uint8_t> SimFirmware::ObjectBytes(uint8_t command) {
  switch (command) {
    case kDeviceInfo:
      return state_.identity;
    case kHardwareData:
      return state_.hardwareData;
    case kDeviceConfig:
      return state_.configBlock;
    case kTouchSystem:
      return state_.touchSystem;
    case kDeviceStatus: {
      // Kept in a member because the returned span must outlive this call. It is built anew on
      // each request, so the counters are current.
      statusBlock_.assign(60, 0);
      StoreU32(&statusBlock_[0], options_.faultWord);
      StoreU32(&statusBlock_[4], framesServed_);
      StoreU32(&statusBlock_[8], lastRunControl_);
      statusBlock_[12] = options_.firstStageSteps;
      statusBlock_[16] = options_.secondStageSteps;
      statusBlock_.resize(std::min<size_t>(options_.statusLength, 60));
      return statusBlock_;
    }
    default:
      return {};
  }
}

// Checks first and stores afterwards: a refused object leaves the old one in place and calls no
// handler. Returns 0 or one of the kStore codes, which the write end passes to the host.
uint8_t SimFirmware::Commit(uint8_t command, std::span<const uint8_t> data) {
  switch (command) {
    case kHardwareData:
      if (data.size() < 6) return kStoreBadContent;
      state_.hardwareData.assign(data.begin(), data.end());
      beamCount_ = HardwareDataBeamCount(state_.hardwareData);
      if (onHardwareData_) onHardwareData_(state_.hardwareData);
      levelBytes_ = HardwareDataLevelBytes(state_.hardwareData);
      break;
    case kDeviceConfig:
      // The size test must come first, as data[2] is read right after it.
      if (data.size() < 3 || data[2] != 0xB2) return kStoreBadContent;
      state_.configBlock.assign(data.begin(), data.end());
      break;
    case kTouchSystem:
      state_.touchSystem.assign(data.begin(), data.end());
      break;
    default:
      return kStoreUnknownCommand;
  }
  // Reached only after something was stored, and with the complete new state.
  if (onStore_) onStore_(state_);
  return 0;
}

// Paces the scans and returns the wait in milliseconds; frameValue is the scan time since start_.
// At 100 frames per second with the next scan due at 20 ms, a request at 14 ms gets value 20 and a
// wait of 6, and the following scan is due at 30. A request at 47 ms gets value 47 with no wait,
// then 57. Rate 0 never waits.
uint32_t SimFirmware::NextFrameDelay(uint32_t& frameValue) {
  using namespace std::chrono;
  auto now = steady_clock::now();
  auto due = now;
  if (options_.frameRate > 0) {
    auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / options_.frameRate));
    due = nextFrame_;
    if (due < now) due = now;  // asked late: scan now, do not catch up in a burst
    nextFrame_ = due + period;
  }
  frameValue = uint32_t(duration_cast<milliseconds>(due - start_).count());
  auto wait = duration_cast<microseconds>(due - now).count();
  // Rounds to the nearest millisecond: 1499 microseconds give 1, and 1500 give 2.
  return uint32_t((wait + 500) / 1000);
}

// Fills at most room bytes from the line source, else the plain source, else the ambient level.
// The frame index passed on is framesServed_ before it is raised, so the first frame has index 0.
// The min calls keep the payload within room even if a source reports more.
std::vector<uint8_t> SimFirmware::MakePayload(size_t room, uint8_t sequence,
                                              std::span<const uint8_t, 16> request, const FaultRule* fault) {
  std::vector<uint8_t> payload(room, 0);
  size_t n;
  if (lineSource_) {
    n = std::min(lineSource_(framesServed_, sequence, request, payload), room);
  } else if (source_) {
    n = std::min(source_(framesServed_, request, payload), room);
  } else {
    const size_t beams = beamCount_ ? beamCount_ : kFallbackBeams;
    // An ambient level of 200 is stored as 3200 for each beam, and n is kept even so that no level
    // is cut in half.
    if (levelBytes_ == 2) {
      // Two-byte levels on the scale of the scene renderer (sim/scene/t5_levels.h).
      n = std::min<size_t>(2 * beams, room) & ~size_t(1);
      for (size_t i = 0; i < n; i += 2) StoreU16(&payload[i], uint16_t(options_.ambientLevel * 16));
    } else {
      n = std::min<size_t>(beams, room);
      std::fill_n(payload.begin(), n, options_.ambientLevel);
    }
  }
  payload.resize(n);
  ++framesServed_;
  // Makes the payload longer than the host has room for: by param bytes, or by one when param is
  // 0.
  if (fault && fault->fault == SimFault::OverCapacity) {
    payload.resize(room + (fault->param ? fault->param : 1), options_.ambientLevel);
  }
  return payload;
}

// Control commands get no reply on either transport; other command numbers are only logged.
void SimFirmware::Control(const Command& c) {
  if (c.command == kRunControl) lastRunControl_ = c.argument;
  if (c.command == kSetMode && onMode_) onMode_(c.argument);
}

// ---- HID ---------------------------------------------------------------------------

void SimFirmware::HandleHid(std::span<const uint8_t> in, SimReplySink& out) {
  std::lock_guard lock(mutex_);
  // A report of the wrong size gets no answer, and a write in progress goes on.
  if (in.size() != kReport) {
    Log(SimTransport::Hid, in, 0, SimStep::Unknown, 0);
    return;
  }
  // Must come before ParseHidCommand: the chunk mark 0x40 equals command kind 64, so a chunk could
  // otherwise be taken for a command.
  if (hidWrite_.active) {
    if (in[0] == kChunkReport) return HidWriteChunk(in, out);
    if (LoadU32(&in[0]) == kHidEod) return HidWriteEnd(in, out);
    hidWrite_.active = false;  // a new command abandons the write
  }
  Command c;
  if (!ParseHidCommand(in, c)) {
    Log(SimTransport::Hid, in, 0, SimStep::Unknown, 0);
    return;
  }
  // The two special commands share kind 37 with the object reads and so must be picked out before
  // the general case.
  if (c.kind == 37 && c.command == kScanFrame) return HidFrameRequest(in, c, out);
  if (c.kind == 37 && c.command == kInitSsp) {
    Log(SimTransport::Hid, in, c.command, SimStep::InitStep, c.argument);
    return HidInitStep(c, out);
  }
  if (c.kind == 37) {
    Log(SimTransport::Hid, in, c.command, c.argument == kQuery ? SimStep::SizeQuery : SimStep::ReadChunk,
        c.argument);
    return HidRead(c, out);
  }
  if (c.kind == 27) {
    Log(SimTransport::Hid, in, c.command, SimStep::WriteStart, c.argument);
    return HidWriteStart(c, out);
  }
  if (c.kind == 17) {
    Log(SimTransport::Hid, in, c.command, SimStep::Control, c.argument);
    return Control(c);
  }
  Log(SimTransport::Hid, in, c.command, SimStep::Unknown, c.argument);
}

void SimFirmware::HidRead(const Command& c, SimReplySink& out) {
  const SimStep step = c.argument == kQuery ? SimStep::SizeQuery : SimStep::ReadChunk;
  const FaultRule* fault = TakeFault(SimTransport::Hid, c.command, step);
  auto object = ObjectBytes(c.command);
  Reply reply;
  // Computed in 64 bits, since a large chunk number times 58 would overflow 32 bits and wrap back
  // into the object.
  uint64_t offset = uint64_t(c.argument) * kChunkData;
  // The size query and a chunk past the end get the same answer, a read end with the full size.
  if (c.argument == kQuery || offset >= object.size()) {
    reply.bytes = StatusReport(kReadEnd, uint32_t(object.size()));
  } else {
    reply.bytes = DataReport(object.subspan(size_t(offset)));
  }
  Send(SimTransport::Hid, std::move(reply), fault, out);
}

// The query scans a frame, answers with its head and keeps the payload in hidFrame_; the chunk
// requests that follow read that copy until the next query replaces it. Only the head waits for
// the frame's time.
void SimFirmware::HidFrameRequest(std::span<const uint8_t> in, const Command& c, SimReplySink& out) {
  const bool header = c.argument == kQuery;
  const SimStep step = header ? SimStep::Frame : SimStep::FrameChunk;
  Log(SimTransport::Hid, in, c.command, step, c.argument);
  const FaultRule* fault = TakeFault(SimTransport::Hid, c.command, step);
  Reply reply;
  if (header) {
    const uint16_t room = LoadU16(&in[6]);
    const uint8_t sequence = in[9];
    std::span<const uint8_t, 16> request(&in[10], 16);
    uint32_t value = 0;
    reply.delayMs = NextFrameDelay(value);
    hidFrame_.payload = MakePayload(room, sequence, request, fault);
    // Cut before the head is written, so the head announces the shortened length. A param of 0
    // leaves no payload.
    if (fault && fault->fault == SimFault::ShortFrame)
      hidFrame_.payload.resize(std::min<size_t>(hidFrame_.payload.size(), fault->param));
    std::vector<uint8_t> head(24, 0);
    head[0] = fault && fault->fault == SimFault::BadMarker ? uint8_t(kMarker + 1) : kMarker;
    head[1] = sequence;
    StoreU16(&head[2], uint16_t(std::min<size_t>(hidFrame_.payload.size(), 0xFFFF)));
    StoreU32(&head[4], value);
    std::copy(request.begin(), request.end(), head.begin() + 8);
    reply.bytes = DataReport(head);
  } else {
    uint64_t offset = uint64_t(c.argument) * kChunkData;
    std::span<const uint8_t> payload = hidFrame_.payload;
    if (offset >= payload.size())
      reply.bytes = StatusReport(kReadEnd, uint32_t(payload.size()));
    else
      reply.bytes = DataReport(payload.subspan(size_t(offset)));
  }
  Send(SimTransport::Hid, std::move(reply), fault, out);
}

void SimFirmware::HidInitStep(const Command& c, SimReplySink& out) {
  const FaultRule* fault = TakeFault(SimTransport::Hid, c.command, SimStep::InitStep);
  // Recorded even if a fault then keeps the reply from being sent.
  initSteps_.push_back(c.argument);
  Send(SimTransport::Hid, Reply{StatusReport(kWriteEnd, 0)}, fault, out);
}

// Drops whatever an earlier write left behind. The command is not checked until Commit, so an
// unknown one is refused only at the write end.
void SimFirmware::HidWriteStart(const Command& c, SimReplySink& out) {
  const FaultRule* fault = TakeFault(SimTransport::Hid, c.command, SimStep::WriteStart);
  hidWrite_ = HidWrite{};
  hidWrite_.active = true;
  hidWrite_.command = c.command;
  Send(SimTransport::Hid, Reply{StatusReport(kStart, 4)}, fault, out);
}

// Chunks must arrive in order and without repeats. A mistake marks the write as broken, but this
// and later chunks are still acknowledged; the host learns of it from the status of the write end.
void SimFirmware::HidWriteChunk(std::span<const uint8_t> in, SimReplySink& out) {
  const uint32_t c = LoadU32(&in[1]);
  Log(SimTransport::Hid, in, hidWrite_.command, SimStep::WriteChunk, c);
  const FaultRule* fault = TakeFault(SimTransport::Hid, hidWrite_.command, SimStep::WriteChunk);
  const uint8_t n = in[63];
  if (n > kChunkData || c != hidWrite_.nextChunk) hidWrite_.broken = true;
  // The copy relies on the test above: an n over 58 has set broken, so the range ends at byte 63
  // at the latest.
  if (!hidWrite_.broken && hidWrite_.data.size() + n <= kMaxWrite) {
    hidWrite_.data.insert(hidWrite_.data.end(), in.begin() + 5, in.begin() + 5 + n);
  } else if (!hidWrite_.broken) {
    hidWrite_.broken = true;
  }
  ++hidWrite_.nextChunk;
  Send(SimTransport::Hid, Reply{StatusReport(kAck, c | 0x00F00000)}, fault, out);
}

void SimFirmware::HidWriteEnd(std::span<const uint8_t> in, SimReplySink& out) {
  Log(SimTransport::Hid, in, hidWrite_.command, SimStep::WriteEnd, 0);
  const FaultRule* fault = TakeFault(SimTransport::Hid, hidWrite_.command, SimStep::WriteEnd);
  // A broken transfer never reaches Commit, so the stored object stays as it was.
  uint8_t status = hidWrite_.broken ? kStoreBrokenTransfer : Commit(hidWrite_.command, hidWrite_.data);
  hidWrite_ = HidWrite{};
  Reply reply{StatusReport(kWriteEnd, 0)};
  reply.bytes[2] = status;
  Send(SimTransport::Hid, std::move(reply), fault, out);
}

// ---- bulk --------------------------------------------------------------------------

void SimFirmware::HandleBulk(std::span<const uint8_t> in, SimReplySink& out) {
  std::lock_guard lock(mutex_);
  // The link sends write data in pieces of a multiple of 64 bytes, so a 28-byte message in
  // the data phase is a command: the write it interrupts is abandoned.
  if (bulkWrite_.active && !bulkWrite_.awaitingEnd && in.size() == kPacket) bulkWrite_ = BulkWrite{};
  // Pieces in the data phase get no reply, so only the two faults that can stop the transfer have
  // an effect here.
  if (bulkWrite_.active && !bulkWrite_.awaitingEnd) {
    Log(SimTransport::Bulk, in, bulkWrite_.command, SimStep::WriteChunk, 0);
    const FaultRule* fault = TakeFault(SimTransport::Bulk, bulkWrite_.command, SimStep::WriteChunk);
    if (fault && (fault->fault == SimFault::Disconnect || fault->fault == SimFault::NoReply)) {
      // The frame stops taking data: the rest of the transfer is lost.
      bulkWrite_ = BulkWrite{};
      if (fault->fault == SimFault::Disconnect) out.Disconnect();
      return;
    }
    // Takes no more than the padded length. Surplus bytes mark the write as broken, and the write
    // end reports that.
    size_t take = std::min(in.size(), bulkWrite_.padded - bulkWrite_.data.size());
    if (take < in.size()) bulkWrite_.broken = true;
    bulkWrite_.data.insert(bulkWrite_.data.end(), in.begin(), in.begin() + take);
    if (bulkWrite_.data.size() >= bulkWrite_.padded) bulkWrite_.awaitingEnd = true;
    return;
  }
  Command c;
  if (!ParseUsbCommand(in, c)) {
    Log(SimTransport::Bulk, in, 0, SimStep::Unknown, 0);
    bulkWrite_ = BulkWrite{};
    return;
  }
  if (bulkWrite_.awaitingEnd) {
    // The end must name the command the write began with; any other command drops the collected
    // data and is then carried out.
    if (c.kind == 4 && c.command == bulkWrite_.command && c.argument == kUsbEod) {
      Log(SimTransport::Bulk, in, c.command, SimStep::WriteEnd, c.argument);
      return BulkWriteEnd(out);
    }
    bulkWrite_ = BulkWrite{};  // a new command abandons the write
  }
  BulkCommand(in, c, out);
}

void SimFirmware::BulkCommand(std::span<const uint8_t> in, const Command& c, SimReplySink& out) {
  if (c.kind == 37 && c.command == kScanFrame) return BulkFrameRequest(in, out);
  if (c.kind == 37) {
    const SimStep step = c.argument == kQuery ? SimStep::SizeQuery : SimStep::ReadChunk;
    Log(SimTransport::Bulk, in, c.command, step, c.argument);
    // Returns before TakeFault, so no fault rule is used up.
    if (c.command == kInitSsp) return;  // not served on the bulk interface
    const FaultRule* fault = TakeFault(SimTransport::Bulk, c.command, step);
    auto object = ObjectBytes(c.command);
    Reply reply;
    if (c.argument == kQuery) {
      // Unlike HID, the bulk query returns the start of the object itself, up to 1024 bytes, and
      // not its size.
      size_t n = std::min(object.size(), kUsbQueryRoom);
      reply.bytes.assign(object.begin(), object.begin() + n);
    } else {
      // The low half is the piece number and the high half the byte count: 0x01000002 asks for 256
      // bytes from offset 131072. A count of 0 means a full piece of 65536, which 16 bits cannot
      // express. Past the end the reply is empty.
      const uint32_t piece = c.argument & 0xFFFF;
      const uint32_t count = c.argument >> 16;
      const uint64_t offset = uint64_t(piece) * kUsbPiece;
      if (offset < object.size()) {
        size_t n = std::min<uint64_t>(count ? count : kUsbPiece, object.size() - offset);
        reply.bytes.assign(object.begin() + size_t(offset), object.begin() + size_t(offset) + n);
      }
    }
    return Send(SimTransport::Bulk, std::move(reply), fault, out);
  }
  if (c.kind == 27) {
    Log(SimTransport::Bulk, in, c.command, SimStep::WriteStart, c.argument);
    const FaultRule* fault = TakeFault(SimTransport::Bulk, c.command, SimStep::WriteStart);
    Reply reply{{kStart, 4}};
    if (c.argument > kMaxWrite) {
      reply.bytes[1] = 0;  // no room for it: the write is not started
    } else {
      bulkWrite_ = BulkWrite{};
      bulkWrite_.active = true;
      bulkWrite_.command = c.command;
      bulkWrite_.length = c.argument;
      // Data comes padded to a multiple of 64, so 100 announced bytes mean 128 to receive. A
      // length of 0 has no data phase and waits for the end at once.
      bulkWrite_.padded = (size_t(c.argument) + 63) / 64 * 64;
      bulkWrite_.awaitingEnd = bulkWrite_.padded == 0;
      bulkWrite_.data.reserve(bulkWrite_.padded);
    }
    return Send(SimTransport::Bulk, std::move(reply), fault, out);
  }
  if (c.kind == 17) {
    Log(SimTransport::Bulk, in, c.command, SimStep::Control, c.argument);
    return Control(c);
  }
  Log(SimTransport::Bulk, in, c.command, SimStep::Unknown, c.argument);
}

// Sends head and payload as one message, so nothing is kept for later requests.
void SimFirmware::BulkFrameRequest(std::span<const uint8_t> in, SimReplySink& out) {
  Log(SimTransport::Bulk, in, kScanFrame, SimStep::Frame, LoadU32(&in[1]));
  const FaultRule* fault = TakeFault(SimTransport::Bulk, kScanFrame, SimStep::Frame);
  const uint16_t room = LoadU16(&in[6]);
  const uint8_t sequence = in[9];
  std::span<const uint8_t, 16> request(&in[10], 16);
  Reply reply;
  uint32_t value = 0;
  reply.delayMs = NextFrameDelay(value);
  // The host's room includes the head: 1028 leaves 1000 bytes of payload, and 28 or less leaves
  // none.
  auto payload = MakePayload(room > kFrameHead ? room - kFrameHead : 0, sequence, request, fault);
  auto& b = reply.bytes;
  b.assign(kFrameHead, 0);
  b[0] = fault && fault->fault == SimFault::BadMarker ? uint8_t(kMarker + 1) : kMarker;
  b[1] = sequence;
  StoreU16(&b[2], uint16_t(std::min<size_t>(payload.size(), 0xFFFF)));
  StoreU32(&b[4], value);
  std::copy(request.begin(), request.end(), b.begin() + 8);
  b.insert(b.end(), payload.begin(), payload.end());
  // Cuts the finished message, so the head still announces the full length. A param of 0 leaves
  // just the head.
  if (fault && fault->fault == SimFault::ShortFrame)
    b.resize(std::min<size_t>(b.size(), fault->param ? fault->param : kFrameHead));
  Send(SimTransport::Bulk, std::move(reply), fault && IsFrameContentFault(fault->fault) ? nullptr : fault,
       out);
}

void SimFirmware::BulkWriteEnd(SimReplySink& out) {
  const FaultRule* fault = TakeFault(SimTransport::Bulk, bulkWrite_.command, SimStep::WriteEnd);
  // first() drops the padding. It cannot run past the data, because the end is accepted only after
  // the padded length has arrived.
  uint8_t status =
      bulkWrite_.broken
          ? kStoreBrokenTransfer
          : Commit(bulkWrite_.command, std::span<const uint8_t>(bulkWrite_.data).first(bulkWrite_.length));
  bulkWrite_ = BulkWrite{};
  Send(SimTransport::Bulk, Reply{{kWriteEnd, status}}, fault, out);
}

}  // namespace nuvix::sim
