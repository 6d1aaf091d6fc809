// The bulk form of the device protocol: 28-byte command packets on the OUT pipe, replies and
// data on the IN pipe.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/le_bytes.h"
#include "platform/timing.h"
#include "service/device/device_link.h"

namespace nuvix {

namespace {

constexpr uint32_t kCommandTimeoutMs = 1000;
constexpr uint32_t kReadTimeoutMs = 1000;
constexpr uint32_t kWriteStartReplyTimeoutMs = 4000;
constexpr uint32_t kWritePieceTimeoutMs = 10000;
constexpr uint32_t kWriteEndReplyTimeoutMs = 5000;
constexpr uint32_t kWriteSettleMs = 200;

}  // namespace

// kind must be 4, 17, 27 or 37, because BuildUsbCommand fills the packet for these alone. A write
// of fewer than 28 bytes counts as failed.
DeviceError CDeviceLink::SendUsbCommand(uint8_t kind, uint8_t command, uint32_t argument) {
  std::array<uint8_t, kUsbCommandSize> packet;
  BuildUsbCommand(packet, kind, command, argument);
  return WritePipe(packet, kCommandTimeoutMs) == int(kUsbCommandSize) ? DE_OK : DE_DEV_WRITE;
}

// With data, length is the size wanted on entry and the bytes received on success. A failure
// returns before length is touched.
DeviceError CDeviceLink::ReadDataUsb(uint8_t command, uint8_t* data, uint32_t& length) {
  if (!IsOpen()) return DE_DEV_NOT_OPENED;
  DrainInput();
  if (!data) {
    if (DeviceError e = SendUsbCommand(37, command, kSizeQueryArgument)) return e;
    std::vector<uint8_t> room(kUsbSizeQueryRoom);
    // The size is the number of bytes that arrive, not a value inside them, so the answer is
    // bounded by the 1024 bytes of room.
    int n = ReadPipe(room, kReadTimeoutMs);
    if (n < 0) return DE_DEV_READ;
    length = uint32_t(n);
    return DE_OK;
  }
  // For length 150000, full is 2 and rest is 18928: two 65536-byte pieces with arguments 0 and 1,
  // then a tail with argument 0x49F00002, its size in the high half and its index in the low half.
  // Both always fit 16 bits.
  const uint32_t full = length / kUsbChunk;
  const uint32_t rest = length % kUsbChunk;
  uint32_t received = 0;
  bool shortPiece = false;
  for (uint32_t i = 0; i < full; ++i) {
    if (Aborted()) return DE_ERROR;
    if (DeviceError e = SendUsbCommand(37, command, i)) return e;
    int n = ReadPipe({data + size_t(i) * kUsbChunk, kUsbChunk}, kReadTimeoutMs);
    if (n < 0) return DE_DEV_READ;
    received += uint32_t(n);
    progressDone += uint32_t(n);
    // A short piece ends the transfer and skips the tail as well. The result is still DE_OK, so
    // callers must compare length with what they asked for.
    if (size_t(n) < kUsbChunk) {
      shortPiece = true;
      break;
    }
  }
  if (!shortPiece && rest > 0) {
    if (Aborted()) return DE_ERROR;
    if (DeviceError e = SendUsbCommand(37, command, full | (rest << 16))) return e;
    int n = ReadPipe({data + size_t(full) * kUsbChunk, rest}, kReadTimeoutMs);
    if (n < 0) return DE_DEV_READ;
    received += uint32_t(n);
    progressDone += uint32_t(n);
  }
  length = received;
  FinishProgress();
  return DE_OK;
}

// The order is fixed: start command, two-byte reply, data pieces, end command, two-byte reply. The
// start command carries the unpadded length.
DeviceError CDeviceLink::WriteDataUsb(uint8_t command, const uint8_t* data, uint32_t length) {
  if (!IsOpen()) return DE_DEV_NOT_OPENED;
  if (!data) return DE_NULLPTR;
  DrainInput();
  if (DeviceError e = SendUsbCommand(27, command, length)) return e;
  std::array<uint8_t, 2> reply{};
  if (ReadPipe(reply, kWriteStartReplyTimeoutMs) != 2) return DE_DEV_READ;
  if (reply[0] != kReplyWriteStart) return DE_ERROR;
  if (reply[1] != kWriteStartValue) return DE_DEV_FLASH;

  std::this_thread::sleep_for(std::chrono::milliseconds(timing::Ms(kWriteSettleMs)));

  // The data goes out padded with zeros to a multiple of 64 bytes.
  const size_t padded = (size_t(length) + kUsbWriteAlign - 1) / kUsbWriteAlign * kUsbWriteAlign;
  // Holds the one piece that runs past the caller's data. For length 70000, padded is 70016: the
  // first 65536 bytes go out straight from data, then 4480 bytes from tail, 4464 of data and 16
  // zeros.
  std::vector<uint8_t> tail;
  for (size_t at = 0; at < padded; at += kUsbChunk) {
    if (Aborted()) return DE_ERROR;
    size_t piece = std::min(kUsbChunk, padded - at);
    std::span<const uint8_t> out;
    if (at + piece <= length) {
      out = {data + at, piece};
    } else {
      tail.assign(piece, 0);
      std::memcpy(tail.data(), data + at, length - at);
      out = tail;
    }
    if (WritePipe(out, kWritePieceTimeoutMs) != int(piece)) return DE_DEV_WRITE;
    progressDone += uint32_t(piece);
  }

  if (DeviceError e = SendUsbCommand(4, command, kUsbEndOfData)) return e;
  if (ReadPipe(reply, kWriteEndReplyTimeoutMs) != 2) return DE_DEV_READ;
  if (reply[0] != kReplyWriteEnd) return DE_ERROR;
  // The right reply code with a non-zero second byte is the firmware's own status for the write,
  // so it gets its own error mapping.
  if (reply[1] != 0) return FirmwareError(reply[1]);
  FinishProgress();
  return DE_OK;
}

// The packet is laid out by hand, not by the builder, because bytes 6 to 25 carry frame fields
// where filler would be. The command position is 27, the last byte, which keeps it clear of them.
DeviceError CDeviceLink::ReadFrameUsb(ScanFrame& frame) {
  std::array<uint8_t, kUsbCommandSize> req{};
  req[0] = 37;
  req[5] = 27;
  StoreU16(&req[6], frame.receiveCapacity);
  req[8] = kScanFrameMarker;
  req[9] = frame.sequence;
  for (size_t w = 0; w < frame.scanRequest.size(); ++w) StoreU32(&req[10 + 4 * w], frame.scanRequest[w]);
  req[26] = 0;
  req[27] = DC_SCAN_FRAME;
  DrainInput();
  if (WritePipe(req, kCommandTimeoutMs) != int(kUsbCommandSize)) return DE_DEV_WRITE;
  int n = ReadPipe({frame.buffer, frame.receiveCapacity}, kReadTimeoutMs);
  if (n < 0) return DE_DEV_READ;
  if (n <= 1) return DE_BAD_DATA_SIZE;
  if (frame.buffer[0] != kScanFrameMarker || size_t(n) <= kScanFrameHeader) return DE_BAD_VERSION;
  // Sequence and scan-request words from the reply replace those in frame, and the next call sends
  // them back in its request.
  frame.sequence = frame.buffer[1];
  frame.frameValue = LoadU32(frame.buffer + 4);
  for (size_t w = 0; w < frame.scanRequest.size(); ++w)
    frame.scanRequest[w] = LoadU32(frame.buffer + 8 + 4 * w);
  frame.payload = frame.buffer + kScanFrameHeader;
  // The payload is the smaller of what arrived and what the header announces: 128 bytes read with
  // 120 announced give 100. The subtraction cannot wrap, since n is above 28 here.
  frame.payloadLength =
      uint16_t(std::min<uint32_t>(uint32_t(n) - kScanFrameHeader, LoadU16(frame.buffer + 2)));
  return DE_OK;
}

}  // namespace nuvix
