/*
 * Turns the path of a firmware file into a FirmwareFileLoad with shared, immutable bytes and the
 * text to show. A KTS file is read whole, its name stem is compared with a checksum computed over
 * its content, and its compatibility byte is then taken out for KtsFitsLetter to test against a
 * hardware letter later. A KSP file has just its size tested. A refused file leaves the bytes
 * null, so callers test the pointer, not the text.
 */
#include "panel/core/firmware_files.h"

#include <cerrno>
#include <cstdio>

#include "common/le_bytes.h"
#include "common/utf16.h"
#include "platform/safe_file.h"

namespace nuvix {

namespace {

uint32_t Crc32WordsStep(uint32_t crc, uint32_t word) {
  crc ^= word;
  // The register is as wide as the word, so the word is XORed in whole and then shifted out
  // through 32 rounds, top bit first.
  for (int bit = 0; bit < 32; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  return crc;
}

}  // namespace

uint32_t Crc32Words(const uint32_t* words, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) crc = Crc32WordsStep(crc, words[i]);
  return crc;
}

uint32_t Crc32Words(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  // Adding 4 to at, rather than subtracting it from the size, keeps spans shorter than 4 bytes
  // from wrapping around; they yield the start value 0xFFFFFFFF.
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    const uint32_t word = LoadU32(bytes.data() + at);
    crc = Crc32WordsStep(crc, word);
  }
  return crc;
}

std::u16string FileNameStem(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The dot is sought after the directories are cut off, so "a.b/c" gives "c" and "x.y.kts" gives
  // "x.y".
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  return Utf8ToUtf16(name);
}

uint8_t KtsCompatibilityBits(std::span<const uint8_t> bytes) {
  if (bytes.size() < kKtsCompatibilityOffset + 4) return 0;
  // The cast drops bits 28-31: a word of 0xF2100000 gives 0x21, which fits K (bit 5) and X (bit
  // 0).
  return uint8_t(LoadU32(bytes.data() + kKtsCompatibilityOffset) >> 20);
}

bool KtsFitsLetter(uint8_t compatibility, uint8_t hardwareLetter) {
  int bit = -1;
  switch (hardwareLetter) {
    case 'K':
    case 'k':
      bit = 5;
      break;
    case 'N':
    case 'n':
      bit = 4;
      break;
    case 'P':
    case 'p':
      bit = 3;
      break;
    case 'S':
    case 's':
      bit = 2;
      break;
    case 'W':
    case 'w':
      bit = 1;
      break;
    case 'X':
    case 'x':
      bit = 0;
      break;
    default:
      return false;
  }
  return (compatibility >> bit) & 1u;
}

uint32_t CheckKtsFile(std::u16string_view nameStem, std::span<const uint8_t> bytes) {
  if (nameStem.size() != kKtsNameLength) return kTextKtsWrongName;
  // The minimum of 1856 bytes makes the compatibility word at 1852 complete, and whole words leave
  // no byte outside the checksum.
  if (bytes.size() < kMinKtsFileBytes || bytes.size() % 4 != 0) return kTextKtsDamaged;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", Crc32Words(bytes));
  for (size_t i = 0; i < 8; ++i) {
    char16_t c = nameStem[i];
    // The computed digits are upper case, so a lower-case name is raised before comparing.
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    if (c != char16_t(hex[i])) return kTextKtsBadCrc;
  }
  return 0;
}

FirmwareFileLoad ReadKtsFile(const std::string& path) {
  FirmwareFileLoad load;
  FileBytes file = ReadRegularFile(path, kMaxKtsFileBytes);
  if (file.error == EFBIG) {
    load.textId = kTextKtsDamaged;
    return load;
  }
  if (file.error != 0) return load;
  if (file.bytes.empty()) {
    load.textId = kTextKtsDamaged;
    return load;
  }
  if (const uint32_t fault = CheckKtsFile(FileNameStem(path), file.bytes)) {
    load.textId = fault;
    return load;
  }
  load.compatibility = KtsCompatibilityBits(file.bytes);
  // The move empties file.bytes, so the compatibility byte has to be read before it.
  load.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(file.bytes));
  load.textId = kTextKtsLoaded;
  return load;
}

FirmwareFileLoad ReadKspFile(const std::string& path) {
  FirmwareFileLoad load;
  FileBytes file = ReadRegularFile(path, kMaxKspFileBytes);
  if (file.error != 0 || file.bytes.size() < kMinKspFileBytes) return load;
  load.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(file.bytes));
  return load;
}

}  // namespace nuvix
