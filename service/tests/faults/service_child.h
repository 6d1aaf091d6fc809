#pragma once
// What the process tests of the service share besides ServiceProcess: the wait for a
// condition (tools/testsupport) and reading the service log of a data folder.
#include <chrono>
#include <functional>
#include <string>

#include "tools/testsupport/service_process.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix::test {

// The service log of a data folder as UTF-8 ("" when there is none).
std::string ReadServiceLog(const std::string& dataFolder);

}  // namespace nuvix::test
