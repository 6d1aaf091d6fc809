/*
 * Turns command-line choices into the configuration a simulated frame stores. ApplyOutputList
 * edits a HardwareDevConfig from a list of outputs, while ConfigBlockFromFile accepts a file as
 * either a record to encode or a finished block. Both work on local copies and assign the caller's
 * object at the end, so a rejected input leaves it unchanged. The small parsers beneath insist
 * that the whole piece of text is consumed.
 */
#include "sim/frame/sim_output_config.h"

#include <charconv>

#include "common/device_config_block.h"

namespace nuvix::sim {

namespace {

bool Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// Parsing into an unsigned type refuses a minus sign, and overflow shows in ec. out is written on
// success alone.
bool ParseNumber(std::string_view s, uint32_t max, uint32_t& out) {
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty() || v > max) return false;
  out = v;
  return true;
}

// A port of the 15-bit output words.
bool ParsePort(std::string_view s, uint16_t& port) {
  uint32_t v = 0;
  if (!ParseNumber(s, 0x7FFF, v) || v == 0) return false;
  port = uint16_t(v);
  return true;
}

bool ParseIpv4(std::string_view s, uint32_t& address) {
  uint32_t a = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = i < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos) return false;
    uint32_t octet = 0;
    if (!ParseNumber(s.substr(0, dot), 255, octet)) return false;
    a = a << 8 | octet;
    s.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  address = a;
  return s.empty();
}

}  // namespace

HardwareDevConfig DefaultSimConfig() {
  HardwareDevConfig c{};
  c.FunSettings = 0x101F05;
  c.ReportProtocol = 1;
  c.SmoothQuality = 255;
  c.MaxPointSizeMM = 2500;
  c.TuioIP = MakeIpv4(127, 0, 0, 1);
  c.TuioWord = 3333;
  c.FlashWord = 3000;
  return c;
}

bool ApplyOutputList(std::string_view list, HardwareDevConfig& config, std::string* why) {
  HardwareDevConfig c = config;
  // Start with the four outputs off, then let the items switch theirs on. The words are rebuilt
  // with their old ports, so an unlisted output goes off without losing its port.
  c.FunSettings &= ~(FunBit::Hid | FunBit::Mouse);
  c.TuioWord = MakeOutputWord(false, OutputWordPort(c.TuioWord));
  c.FlashWord = MakeOutputWord(false, OutputWordPort(c.FlashWord));
  // "none" counts as the entire list; inside one, as in "hid,none", it is an unknown output.
  if (list == "none") list = {};
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    // A trailing comma leaves an empty list and ends the loop, but an empty item in the middle, as
    // in "hid,,mouse", is refused. When an output is named twice, the later port or address wins.
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (item == "hid") {
      c.FunSettings |= FunBit::Hid;
    } else if (item == "mouse") {
      c.FunSettings |= FunBit::Mouse;
    } else if (item.starts_with("tuio=")) {
      const std::string_view target = item.substr(5);
      const size_t colon = target.rfind(':');
      uint16_t port = 0;
      uint32_t address = 0;
      if (colon == std::string_view::npos || !ParseIpv4(target.substr(0, colon), address) ||
          !ParsePort(target.substr(colon + 1), port))
        return Fail(why, "tuio wants ADDR:PORT (IPv4, port 1..32767)");
      c.TuioIP = address;
      c.TuioWord = MakeOutputWord(true, port);
    } else if (item.starts_with("flash=")) {
      uint16_t port = 0;
      if (!ParsePort(item.substr(6), port)) return Fail(why, "flash wants a port 1..32767");
      c.FlashWord = MakeOutputWord(true, port);
    } else {
      return Fail(why,
                  "unknown output \"" + std::string(item) + "\" (hid, mouse, tuio=ADDR:PORT, flash=PORT)");
    }
  }
  config = c;
  return true;
}

bool ConfigBlockFromFile(std::span<const uint8_t> bytes, std::vector<uint8_t>& block, std::string* why) {
  // The length alone selects this path, before the bytes are looked at as a block.
  if (bytes.size() == kHardwareDevConfigSize) {
    HardwareDevConfig c{};
    if (!DecodeHardwareDevConfig(bytes, c)) return Fail(why, "the record does not read back");
    std::vector<uint8_t> out;
    if (EncodeDeviceConfigBlock(c, out) <= 0)
      return Fail(why, "the record breaks the limits of a configuration block");
    block = std::move(out);
    return true;
  }
  // A block must be whole: its own size is the file's, and it must decode.
  const int size = DecodeDeviceConfigBlock(bytes, nullptr);
  // This first call yields the block's own size, tested for sign before the cast to size_t. The
  // second call does the full decode, and the original bytes are then stored without being encoded
  // again.
  if (size <= 0) return Fail(why, "neither a configuration block nor a 15,728-byte record");
  if (size_t(size) != bytes.size()) return Fail(why, "the block's size field does not match the file");
  HardwareDevConfig c{};
  if (DecodeDeviceConfigBlock(bytes, c) != kConfigBlockDecoded) return Fail(why, "the block does not decode");
  block.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace nuvix::sim
