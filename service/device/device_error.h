#pragma once
// Result codes of every device-link operation, and their names for log entries "(%d:%s)".
#include <cstdint>
#include <string_view>

namespace nuvix {

// Unsigned 32-bit result; firmware-reported write failures are DE_ERROR_BY_FMW + status,
// which an enum with a fixed underlying type holds as well as its named values.
enum DeviceError : uint32_t {
  DE_OK = 0,
  DE_ERROR = 1,  // a reply with the wrong status, or the abort flag was set
  DE_UNSUPPORT = 2,
  DE_DEV_NOT_OPENED = 3,    // the link is closed
  DE_DEV_READ = 4,          // a read failed or timed out
  DE_DEV_WRITE = 5,         // a write failed, timed out or was short
  DE_NULLPTR = 6,           // a bulk write without data
  DE_DEV_FLASH = 7,         // wrong acknowledge or end value; wrong step sub-code
  DE_RW_LENGTH = 8,         // a header read returned fewer bytes than asked
  DE_BAD_PARAM = 9,         // a configuration block is malformed
  DE_UNEXPECTED_READ = 10,  // the reply to a HID write start is not a status reply
  DE_BAD_VERSION = 11,      // wrong marker of a configuration block or a scan frame
  DE_BAD_USB_MODE = 12,     // scan-pattern initialisation asked over the bulk interface
  DE_BAD_DATA_SIZE = 13,    // HardwareData size out of range; scan frame too large or empty
  DE_SW_READ_TIMEOUT = 14,
  DE_INIT_SP = 15,
  DE_INIT_SSP = 16,        // a scan-pattern initialisation step was refused
  DE_ERROR_BY_FMW = 1000,  // base of firmware-reported write failures
};

// The firmware's refusal of a write with status s (s != 0).
constexpr DeviceError FirmwareError(uint32_t status) { return DeviceError(DE_ERROR_BY_FMW + status); }

// Constant names ("DE_DEV_READ"); any code without a name of its own is "DE_UNKNOWN".
// Safe to call from any thread.
std::u16string_view DeviceErrorName(uint32_t code);
std::string_view DeviceErrorNameUtf8(uint32_t code);

}  // namespace nuvix
