/*
 * Turns argv into a Plan that can be run without looking at the arguments again. CommandLine
 * copies the words, answers a help request first, takes an optional service address, then hands
 * the words after the command to the parser for that command. Each step returns false at the first
 * mistake, and its text waits in why(). Files to be sent are loaded and size-checked during the
 * parse, so a bad path shows up before a connection is tried.
 */
#pragma once
// The command line of touchlink-monitor, read whole before anything connects: a mistake
// is named at once, without waiting for a service.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sdk/include/TouchLinkV7.h"

namespace touchlink_monitor {

inline constexpr char kUsageText[] =
    "usage: touchlink-monitor [--service ADDR:PORT] COMMAND\n"
    "  list                       the devices of the service\n"
    "  watch [--seconds N]        print touches and devices plugged in or out, until N\n"
    "                             seconds pass, SIGINT/SIGTERM/SIGHUP, the reader of the\n"
    "                             output goes (exit 0), or the service stops (exit 5)\n"
    "  get-config ID FILE         write the device's 15,728-byte configuration record to FILE\n"
    "  set-config ID FILE         send such a record to the device\n"
    "  settings ID [--hid on|off] [--mouse on|off] [--tuio ADDR:PORT|off] [--flash PORT|off]\n"
    "                             show (and change, saved on the frame) the device's outputs;\n"
    "                             the frame keeps ports 1..32767\n"
    "  upload-ksp ID FILE         send a hardware description (KSP) and restart the device\n"
    "  record ID SECONDS          make a diagnosis recording of SECONDS seconds\n"
    "  --help                     this text\n"
    "ADDR:PORT of the service defaults to 127.0.0.1:7550; ID 0xFFFFFFFF is the first device.\n"
    "Exit status: 0, 1 for a mistake on the command line or a file, else the library's result\n"
    "code (printed with its meaning).\n";

enum class Command { kList, kWatch, kGetConfig, kSetConfig, kSettings, kUploadKsp, kRecord };

// Changes asked for by `settings`; unset ones stay as the device has them.
struct SettingsChange {
  // Held as 0 or 1, the form of the hidOutput and mouseOutput fields they are copied into.
  std::optional<uint8_t> hid, mouse;
  std::optional<bool> tuio;  // on (with the address and port below) or off
  uint32_t tuioAddress = 0;  // first octet in the high byte
  uint16_t tuioPort = 0;
  std::optional<bool> flash;
  uint16_t flashPort = 0;
  // Tests whether a value was given, not what it is: `--hid off` holds 0 and still counts as a
  // change.
  bool Any() const { return hid || mouse || tuio || flash; }
};

// Filled by CommandLine::Parse. After a failed parse it may be half filled, and after a help
// request only `help` counts.
struct Plan {
  bool help = false;
  std::string service = "127.0.0.1:7550";
  uint32_t address = 0;  // network order
  uint16_t port = 0;
  Command command = Command::kList;
  uint32_t id = 0;
  // For watch, 0 means no time limit, which is also what leaving out --seconds gives.
  uint32_t seconds = 0;
  std::string path;
  std::vector<uint8_t> file;  // set-config, upload-ksp: read before connecting
  SettingsChange settings;
};

// Base 0 accepts decimal, 0x hex and leading-0 octal, so 0xFFFFFFFF and 4294967295 give the same
// ID and 010 gives 8. On failure `out` keeps its value.
inline bool ParseU32(const std::string& s, uint32_t& out) {
  char* end = nullptr;
  // strtoul reports overflow through errno but never clears it; a stale error would reject a good
  // number.
  errno = 0;
  const unsigned long v = std::strtoul(s.c_str(), &end, 0);
  // strtoul would wrap "-1" to a huge value and turn "" into 0, so both are refused here. The last
  // test matters where unsigned long has 64 bits: 0x100000000 fits there but not in `out`.
  if (s.empty() || s[0] == '-' || *end != '\0' || errno != 0 || v > 0xFFFFFFFFul) return false;
  out = uint32_t(v);
  return true;
}

// "A.B.C.D:PORT" into an address (network order) and a port of 1..maxPort; false with *why
// naming the part that is wrong.
inline bool ParseEndpoint(const std::string& s, uint32_t& address, uint16_t& port, std::string* why,
                          uint32_t maxPort = 65535) {
  // With two colons the surplus one stays in the host part, so "1:2:3" gives host "1:2", which
  // inet_pton refuses.
  const size_t colon = s.rfind(':');
  if (colon == std::string::npos) {
    *why = "'" + s + "' is not ADDR:PORT";
    return false;
  }
  const std::string host = s.substr(0, colon);
  const std::string portText = s.substr(colon + 1);
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) {
    *why = "bad address '" + host + "' in '" + s + "' (an IPv4 address such as 127.0.0.1)";
    return false;
  }
  // 32 bits wide so that 70000 reaches the range test instead of being cut to 4464.
  uint32_t p = 0;
  if (!ParseU32(portText, p) || p == 0 || p > maxPort) {
    *why = "bad port '" + portText + "' in '" + s + "' (1.." + std::to_string(maxPort) + ")";
    return false;
  }
  // Written only once both parts have passed, so a failure leaves the caller's values alone.
  address = a.s_addr;
  port = uint16_t(p);
  return true;
}

// The whole regular file of at most maxBytes bytes (a folder, a device or a larger file is
// refused before anything is read); false with "PATH: why" in *why.
inline bool ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out,
                          std::string* why) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before fstat could refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok)
    *why = path + ": " + std::strerror(errno);
  else if (S_ISDIR(st.st_mode))
    *why = path + ": is a folder, not a file";
  else if (!S_ISREG(st.st_mode))
    *why = path + ": not a regular file";
  else if (uint64_t(st.st_size) > maxBytes)
    *why = path + ": larger than " + std::to_string(maxBytes) + " bytes, the most sent";
  // The refusals above are known only by their text, so the caller must pass *why in empty;
  // leftover text would make a good file fail.
  ok = why->empty() && ok;
  out.clear();
  uint8_t buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The limit is tested again because the file can grow after fstat. A failed read counts as 0
    // here, since -1 as size_t would be huge.
    if (n < 0 || out.size() + size_t(n > 0 ? n : 0) > maxBytes) {
      *why = path + ": " + (n < 0 ? std::strerror(errno) : "grew past the size it had");
      ok = false;
    } else if (n == 0) {
      break;
    } else {
      out.insert(out.end(), buf, buf + n);
    }
  }
  ::close(fd);
  return ok;
}

// Parses one line per object: args_ is appended to and not cleared, so a second Parse would see
// the earlier words too.
class CommandLine {
 public:
  // False with why() set when the line is wrong.
  bool Parse(int argc, char** argv, Plan& plan) {
    for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
    // Help wins wherever it stands, even behind a mistake, so the whole line is searched before
    // anything is judged.
    for (const std::string& a : args_) {
      if (a == "--help" || a == "-h") {
        plan.help = true;
        return true;
      }
    }
    size_t at = 0;
    // Recognised only ahead of the command; later it is an ordinary argument of that command.
    if (at < args_.size() && args_[at] == "--service") {
      if (at + 1 >= args_.size()) return Fail("--service takes ADDR:PORT");
      plan.service = args_[at + 1];
      at += 2;
    }
    std::string why;
    // The default service takes the same path, so address and port are filled without --service
    // too.
    if (!ParseEndpoint(plan.service, plan.address, plan.port, &why)) return Fail("--service: " + why);
    if (at >= args_.size()) return Fail("no command given");
    const std::string cmd = args_[at++];
    rest_.assign(args_.begin() + ptrdiff_t(at), args_.end());
    if (cmd.starts_with("-")) return Fail("unknown option '" + cmd + "'");
    if (cmd == "list") return Done(plan, Command::kList, 0);
    if (cmd == "watch") return Watch(plan);
    if (cmd == "get-config" || cmd == "set-config" || cmd == "upload-ksp") return IdAndFile(cmd, plan);
    if (cmd == "settings") return Settings(plan);
    if (cmd == "record") {
      if (!Id(cmd, plan)) return false;
      if (rest_.size() < 2) return Fail("record takes ID SECONDS");
      if (!ParseU32(rest_[1], plan.seconds)) return Fail("'" + rest_[1] + "' is not a number of seconds");
      return Done(plan, Command::kRecord, 2);
    }
    return Fail("unknown command '" + cmd + "'");
  }

  const std::string& why() const { return why_; }

 private:
  bool Fail(std::string why) {
    why_ = std::move(why);
    return false;
  }

  // The command takes `used` arguments; more are named.
  bool Done(Plan& plan, Command c, size_t used) {
    // `used` counts from the front of rest_, the ID included, so rest_[used] is the first surplus
    // word: x in `list x`.
    if (rest_.size() > used) return Fail("unexpected argument '" + rest_[used] + "'");
    plan.command = c;
    return true;
  }

  bool Id(const std::string& cmd, Plan& plan) {
    if (rest_.empty()) return Fail(cmd + " takes a device ID");
    if (!ParseU32(rest_[0], plan.id)) return Fail("'" + rest_[0] + "' is not a device ID");
    return true;
  }

  bool Watch(Plan& plan) {
    if (!rest_.empty() && rest_[0] == "--seconds") {
      if (rest_.size() < 2) return Fail("--seconds takes a number");
      if (!ParseU32(rest_[1], plan.seconds)) return Fail("'" + rest_[1] + "' is not a number of seconds");
      return Done(plan, Command::kWatch, 2);
    }
    if (!rest_.empty() && rest_[0].starts_with("-")) return Fail("unknown option '" + rest_[0] + "'");
    return Done(plan, Command::kWatch, 0);
  }

  bool IdAndFile(const std::string& cmd, Plan& plan) {
    if (!Id(cmd, plan)) return false;
    if (rest_.size() < 2) return Fail(cmd + " takes ID FILE");
    plan.path = rest_[1];
    // FILE is an output here and is not opened during the parse.
    if (cmd == "get-config") return Done(plan, Command::kGetConfig, 2);
    std::string why;
    if (!ReadWholeFile(plan.path, SDK_MAX_UPLOAD_BYTES, plan.file, &why)) return Fail("cannot read " + why);
    if (cmd == "set-config") {
      // The exact size must hold: RunCommand copies that many bytes out of plan.file without
      // looking at its length.
      if (plan.file.size() != HARDWARE_DEV_CONFIG_SIZE)
        return Fail(plan.path + " is not a " + std::to_string(HARDWARE_DEV_CONFIG_SIZE) +
                    "-byte configuration");
      return Done(plan, Command::kSetConfig, 2);
    }
    if (plan.file.empty()) return Fail(plan.path + " is empty");
    return Done(plan, Command::kUploadKsp, 2);
  }

  bool OnOff(const std::string& opt, const std::string& v, std::optional<uint8_t>& out) {
    if (v == "on") {
      out = 1;
    } else if (v == "off") {
      out = 0;
    } else {
      return Fail(opt + " takes on or off, not '" + v + "'");
    }
    return true;
  }

  bool Settings(Plan& plan) {
    if (!Id("settings", plan)) return false;
    SettingsChange& s = plan.settings;
    // rest_[0] is the ID, and options follow in pairs: for `7 --hid on --flash off`, i is 1, then
    // 3. An option given twice keeps its last value.
    for (size_t i = 1; i < rest_.size(); i += 2) {
      const std::string& opt = rest_[i];
      if (opt != "--hid" && opt != "--mouse" && opt != "--tuio" && opt != "--flash")
        return Fail("unknown option '" + opt + "'");
      if (i + 1 >= rest_.size()) return Fail(opt + " takes a value");
      const std::string& v = rest_[i + 1];
      if (opt == "--hid" && !OnOff(opt, v, s.hid)) return false;
      if (opt == "--mouse" && !OnOff(opt, v, s.mouse)) return false;
      if (opt == "--tuio") {
        if (v == "off") {
          s.tuio = false;
          continue;
        }
        uint32_t address = 0;
        std::string why;
        // The frame keeps the port in 15 bits, as the FLASH port.
        if (!ParseEndpoint(v, address, s.tuioPort, &why, 0x7FFF)) return Fail("--tuio: " + why);
        s.tuio = true;
        s.tuioAddress = ntohl(address);
      }
      if (opt == "--flash") {
        if (v == "off") {
          s.flash = false;
          continue;
        }
        uint32_t port = 0;
        if (!ParseU32(v, port) || port == 0 || port > 0x7FFF)
          return Fail("--flash: bad port '" + v + "' (1..32767, or off)");
        s.flash = true;
        s.flashPort = uint16_t(port);
      }
    }
    // Done is not needed, as the loop has used or refused each word. With an ID alone no change is
    // set and the settings are just shown.
    plan.command = Command::kSettings;
    return true;
  }

  std::vector<std::string> args_;
  std::vector<std::string> rest_;  // after the command word
  std::string why_;
};

}  // namespace touchlink_monitor
