// The 39 functions of TouchLinkV7: each checks its arguments, makes one request through the
// handle's link, checks the reply's data and copies it into the caller's record.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"
#include "common/le_bytes.h"
#include "common/sdk_messages.h"
#include "common/sdk_status.h"
#include "sdk/include/TouchLinkV7.h"
#include "sdk/src/client_wire_records.h"
#include "sdk/src/sdk_user.h"

namespace {

namespace wire = nuvix::client;
using Kind = SdkUser::ReplyKind;
using Bytes = std::vector<uint8_t>;

// The header's status codes are the service's.
#define NUVIX_SAME_STATUS(name) static_assert(uint32_t(::name) == nuvix::name, #name)
// These equalities let Ask hand a service status straight to the caller, who compares it with the
// public header's constants.
NUVIX_SAME_STATUS(SDK_ST_OK);
NUVIX_SAME_STATUS(SDK_ST_PRESENT);
NUVIX_SAME_STATUS(SDK_ST_NOT_READY);
NUVIX_SAME_STATUS(SDK_ST_NO_MEMORY);
NUVIX_SAME_STATUS(SDK_ST_UNSUPPORTED);
NUVIX_SAME_STATUS(SDK_ST_NO_DEVICE);
NUVIX_SAME_STATUS(SDK_ST_HELD);
NUVIX_SAME_STATUS(SDK_ST_BUSY);
NUVIX_SAME_STATUS(SDK_ST_BAD_FINE_TUNE);
NUVIX_SAME_STATUS(SDK_ST_OPEN_FAILED);
NUVIX_SAME_STATUS(SDK_ST_FAILED);
NUVIX_SAME_STATUS(SDK_ST_PARSE_FAILED);
NUVIX_SAME_STATUS(SDK_ST_STRETCH_RANGE);
NUVIX_SAME_STATUS(SDK_ST_FILE_SHORT_READ);
NUVIX_SAME_STATUS(SDK_ST_FILE_OPEN);
NUVIX_SAME_STATUS(SDK_ST_FILE_EMPTY);
#undef NUVIX_SAME_STATUS

// The default for requests. Uploads and InitDeviceSSP pass their own longer limits.
constexpr uint32_t kWaitMs = 1000;
constexpr uint32_t kFileWaitMs = 20000;
constexpr uint32_t kInitSspWaitMs = 60000;
constexpr size_t kMaxRecordPathUnits = 255;  // the caller's buffer, NUL included

// Low byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes Id(uint32_t id) {
  Bytes b;
  PutU32(b, id);
  return b;
}

// A null handle, or one freed from a callback and not yet let go.
bool Gone(const SdkUser* u) { return u == nullptr || u->FreeRequested(); }

// A request and its status: 0 with the reply in r, or the result code.
int Ask(SdkUser* u, uint8_t command, const Bytes& data, SdkUser::Reply& r, Kind kind = Kind::Ordinary,
        uint32_t waitMs = kWaitMs, bool raiseTag = true) {
  // Failure has two sources, looked at in order: the request itself, then the status inside the
  // reply. r.data is worth reading only when the result is 0.
  const int rc = u->Request(command, data, kind, waitMs, r, raiseTag);
  if (rc != 0) return rc;
  return r.status != 0 ? int(r.status) : 0;
}

// A request whose reply carries no data.
int AskEmpty(SdkUser* u, uint8_t command, const Bytes& data, Kind kind = Kind::Ordinary,
             uint32_t waitMs = kWaitMs) {
  SdkUser::Reply r;
  const int rc = Ask(u, command, data, r, kind, waitMs);
  if (rc != 0) return rc;
  // By this point the service has answered with status 0, so SDK_ERR_BAD_REPLY here means an
  // unexpected reply, not a refused command.
  return r.data.empty() ? 0 : SDK_ERR_BAD_REPLY;
}

// Shared by the get, start, pause and stop calls, which differ only in the command. inOut supplies
// the device id and receives the state; on failure it keeps its old contents.
int StateRequest(SdkUser* u, uint8_t command, DeviceState* inOut) {
  if (Gone(u) || inOut == nullptr) return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  if (const int rc = Ask(u, command, Id(inOut->deviceId), r)) return rc;
  return wire::ReadDeviceStateData(r.data, *inOut) ? 0 : SDK_ERR_BAD_REPLY;
}

// Start of the configuration writes: 4 bytes of id and a flag forced to 0 or 1. The view is
// appended straight after these 5 bytes.
Bytes IdPersist(uint32_t id, uint8_t persist) {
  Bytes b = Id(id);
  b.push_back(persist != 0 ? 1 : 0);
  return b;
}

// The largest file an upload carries: a message is at most 255 fragments of 8,177 bytes,
// and the request's header, identifier and length take 18 of them.
constexpr uint32_t kMaxUploadBytes = 255 * 8177 - 18;
// The limit comes to 2,085,117 bytes. Callers see it through the public constant, so the two must
// move together.
static_assert(kMaxUploadBytes == SDK_MAX_UPLOAD_BYTES);

// The request data is the id, the length and then the file, so a 3-byte file makes 11 bytes. An
// empty file may come with a null pointer; a null pointer with a length is refused.
int FileUpload(SdkUser* u, uint8_t command, Kind kind, uint32_t id, const void* data, uint32_t length) {
  if (Gone(u) || (data == nullptr && length > 0)) return SDK_ERR_INVALID_HANDLE;
  // Before anything is copied: a request that cannot be sent is refused at once.
  if (length > kMaxUploadBytes) return SDK_ERR_SEND;
  Bytes b = Id(id);
  PutU32(b, length);
  const auto* p = static_cast<const uint8_t*>(data);
  if (length > 0) b.insert(b.end(), p, p + length);
  return AskEmpty(u, command, b, kind, kFileWaitMs);
}

}  // namespace

extern "C" {

// ---- connection and callbacks ----

NUVIX_EXPORT int InitSdkUser(uint32_t address, uint16_t port, const SdkClientInfo* info, SdkUser** handle) {
  if (handle == nullptr) return SDK_ERR_INVALID_HANDLE;
  // The caller has to set its variable to null before the first call, since any other value is
  // taken for a live handle and refused.
  if (*handle != nullptr) return SDK_ERR_ALREADY_INIT;
  auto* u = new SdkUser();
  // The handle is published only after Start succeeds. On failure the object is deleted and the
  // caller's variable is still null, so the call can be repeated with it.
  if (const int rc = u->Start(address, port, info); rc != 0) {
    delete u;
    return rc;
  }
  *handle = u;
  return 0;
}

// The caller's variable is cleared on both paths, which makes a second call with it do nothing.
// Other copies of the pointer are not cleared and must not be used after the delete.
NUVIX_EXPORT void FreeSdkUser(SdkUser** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  SdkUser* u = *handle;
  *handle = nullptr;
  // From one of its own callbacks the dispatch thread cannot wait for itself: the handle
  // is freed once the callback returns.
  if (u->FreeAfterCallback()) return;
  delete u;
}

// The context is 32 bits wide, so a 64-bit pointer does not fit in it; an index or a key into the
// caller's own table does.
NUVIX_EXPORT int SetOnConnectStateChangePro(OnConnectStateChangePro fn, uint32_t context, SdkUser* handle) {
  if (Gone(handle)) return SDK_ERR_INVALID_HANDLE;
  handle->SetConnectCallback(fn, context);
  return 0;
}

NUVIX_EXPORT int SetOnDevicePluginChangePro(OnDevicePluginChangePro fn, uint32_t context, SdkUser* handle) {
  if (Gone(handle)) return SDK_ERR_INVALID_HANDLE;
  handle->SetPluginCallback(fn, context);
  return 0;
}

NUVIX_EXPORT int SetOnDeviceStateChangePro(OnDeviceStateChangePro fn, uint32_t context, SdkUser* handle) {
  if (Gone(handle)) return SDK_ERR_INVALID_HANDLE;
  handle->SetStateCallback(fn, context);
  return 0;
}

NUVIX_EXPORT int SetOnRecvTouchPointFramePro(OnRecvTouchPointFramePro fn, uint32_t context, SdkUser* handle) {
  if (Gone(handle)) return SDK_ERR_INVALID_HANDLE;
  handle->SetTouchFrameCallback(fn, context);
  return 0;
}

NUVIX_EXPORT int GetServiceInfo(ServiceInfo* out, SdkUser* handle) {
  if (Gone(handle) || out == nullptr) return SDK_ERR_INVALID_HANDLE;
  // Answered by the handle instead of through Ask, so the only failure past the argument check is
  // SDK_ERR_NOT_CONNECTED.
  return handle->ServiceVersion(*out) ? 0 : SDK_ERR_NOT_CONNECTED;
}

NUVIX_EXPORT int SetClientSettings(const SdkClientInfo* info, SdkUser* handle) {
  if (Gone(handle) || info == nullptr) return SDK_ERR_INVALID_HANDLE;
  // Comes before the handle's copy is changed, so a call made while disconnected alters nothing.
  if (!handle->Connected()) return SDK_ERR_NOT_CONNECTED;
  // The handle takes the new settings before the service has answered, and they are not rolled
  // back if the request then fails.
  handle->SetClientInfo(*info);
  Bytes b;
  b.push_back(0);  // kind
  // The name has a fixed 64 units, low byte first, the last one forced to NUL so that a full
  // buffer still ends. With the kind byte and the two flags the data is 1 + 128 + 2 = 131 bytes.
  for (size_t i = 0; i < 64; ++i) {
    const char16_t unit = i < 63 ? info->name[i] : u'\0';
    b.push_back(uint8_t(unit));
    b.push_back(uint8_t(unit >> 8));
  }
  b.push_back(info->receiveTouchFrames);
  b.push_back(info->secondFlag);
  return AskEmpty(handle, nuvix::SDK_CMD_SET_CLIENT_SETTINGS, b);
}

// ---- devices ----

NUVIX_EXPORT int GetDeviceList(DeviceInfo* array, int* inOutCount, SdkUser* handle) {
  // A null array is accepted when the count is 0 or less. Such a call returns a count of 0, not
  // the number of devices.
  if (Gone(handle) || inOutCount == nullptr || (array == nullptr && *inOutCount > 0))
    return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  if (const int rc = Ask(handle, nuvix::SDK_CMD_GET_DEVICE_LIST, {}, r)) return rc;
  // The count byte must exist before it is read and before subspan(1) steps over it.
  if (r.data.empty()) return SDK_ERR_BAD_REPLY;
  const int count = r.data[0];
  // The smaller of what was sent and what fits. With 5 devices and room for 3, three are filled
  // and the caller gets no sign of the other two; a negative capacity counts as 0.
  const int wanted = std::min(count, std::max(*inOutCount, 0));
  std::span<const uint8_t> rest = std::span(r.data).subspan(1);
  int filled = 0;
  // Records vary in length with their path, so the next one can be found only by reading the one
  // before it.
  for (; filled < wanted; ++filled) {
    const size_t used = wire::ReadDeviceInfoWire(rest, array[filled]);
    // The records already read stay in the array, and the count tells the caller how many of them
    // are good despite the error.
    if (used == 0) {
      *inOutCount = filled;
      return SDK_ERR_BAD_REPLY;
    }
    rest = rest.subspan(used);
  }
  *inOutCount = filled;
  return 0;
}

NUVIX_EXPORT int GetDeviceInfo(DeviceInfo* inOut, SdkUser* handle) {
  if (Gone(handle) || inOut == nullptr) return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  if (const int rc = Ask(handle, nuvix::SDK_CMD_GET_DEVICE_INFO, Id(inOut->deviceId), r)) return rc;
  // Decoded into a local first, because a record can read well and still be refused for bytes left
  // behind it. The caller's record changes only on success.
  DeviceInfo info{};
  const size_t used = wire::ReadDeviceInfoWire(r.data, info);
  if (used == 0 || used != r.data.size()) return SDK_ERR_BAD_REPLY;
  *inOut = info;
  return 0;
}

NUVIX_EXPORT int GetDeviceState(DeviceState* inOut, SdkUser* handle) {
  return StateRequest(handle, nuvix::SDK_CMD_GET_DEVICE_STATE, inOut);
}

NUVIX_EXPORT int StartTouchDevice(DeviceState* inOut, SdkUser* handle) {
  return StateRequest(handle, nuvix::SDK_CMD_START_DEVICE, inOut);
}

NUVIX_EXPORT int PauseTouchDevice(DeviceState* inOut, SdkUser* handle) {
  return StateRequest(handle, nuvix::SDK_CMD_PAUSE_DEVICE, inOut);
}

NUVIX_EXPORT int StopTouchDevice(DeviceState* inOut, SdkUser* handle) {
  return StateRequest(handle, nuvix::SDK_CMD_STOP_DEVICE, inOut);
}

NUVIX_EXPORT int RestartTouchDevice(uint32_t id, SdkUser* handle) {
  if (Gone(handle)) return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  // Goes through Ask, since AskEmpty would turn a reply that carries data into an error.
  return Ask(handle, nuvix::SDK_CMD_RESTART_DEVICE, Id(id), r);  // the data is not looked at
}

NUVIX_EXPORT int GetDeviceStatusCode(uint32_t id, uint8_t* buffer, uint32_t* inOutSize, SdkUser* handle) {
  if (Gone(handle) || inOutSize == nullptr) return SDK_ERR_INVALID_HANDLE;
  Bytes b = Id(id);
  PutU32(b, *inOutSize);
  SdkUser::Reply r;
  if (const int rc = Ask(handle, nuvix::SDK_CMD_GET_STATUS_CODE, b, r)) return rc;
  // The reply must hold a 4-byte length and the full size asked for, even if fewer bytes are
  // reported as returned. The sum is done in 64 bits, as a size of 0xFFFFFFFF plus 4 would wrap to
  // 3 in 32.
  if (uint64_t(r.data.size()) < uint64_t(*inOutSize) + 4) return SDK_ERR_BAD_REPLY;
  const uint32_t returned = nuvix::LoadU32(r.data.data());
  // Copies no more than the caller's size, while the reported length is handed back unclipped.
  // Asked for 16 with 40 reported, 16 bytes are copied and the size becomes 40, so callers must
  // not take it as the number of bytes written.
  if (buffer != nullptr) std::memcpy(buffer, r.data.data() + 4, std::min(*inOutSize, returned));
  *inOutSize = returned;
  return 0;
}

NUVIX_EXPORT int GetDeviceProcess(uint32_t id, uint8_t* outPercent, SdkUser* handle) {
  if (Gone(handle) || outPercent == nullptr) return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  // The one request here made with Kind::Progress and with raiseTag false; the other calls leave
  // raiseTag at its default.
  if (const int rc = Ask(handle, nuvix::SDK_CMD_GET_PROCESS, Id(id), r, Kind::Progress, kWaitMs, false))
    return rc;
  if (r.data.size() != 1) return SDK_ERR_BAD_REPLY;
  *outPercent = r.data[0];
  return 0;
}

// ---- configuration ----

NUVIX_EXPORT int GetDeviceSettingConfig(DeviceSettingConfig* inOut, SdkUser* handle) {
  // deviceId must be filled in before the call, as it selects the device. The other configuration
  // getters work the same way, and a reply of the wrong length leaves the record alone.
  if (Gone(handle) || inOut == nullptr) return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  if (const int rc = Ask(handle, nuvix::SDK_CMD_GET_SETTING_CONFIG, Id(inOut->deviceId), r)) return rc;
  return wire::ReadSettingView(r.data, *inOut) ? 0 : SDK_ERR_BAD_REPLY;
}

NUVIX_EXPORT int GetDeviceTouchConfig(DeviceTouchConfig* inOut, SdkUser* handle) {
  if (Gone(handle) || inOut == nullptr) return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  if (const int rc = Ask(handle, nuvix::SDK_CMD_GET_TOUCH_CONFIG, Id(inOut->deviceId), r)) return rc;
  // Success replaces only the first count entries; later ones still hold what the caller had
  // there.
  return wire::ReadTouchView(r.data, *inOut) ? 0 : SDK_ERR_BAD_REPLY;
}

NUVIX_EXPORT int GetDeviceCalibrationConfig(DeviceCalibrationConfig* inOut, SdkUser* handle) {
  if (Gone(handle) || inOut == nullptr) return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  if (const int rc = Ask(handle, nuvix::SDK_CMD_GET_CALIBRATION_CONFIG, Id(inOut->deviceId), r)) return rc;
  return wire::ReadCalibrationView(r.data, *inOut) ? 0 : SDK_ERR_BAD_REPLY;
}

NUVIX_EXPORT int GetDeviceAdvanceConfig(DeviceAdvanceConfig* inOut, SdkUser* handle) {
  if (Gone(handle) || inOut == nullptr) return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  if (const int rc = Ask(handle, nuvix::SDK_CMD_GET_ADVANCE_CONFIG, Id(inOut->deviceId), r)) return rc;
  return wire::ReadAdvanceView(r.data, *inOut) ? 0 : SDK_ERR_BAD_REPLY;
}

NUVIX_EXPORT int GetDeviceFunctionConfig(DeviceFunctionConfig* inOut, SdkUser* handle) {
  if (Gone(handle) || inOut == nullptr) return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  if (const int rc = Ask(handle, nuvix::SDK_CMD_GET_FUNCTION_CONFIG, Id(inOut->deviceId), r)) return rc;
  return wire::ReadFunctionView(r.data, *inOut) ? 0 : SDK_ERR_BAD_REPLY;
}

NUVIX_EXPORT int SetDeviceSettingsConfig(const DeviceSettingConfig* config, uint8_t persist,
                                         SdkUser* handle) {
  if (Gone(handle) || config == nullptr) return SDK_ERR_INVALID_HANDLE;
  // The id and persist flag come first, then the 14-byte view, 19 bytes in all.
  Bytes b = IdPersist(config->deviceId, persist);
  wire::WriteSettingView(*config, b);
  return AskEmpty(handle, nuvix::SDK_CMD_SET_SETTING_CONFIG, b);
}

NUVIX_EXPORT int SetDeviceTouchConfig(const DeviceTouchConfig* config, uint8_t persist, SdkUser* handle) {
  if (Gone(handle) || config == nullptr) return SDK_ERR_INVALID_HANDLE;
  Bytes b = IdPersist(config->deviceId, persist);
  // Here SDK_ERR_BAD_REPLY reports a bad argument, and no request has been made. Otherwise the
  // data is 295 bytes whatever the count.
  if (!wire::WriteTouchView(*config, b)) return SDK_ERR_BAD_REPLY;  // more than 32 entries
  return AskEmpty(handle, nuvix::SDK_CMD_SET_TOUCH_CONFIG, b);
}

NUVIX_EXPORT int SetDeviceCalibrationConfig(const DeviceCalibrationConfig* config, uint8_t persist,
                                            SdkUser* handle) {
  if (Gone(handle) || config == nullptr) return SDK_ERR_INVALID_HANDLE;
  Bytes b = IdPersist(config->deviceId, persist);
  // Refused before sending, as for the touch view. An accepted call carries 5 + 1633 = 1638 bytes.
  if (!wire::WriteCalibrationView(*config, b)) return SDK_ERR_BAD_REPLY;  // more than 32 entries
  return AskEmpty(handle, nuvix::SDK_CMD_SET_CALIBRATION_CONFIG, b);
}

NUVIX_EXPORT int SetDeviceAdvanceConfig(const DeviceAdvanceConfig* config, uint8_t persist, SdkUser* handle) {
  if (Gone(handle) || config == nullptr) return SDK_ERR_INVALID_HANDLE;
  Bytes b = IdPersist(config->deviceId, persist);
  wire::WriteAdvanceView(*config, b);
  return AskEmpty(handle, nuvix::SDK_CMD_SET_ADVANCE_CONFIG, b);
}

NUVIX_EXPORT int SetDeviceFunctionConfig(const DeviceFunctionConfig* config, uint8_t persist,
                                         SdkUser* handle) {
  if (Gone(handle) || config == nullptr) return SDK_ERR_INVALID_HANDLE;
  Bytes b = IdPersist(config->deviceId, persist);
  wire::WriteFunctionView(*config, b);
  return AskEmpty(handle, nuvix::SDK_CMD_SET_FUNCTION_CONFIG, b);
}

NUVIX_EXPORT int DeviceCalibrationFineTuning(const FineTuneRequest* request, SdkUser* handle) {
  if (Gone(handle) || request == nullptr) return SDK_ERR_INVALID_HANDLE;
  Bytes b = Id(request->deviceId);
  b.push_back(request->calRectIndex);
  b.push_back(request->operation);
  // Sent as a single byte, so a negative step travels in two's complement: -1 becomes 0xFF.
  b.push_back(uint8_t(request->step));
  return AskEmpty(handle, nuvix::SDK_CMD_CALIBRATION_FINE_TUNING, b);
}

NUVIX_EXPORT int RecoverTouchDeviceConfig(uint32_t id, SdkUser* handle) {
  if (Gone(handle)) return SDK_ERR_INVALID_HANDLE;
  // The reply carries no configuration; a caller that wants the current values has to ask for them
  // with the getters.
  return AskEmpty(handle, nuvix::SDK_CMD_RECOVER_CONFIG, Id(id));
}

NUVIX_EXPORT int ApplyTouchDeviceConfig(uint32_t id, SdkUser* handle) {
  if (Gone(handle)) return SDK_ERR_INVALID_HANDLE;
  return AskEmpty(handle, nuvix::SDK_CMD_APPLY_CONFIG, Id(id));
}

NUVIX_EXPORT int GetDeviceHardwareDevConfig(uint32_t id, HardwareDevConfig* out, SdkUser* handle) {
  if (Gone(handle) || out == nullptr) return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  if (const int rc = Ask(handle, nuvix::SDK_CMD_GET_HARDWARE_DEV_CONFIG, Id(id), r)) return rc;
  // An exact match is required, so the copy fills the whole public record and cannot read past the
  // reply.
  if (r.data.size() != sizeof out->bytes) return SDK_ERR_BAD_REPLY;
  std::memcpy(out->bytes, r.data.data(), sizeof out->bytes);
  return 0;
}

// A block that does not fit one datagram goes as a transfer (Request decides by length).
NUVIX_EXPORT int SetDeviceHardwareDevConfig(uint32_t id, const HardwareDevConfig* config, SdkUser* handle) {
  if (Gone(handle) || config == nullptr) return SDK_ERR_INVALID_HANDLE;
  nuvix::HardwareDevConfig record;
  // The caller's bytes are decoded and encoded again as a device block, so a record that either
  // step refuses is never sent. Reading differs: the get call receives the record's bytes
  // directly.
  if (!nuvix::DecodeHardwareDevConfig(std::span<const uint8_t>(config->bytes, sizeof config->bytes), record))
    return SDK_ERR_BAD_REPLY;
  Bytes block;
  if (nuvix::EncodeDeviceConfigBlock(record, block) == nuvix::kConfigBlockRefused) return SDK_ERR_BAD_REPLY;
  // The block's length is not fixed, so the data is the 4-byte id with whatever the encoder
  // produced behind it.
  Bytes b = Id(id);
  b.insert(b.end(), block.begin(), block.end());
  return AskEmpty(handle, nuvix::SDK_CMD_SET_HARDWARE_DEV_CONFIG, b);
}

NUVIX_EXPORT int RecoverDeviceHardwareDevConfig(uint32_t id, SdkUser* handle) {
  if (Gone(handle)) return SDK_ERR_INVALID_HANDLE;
  return AskEmpty(handle, nuvix::SDK_CMD_RECOVER_HARDWARE_DEV_CONFIG, Id(id));
}

// ---- files and recordings ----

NUVIX_EXPORT int SetDeviceTouchSystemFile(uint32_t id, const void* data, uint32_t length, SdkUser* handle) {
  return FileUpload(handle, nuvix::SDK_CMD_SET_TOUCH_SYSTEM_FILE, Kind::TouchSystemFile, id, data, length);
}

NUVIX_EXPORT int SetDeviceScanPatternFile(uint32_t id, const void* data, uint32_t length, SdkUser* handle) {
  // Same data layout as the touch system file, but with its own command and reply kind.
  return FileUpload(handle, nuvix::SDK_CMD_SET_SCAN_PATTERN_FILE, Kind::ScanPatternFile, id, data, length);
}

NUVIX_EXPORT int InitDeviceSSP(uint32_t id, SdkUser* handle) {
  if (Gone(handle)) return SDK_ERR_INVALID_HANDLE;
  // Given 60 seconds where an ordinary request gets one, so callers should be ready for a long
  // wait.
  return AskEmpty(handle, nuvix::SDK_CMD_INIT_SSP, Id(id), Kind::InitSsp, kInitSspWaitMs);
}

NUVIX_EXPORT int StartTouchDeviceRecord(uint32_t id, SdkUser* handle) {
  if (Gone(handle)) return SDK_ERR_INVALID_HANDLE;
  return AskEmpty(handle, nuvix::SDK_CMD_START_RECORD, Id(id));
}

NUVIX_EXPORT int CancelTouchDeviceRecord(uint32_t id, SdkUser* handle) {
  if (Gone(handle)) return SDK_ERR_INVALID_HANDLE;
  return AskEmpty(handle, nuvix::SDK_CMD_CANCEL_RECORD, Id(id));
}

NUVIX_EXPORT int FinishTouchDeviceRecord(uint32_t id, char16_t* outPath, SdkUser* handle) {
  if (Gone(handle) || outPath == nullptr) return SDK_ERR_INVALID_HANDLE;
  SdkUser::Reply r;
  if (const int rc = Ask(handle, nuvix::SDK_CMD_FINISH_RECORD, Id(id), r)) return rc;
  // The first byte counts 16-bit units, so a count of 3 needs exactly 7 bytes. A count of 0 with
  // nothing after it is valid and gives an empty path.
  if (r.data.empty() || r.data.size() != 2 * size_t(r.data[0]) + 1) return SDK_ERR_BAD_REPLY;
  const size_t units = r.data[0];
  // The last unit counts as NUL; the caller's buffer holds 255 units.
  size_t n = 0;
  // n + 1 in both tests leaves out the final unit and keeps room for the terminator. Four units
  // give at most three characters; 255 give at most 254, with the NUL in the last slot of the
  // caller's buffer.
  while (n + 1 < units && n + 1 < kMaxRecordPathUnits) {
    // Units start at odd offsets behind the count byte, so they are loaded bytewise and not
    // through a char16_t pointer.
    const char16_t unit = char16_t(nuvix::LoadU16(&r.data[1 + 2 * n]));
    if (unit == 0) break;
    outPath[n++] = unit;
  }
  outPath[n] = 0;
  return 0;
}

}  // extern "C"
