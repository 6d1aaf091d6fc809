// touchlink-monitor: a small client of the touch service, written against TouchLinkV7.h and
// libTouchLinkV7.so only. It lists devices, prints touches, reads and writes a device's
// configuration and outputs, uploads a scan pattern and makes a recording.
//
//   touchlink-monitor [--service ADDR:PORT] COMMAND ...
//     list
//     watch [--seconds N]
//     get-config ID FILE
//     set-config ID FILE
//     settings ID [--hid on|off] [--mouse on|off] [--tuio ADDR:PORT|off] [--flash PORT|off]
//     upload-ksp ID FILE
//     record ID SECONDS
//
// Exit status 0, or the library's result code (1 for a usage error).
#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/include/TouchLinkV7.h"

namespace {

constexpr int kUsage = 1;
constexpr int kConnectWaitSeconds = 5;

std::mutex g_mutex;
std::condition_variable g_cv;
int g_connected = -1;  // -1 not yet told

void OnConnect(int connected, uint32_t) {
  std::lock_guard lock(g_mutex);
  g_connected = connected;
  g_cv.notify_all();
}

std::string Utf8(const char16_t* s, size_t max) {
  std::string out;
  for (size_t i = 0; i < max && s[i] != 0; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < max && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void PrintDevice(const DeviceInfo& d) {
  const std::string serial(d.serialNumber, strnlen(d.serialNumber, sizeof d.serialNumber));
  std::printf("device %u %s run=%u state=%u status=%u frame=%dx%d %s\n", d.deviceId, serial.c_str(),
              unsigned(d.runState), unsigned(d.deviceState), d.statusCode, d.frameWidth, d.frameHeight,
              Utf8(d.devicePath, 260).c_str());
}

void OnFrame(TouchPointFrame* f, uint32_t) {
  static const char* const kStates[] = {"down", "move", "up"};
  for (int i = 0; i < f->pointCount; ++i) {
    const TouchPointInfo& p = f->points[i];
    std::printf("touch %u %u %s %d %d\n", f->deviceId, unsigned(p.touchId),
                p.state < 3 ? kStates[p.state] : "?", p.x, p.y);
  }
  std::fflush(stdout);
}

void OnPlug(int plugged, DeviceInfo* info, uint32_t) {
  std::printf("%s ", plugged ? "added" : "removed");
  PrintDevice(*info);
  std::fflush(stdout);
}

bool ParseU32(const char* s, uint32_t& out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(s, &end, 0);
  if (end == s || *end != '\0' || errno != 0 || v > 0xFFFFFFFFul) return false;
  out = uint32_t(v);
  return true;
}

bool ParseOnOff(const char* s, uint8_t& out) {
  if (std::strcmp(s, "on") == 0)
    out = 1;
  else if (std::strcmp(s, "off") == 0)
    out = 0;
  else
    return false;
  return true;
}

// "A.B.C.D:PORT" into an address (network order) and a port.
bool ParseEndpoint(const std::string& s, uint32_t& address, uint16_t& port) {
  const size_t colon = s.rfind(':');
  if (colon == std::string::npos) return false;
  in_addr a{};
  if (inet_pton(AF_INET, s.substr(0, colon).c_str(), &a) != 1) return false;
  uint32_t p = 0;
  if (!ParseU32(s.c_str() + colon + 1, p) || p == 0 || p > 65535) return false;
  address = a.s_addr;
  port = uint16_t(p);
  return true;
}

bool ReadFile(const char* path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const char* path, const void* data, size_t n) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), std::streamsize(n));
  return bool(f);
}

int Fail(const char* what, int rc) {
  std::fprintf(stderr, "touchlink-monitor: %s failed: %d\n", what, rc);
  return rc;
}

int Usage() {
  std::fprintf(stderr,
               "usage: touchlink-monitor [--service ADDR:PORT] COMMAND\n"
               "  list\n"
               "  watch [--seconds N]\n"
               "  get-config ID FILE\n"
               "  set-config ID FILE\n"
               "  settings ID [--hid on|off] [--mouse on|off] [--tuio ADDR:PORT|off] [--flash PORT|off]\n"
               "  upload-ksp ID FILE\n"
               "  record ID SECONDS\n");
  return kUsage;
}

int List(SdkUser* u) {
  std::vector<DeviceInfo> devices(255);
  int count = int(devices.size());
  if (const int rc = GetDeviceList(devices.data(), &count, u)) return Fail("GetDeviceList", rc);
  for (int i = 0; i < count; ++i) PrintDevice(devices[size_t(i)]);
  return 0;
}

int Watch(SdkUser* u, uint32_t seconds) {
  SetOnRecvTouchPointFramePro(OnFrame, 0, u);
  SetOnDevicePluginChangePro(OnPlug, 0, u);
  std::unique_lock lock(g_mutex);
  // Ends at the time limit (none: until the link is lost).
  auto lost = [] { return g_connected == 0; };
  if (seconds == 0)
    g_cv.wait(lock, lost);
  else
    g_cv.wait_for(lock, std::chrono::seconds(seconds), lost);
  return g_connected == 0 ? SDK_ERR_NOT_CONNECTED : 0;
}

int PrintSettings(SdkUser* u, uint32_t id) {
  DeviceSettingConfig s{};
  s.deviceId = id;
  if (const int rc = GetDeviceSettingConfig(&s, u)) return Fail("GetDeviceSettingConfig", rc);
  std::printf("settings %u hid=%s mouse=%s tuio=%s %u.%u.%u.%u:%u flash=%s %u\n", id,
              s.hidOutput ? "on" : "off", s.mouseOutput ? "on" : "off", s.tuioOutput ? "on" : "off",
              (s.tuioAddress >> 24) & 0xFF, (s.tuioAddress >> 16) & 0xFF, (s.tuioAddress >> 8) & 0xFF,
              s.tuioAddress & 0xFF, unsigned(s.tuioPort), s.flashOutput ? "on" : "off",
              unsigned(s.flashPort));
  return 0;
}

int Settings(SdkUser* u, uint32_t id, int argc, char** argv) {
  DeviceSettingConfig s{};
  s.deviceId = id;
  if (const int rc = GetDeviceSettingConfig(&s, u)) return Fail("GetDeviceSettingConfig", rc);
  bool changed = false;
  for (int i = 0; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    const std::string opt = argv[i];
    const char* value = argv[i + 1];
    if (opt == "--hid") {
      if (!ParseOnOff(value, s.hidOutput)) return Usage();
    } else if (opt == "--mouse") {
      if (!ParseOnOff(value, s.mouseOutput)) return Usage();
    } else if (opt == "--tuio") {
      if (std::strcmp(value, "off") == 0) {
        s.tuioOutput = 0;
      } else {
        uint32_t address = 0;
        uint16_t port = 0;
        if (!ParseEndpoint(value, address, port)) return Usage();
        s.tuioOutput = 1;
        s.tuioAddress = ntohl(address);  // first octet in the high byte
        s.tuioPort = port;
      }
    } else if (opt == "--flash") {
      if (std::strcmp(value, "off") == 0) {
        s.flashOutput = 0;
      } else {
        uint32_t port = 0;
        if (!ParseU32(value, port) || port == 0 || port > 0x7FFF) return Usage();
        s.flashOutput = 1;
        s.flashPort = uint16_t(port);
      }
    } else {
      return Usage();
    }
    changed = true;
  }
  if (changed) {
    if (const int rc = SetDeviceSettingsConfig(&s, 1, u)) return Fail("SetDeviceSettingsConfig", rc);
  }
  return PrintSettings(u, id);
}

int UploadKsp(SdkUser* u, uint32_t id, const char* path) {
  std::vector<uint8_t> data;
  if (!ReadFile(path, data) || data.empty()) {
    std::fprintf(stderr, "touchlink-monitor: cannot read %s\n", path);
    return kUsage;
  }
  if (const int rc = SetDeviceScanPatternFile(id, data.data(), uint32_t(data.size()), u))
    return Fail("SetDeviceScanPatternFile", rc);
  if (const int rc = InitDeviceSSP(id, u)) return Fail("InitDeviceSSP", rc);
  if (const int rc = RestartTouchDevice(id, u)) return Fail("RestartTouchDevice", rc);
  return 0;
}

int Record(SdkUser* u, uint32_t id, uint32_t seconds) {
  if (const int rc = StartTouchDeviceRecord(id, u)) return Fail("StartTouchDeviceRecord", rc);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  char16_t path[255] = {};
  if (const int rc = FinishTouchDeviceRecord(id, path, u)) return Fail("FinishTouchDeviceRecord", rc);
  std::printf("kd %s\n", Utf8(path, 255).c_str());
  return 0;
}

int RunCommand(SdkUser* u, int argc, char** argv) {
  const std::string cmd = argv[0];
  uint32_t id = 0;
  if (cmd == "list" && argc == 1) return List(u);
  if (cmd == "watch") {
    uint32_t seconds = 0;
    if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0 && ParseU32(argv[2], seconds))
      return Watch(u, seconds);
    if (argc == 1) return Watch(u, 0);
    return Usage();
  }
  if (argc < 2 || !ParseU32(argv[1], id)) return Usage();
  if (cmd == "get-config" && argc == 3) {
    auto config = std::make_unique<HardwareDevConfig>();
    if (const int rc = GetDeviceHardwareDevConfig(id, config.get(), u))
      return Fail("GetDeviceHardwareDevConfig", rc);
    if (!WriteFile(argv[2], config->bytes, sizeof config->bytes)) {
      std::fprintf(stderr, "touchlink-monitor: cannot write %s\n", argv[2]);
      return kUsage;
    }
    return 0;
  }
  if (cmd == "set-config" && argc == 3) {
    std::vector<uint8_t> data;
    if (!ReadFile(argv[2], data) || data.size() != HARDWARE_DEV_CONFIG_SIZE) {
      std::fprintf(stderr, "touchlink-monitor: %s is not a %d-byte configuration\n", argv[2],
                   HARDWARE_DEV_CONFIG_SIZE);
      return kUsage;
    }
    auto config = std::make_unique<HardwareDevConfig>();
    std::memcpy(config->bytes, data.data(), data.size());
    if (const int rc = SetDeviceHardwareDevConfig(id, config.get(), u))
      return Fail("SetDeviceHardwareDevConfig", rc);
    return 0;
  }
  if (cmd == "settings") return Settings(u, id, argc - 2, argv + 2);
  if (cmd == "upload-ksp" && argc == 3) return UploadKsp(u, id, argv[2]);
  uint32_t seconds = 0;
  if (cmd == "record" && argc == 3 && ParseU32(argv[2], seconds)) return Record(u, id, seconds);
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  std::string service = "127.0.0.1:7550";
  int at = 1;
  if (at + 1 < argc && std::strcmp(argv[at], "--service") == 0) {
    service = argv[at + 1];
    at += 2;
  }
  if (at >= argc) return Usage();
  uint32_t address = 0;
  uint16_t port = 0;
  if (!ParseEndpoint(service, address, port)) return Usage();

  SdkClientInfo info{};
  const char16_t name[] = u"touchlink-monitor";
  std::memcpy(info.name, name, sizeof name);
  info.receiveTouchFrames = std::strcmp(argv[at], "watch") == 0 ? 1 : 0;

  SdkUser* user = nullptr;
  if (const int rc = InitSdkUser(address, port, &info, &user)) return Fail("InitSdkUser", rc);
  SetOnConnectStateChangePro(OnConnect, 0, user);
  // A connect before the callback was set is seen here instead.
  if (ServiceInfo version{}; GetServiceInfo(&version, user) == 0) OnConnect(1, 0);
  {
    std::unique_lock lock(g_mutex);
    if (!g_cv.wait_for(lock, std::chrono::seconds(kConnectWaitSeconds), [] { return g_connected == 1; })) {
      lock.unlock();
      FreeSdkUser(&user);
      std::fprintf(stderr, "touchlink-monitor: no service at %s\n", service.c_str());
      return SDK_ERR_NOT_CONNECTED;
    }
  }
  const int rc = RunCommand(user, argc - at, argv + at);
  std::fflush(stdout);
  FreeSdkUser(&user);
  return rc;
}
