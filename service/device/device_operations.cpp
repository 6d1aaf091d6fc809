// Device operations built on the read and write transactions.
#include <array>
#include <vector>

#include "common/device_config_block.h"
#include "common/le_bytes.h"
#include "service/device/device_link.h"

namespace nuvix {

namespace {

// Takes results of zero or below: zero means DE_BAD_VERSION, a negative one DE_BAD_PARAM.
DeviceError ConfigDecodeError(int result) { return result == 0 ? DE_BAD_VERSION : DE_BAD_PARAM; }

}  // namespace

DeviceError CDeviceLink::SetRunControl(uint8_t bits) {
  FinishProgress();
  if (!IsOpen()) return DE_DEV_NOT_OPENED;
  // Bit 3 is always set, so the argument lies between 8 and 15: bits 5 gives 13.
  const uint32_t argument = uint32_t(bits & 7) | 8;
  if (IsBulk()) return SendUsbCommand(17, DC_RUN_CONTROL, argument);
  std::array<uint8_t, kHidReportSize> r;
  BuildHidCommand(r, 17, DC_RUN_CONTROL, argument);
  return WriteReport(r) == int(kHidReportSize) ? DE_OK : DE_DEV_WRITE;
}

// Target 255 closes without a command. Otherwise the command is sent on a best-effort basis: its
// result is dropped and the link is closed either way.
void CDeviceLink::SwitchModeAndClose(uint8_t target) {
  if (target != 255) {
    // Targets 0, 1 and 2 map to 1, 0 and 4. Any other value gives 6, as with the 5 the device
    // thread uses for a restart.
    uint32_t argument = target == 0 ? 1 : target == 1 ? 0 : target == 2 ? 4 : 6;
    FinishProgress();
    if (IsBulk()) {
      SendUsbCommand(17, DC_SET_MODE, argument);
    } else if (IsOpen()) {
      std::array<uint8_t, kHidReportSize> r;
      BuildHidCommand(r, 17, DC_SET_MODE, argument);
      WriteReport(r);
    }
  }
  Close();
}

// Reads the block twice: four bytes to learn its size, then the whole. out is reset first, so on
// every failure the caller finds a default record.
DeviceError CDeviceLink::GetDeviceHardwareConfig(HardwareDevConfig& out) {
  StartProgress(0xFFFF);
  out = HardwareDevConfig{};
  std::array<uint8_t, 4> head{};
  uint32_t length = uint32_t(head.size());
  if (DeviceError e = ReadData(DC_DEVICE_CONFIG, head.data(), length)) return e;
  if (length < head.size()) return DE_RW_LENGTH;
  int size = DecodeDeviceConfigBlock(std::span<const uint8_t>(head), nullptr);
  if (size <= 0) return ConfigDecodeError(size);
  // A size field shorter than the block's own header cannot hold a configuration: refuse
  // it rather than report an all-zero record as read.
  if (size_t(size) < kDeviceConfigBlockHeaderSize) return DE_BAD_PARAM;

  StartProgress(uint32_t(size));
  std::vector<uint8_t> block(size_t(size), 0);
  length = uint32_t(size);
  if (DeviceError e = ReadData(DC_DEVICE_CONFIG, block.data(), length)) return e;
  // The decoder gets the bytes received, not the size asked for, so it sees a short read as a
  // shorter block instead of zeros at the end.
  int result = DecodeDeviceConfigBlock(std::span<const uint8_t>(block.data(), length), &out);
  if (result <= 0) {
    out = HardwareDevConfig{};
    return ConfigDecodeError(result);
  }
  return DE_OK;
}

// With null data the size comes from the blob's own head, bytes 2 to 5, and not from the link's
// size query. Both limits are inclusive, and length is meaningful only when DE_OK is returned.
DeviceError CDeviceLink::GetDeviceHardwareData(uint8_t* data, uint32_t& length) {
  if (!data) {
    std::array<uint8_t, 6> head{};
    length = uint32_t(head.size());
    StartProgress(uint32_t(head.size()));
    uint32_t got = length;
    if (DeviceError e = ReadData(DC_HARDWARE_DATA, head.data(), got)) return e;
    if (got != head.size()) return DE_RW_LENGTH;
    length = LoadU32(&head[2]);
    if (length > kHardwareDataMaxSize || length < kHardwareDataMinSize) return DE_BAD_DATA_SIZE;
    return DE_OK;
  }
  StartProgress(length);
  return ReadData(DC_HARDWARE_DATA, data, length);
}

DeviceError SetDeviceHardwareConfig(CDeviceLink& link, const HardwareDevConfig& config) {
  if (!link.IsOpen()) return DE_DEV_NOT_OPENED;
  // The first call has no output and just measures. The second fills the block and must give the
  // same size, or nothing is sent.
  int size = EncodeDeviceConfigBlock(config);
  if (size <= 0) return DE_BAD_PARAM;  // a record the block cannot carry
  link.StartProgress(uint32_t(size));
  std::vector<uint8_t> block(static_cast<size_t>(size));
  if (EncodeDeviceConfigBlock(config, std::span<uint8_t>(block)) != size) return DE_BAD_PARAM;
  return link.WriteData(DC_DEVICE_CONFIG, block.data(), uint32_t(block.size()));
}

DeviceError SetDeviceHardwareData(CDeviceLink& link, const uint8_t* data, uint32_t length) {
  // Comes before the write because the bulk transfer adds to the progress count as its pieces go
  // out.
  link.StartProgress(length);
  return link.WriteData(DC_HARDWARE_DATA, data, length);
}

}  // namespace nuvix
