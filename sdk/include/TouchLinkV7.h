#ifndef NUVIX_TOUCHLINKV7_H
#define NUVIX_TOUCHLINKV7_H
/* TouchLinkV7: the client library of the touch service. Every function takes the handle
 * made by InitSdkUser as its last argument and returns 0 or a result code (below;
 * FreeSdkUser returns nothing). Records belong to the caller; records handed to callbacks
 * belong to the library and are valid only during the call. Callbacks run one at a time
 * on a thread of the library, never on the caller's; a callback may call any function,
 * FreeSdkUser included. Texts are UTF-16 (char16_t).
 *
 * Build with: pkg-config --cflags --libs touchlinkv7 */
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "calibration_entry.h"

#ifndef NUVIX_EXPORT
#define NUVIX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. Every function returns 0 on success, one of the library's own codes below,
 * or a status code the service put in its reply (returned unchanged). The two share one
 * number space; 2 is both a null handle and a device that is not ready.
 *
 * A null handle, or one freed by FreeSdkUser from a callback. */
#define SDK_ERR_INVALID_HANDLE 2
/* InitSdkUser with a handle that is already set. */
#define SDK_ERR_ALREADY_INIT 3
/* The link was down when the request was to be sent, or an upload is larger than
 * SDK_MAX_UPLOAD_BYTES. */
#define SDK_ERR_SEND 4
/* Not connected to the service (yet, or any more). */
#define SDK_ERR_NOT_CONNECTED 5
/* No valid reply within the wait: 1 s; 20 s for the two file uploads, 60 s for InitDeviceSSP. */
#define SDK_ERR_TIMEOUT 8
/* A UDP socket could not be made. */
#define SDK_ERR_SOCKET 12
/* The receiving socket could not be bound. */
#define SDK_ERR_BIND 13
/* The reply's data does not fit the record (or a record given to a Set function holds
 * more than 32 entries). */
#define SDK_ERR_BAD_REPLY 14

/* Status codes of the service's replies. */
enum SdkStatusCode {
  SDK_ST_OK = 0,               /* done */
  SDK_ST_PRESENT = 1,          /* diagnosis commands this library does not send */
  SDK_ST_NOT_READY = 2,        /* the device has no configuration, control link, touch system
                                  or HardwareData yet */
  SDK_ST_NO_MEMORY = 6,        /* the service has no memory for a file */
  SDK_ST_UNSUPPORTED = 9,      /* the service does not know the command */
  SDK_ST_NO_DEVICE = 11,       /* no device with that identifier (or no device at all) */
  SDK_ST_HELD = 15,            /* another client holds the device (an unsaved change) */
  SDK_ST_BUSY = 16,            /* the operation did not start: another one is pending, or
                                  the recording was not started, stopped or saved */
  SDK_ST_BAD_FINE_TUNE = 18,   /* fine-tuning index past the touch rectangles, or operation > 5 */
  SDK_ST_OPEN_FAILED = 19,     /* the frame could not be opened */
  SDK_ST_FAILED = 20,          /* the frame operation failed (also a touch-system file under
                                  1,024 bytes) */
  SDK_ST_PARSE_FAILED = 21,    /* the data sent did not parse */
  SDK_ST_STRETCH_RANGE = 27,   /* fine-tuning: the stored stretch lies outside -119..119 */
  SDK_ST_FILE_SHORT_READ = 28, /* a file of the service was read short */
  SDK_ST_FILE_OPEN = 29,       /* a file of the service cannot be opened */
  SDK_ST_FILE_EMPTY = 30       /* a file of the service is empty */
};

/* The largest file SetDeviceTouchSystemFile and SetDeviceScanPatternFile carry (255
 * datagrams of 8,177 bytes less the request's 18); a larger one gives SDK_ERR_SEND and
 * nothing is sent. */
#define SDK_MAX_UPLOAD_BYTES 2085117u

/* Every device (or the first one, depending on the operation). */
#define SDK_ALL_DEVICES 0xFFFFFFFFu

typedef struct SdkUser SdkUser;

typedef struct SdkClientInfo {
  char16_t name[64];          /* NUL-terminated, at most 63 characters */
  uint8_t receiveTouchFrames; /* 1: send me touch frames */
  uint8_t secondFlag;
} SdkClientInfo;

typedef struct ServiceInfo {
  uint32_t versionMajor;
  uint32_t versionMinor;
  uint32_t versionBuild;
  uint32_t versionRevision;
} ServiceInfo;

typedef struct DeviceInfo {
  uint32_t deviceId;
  char16_t devicePath[260]; /* NUL-terminated */
  char serialNumber[15];    /* not terminated */
  uint8_t reserved[12];
  uint32_t firmwareVersion;
  uint8_t maxTouches;
  uint32_t reserved0;
  uint32_t manufactureDate;
  uint32_t startDate; /* yyyymmdd, when the service added the device */
  uint32_t startTime; /* hhmmss */
  int32_t frameWidth;
  int32_t frameHeight;
  uint16_t xRange; /* coordinate ranges of the touch system */
  uint16_t yRange;
  uint8_t runState;
  uint8_t deviceState;
  uint32_t statusCode;
  uint8_t versionA;
  uint8_t versionB;
  uint8_t hardwareLetter;
  uint32_t firmwareVersion2;
  uint32_t touchSystemVersion;
} DeviceInfo;

typedef struct DeviceState {
  uint32_t deviceId; /* input */
  uint16_t frameRate;
  uint8_t runState;    /* 0 not started, 1 stopped, 3 identifying, 4 running, 5 paused, 7 failed identity */
  uint8_t deviceState; /* 0 new, 1 known, 2 ready */
  uint32_t statusCode;
} DeviceState;

typedef struct DeviceSettingConfig {
  uint32_t deviceId;
  uint8_t gestureDisable;
  uint8_t hidOutput;
  uint8_t mouseOutput;
  uint8_t tuioOutput;
  uint8_t flashOutput;
  uint8_t rightButton;
  uint32_t tuioAddress; /* IPv4, first octet in the high byte */
  uint16_t tuioPort;    /* 1..32767: the frame keeps 15 bits */
  uint16_t flashPort;   /* 1..32767: the frame keeps 15 bits */
} DeviceSettingConfig;

typedef struct DeviceTouchRect {
  uint8_t maxContacts;
  int16_t left; /* device units 0..0x7FFF */
  int16_t right;
  int16_t top;
  int16_t bottom;
} DeviceTouchRect;

typedef struct DeviceTouchConfig {
  uint32_t deviceId;
  uint8_t enabled;
  uint8_t count; /* 0..32 */
  DeviceTouchRect entries[32];
} DeviceTouchConfig;

typedef struct DeviceCalibrationConfig {
  uint32_t deviceId;
  uint8_t count; /* 0..32 */
  CalibrationEntry entries[32];
} DeviceCalibrationConfig;

typedef struct DeviceAdvanceConfig {
  uint32_t deviceId;
  uint8_t smoothQuality;
  uint8_t sensitivityGrade;
  uint8_t sensitivityGradeEx;
  uint16_t maxPointSizeMM;
  uint16_t minPointSizeMM;
  uint8_t palmRejection;
} DeviceAdvanceConfig;

typedef struct DeviceFunctionConfig {
  uint32_t deviceId;
  uint8_t smoothing;
  uint8_t calCoord;
} DeviceFunctionConfig;

typedef struct FineTuneRequest {
  uint32_t deviceId;
  uint8_t calRectIndex;
  uint8_t operation; /* 0 save, 1 zero the stretches, 2 top, 3 bottom, 4 left, 5 right */
  int8_t step;
} FineTuneRequest;

/* Touch coordinates. raw...: device units of the frame, 0..xRange and 0..yRange (at most
 * 0..0x7FFF). x, y, width, height, area: screen pixels of the desktop laid out by the
 * frame's calibration (the touch rectangle's virtual coordinates); a frame without
 * calibration gives them on a 1366 x 768 scale of the whole frame. */
typedef struct TouchTrailPoint {
  int16_t rawX;
  int16_t rawY;
  int32_t x; /* screen pixels */
  int32_t y;
  struct TouchTrailPoint* next;
} TouchTrailPoint;

typedef struct TouchPointInfo {
  uint8_t touchId;
  uint8_t state; /* 0 down, 1 move, 2 up */
  uint8_t monitorId;
  uint8_t touchRectId;
  uint16_t xRange;
  uint16_t yRange;
  int16_t rawX; /* device units */
  int16_t rawY;
  int16_t rawWidth;
  int16_t rawHeight;
  uint32_t rawArea;
  int32_t x; /* screen pixels */
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t area;
  uint32_t trailCount;
  TouchTrailPoint* trail;
} TouchPointInfo;

typedef struct TouchPointFrame {
  uint32_t deviceId;
  uint8_t pointCount;
  TouchPointInfo* points;
} TouchPointFrame;

/* The device configuration record, 15,728 bytes in its stored layout, passed whole. */
#define HARDWARE_DEV_CONFIG_SIZE 15728
typedef struct HardwareDevConfig {
  uint8_t bytes[HARDWARE_DEV_CONFIG_SIZE];
} HardwareDevConfig;

typedef void (*OnConnectStateChangePro)(int connected, uint32_t context);
typedef void (*OnDevicePluginChangePro)(int plugged, DeviceInfo* info, uint32_t context);
typedef void (*OnDeviceStateChangePro)(DeviceState* state, uint32_t context);
typedef void (*OnRecvTouchPointFramePro)(TouchPointFrame* frame, uint32_t context);

/* Connection and callbacks. address: IPv4 in network order; port in host order.
 * InitSdkUser returns at once; the link connects (and reconnects) on its own and the
 * connect-state callback says when. FreeSdkUser says goodbye to the service, ends the
 * library's threads and sets *handle to null; called from a callback, it returns at once
 * and the handle is freed when the callback returns (other calls on it then give
 * SDK_ERR_INVALID_HANDLE). */
NUVIX_EXPORT int InitSdkUser(uint32_t address, uint16_t port, const SdkClientInfo* info, SdkUser** handle);
NUVIX_EXPORT void FreeSdkUser(SdkUser** handle);
NUVIX_EXPORT int SetOnConnectStateChangePro(OnConnectStateChangePro fn, uint32_t context, SdkUser* handle);
NUVIX_EXPORT int SetOnDevicePluginChangePro(OnDevicePluginChangePro fn, uint32_t context, SdkUser* handle);
NUVIX_EXPORT int SetOnDeviceStateChangePro(OnDeviceStateChangePro fn, uint32_t context, SdkUser* handle);
NUVIX_EXPORT int SetOnRecvTouchPointFramePro(OnRecvTouchPointFramePro fn, uint32_t context, SdkUser* handle);
NUVIX_EXPORT int GetServiceInfo(ServiceInfo* out, SdkUser* handle);
NUVIX_EXPORT int SetClientSettings(const SdkClientInfo* info, SdkUser* handle);

/* Devices. */
NUVIX_EXPORT int GetDeviceList(DeviceInfo* array, int* inOutCount, SdkUser* handle);
NUVIX_EXPORT int GetDeviceInfo(DeviceInfo* inOut, SdkUser* handle);
NUVIX_EXPORT int GetDeviceState(DeviceState* inOut, SdkUser* handle);
NUVIX_EXPORT int StartTouchDevice(DeviceState* inOut, SdkUser* handle);
NUVIX_EXPORT int PauseTouchDevice(DeviceState* inOut, SdkUser* handle);
NUVIX_EXPORT int StopTouchDevice(DeviceState* inOut, SdkUser* handle);
NUVIX_EXPORT int RestartTouchDevice(uint32_t id, SdkUser* handle);
NUVIX_EXPORT int GetDeviceStatusCode(uint32_t id, uint8_t* buffer, uint32_t* inOutSize, SdkUser* handle);
NUVIX_EXPORT int GetDeviceProcess(uint32_t id, uint8_t* outPercent, SdkUser* handle);

/* Configuration. persist non-zero: the service saves the change to the frame; 0: the
 * change stays in the service and this client holds the device until it applies,
 * recovers or leaves. */
NUVIX_EXPORT int GetDeviceSettingConfig(DeviceSettingConfig* inOut, SdkUser* handle);
NUVIX_EXPORT int GetDeviceTouchConfig(DeviceTouchConfig* inOut, SdkUser* handle);
NUVIX_EXPORT int GetDeviceCalibrationConfig(DeviceCalibrationConfig* inOut, SdkUser* handle);
NUVIX_EXPORT int GetDeviceAdvanceConfig(DeviceAdvanceConfig* inOut, SdkUser* handle);
NUVIX_EXPORT int GetDeviceFunctionConfig(DeviceFunctionConfig* inOut, SdkUser* handle);
NUVIX_EXPORT int SetDeviceSettingsConfig(const DeviceSettingConfig* config, uint8_t persist, SdkUser* handle);
NUVIX_EXPORT int SetDeviceTouchConfig(const DeviceTouchConfig* config, uint8_t persist, SdkUser* handle);
NUVIX_EXPORT int SetDeviceCalibrationConfig(const DeviceCalibrationConfig* config, uint8_t persist,
                                            SdkUser* handle);
NUVIX_EXPORT int SetDeviceAdvanceConfig(const DeviceAdvanceConfig* config, uint8_t persist, SdkUser* handle);
NUVIX_EXPORT int SetDeviceFunctionConfig(const DeviceFunctionConfig* config, uint8_t persist,
                                         SdkUser* handle);
NUVIX_EXPORT int DeviceCalibrationFineTuning(const FineTuneRequest* request, SdkUser* handle);
NUVIX_EXPORT int RecoverTouchDeviceConfig(uint32_t id, SdkUser* handle);
NUVIX_EXPORT int ApplyTouchDeviceConfig(uint32_t id, SdkUser* handle);
NUVIX_EXPORT int GetDeviceHardwareDevConfig(uint32_t id, HardwareDevConfig* out, SdkUser* handle);
NUVIX_EXPORT int SetDeviceHardwareDevConfig(uint32_t id, const HardwareDevConfig* config, SdkUser* handle);
NUVIX_EXPORT int RecoverDeviceHardwareDevConfig(uint32_t id, SdkUser* handle);

/* Files and recordings. The two uploads take at most SDK_MAX_UPLOAD_BYTES bytes.
 * FinishTouchDeviceRecord writes at most 255 units, NUL included. */
NUVIX_EXPORT int SetDeviceTouchSystemFile(uint32_t id, const void* data, uint32_t length, SdkUser* handle);
NUVIX_EXPORT int SetDeviceScanPatternFile(uint32_t id, const void* data, uint32_t length, SdkUser* handle);
NUVIX_EXPORT int InitDeviceSSP(uint32_t id, SdkUser* handle);
NUVIX_EXPORT int StartTouchDeviceRecord(uint32_t id, SdkUser* handle);
NUVIX_EXPORT int CancelTouchDeviceRecord(uint32_t id, SdkUser* handle);
NUVIX_EXPORT int FinishTouchDeviceRecord(uint32_t id, char16_t* outPath, SdkUser* handle);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
