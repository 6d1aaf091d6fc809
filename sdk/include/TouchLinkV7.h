#ifndef NUVIX_TOUCHLINKV7_H
#define NUVIX_TOUCHLINKV7_H
/* TouchLinkV7: the client library of the touch service. Every function takes the handle
 * made by InitSdkUser as its last argument and returns 0 or a result code (FreeSdkUser
 * returns nothing). Records belong to the caller; records handed to callbacks belong to
 * the library and are valid only during the call. Callbacks run on a thread of the
 * library. Texts are UTF-16 (char16_t). */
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

/* Result codes of the library. A reply's own non-zero status is returned unchanged. */
#define SDK_ERR_INVALID_HANDLE 2
#define SDK_ERR_ALREADY_INIT 3
#define SDK_ERR_SEND 4
#define SDK_ERR_NOT_CONNECTED 5
#define SDK_ERR_TIMEOUT 8
#define SDK_ERR_SOCKET 12
#define SDK_ERR_BIND 13
#define SDK_ERR_BAD_REPLY 14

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
  uint16_t tuioPort;
  uint16_t flashPort;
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

typedef struct TouchTrailPoint {
  int16_t rawX;
  int16_t rawY;
  int32_t x;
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
  int16_t rawX;
  int16_t rawY;
  int16_t rawWidth;
  int16_t rawHeight;
  uint32_t rawArea;
  int32_t x;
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

/* Connection and callbacks. address: IPv4 in network order; port in host order. */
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

/* Files and recordings. FinishTouchDeviceRecord writes at most 255 units, NUL included. */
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
