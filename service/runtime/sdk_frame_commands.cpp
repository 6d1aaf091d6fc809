/*
 * Tests a request code against a fixed set with gaps (60 to 62 and 64 pass, 63 does not); the run
 * function ignores its arguments and returns SDK_ST_UNSUPPORTED.
 */
#include "service/runtime/sdk_frame_commands.h"

#include "common/sdk_status.h"

namespace nuvix {

bool IsSdkFrameCommand(uint8_t command) {
  switch (command) {
    case 38: case 56: case 57: case 58: case 59: case 60: case 61: case 62: case 64: case 65:
    case 66: case 70: case 71: case 75: case 76: case 82: case 83:
      return true;
    default:
      return false;
  }
}

SdkCommandResult RunSdkFrameCommand(CTouchService&, CTouchDevice*, uint8_t, uint8_t, uint8_t,
                                    std::span<const uint8_t>) {
  SdkCommandResult result;
  result.status = SDK_ST_UNSUPPORTED;
  return result;
}

}  // namespace nuvix
