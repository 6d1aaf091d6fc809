/*
 * Builds the identity, configuration and hardware blocks of a fresh frame, reads two facts out of
 * a hardware blob, and moves the stored blocks to and from a state file. Saving and loading must
 * agree on the magic, the tag numbers and the five-byte record head. The hardware readers check
 * offsets against the blob before following them and return 0 beams or 1 level byte when it
 * doesn't fit.
 */
#include "sim/frame/sim_frame_state.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"
#include "common/le_bytes.h"
#include "platform/safe_file.h"
#include "sim/frame/sim_output_config.h"

namespace nuvix::sim {

namespace {

constexpr char kMagic[8] = {'N', 'V', 'X', 'S', 'I', 'M', 'F', '1'};
constexpr uint32_t kMaxRecord = 8u << 20;

void AppendRecord(std::vector<uint8_t>& out, uint8_t tag, const uint8_t* p, size_t n) {
  uint8_t head[5];
  head[0] = tag;
  StoreU32(head + 1, uint32_t(n));
  out.insert(out.end(), head, head + 5);
  out.insert(out.end(), p, p + n);
}

}  // namespace

// Write order fixes the offsets: 15 serial and 12 reserved bytes put infoByte27 at offset 27, and
// the 15 bytes after it end the block at 43. A field added or resized here changes
// kSimIdentitySize, which the loader compares exactly.
std::array<uint8_t, kSimIdentitySize> EncodeSimIdentity(const SimIdentity& id) {
  std::array<uint8_t, kSimIdentitySize> b{};
  ByteWriter w(b);
  for (size_t i = 0; i < 15; ++i) w.U8(i < id.serial.size() ? uint8_t(id.serial[i]) : uint8_t('0'));
  w.Bytes(id.reserved.data(), id.reserved.size());
  w.U8(id.infoByte27);
  w.U32(id.manufactureDate);
  w.U8(id.identityByte);
  w.U8(id.hardwareLetter);
  w.U32(id.firmwareVersion);
  w.U32(id.touchSystemVersion);
  w.U8(id.maxTouches);
  return b;
}

std::vector<uint8_t> DefaultSimConfigBlock() {
  std::vector<uint8_t> out;
  EncodeDeviceConfigBlock(DefaultSimConfig(), out);
  return out;
}

std::vector<uint8_t> MinimalHardwareData() {
  // Container header with three empty sections right behind it.
  std::vector<uint8_t> b(30 + 3 * 4, 0);
  b[0] = 7;
  b[1] = 1;
  StoreU32(&b[2], uint32_t(b.size()));
  // The offset and length pairs sit at 6, 14 and 22 of the 30-byte header and point at 30, 34 and
  // 38, four zero bytes each, 42 bytes in total.
  for (int s = 0; s < 3; ++s) {
    StoreU32(&b[6 + 8 * s], uint32_t(30 + 4 * s));
    StoreU32(&b[10 + 8 * s], 4);
  }
  return b;
}

uint16_t HardwareDataBeamCount(const std::vector<uint8_t>& blob) {
  if (blob.size() < 30 || blob[0] != 7) return 0;
  uint32_t off = LoadU32(&blob[22]);
  uint32_t len = LoadU32(&blob[26]);
  // Once off is known to be within the blob the subtraction can't wrap, whereas off + len could
  // overflow 32 bits and pass.
  if (off > blob.size() || len > blob.size() - off || len < 4) return 0;
  const uint8_t* s = &blob[off];
  if (s[0] != 0xB0) return 0;
  // Two variable parts precede the count: with s[1] = 10 and a word of 20 it lies at 34, so the
  // section needs at least 36 bytes.
  uint32_t table = 4u + s[1] + LoadU16(s + 2);
  if (table + 2 > len) return 0;
  return LoadU16(s + table);
}

uint8_t HardwareDataLevelBytes(const std::vector<uint8_t>& blob) {
  // CoreType is byte 13 of section 1.
  if (blob.size() < 30 || blob[0] != 7) return 1;
  const uint32_t off = LoadU32(&blob[6]);
  // The first test keeps the unsigned subtraction from wrapping. The minimal container has 12
  // bytes from offset 30 on, too few to reach byte 13, so it gives 1.
  return off < blob.size() && blob.size() - off > 13 && blob[off + 13] == 5 ? 2 : 1;
}

bool LoadSimFrameState(const std::string& path, SimFrameState& state) {
  FileBytes read = ReadRegularFile(path, 4 * kMaxRecord + 64);
  if (read.error != 0) return false;
  const std::vector<uint8_t>& file = read.bytes;
  if (file.size() < sizeof kMagic || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) return false;
  SimFrameState s;
  ByteReader r(std::span<const uint8_t>(file).subspan(sizeof kMagic));
  bool haveIdentity = false;
  while (r.remaining() > 0) {
    uint8_t tag = r.U8();
    uint32_t len = r.U32();
    if (!r.ok() || len > kMaxRecord || !r.Has(len)) return false;
    auto bytes = r.Span(len);
    switch (tag) {
      case 1:
        if (len != kSimIdentitySize) return false;
        std::copy(bytes.begin(), bytes.end(), s.identity.begin());
        haveIdentity = true;
        break;
      case 2:
        s.configBlock.assign(bytes.begin(), bytes.end());
        break;
      case 3:
        s.hardwareData.assign(bytes.begin(), bytes.end());
        break;
      case 4:
        s.touchSystem.assign(bytes.begin(), bytes.end());
        break;
      default:
        break;  // records of later versions are passed over
    }
  }
  // The identity is the one required record; the other three stay empty when absent, and a
  // repeated tag replaces the earlier one.
  if (!haveIdentity) return false;
  state = std::move(s);
  return true;
}

SimStateFile ClassifySimStateFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? SimStateFile::kMissing : SimStateFile::kOther;
  if (!S_ISREG(st.st_mode)) return SimStateFile::kOther;
  char head[sizeof kMagic] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  // A file under eight bytes, or one that won't open, leaves gcount short and counts as kOther.
  // Records aren't examined, so a kState file can still fail to load.
  return in.gcount() == std::streamsize(sizeof head) && std::memcmp(head, kMagic, sizeof kMagic) == 0
             ? SimStateFile::kState
             : SimStateFile::kOther;
}

bool SaveSimFrameState(const std::string& path, const SimFrameState& state) {
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  AppendRecord(out, 1, state.identity.data(), state.identity.size());
  AppendRecord(out, 2, state.configBlock.data(), state.configBlock.size());
  AppendRecord(out, 3, state.hardwareData.data(), state.hardwareData.size());
  AppendRecord(out, 4, state.touchSystem.data(), state.touchSystem.size());
  return ReplaceFile(path, out) == 0;
}

}  // namespace nuvix::sim
