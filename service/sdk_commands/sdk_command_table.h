#pragma once
// The SDK commands the service knows, with the exact data length each request must carry.
// A known command whose request does not fit its length gets no reply at all.
#include <cstdint>
#include <span>

namespace nuvix {

enum class SdkLengthRule : uint8_t {
  Exact,      // L = length
  AtLeast,    // L >= length
  FileBytes,  // id, u32 n, n bytes: L = n + 8 with n >= 1
  Snapshot,   // id, u16 count, ...: L >= 6 and L >= 2 x count + 4
};

struct SdkCommandEntry {
  uint8_t command;
  SdkLengthRule rule;
  uint32_t length;
};

// The entry of a known command, or null.
const SdkCommandEntry* FindSdkCommand(uint8_t command);
// Whether the request data fit the entry's length rule.
bool SdkRequestLengthFits(const SdkCommandEntry& entry, std::span<const uint8_t> data);
// Commands for which the all-ones identifier names every device (22, 24 to 27, 29, 30,
// 35 to 37); for every other device command it names the first device of the list.
bool IsEveryDeviceCommand(uint8_t command);

}  // namespace nuvix
