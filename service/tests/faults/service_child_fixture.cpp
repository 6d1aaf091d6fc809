#include "service/tests/faults/service_child.h"

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "common/utf16.h"

namespace nuvix::test {

using Clock = std::chrono::steady_clock;

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

std::string ReadServiceLog(const std::string& dataFolder) {
  std::ifstream in(dataFolder + "/ServiceLog.txt", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Utf16ToUtf8(ReadUtf16Le(bytes, false));
}

}  // namespace nuvix::test
