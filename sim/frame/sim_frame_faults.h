#pragma once
// Faults the simulated frame can be told to commit, per command and per step of a
// transaction, and the record of every packet it received.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix::sim {

enum class SimTransport : uint8_t { Any = 0, Hid = 1, Bulk = 2 };

// What a received packet was taken for; faults name the step whose reply they spoil.
enum class SimStep : uint8_t {
  Any = 0,
  SizeQuery,   // read command with argument 0xFFFFFFFF
  ReadChunk,   // read command for one chunk (also the end reply of a HID read)
  WriteStart,  // write command (kind 27)
  WriteChunk,  // HID chunk report or one bulk data piece
  WriteEnd,    // end-of-data report or packet
  Frame,       // scan-frame request (bulk), or the header request of a HID scan frame
  FrameChunk,  // HID scan-frame chunk request (also the end reply)
  InitStep,    // scan-pattern initialisation step
  Control,     // run control, mode switch (no reply)
  Unknown,     // not a packet the firmware understands
};

enum class SimFault : uint8_t {
  NoReply,        // the request is dropped
  Disconnect,     // the connection is closed instead of a reply
  Delay,          // the reply leaves param ms late
  WrongKind,      // HID: byte 0 of the reply changed; bulk: first byte of the reply changed
  WrongSubCode,   // HID status reply: byte 1 changed
  WrongValue,     // acknowledge, start or size value off by one
  Status,         // end-of-write or initialisation-step status = param (default 3)
  OverlongCount,  // HID data reply count byte = param (default 59)
  OverCapacity,   // scan frame param bytes (default 1) larger than the request's room
  ShortFrame,     // bulk scan frame cut to param bytes (default 28); HID payload of param bytes
  BadMarker,      // scan frame marker 0x7C instead of 0x7B
  Garbage,        // HID reply of report kind 0 (all zero)
  EmptyData,      // HID: a data report carrying no bytes in place of the reply
};

struct FaultRule {
  uint8_t command = 0;  // 0: any command
  SimStep step = SimStep::Any;
  SimTransport transport = SimTransport::Any;
  SimFault fault = SimFault::NoReply;
  uint32_t param = 0;
  uint32_t skip = 0;   // let this many matching packets pass first
  int32_t count = -1;  // apply this many times; -1: every time
};

std::string_view SimStepName(SimStep step);
std::string_view SimFaultName(SimFault fault);

// Text form, for the framesim command line:
//   FAULT[:key=value,...] with keys cmd (number, 0x.. allowed), step, transport (hid|bulk),
//   param, skip, count; e.g. "no-reply:cmd=0xb1,step=read-chunk,count=1",
//   "status:cmd=0xb3,step=write-end,param=3". Fault and step names are those of
//   SimFaultName / SimStepName. Nullopt with a message in *why when it does not parse.
std::optional<FaultRule> ParseFaultRule(std::string_view text, std::string* why = nullptr);

// One packet as the firmware received it.
struct SimPacket {
  SimTransport transport = SimTransport::Hid;
  uint64_t timeMs = 0;  // NowMilliseconds at arrival
  uint8_t command = 0;  // the command it carried or belongs to (0: none)
  SimStep step = SimStep::Unknown;
  uint32_t argument = 0;  // bytes 1..4 of a command packet
  std::vector<uint8_t> bytes;
};

}  // namespace nuvix::sim
