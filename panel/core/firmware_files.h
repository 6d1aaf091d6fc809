#pragma once
// The frame's firmware files as the panel takes them: a KTS touch-system file, checked by
// its name, size and checksum, and a KSP scan-pattern file (the frame's HardwareData).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix {

// Files are read whole, never more than this: the service takes a HardwareData blob of at
// most 2 MiB; a touch-system file is far below 16 MiB.
inline constexpr size_t kMaxKspFileBytes = size_t(2) << 20;
inline constexpr size_t kMaxKtsFileBytes = size_t(16) << 20;
inline constexpr size_t kMinKtsFileBytes = 1856;
// A KSP file must hold more than this many bytes.
inline constexpr size_t kMinKspFileBytes = 31;
// Length of a KTS file's name without its extension; its first 8 characters are the
// checksum in hexadecimal.
inline constexpr size_t kKtsNameLength = 12;
// Offset of the word whose bits 20-27 say which hardware letters the file fits.
inline constexpr size_t kKtsCompatibilityOffset = 1852;

// Texts of the KTS checks.
inline constexpr uint32_t kTextKtsWrongName = 241;
inline constexpr uint32_t kTextKtsDamaged = 242;
inline constexpr uint32_t kTextKtsBadCrc = 243;
inline constexpr uint32_t kTextKtsLoaded = 244;

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, start 0xFFFFFFFF, no reflection, no final XOR)
// over 32-bit words, each fed from bit 31 down to bit 0.
uint32_t Crc32Words(const uint32_t* words, size_t count);
// The same over bytes taken as little-endian words (a partial last word is left out).
uint32_t Crc32Words(std::span<const uint8_t> bytes);

// The file name after the last '/', without its extension (from its last dot on).
std::u16string FileNameStem(std::string_view path);

// Bits 20-27 of the little-endian word at offset 1852 (0 for a shorter file).
uint8_t KtsCompatibilityBits(std::span<const uint8_t> bytes);
// Whether the compatibility byte has the bit of the frame's hardware letter (either case):
// K 5, N 4, P 3, S 2, W 1, X 0; any other letter fits no file.
bool KtsFitsLetter(uint8_t compatibility, uint8_t hardwareLetter);

// The checks of a KTS file read whole, in order: its name (241), its size (242), its
// checksum against the name (243). 0 when it passes.
uint32_t CheckKtsFile(std::u16string_view nameStem, std::span<const uint8_t> bytes);

using FileBuffer = std::shared_ptr<const std::vector<uint8_t>>;

// The outcome of reading a firmware file: the bytes when it was taken, and the text to
// show (0: none).
struct FirmwareFileLoad {
  FileBuffer bytes;  // null when the file was refused
  uint8_t compatibility = 0;
  uint32_t textId = 0;
};

// Reads and checks a KTS file. A file that cannot be opened or read whole shows nothing;
// an empty one, or one past kMaxKtsFileBytes, shows 242; then CheckKtsFile; a good file
// shows 244 and keeps its compatibility byte.
FirmwareFileLoad ReadKtsFile(const std::string& path);
// Reads a KSP file: taken when it was read whole and holds more than 30 bytes and at most
// kMaxKspFileBytes. Shows nothing.
FirmwareFileLoad ReadKspFile(const std::string& path);

}  // namespace nuvix
