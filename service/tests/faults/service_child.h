#pragma once
// What the process tests of the service share besides ServiceProcess: waiting for a
// condition and reading the service log of a data folder.
#include <chrono>
#include <functional>
#include <string>

#include "tools/testsupport/service_process.h"

namespace nuvix::test {

// Polls until pred holds or the time passes.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The service log of a data folder as UTF-8 ("" when there is none).
std::string ReadServiceLog(const std::string& dataFolder);

}  // namespace nuvix::test
