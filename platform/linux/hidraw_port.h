#pragma once
// HidPort on a hidraw node: 64-byte reports with the report id in byte 0, as the frame
// numbers its reports.
#include <memory>
#include <string>

#include "platform/device_backend.h"

namespace nuvix {

// Opens the node read-write; null with errno in *error (and a log line naming the fix).
std::unique_ptr<HidPort> OpenHidrawPort(const std::string& devnode, int* error = nullptr);

}  // namespace nuvix
