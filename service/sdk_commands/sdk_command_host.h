#pragma once
// What the SDK commands need of the service that runs them: its device list, its data
// folder, the end of a device's recording and a client's own settings. SdkCommandHost
// implements it; system control thread only.
#include <array>
#include <cstdint>
#include <string>

namespace nuvix {

struct CSdkClient;
struct CTouchDevice;

class SdkCommandHost {
 public:
  // Newest first.
  virtual CTouchDevice* Devices() const = 0;
  // Where recordings are saved and the files of commands 65 and 66 are read from.
  virtual const std::string& DataFolder() const = 0;
  // Saves the device's recording as a KD file in the data folder and drops it; false
  // without a recording or when the save failed.
  virtual bool FinishDeviceRecord(CTouchDevice& device, std::u16string* pathOut) = 0;
  // A client's own settings (kind, name, touch-frame subscription, second flag).
  virtual void SetClientSettings(CSdkClient& client, uint8_t kind, const std::array<char16_t, 64>& name,
                                 uint8_t receiveTouchFrames, uint8_t secondFlag) = 0;

 protected:
  ~SdkCommandHost() = default;
};

}  // namespace nuvix
