#pragma once
// The SDK commands the service knows: one row each, with the data length its request must
// carry, whether the all-ones identifier names every device, and the handler that carries it
// out. A known command whose request does not fit its length gets no reply at all.
//
// Adding a command: its code in common/sdk_messages.h, its row in sdk_command_table.cpp (with
// its reply code), its handler (a device command in sdk_commands.h, a frame command in
// sdk_frame_parts.h) and the client call in sdk/src/exports.cpp (a new export also in
// sdk/TouchLinkV7.map and sdk/include/TouchLinkV7.h).
#include <cstdint>
#include <span>

namespace nuvix {

struct SdkRequest;
struct SdkFrameRequest;
struct SdkCommandResult;

enum class SdkLengthRule : uint8_t {
  Exact,      // L = length
  AtLeast,    // L >= length
  FileBytes,  // id, u32 n, n bytes: L = n + 8 with n >= 1
  Snapshot,   // id, u16 count, ...: L >= 6 and L >= 2 x count + 4
};

// A command of the service's own device records, run with the request as it came.
using SdkCommandHandler = SdkCommandResult (*)(const SdkRequest& request);
// A command on the frame itself, run only when the device it names exists.
using SdkFrameHandler = SdkCommandResult (*)(const SdkFrameRequest& request);

struct SdkCommandEntry {
  uint8_t command;
  SdkLengthRule rule;
  uint32_t length;
  // The all-ones identifier names every device (22, 24 to 27, 29, 30, 35 to 37); for every
  // other device command it names the first device of the list.
  bool everyDevice;
  // The code its replies carry: SDK_MSG_REPLY, or the command's own code for the file
  // writes and loads, their progress and the scan-pattern start (57, 58, 59, 60, 65, 66).
  uint8_t replyCode;
  SdkCommandHandler run;  // exactly one of run and onFrame is set
  SdkFrameHandler onFrame;
};

// The entry of a known command, or null.
const SdkCommandEntry* FindSdkCommand(uint8_t command);
// Whether the request data fit the entry's length rule.
bool SdkRequestLengthFits(const SdkCommandEntry& entry, std::span<const uint8_t> data);

}  // namespace nuvix
