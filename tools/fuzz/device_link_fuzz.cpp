// The device link fed replies from outside bytes: every HID report and bulk transfer the
// "frame" sends comes from the input. No reply may make a transaction overrun its buffers,
// run without end or report success with more bytes than asked for.
//
// Input: byte 0 picks the transport (bit 0: bulk) and the operation (bits 1..3); the rest is
// a stream of replies. HID: 64 bytes each. Bulk: u16 length, then that many bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/timing.h"
#include "service/device/device_link.h"

namespace {

using namespace nuvix;

// The one reply stream of a run. Backend and ports hold it by reference, so a port opened later
// goes on where the last one stopped, and the read count runs across all of them.
struct Script {
  std::span<const uint8_t> rest;
  size_t reads = 0;
};

class ScriptHid : public HidPort {
 public:
  explicit ScriptHid(Script& s) : s_(s) {}
  int WriteReport(std::span<const uint8_t, kReportSize>, uint32_t) override { return 64; }
  int ReadReport(std::span<uint8_t, kReportSize> r, uint32_t) override {
    // A failed read consumes nothing, so once fewer than 64 bytes are left every later read fails
    // too and that tail is never delivered.
    if (s_.rest.size() < 64 || ++s_.reads > 100000) return -1;
    std::copy_n(s_.rest.begin(), 64, r.begin());
    s_.rest = s_.rest.subspan(64);
    return 64;
  }
  void DrainInput() override {}

 private:
  Script& s_;
};

class ScriptBulk : public BulkPort {
 public:
  explicit ScriptBulk(Script& s) : s_(s) {}
  int Write(std::span<const uint8_t> d, uint32_t) override { return int(d.size()); }
  int Read(std::span<uint8_t> b, uint32_t) override {
    if (s_.rest.size() < 2 || ++s_.reads > 100000) return -1;
    // The length is cut to what the input still holds: 2C 01 asks for 300, but with 10 bytes
    // behind it n is 10. Length 0 gives an empty message and still uses up its two bytes.
    size_t n = std::min<size_t>(s_.rest[0] | s_.rest[1] << 8, s_.rest.size() - 2);
    auto msg = s_.rest.subspan(2, n);
    s_.rest = s_.rest.subspan(2 + n);
    // The stream is already past the whole message, so what does not fit is lost: a 300-byte
    // message read into 64 bytes returns 64, and the next read starts at the next length field.
    size_t take = std::min(msg.size(), b.size());
    std::copy_n(msg.begin(), take, b.begin());
    return int(take);
  }
  void DrainInput() override {}

 private:
  Script& s_;
};

class ScriptBackend : public DeviceBackend {
 public:
  explicit ScriptBackend(Script& s) : s_(s) {}
  std::vector<std::u16string> Enumerate(InterfaceClass) override { return {}; }
  bool FindHidSibling(std::u16string_view, std::u16string&) override { return false; }
  std::unique_ptr<HidPort> OpenHid(std::u16string_view, int*) override {
    return std::make_unique<ScriptHid>(s_);
  }
  std::unique_ptr<BulkPort> OpenBulk(std::u16string_view, int*) override {
    return std::make_unique<ScriptBulk>(s_);
  }
  bool Watch(std::function<void(const DeviceEvent&)>) override { return false; }
  void StopWatch() override {}

 private:
  Script& s_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  timing::SetScalePercent(1);
  Script script{{data + 1, size - 1}};
  ScriptBackend backend(script);
  CDeviceLink link(backend);
  const bool bulk = data[0] & 1;
  // The backend opens either port for any path, so only the path tells the link which transport to
  // use. The result is not checked: the operation below also runs after a failed open.
  link.Open(bulk ? u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&f&0&0001#{5e0c1a3b-7d42-4f6e-9b81-2c4d6a8f0e13}"
                 : u"\\\\?\\hid#vid_e1f0&pid_c021&mi_00#8&f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  std::vector<uint8_t> buffer(4096, 0);
  uint32_t length = 0;
  // A first byte of 0x09 means bulk and (9 >> 1) & 7 = 4, a frame read.
  switch ((data[0] >> 1) & 7) {
    case 0: {
      length = 300;
      if (link.ReadData(DC_DEVICE_INFO, buffer.data(), length) == DE_OK && length > 300) __builtin_trap();
      break;
    }
    case 1:
      link.ReadData(DC_DEVICE_STATUS, nullptr, length);
      break;
    case 2: {
      HardwareDevConfig config{};
      link.GetDeviceHardwareConfig(config);
      break;
    }
    case 3:
      if (link.GetDeviceHardwareData(nullptr, length) == DE_OK && (length < 6 || length > 2097152))
        __builtin_trap();
      break;
    case 4: {
      ScanFrame f;
      f.buffer = buffer.data();
      // Kept below the buffer's 4096 bytes, so a payload past the stated capacity is still inside
      // the allocation and only the check below catches it; one ending exactly at 1000 passes.
      f.receiveCapacity = 1000;
      if (link.ReadFrame(f) == DE_OK && (f.payload + f.payloadLength > buffer.data() + 1000))
        __builtin_trap();
      break;
    }
    case 5:
      link.InitSsp();
      break;
    case 6:
      link.WriteData(DC_TOUCH_SYSTEM, buffer.data(), 200);
      break;
    default:
      SetDeviceHardwareConfig(link, HardwareDevConfig{});
      break;
  }
  return 0;
}
