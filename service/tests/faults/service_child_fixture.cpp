/*
 * Reads the whole service log in binary mode, since it is UTF-16 little-endian, and converts it to
 * UTF-8 for plain-text searches.
 */
#include "service/tests/faults/service_child.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "common/utf16.h"

namespace nuvix::test {

std::string ReadServiceLog(const std::string& dataFolder) {
  std::ifstream in(dataFolder + "/ServiceLog.txt", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Utf16ToUtf8(ReadUtf16Le(bytes, false));
}

}  // namespace nuvix::test
