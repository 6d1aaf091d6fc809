// The HID form of the device protocol: every message is one 64-byte report.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/le_bytes.h"
#include "platform/timing.h"
#include "service/device/device_link.h"

namespace nuvix {

namespace {

// Unscaled values: ReadReport puts the reply time-outs through timing::Ms, so callers must not
// scale them as well. The settle time never passes through it and is scaled where it is slept.
constexpr uint32_t kReplyTimeoutMs = 500;
constexpr uint32_t kWriteStartTimeoutMs = 20000;
constexpr uint32_t kWriteEndTimeoutMs = 5000;
constexpr uint32_t kInitStepTimeoutMs = 20000;
constexpr uint32_t kWriteSettleMs = 200;

using Report = std::array<uint8_t, kHidReportSize>;

bool IsStatus(const Report& r, uint8_t subCode) { return r[0] == kHidStatusReply && r[1] == subCode; }

}  // namespace

// The reply overwrites the command, so callers must build the report anew before each exchange. A
// count other than a full report is a failure in both directions.
DeviceError CDeviceLink::HidExchange(std::span<uint8_t, kHidReportSize> report, uint32_t timeoutMs) {
  if (WriteReport(report) != int(kHidReportSize)) return DE_DEV_WRITE;
  if (ReadReport(report, timeoutMs) != int(kHidReportSize)) return DE_DEV_READ;
  return DE_OK;
}

// With data given, a length of 0 exchanges no report and succeeds. Progress is only added to here;
// the total has to be set by whoever starts the operation.
DeviceError CDeviceLink::ReadDataHid(uint8_t command, uint8_t* data, uint32_t& length) {
  if (!IsOpen()) return DE_DEV_NOT_OPENED;
  DrainInput();
  Report r;
  if (!data) {
    BuildHidCommand(r, 37, command, kSizeQueryArgument);
    if (DeviceError e = HidExchange(r, kReplyTimeoutMs)) return e;
    if (!IsStatus(r, kReplyReadEnd)) return DE_ERROR;
    length = LoadU32(&r[2]);
    FinishProgress();
    return DE_OK;
  }
  uint32_t received = 0;
  int idle = 0;
  // k numbers the requests, not the bytes, so it moves on after an empty reply too. If replies
  // carry 20 bytes each and length is 50, the loop takes 20, 20 and 10.
  for (uint32_t k = 0; received < length; ++k) {
    if (Aborted()) return DE_ERROR;
    BuildHidCommand(r, 37, command, k);
    if (DeviceError e = HidExchange(r, kReplyTimeoutMs)) return e;
    // The device may end early; this is a success, and length tells the caller how much of data is
    // filled.
    if (IsStatus(r, kReplyReadEnd)) {
      length = received;
      break;
    }
    if (r[0] != kHidDataReply) return DE_ERROR;
    uint8_t n = r[kHidCountOffset];
    // The count comes from the device and is checked before it sizes a copy out of the 64-byte
    // report.
    if (n > kHidChunkData) return DE_ERROR;
    uint32_t take = std::min<uint32_t>(n, length - received);
    std::memcpy(data + received, &r[kHidDataOffset], take);
    received += take;
    progressDone += take;
    // Sixteen empty replies in a row are tolerated and the next one ends the read; a reply with
    // data starts the count again.
    if (take == 0 && ++idle > kMaxIdleReports) return DE_ERROR;
    if (take != 0) idle = 0;
  }
  FinishProgress();
  return DE_OK;
}

// Null data is allowed with length 0: the write then consists of the start and end messages alone.
DeviceError CDeviceLink::WriteDataHid(uint8_t command, const uint8_t* data, uint32_t length) {
  if (!IsOpen()) return DE_DEV_NOT_OPENED;
  if (!data && length != 0) return DE_NULLPTR;
  DrainInput();
  Report r;
  BuildHidCommand(r, 27, command, 0);
  if (DeviceError e = HidExchange(r, kWriteStartTimeoutMs)) return e;
  if (r[0] != kHidStatusReply) return DE_UNEXPECTED_READ;
  if (r[1] != kReplyWriteStart) return DE_ERROR;
  if (LoadU32(&r[2]) != kWriteStartValue) return DE_DEV_FLASH;

  std::this_thread::sleep_for(std::chrono::milliseconds(timing::Ms(kWriteSettleMs)));

  uint32_t sent = 0;
  for (uint32_t c = 0; sent < length; ++c) {
    if (Aborted()) return DE_ERROR;
    uint32_t n = std::min<uint32_t>(kHidChunkData, length - sent);
    // r still holds the last reply; without clearing it, a short final chunk would be sent with
    // old reply bytes behind its data.
    r.fill(0);
    r[0] = kHidChunkKind;
    StoreU32(&r[1], c);
    std::memcpy(&r[kHidDataOffset], data + sent, n);
    r[kHidCountOffset] = uint8_t(n);
    if (DeviceError e = HidExchange(r, kReplyTimeoutMs)) return e;
    if (!IsStatus(r, kReplyChunkAck)) return DE_ERROR;
    // The acknowledge must repeat the chunk's own number, so chunk 2 needs 2 | kChunkAckFlag; an
    // answer to another chunk stops the write before sent moves on.
    if (LoadU32(&r[2]) != (c | kChunkAckFlag)) return DE_DEV_FLASH;
    sent += n;
    progressDone += n;
  }

  r.fill(0);
  StoreU32(&r[0], kHidEndOfData);
  if (DeviceError e = HidExchange(r, kWriteEndTimeoutMs)) return e;
  if (r[0] != kHidStatusReply) return DE_ERROR;
  if (r[1] != kReplyWriteEnd) return DE_DEV_FLASH;
  // The firmware's verdict on the whole write, as on the bulk interface.
  if (r[2] != 0) return FirmwareError(r[2]);
  FinishProgress();
  return DE_OK;
}

// Asks for the frame header first, then for chunks by index until the device reports the end. Both
// requests come from the same req, which stays unchanged while r is overwritten by each reply.
DeviceError CDeviceLink::ReadFrameHid(ScanFrame& frame) {
  Report req{};
  req[0] = 37;
  req[5] = 27;
  StoreU16(&req[6], frame.receiveCapacity);
  req[8] = kScanFrameMarker;
  req[9] = frame.sequence;
  for (size_t w = 0; w < frame.scanRequest.size(); ++w) StoreU32(&req[10 + 4 * w], frame.scanRequest[w]);
  req[27] = DC_SCAN_FRAME;
  req[36] = 0xFF;

  DrainInput();
  Report r = req;
  StoreU32(&r[1], kSizeQueryArgument);
  if (DeviceError e = HidExchange(r, kReplyTimeoutMs)) return e;
  if (r[0] != kHidDataReply) return DE_ERROR;
  if (r[5] != kScanFrameMarker) return DE_BAD_VERSION;
  // The device's sequence and request words replace those in frame, so the next read with this
  // frame sends them back; the chunk requests below still carry the old ones from req.
  frame.sequence = r[6];
  frame.frameValue = LoadU32(&r[9]);
  for (size_t w = 0; w < frame.scanRequest.size(); ++w) frame.scanRequest[w] = LoadU32(&r[13 + 4 * w]);
  // payload points into the caller's buffer, which must outlive its use. After a failure
  // payloadLength counts the bytes that had arrived.
  frame.payload = frame.buffer;
  frame.payloadLength = 0;

  int idle = 0;
  for (uint32_t index = 0;; ++index) {
    if (Aborted()) return DE_ERROR;
    r = req;
    StoreU32(&r[1], index);
    if (DeviceError e = HidExchange(r, kReplyTimeoutMs)) return e;
    // The only successful way out. It can come before any data, so DE_OK with payloadLength 0 is
    // possible.
    if (r[0] == kHidStatusReply) return r[1] == kReplyReadEnd ? DE_OK : DE_ERROR;
    uint8_t n = 0;
    if (r[0] == kHidDataReply) {
      n = r[kHidCountOffset];
      // Checked before the copy, so a device sending more than was asked for cannot write past
      // receiveCapacity.
      if (n > kHidChunkData || frame.payloadLength + n > frame.receiveCapacity) return DE_BAD_DATA_SIZE;
      std::memcpy(frame.buffer + frame.payloadLength, &r[kHidDataOffset], n);
      frame.payloadLength = uint16_t(frame.payloadLength + n);
    }
    // Reports of another kind are passed over, but not without end.
    if (n == 0) {
      if (++idle > kMaxIdleReports) return DE_ERROR;
    } else {
      idle = 0;
    }
  }
}

DeviceError CDeviceLink::InitSsp() {
  std::array<uint8_t, kDeviceStatusBlockMax> status{};
  uint32_t length = kDeviceStatusBlockMax;
  StartProgress(kDeviceStatusBlockMax);
  // Shows the operation as complete at 100 of 100 when it ends before the number of steps is
  // known.
  auto earlyEnd = [this](DeviceError e) {
    progressTotal = 100;
    progressDone = 100;
    return e;
  };
  if (DeviceError e = ReadData(DC_DEVICE_STATUS, status.data(), length)) return earlyEnd(e);
  // A status block too short to hold the step counts means there is nothing to run, which is a
  // success.
  if (length < kDeviceStatusStepsMin) return earlyEnd(DE_OK);
  if (LoadU32(status.data()) != 0) return earlyEnd(DE_DEV_READ);
  // Each count is a single byte. With first 3 and second 5 the total is 8, and the steps are sent
  // as 0x80 to 0x82, then 0 to 4.
  uint32_t first = status[12];
  uint32_t second = status[16];
  progressTotal = first + second;
  progressDone = 0;
  if (IsBulk()) return DE_BAD_USB_MODE;

  DrainInput();
  // Progress moves only after the device has accepted a step, and the first failure ends the
  // sequence with the later steps unsent.
  auto step = [this](uint32_t argument) -> DeviceError {
    if (Aborted()) return DE_ERROR;
    Report r;
    BuildHidCommand(r, 37, DC_INIT_SSP, argument);
    if (DeviceError e = HidExchange(r, kInitStepTimeoutMs)) return e;
    if (r[0] != kHidStatusReply) return DE_ERROR;
    if (r[1] != kReplyWriteEnd) return DE_DEV_FLASH;
    if (r[2] != 0) return DE_INIT_SSP;
    ++progressDone;
    return DE_OK;
  };
  for (uint32_t i = 0; i < first; ++i)
    if (DeviceError e = step(i | 0x80)) return e;
  for (uint32_t i = 0; i < second; ++i)
    if (DeviceError e = step(i)) return e;
  FinishProgress();
  return DE_OK;
}

}  // namespace nuvix
