// Fuzzes the KD file reader with any bytes (it must never read outside them, and what it
// accepts must lie inside the file), and checks that a recording built from the same bytes
// is written as a file the reader accepts with every frame in place.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/kd_file.h"
#include "service/outputs/diag_record.h"

namespace {

void CheckInside(const nuvix::KdFileInfo& info, size_t size) {
  if (!info.ok) return;
  for (const nuvix::KdFrameInfo& f : info.frames)
    if (size_t(f.payloadOffset) + f.length > size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  CheckInside(nuvix::ReadKdFile(input), size);

  // A recording: the first bytes choose which copies exist, the rest are frames of
  // lengths taken from the input.
  if (size < 4) return 0;
  // A small pool and cap instead of Reset's 1 MiB chunk and 12,000-record list keep each
  // run cheap; the writer is the same.
  nuvix::CDiagRecord record;
  record.pool = std::make_unique<nuvix::CBlockPool>(64 * 1024);
  record.capacity = 200;
  const uint8_t flags = data[0];
  size_t at = 1;
  if (flags & 1) {
    record.hardwareData = record.Keep(data, int32_t(size));
    record.hardwareDataLength = int32_t(size);
  }
  if (flags & 2) {
    record.status = record.Keep(data, int32_t(std::min<size_t>(size, 60)));
    record.statusLength = int32_t(std::min<size_t>(size, 60));
  }
  if (flags & 4) record.AddLine(std::u16string(size_t(data[1]) + 1, char16_t(0x4E2D)));
  std::vector<uint8_t> identity(43, data[2]);
  if (flags & 8) record.identity = record.Keep(identity.data(), 43);
  std::vector<uint8_t> payload(data, data + size);
  uint32_t frames = 0;
  while (at + 2 <= size && frames < 200) {
    nuvix::ScanFrame frame;
    frame.frameValue = frames;
    frame.sequence = data[at];
    frame.payloadLength = uint16_t(data[at + 1] % (size + 1));
    frame.payload = payload.data();
    frame.scanRequest = {uint32_t(data[at]) * 0x01010101u, 1, 2, 3};
    if (!record.AddFrame(frame)) __builtin_trap();
    at += 2;
    ++frames;
  }
  const std::vector<uint8_t> file = record.BuildKdFile();
  const nuvix::KdFileInfo info = nuvix::ReadKdFile(file);
  if (!info.ok || info.frames.size() != frames) __builtin_trap();
  for (uint32_t i = 0; i < frames; ++i) {
    const nuvix::KdFrameInfo& f = info.frames[i];
    if (f.frameValue != i || f.length != record.frames[i].length ||
        std::memcmp(&file[f.payloadOffset], payload.data(), f.length) != 0)
      __builtin_trap();
  }
  return 0;
}
