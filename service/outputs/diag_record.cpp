/*
 * Gathers a diagnosis recording in memory and writes it out as one .kd file. Reset makes the block
 * pool and must come first: adding lines, blobs or frames and saving all fail without a pool.
 * Text, blobs and frame payloads are copied into that pool, and the record holds bare pointers to
 * them that end with the next Reset. BuildKdFile lays everything out in one byte vector, which
 * Save hands to ReplaceFile under a path such as KdFilePath makes.
 */
#include "service/outputs/diag_record.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"
#include "common/kd_file.h"
#include "common/le_bytes.h"
#include "common/utf16.h"
#include "nuvix_version.h"
#include "platform/safe_file.h"
#include "service/base/service_log.h"

namespace nuvix {

namespace {

constexpr size_t kComputerNameMax = 255;
constexpr size_t kOsReleaseMax = 65536;

// PRETTY_NAME of os-release without its quotes; empty when there is none.
std::string PrettyName() {
  FileBytes f = ReadRegularFile("/etc/os-release", kOsReleaseMax);
  if (f.error != 0) f = ReadRegularFile("/usr/lib/os-release", kOsReleaseMax);
  if (f.error != 0) return {};
  const std::string text(f.bytes.begin(), f.bytes.end());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (line.starts_with("PRETTY_NAME=")) {
      line.remove_prefix(12);
      // The size test keeps a lone quote from counting as both the opening and the closing one.
      if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
        line = line.substr(1, line.size() - 2);
      return std::string(line);
    }
    at = end + 1;
  }
  return {};
}

// s390x is named apart because it is a 64-bit machine without 64 in its name.
bool Is64BitMachine(std::string_view machine) {
  return machine.find("64") != std::string_view::npos || machine == "s390x";
}

// Appends the 16-bit type and then the raw bytes, so a blob of 5 bytes takes 7. With length 0 only
// the type is written, and the copy is skipped because &out[at + 2] would lie past the end.
void PutBlobSection(std::vector<uint8_t>& out, uint16_t type, const uint8_t* data, size_t length) {
  const size_t at = out.size();
  out.resize(at + 2 + length);
  StoreU16(&out[at], type);
  if (length > 0) std::memcpy(&out[at + 2], data, length);
}

}  // namespace

// Replacing the pool ends the blocks of the previous recording, so every list and pointer that
// refers to them is cleared in the same call.
void CDiagRecord::Reset() {
  pool = std::make_unique<CBlockPool>(CBlockPool::kDefaultChunkSize);
  capacity = kDiagFrameCapacity;
  frames.clear();
  frames.reserve(capacity);  // the frame loop adds records without growing the list
  lines.clear();
  identity = config = hardwareData = status = nullptr;
  hardwareDataLength = statusLength = 0;
}

// The limit keeps the byte count within int32_t: 1,073,741,821 units make 2,147,483,642 bytes. The
// copy has no terminating zero; its unit count is kept beside it.
bool CDiagRecord::AddLine(std::u16string_view text) {
  if (!pool || text.empty() || text.size() > size_t(INT32_MAX / 2 - 2)) return false;
  auto* block = static_cast<char16_t*>(pool->Alloc(int32_t(text.size() * sizeof(char16_t))));
  if (block == nullptr) return false;
  std::memcpy(block, text.data(), text.size() * sizeof(char16_t));
  lines.push_back({block, uint32_t(text.size())});
  return true;
}

void CDiagRecord::AddSystemInfo() {
  char host[kComputerNameMax + 1] = {};
  // One byte of the zeroed buffer is held back, so a name that fills the rest is still terminated.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  AddLine(u"计算机名:" + Utf8ToUtf16(std::string_view(host, strnlen(host, kComputerNameMax))));

  std::string system = PrettyName();
  int major = 0, minor = 0;
  // The pointer size of this build counts only when uname fails; otherwise the kernel's machine
  // name decides.
  bool wide = sizeof(void*) == 8;
  if (utsname u{}; uname(&u) == 0) {
    // A release of 6.8.0-45-generic gives 6 and 8; a number that cannot be read stays 0.
    std::sscanf(u.release, "%d.%d", &major, &minor);
    wide = Is64BitMachine(u.machine);
  }
  char version[64];
  std::snprintf(version, sizeof version, "(%d.%d %d ", major, minor, wide ? 64 : 32);
  AddLine(u"操作系统:" + (system.empty() ? std::u16string(u"未知") : Utf8ToUtf16(system)) +
          Utf8ToUtf16(version) + u"位)");

  char own[64];
  // The last part is padded to four digits, so 7 prints as 0007. The + 0 keeps the expression
  // valid when the macro is defined empty.
  std::snprintf(own, sizeof own, "%d.%d.%d.%.4d", int(NUVIX_VERSION_MAJOR), int(NUVIX_VERSION_MINOR),
                int(NUVIX_VERSION_PATCH), int(NUVIX_VERSION_TWEAK + 0));
  AddLine(u"驱动版本:" + Utf8ToUtf16(own));

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[96];
  std::snprintf(when, sizeof when, "time:%d/%d/%d %d:%d:%d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  AddLine(Utf8ToUtf16(when));
}

uint8_t* CDiagRecord::Keep(const uint8_t* data, int32_t length) {
  if (!pool || data == nullptr || length <= 0) return nullptr;
  auto* block = static_cast<uint8_t*>(pool->Alloc(length));
  if (block != nullptr) std::memcpy(block, data, size_t(length));
  return block;
}

// A capacity of 0 means no limit. A frame without a payload is still recorded, with length 0.
bool CDiagRecord::AddFrame(const ScanFrame& frame) {
  if (!pool || (capacity != 0 && frames.size() >= capacity)) return false;
  FrameRecord record;
  record.number = uint32_t(frames.size());
  record.frameValue = frame.frameValue;
  record.sequence = frame.sequence;
  for (size_t w = 0; w < frame.scanRequest.size(); ++w)
    StoreU32(&record.request[4 * w], frame.scanRequest[w]);
  record.length = frame.payload != nullptr ? frame.payloadLength : 0;
  if (record.length > 0) {
    record.payload = Keep(frame.payload, record.length);
    // Leaving before push_back keeps the list unchanged, so the next frame recorded takes this
    // number.
    if (record.payload == nullptr) return false;
  }
  frames.push_back(record);
  return true;
}

std::vector<uint8_t> CDiagRecord::BuildKdFile() const {
  // The configuration section holds the block the frame stores, encoded from the record.
  std::vector<uint8_t> block;
  if (config != nullptr) {
    HardwareDevConfig record;
    DecodeHardwareDevConfig(std::span<const uint8_t>(config, kHardwareDevConfigSize), record);
    if (EncodeDeviceConfigBlock(record, block) < 0) {
      LogPrint(true, "[E] Diagnosis record: the configuration cannot be encoded; it is left out!");
      block.clear();
    }
  }
  const bool hasHardware = hardwareData != nullptr && hardwareDataLength > 0;
  const bool hasStatus = status != nullptr && statusLength > 0;
  const bool hasLines = !lines.empty();
  const bool hasIdentity = identity != nullptr;
  const bool hasConfig = !block.empty();
  // The frames section is always written, even with no frames, hence the + 1. The table is sized
  // from n before any section is appended, so n must equal the number of close calls; one more
  // would overwrite the start of the first section.
  const size_t n = size_t(hasHardware) + hasStatus + hasLines + hasIdentity + hasConfig + 1;

  std::vector<uint8_t> out(kKdHeaderSize + n * kKdTableEntrySize, 0);
  out[0] = kKdFormatMark;
  out[1] = 0;
  StoreU16(&out[2], uint16_t(n));
  size_t entry = 0;
  auto open = [&] { return out.size(); };
  // Fills the next table entry with the section's offset and length: a section from 100 to 107
  // stores 100 and 7. Offsets are used, not pointers, because out may move as it grows.
  auto close = [&](size_t start) {
    StoreU32(&out[kKdHeaderSize + entry * kKdTableEntrySize], uint32_t(start));
    StoreU32(&out[kKdHeaderSize + entry * kKdTableEntrySize + 4], uint32_t(out.size() - start));
    ++entry;
  };

  if (hasHardware) {
    const size_t s = open();
    PutBlobSection(out, KdSection::HardwareData, hardwareData, size_t(hardwareDataLength));
    close(s);
  }
  if (hasStatus) {
    const size_t s = open();
    PutBlobSection(out, KdSection::Status, status, size_t(statusLength));
    close(s);
  }
  if (hasLines) {
    const size_t s = open();
    out.resize(s + 2);
    StoreU16(&out[s], KdSection::Text);
    for (const TextLine& line : lines) {
      // The count word is 16 bits: a longer line is cut to what it can describe.
      const uint32_t units = std::min<uint32_t>(line.units, 0xFFFF / 2 - 1);
      const size_t at = out.size();
      out.resize(at + 2 + 2 * (units + 1), 0);
      // The count is in bytes and includes the terminating zero unit: a line of 2 units stores 6
      // and takes 8 bytes with the count. The longest, 32,766 units, stores 65,534.
      StoreU16(&out[at], uint16_t(2 * units + 2));
      for (uint32_t i = 0; i < units; ++i) StoreU16(&out[at + 2 + 2 * i], uint16_t(line.text[i]));
    }
    close(s);
  }
  if (hasIdentity) {
    const size_t s = open();
    PutBlobSection(out, KdSection::Identity, identity, kKdIdentitySize);
    close(s);
  }
  if (hasConfig) {
    const size_t s = open();
    PutBlobSection(out, KdSection::Config, block.data(), block.size());
    close(s);
  }
  const size_t s = open();
  // Adds up the final size first, so appending the frames does not reallocate the vector.
  size_t total = s + 2 + kKdFramePrefixSize;
  for (const FrameRecord& f : frames) total += kKdFrameHeaderSize + f.length;
  out.reserve(total);
  out.resize(s + 2 + kKdFramePrefixSize, 0);
  StoreU16(&out[s], KdSection::Frames);
  for (const FrameRecord& f : frames) {
    const size_t at = out.size();
    // The header is zeroed here, so the bytes not set below stay 0.
    out.resize(at + kKdFrameHeaderSize, 0);
    StoreU32(&out[at], f.frameValue);
    StoreU16(&out[at + 8], f.length);
    out[at + 13] = f.sequence;
    std::memcpy(&out[at + 14], f.request.data(), f.request.size());
    if (f.length > 0 && f.payload != nullptr) out.insert(out.end(), f.payload, f.payload + f.length);
  }
  close(s);
  return out;
}

bool CDiagRecord::Save(const std::string& path) {
  if (!pool || path.empty()) return false;
  const std::vector<uint8_t> bytes = BuildKdFile();
  const int error = ReplaceFile(path, bytes, kDataFileMode);
  if (error != 0) {
    LogPrint(true, "[E] Save diagnosis record failed(%d:%s)!", error, std::strerror(error));
    return false;
  }
  return true;
}

// Gives an empty path, which Save refuses, when the serial is all '?' or no folder is given. Other
// characters than ASCII letters, digits, '_' and '-' become '_', so "A/1?" turns into "A_1_" and a
// slash cannot add a folder level.
std::string KdFilePath(const std::string& folder, std::span<const uint8_t, kDiagSerialSize> serial) {
  bool identified = false;
  std::string name;
  for (uint8_t b : serial) {
    if (b != '?') identified = true;
    const bool keep =
        (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || b == '-';
    name.push_back(keep ? char(b) : '_');
  }
  if (!identified || folder.empty()) return {};
  return folder + "/" + name + ".kd";
}

}  // namespace nuvix
