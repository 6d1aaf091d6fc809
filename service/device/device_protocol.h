#pragma once
// Wire form of the device protocol with the frame's firmware: command numbers, the HID
// command report and the bulk command packet, reply codes, the identity block, the status
// block and the raw scan frame. All multi-byte values are little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "touchcore/scan_frame.h"

namespace nuvix {

// Commands.
inline constexpr uint8_t DC_RUN_CONTROL = 0xA0;    // kind-17 command, argument (bits & 7) | 8; no reply
inline constexpr uint8_t DC_SET_MODE = 0xAF;       // kind-17 command before closing a link; no reply
inline constexpr uint8_t DC_DEVICE_INFO = 0xB1;    // read the 43-byte identity block
inline constexpr uint8_t DC_HARDWARE_DATA = 0xB2;  // read or write the HardwareData blob
inline constexpr uint8_t DC_DEVICE_CONFIG = 0xB3;  // read or write the DeviceConfigBlock
inline constexpr uint8_t DC_SCAN_FRAME = 0xB4;     // read one scan frame
inline constexpr uint8_t DC_DEVICE_STATUS = 0xB8;  // read the status block
inline constexpr uint8_t DC_INIT_SSP = 0xB9;       // one scan-pattern initialisation step (HID only)
inline constexpr uint8_t DC_TOUCH_SYSTEM = 0xBE;   // write the touch-system file

inline constexpr size_t kHidReportSize = 64;
inline constexpr size_t kUsbCommandSize = 28;

// HID replies: byte 0 is the report kind, byte 1 the sub-code of a status reply.
inline constexpr uint8_t kHidStatusReply = 6;
inline constexpr uint8_t kHidDataReply = 0xD1;     // bytes 5..62 data, byte 63 count
inline constexpr uint8_t kReplyWriteStart = 0xE4;  // value 4: write start accepted
inline constexpr uint8_t kReplyChunkAck = 0xE5;    // value c | 0x00F00000: chunk c taken
inline constexpr uint8_t kReplyReadEnd = 0xE6;     // value: size (end of a read, size query)
inline constexpr uint8_t kReplyWriteEnd = 0xE7;    // byte 2: status (end of a write, init step)
inline constexpr uint32_t kWriteStartValue = 4;
inline constexpr uint32_t kChunkAckFlag = 0x00F00000;
inline constexpr size_t kHidChunkData = 58;  // data bytes of one report
inline constexpr size_t kHidDataOffset = 5;
inline constexpr size_t kHidCountOffset = 63;
inline constexpr uint8_t kHidChunkKind = 0x40;         // byte 0 of a write chunk report
inline constexpr uint32_t kHidEndOfData = 0x444F4504;  // bytes 04 'E' 'O' 'D'
inline constexpr uint32_t kUsbEndOfData = 0x00444F45;  // argument 'E' 'O' 'D' 0
inline constexpr uint32_t kSizeQueryArgument = 0xFFFFFFFF;

// Bulk transfers.
inline constexpr size_t kUsbChunk = 65536;    // one read or write piece
inline constexpr size_t kUsbWriteAlign = 64;  // writes are padded with zeros to this
inline constexpr size_t kUsbSizeQueryRoom = 1024;

// HardwareData size limits of a size query.
inline constexpr uint32_t kHardwareDataMinSize = 6;
inline constexpr uint32_t kHardwareDataMaxSize = 2097152;

// Scan frames.
inline constexpr uint8_t kScanFrameMarker = 0x7B;
inline constexpr size_t kScanFrameHeader = 28;  // bulk reply header before the payload
inline constexpr size_t kScanRequestSize = 16;

// Builds a HID command report for kind 17, 27, 37 or 64: byte 0 the kind, bytes 1..4 the
// argument, byte 5 the position p (10 <= p <= kind - 2) of the command byte, filler
// elsewhere below kind - 1, 0xFF at kind - 1, zeros from kind on. Other kinds write nothing
// and give false. The filler comes from the C library generator seeded with the low 32
// bits of the millisecond clock.
bool BuildHidCommand(std::span<uint8_t, kHidReportSize> report, uint8_t kind, uint8_t command,
                     uint32_t argument);
// Builds a bulk command packet for kind 4, 17, 27 or 37: byte 0 the kind, bytes 1..4 the
// argument, byte 5 the position p (8 <= p <= 27) of the command byte, filler elsewhere.
bool BuildUsbCommand(std::span<uint8_t, kUsbCommandSize> packet, uint8_t kind, uint8_t command,
                     uint32_t argument);
// The same with a given generator seed (the filler is then reproducible).
bool BuildHidCommandSeeded(std::span<uint8_t, kHidReportSize> report, uint8_t kind, uint8_t command,
                           uint32_t argument, uint32_t seed);
bool BuildUsbCommandSeeded(std::span<uint8_t, kUsbCommandSize> packet, uint8_t kind, uint8_t command,
                           uint32_t argument, uint32_t seed);

// The identity block (43 bytes, read with DC_DEVICE_INFO).
inline constexpr size_t kDeviceInfoBlockSize = 43;
inline constexpr uint8_t kDeviceInfoValidMark = 0x5A;  // byte 0 of every valid block

struct DeviceInfoBlock {
  std::array<uint8_t, 15> serial{};    // text without terminator; serial[0] == 0x5A when valid
  std::array<uint8_t, 12> reserved{};  // passed on unchanged to SDK clients
  uint8_t infoByte27 = 0;
  uint32_t manufactureDate = 0;
  uint8_t identityByte = 0;    // given to the touch core
  uint8_t hardwareLetter = 0;  // 'S'/'s' selects another default configuration
  uint32_t firmwareVersion = 0;
  uint32_t touchSystemVersion = 0;
  uint8_t maxTouches = 0;

  bool Valid() const { return serial[0] == kDeviceInfoValidMark; }
};

void EncodeDeviceInfoBlock(const DeviceInfoBlock& info, std::span<uint8_t, kDeviceInfoBlockSize> out);
DeviceInfoBlock DecodeDeviceInfoBlock(std::span<const uint8_t, kDeviceInfoBlockSize> in);

// The status block (up to 60 bytes, read with DC_DEVICE_STATUS).
inline constexpr size_t kDeviceStatusBlockMax = 60;
inline constexpr size_t kDeviceStatusStepsMin = 20;  // shorter blocks carry no step counts

struct DeviceStatusBlock {
  uint32_t faultWord = 0;                            // bytes 0..3; non-zero: the frame reports a fault
  uint8_t firstStageSteps = 0;                       // byte 12
  uint8_t secondStageSteps = 0;                      // byte 16
  std::array<uint8_t, kDeviceStatusBlockMax> raw{};  // the block as read (for recordings)
  size_t length = 0;                                 // bytes of raw that were read

  bool HasFault() const { return faultWord != 0; }
};

// Decodes the bytes read (at most 60 are kept). Fields beyond the bytes given read 0;
// nullopt when fewer than 4 bytes (no fault word) were read.
std::optional<DeviceStatusBlock> DecodeDeviceStatusBlock(std::span<const uint8_t> in);

// One raw scan frame as the device thread holds it (touchcore/scan_frame.h, shared with
// the touch system's feeds): the four scan-request words travel as 16 little-endian bytes.

}  // namespace nuvix
