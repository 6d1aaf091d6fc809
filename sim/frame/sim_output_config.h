#pragma once
// The configuration a simulated frame stores, chosen on framesim's command line:
//   --outputs LIST   the default configuration with exactly the listed outputs on
//                    (comma-separated hid, mouse, tuio=ADDR:PORT, flash=PORT; "none" or empty
//                    for none)
//   --config FILE    a DeviceConfigBlock as it is, or a 15,728-byte HardwareDevConfig
//                    record that is encoded into one
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/hardware_dev_config.h"

namespace nuvix::sim {

// The record behind the default configuration block of a fresh frame.
HardwareDevConfig DefaultSimConfig();

// Switches the outputs of config to exactly those of the list: the Hid and Mouse bits of
// FunSettings and the TUIO and FLASH words. False (config untouched) on a bad list.
bool ApplyOutputList(std::string_view list, HardwareDevConfig& config, std::string* why);

// The block to store for the bytes of a configuration file; false on anything that is
// neither a whole block nor a record.
bool ConfigBlockFromFile(std::span<const uint8_t> bytes, std::vector<uint8_t>& block, std::string* why);

}  // namespace nuvix::sim
