#pragma once
// The SDK command handler's pieces: one request, found in the command table with its length
// checked, is carried out by RunSdkCommand through its row's handler, which picks the device
// the identifier names and answers with an SdkCommandResult. System control thread only.
//
// Holding: a client that changes a configuration without persisting it, starts a recording
// or fine-tunes becomes the device's owner; only the owner (or anyone while nobody holds
// it) may change its configuration, start, stop or pause it, record or fine-tune.
#include <cstdint>
#include <span>

#include "common/sdk_device_info.h"
#include "common/sdk_messages.h"
#include "service/sdk/sdk_client.h"
#include "service/sdk_commands/sdk_command_table.h"
#include "service/sdk_commands/sdk_frame_commands.h"

namespace nuvix {

class SdkCommandHost;
struct CTouchDevice;

struct SdkRequest {
  SdkCommandHost& service;
  CSdkClient& client;
  uint8_t tag;
  uint8_t command;
  std::span<const uint8_t> data;  // length already checked
  uint32_t id;                    // data bytes 0..3 for device commands, else 0
  bool everyDevice = false;       // the row's rule for the all-ones identifier

  // The request names every device of the list.
  bool AllDevices() const { return everyDevice && id == kSdkAllDevices; }
};

// Carries out a known command whose length fits, by its row's handler.
SdkCommandResult RunSdkCommand(const SdkCommandEntry& entry, const SdkRequest& request);

// The device with the identifier, in list order; the all-ones identifier is the first.
CTouchDevice* FindSdkDevice(SdkCommandHost& service, uint32_t id);
// Any device of the list held by a client other than slot.
bool AnyHeldByOther(SdkCommandHost& service, uint8_t slot);
// A running or paused frame loop restarts with the configuration applied again.
void ReapplyIfRunning(CTouchDevice& device);

// What clients learn of a device (identity and geometry read in one section).
DeviceInfoWire MakeDeviceInfoWire(const CTouchDevice& device);
// The 8-byte state: u16 frame rate, run state, device state, u32 status code.
std::vector<uint8_t> DeviceStateBytes(const CTouchDevice& device);

// The handlers of the table's device rows.
namespace sdk_command {
// sdk_query_commands.cpp
SdkCommandResult GetDeviceList(const SdkRequest& request);
SdkCommandResult SetClientSettings(const SdkRequest& request);
SdkCommandResult GetDeviceInfo(const SdkRequest& request);
SdkCommandResult GetDeviceState(const SdkRequest& request);
SdkCommandResult GetSettingConfig(const SdkRequest& request);
SdkCommandResult GetTouchConfig(const SdkRequest& request);
SdkCommandResult GetCalibrationConfig(const SdkRequest& request);
SdkCommandResult GetAdvanceConfig(const SdkRequest& request);
SdkCommandResult GetFunctionConfig(const SdkRequest& request);
// sdk_config_commands.cpp
SdkCommandResult SetSettingConfig(const SdkRequest& request);
SdkCommandResult SetTouchConfig(const SdkRequest& request);
SdkCommandResult SetCalibrationConfig(const SdkRequest& request);
SdkCommandResult SetAdvanceConfig(const SdkRequest& request);
SdkCommandResult SetFunctionConfig(const SdkRequest& request);
SdkCommandResult FineTuneCalibration(const SdkRequest& request);
SdkCommandResult RecoverConfig(const SdkRequest& request);
SdkCommandResult ApplyConfig(const SdkRequest& request);
// sdk_device_commands.cpp
SdkCommandResult StartDevice(const SdkRequest& request);
SdkCommandResult StopDevice(const SdkRequest& request);
SdkCommandResult PauseDevice(const SdkRequest& request);
SdkCommandResult StartRecord(const SdkRequest& request);
SdkCommandResult CancelRecord(const SdkRequest& request);
SdkCommandResult FinishRecord(const SdkRequest& request);
}  // namespace sdk_command

inline SdkCommandResult SdkStatus(uint32_t status) {
  SdkCommandResult r;
  r.status = status;
  return r;
}

}  // namespace nuvix
