#pragma once
// Generated KTS files for the tests: any size, compatibility bits and name, with the name
// made from the checksum unless told otherwise.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "panel/core/firmware_files.h"

namespace nuvix::test {

// size bytes of a counting pattern with the compatibility byte in bits 20-27 of the word
// at 1852 (when the file reaches it).
inline std::vector<uint8_t> KtsBytes(size_t size, uint8_t compatibility) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
  if (size >= kKtsCompatibilityOffset + 4) {
    const uint32_t word =
        (LoadU32(bytes.data() + kKtsCompatibilityOffset) & ~0x0FF00000u) | (uint32_t(compatibility) << 20);
    StoreU32(bytes.data() + kKtsCompatibilityOffset, word);
  }
  return bytes;
}

// "%08X" of the checksum and four more characters.
inline std::string KtsName(const std::vector<uint8_t>& bytes, const char* tail = "V101") {
  char name[16];
  std::snprintf(name, sizeof name, "%08X", Crc32Words(bytes));
  return name + std::string(tail);
}

inline std::string WriteTestFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

}  // namespace nuvix::test
