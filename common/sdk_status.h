#pragma once
// Status codes of SDK replies (the u32 at offset 2 of every reply), shared by the service
// and the client library.
#include <cstdint>

namespace nuvix {

inline constexpr uint32_t SDK_ST_OK = 0;
inline constexpr uint32_t SDK_ST_PRESENT = 1;      // 70: device known; 71: no snapshot
inline constexpr uint32_t SDK_ST_NOT_READY = 2;    // no configuration, link, core or HardwareData
inline constexpr uint32_t SDK_ST_NO_MEMORY = 6;    // 65/66: no memory for the file
inline constexpr uint32_t SDK_ST_UNSUPPORTED = 9;  // unknown command code
inline constexpr uint32_t SDK_ST_NO_DEVICE = 11;   // no device with that identifier
inline constexpr uint32_t SDK_ST_HELD = 15;        // held by another client
inline constexpr uint32_t SDK_ST_BUSY = 16;        // the operation did not start
inline constexpr uint32_t SDK_ST_BAD_FINE_TUNE = 18;
inline constexpr uint32_t SDK_ST_OPEN_FAILED = 19;   // request worker: the frame did not open
inline constexpr uint32_t SDK_ST_FAILED = 20;        // the frame operation failed
inline constexpr uint32_t SDK_ST_PARSE_FAILED = 21;  // data did not parse
inline constexpr uint32_t SDK_ST_STRETCH_RANGE = 27;
inline constexpr uint32_t SDK_ST_FILE_SHORT_READ = 28;
inline constexpr uint32_t SDK_ST_FILE_OPEN = 29;
inline constexpr uint32_t SDK_ST_FILE_EMPTY = 30;

}  // namespace nuvix
