// touchlink-monitor: a small client of the touch service, written against TouchLinkV7.h and
// libTouchLinkV7.so only. It lists devices, prints touches, reads and writes a device's
// configuration and outputs, uploads a scan pattern and makes a recording.
// The command line is in monitor_command_line.h (`touchlink-monitor --help`).
//
// Exit status 0, or the library's result code (1 for a mistake on the command line).
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor_command_line.h"
#include "result_text.h"
#include "sdk/include/TouchLinkV7.h"

namespace {

using namespace touchlink_monitor;

// Same value as SDK_ST_PRESENT, which the header ties to commands the library does not send.
constexpr int kUsage = 1;  // exit status of a mistake on the command line or with a file
// InitSdkUser returns before the link is up, so main waits up to this long for it.
constexpr int kConnectWaitSeconds = 5;

// Guards g_connected and g_stopSignal, which the main thread, the library's callback thread and
// the signal thread share. Whoever changes one of them notifies g_cv.
std::mutex g_mutex;
std::condition_variable g_cv;
// 1 while the link is up, 0 once it is reported down.
int g_connected = -1;       // -1 not yet told
bool g_stopSignal = false;  // watch: SIGINT, SIGTERM or SIGHUP came, or standard output closed

// Runs on the library's thread, and once on the main thread when main finds the link already up.
void OnConnect(int connected, uint32_t) {
  std::lock_guard lock(g_mutex);
  g_connected = connected;
  g_cv.notify_all();
}

// Stops at a NUL or after max units, so an array without a terminator is not overrun.
std::string Utf8(const char16_t* s, size_t max) {
  std::string out;
  for (size_t i = 0; i < max && s[i] != 0; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < max && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra ++i skips the second half.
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
      // 0x1F600 comes out as F0 9F 98 80.
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void PrintDevice(const DeviceInfo& d) {
  // serialNumber has no terminator when all 15 characters are used, so strnlen bounds the copy.
  const std::string serial(d.serialNumber, strnlen(d.serialNumber, sizeof d.serialNumber));
  std::printf("device %u %s run=%u state=%u status=%u frame=%dx%d %s\n", d.deviceId, serial.c_str(),
              unsigned(d.runState), unsigned(d.deviceState), d.statusCode, d.frameWidth, d.frameHeight,
              Utf8(d.devicePath, 260).c_str());
}

// A reader that went away (watch | head) ends watch as a stop signal does.
void StopWhenOutputFails() {
  // Output to a pipe is buffered, so the flush both delivers the lines and reveals a reader that
  // has gone. ferror also catches a printf that failed earlier.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  std::lock_guard lock(g_mutex);
  g_stopSignal = true;
  g_cv.notify_all();
}

void OnFrame(TouchPointFrame* f, uint32_t) {
  static const char* const kStates[] = {"down", "move", "up"};
  for (int i = 0; i < f->pointCount; ++i) {
    // The points belong to the library and end with this call, so they are printed here and not
    // kept.
    const TouchPointInfo& p = f->points[i];
    std::printf("touch %u %u %s %d %d\n", f->deviceId, unsigned(p.touchId),
                p.state < 3 ? kStates[p.state] : "?", p.x, p.y);
  }
  // One flush for the whole frame, not one for each touch.
  StopWhenOutputFails();
}

void OnPlug(int plugged, DeviceInfo* info, uint32_t) {
  std::printf("%s ", plugged ? "added" : "removed");
  PrintDevice(*info);
  StopWhenOutputFails();
}

bool WriteFile(const std::string& path, const void* data, size_t n) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  // After a failed open the write does nothing and the stream stays failed, so the return value
  // covers that case too.
  f.write(static_cast<const char*>(data), std::streamsize(n));
  return bool(f);
}

// Hands rc back so that a caller can report and return in one statement; it ends up as the exit
// status.
int Fail(const char* what, int rc) {
  std::fprintf(stderr, "touchlink-monitor: %s failed: %d (%s)\n", what, rc, ResultText(rc));
  return rc;
}

// watch ends on these signals as at its time limit: the library says goodbye to the
// service. They are held in every thread (the library's start with this mask) and taken
// by one thread of their own.
void StopOnSignals() {
  // Static because the detached thread still reads the set after this function has returned.
  static sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, sig);
  // Must come before InitSdkUser: a thread inherits the mask at its creation, and one started
  // earlier could still take the signal and end the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::thread([] {
    int sig = 0;
    // Takes one signal, then the thread ends. The signals stay blocked, so a second one does not
    // cut the goodbye short.
    sigwait(&stopSignals, &sig);
    std::lock_guard lock(g_mutex);
    g_stopSignal = true;
    g_cv.notify_all();
  }).detach();
}

int List(SdkUser* u) {
  std::vector<DeviceInfo> devices(255);
  // Goes in as the capacity and comes back as the number of devices filled in.
  int count = int(devices.size());
  if (const int rc = GetDeviceList(devices.data(), &count, u)) return Fail("GetDeviceList", rc);
  for (int i = 0; i < count; ++i) PrintDevice(devices[size_t(i)]);
  return 0;
}

int Watch(SdkUser* u, uint32_t seconds) {
  SetOnRecvTouchPointFramePro(OnFrame, 0, u);
  SetOnDevicePluginChangePro(OnPlug, 0, u);
  std::unique_lock lock(g_mutex);
  // Ends at the time limit, on a stop signal, or when the link is lost.
  auto done = [] { return g_connected == 0 || g_stopSignal; };
  if (seconds == 0)
    g_cv.wait(lock, done);
  else
    g_cv.wait_for(lock, std::chrono::seconds(seconds), done);
  // A stop request wins over a lost link: if both came, watch ends with 0.
  if (g_connected == 0 && !g_stopSignal) {
    std::fprintf(stderr, "touchlink-monitor: the service stopped answering; watch ends\n");
    return SDK_ERR_NOT_CONNECTED;
  }
  return 0;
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

int Settings(SdkUser* u, uint32_t id, const SettingsChange& change) {
  if (change.Any()) {
    // The record is sent whole, so it starts from the device's present values; otherwise fields
    // not asked about, such as rightButton, would be zeroed.
    DeviceSettingConfig s{};
    s.deviceId = id;
    if (const int rc = GetDeviceSettingConfig(&s, u)) return Fail("GetDeviceSettingConfig", rc);
    if (change.hid) s.hidOutput = *change.hid;
    if (change.mouse) s.mouseOutput = *change.mouse;
    if (change.tuio) {
      s.tuioOutput = *change.tuio ? 1 : 0;
      // Switching an output off leaves its stored address and port as they were.
      if (*change.tuio) {
        s.tuioAddress = change.tuioAddress;
        s.tuioPort = change.tuioPort;
      }
    }
    if (change.flash) {
      s.flashOutput = *change.flash ? 1 : 0;
      if (*change.flash) s.flashPort = change.flashPort;
    }
    if (const int rc = SetDeviceSettingsConfig(&s, 1, u)) return Fail("SetDeviceSettingsConfig", rc);
  }
  // Reads the settings again, so the line shows what the service now reports and not what was
  // asked for.
  return PrintSettings(u, id);
}

int UploadKsp(SdkUser* u, uint32_t id, const std::vector<uint8_t>& data) {
  // Upload, InitDeviceSSP and restart run in this order, and a failure skips the steps after it.
  if (const int rc = SetDeviceScanPatternFile(id, data.data(), uint32_t(data.size()), u))
    return Fail("SetDeviceScanPatternFile", rc);
  if (const int rc = InitDeviceSSP(id, u)) return Fail("InitDeviceSSP", rc);
  if (const int rc = RestartTouchDevice(id, u)) return Fail("RestartTouchDevice", rc);
  return 0;
}

int Record(SdkUser* u, uint32_t id, uint32_t seconds) {
  if (const int rc = StartTouchDeviceRecord(id, u)) return Fail("StartTouchDeviceRecord", rc);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // 255 units is the most FinishTouchDeviceRecord writes, its NUL included.
  char16_t path[255] = {};
  if (const int rc = FinishTouchDeviceRecord(id, path, u)) return Fail("FinishTouchDeviceRecord", rc);
  std::printf("kd %s\n", Utf8(path, 255).c_str());
  return 0;
}

int RunCommand(SdkUser* u, const Plan& plan) {
  switch (plan.command) {
    case Command::kList:
      return List(u);
    case Command::kWatch:
      return Watch(u, plan.seconds);
    case Command::kGetConfig: {
      auto config = std::make_unique<HardwareDevConfig>();
      // Fetched before the file is opened, so a failed request leaves an existing file untouched.
      if (const int rc = GetDeviceHardwareDevConfig(plan.id, config.get(), u))
        return Fail("GetDeviceHardwareDevConfig", rc);
      if (!WriteFile(plan.path, config->bytes, sizeof config->bytes)) {
        std::fprintf(stderr, "touchlink-monitor: cannot write %s\n", plan.path.c_str());
        return kUsage;
      }
      return 0;
    }
    case Command::kSetConfig: {
      auto config = std::make_unique<HardwareDevConfig>();
      std::memcpy(config->bytes, plan.file.data(), sizeof config->bytes);
      if (const int rc = SetDeviceHardwareDevConfig(plan.id, config.get(), u))
        return Fail("SetDeviceHardwareDevConfig", rc);
      return 0;
    }
    case Command::kSettings:
      return Settings(u, plan.id, plan.settings);
    case Command::kUploadKsp:
      return UploadKsp(u, plan.id, plan.file);
    case Command::kRecord:
      return Record(u, plan.id, plan.seconds);
  }
  // Reached only if `command` holds none of the values above.
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  Plan plan;
  CommandLine line;
  if (!line.Parse(argc, argv, plan)) {
    std::fprintf(stderr, "touchlink-monitor: %s\nTry 'touchlink-monitor --help'.\n", line.why().c_str());
    return kUsage;
  }
  if (plan.help) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  const bool watch = plan.command == Command::kWatch;
  if (watch) StopOnSignals();
  // A closed standard output is a failed write (seen after each line), not a killing signal.
  signal(SIGPIPE, SIG_IGN);

  SdkClientInfo info{};
  const char16_t name[] = u"touchlink-monitor";
  // sizeof counts bytes and includes the NUL: 18 units, well within the 64 of info.name.
  std::memcpy(info.name, name, sizeof name);
  info.receiveTouchFrames = watch ? 1 : 0;

  // Must start null, or InitSdkUser returns SDK_ERR_ALREADY_INIT.
  SdkUser* user = nullptr;
  if (const int rc = InitSdkUser(plan.address, plan.port, &info, &user)) return Fail("InitSdkUser", rc);
  SetOnConnectStateChangePro(OnConnect, 0, user);
  // A connect before the callback was set is seen here instead.
  if (ServiceInfo version{}; GetServiceInfo(&version, user) == 0) OnConnect(1, 0);
  {
    std::unique_lock lock(g_mutex);
    // A report of 0 does not end this wait, as the library keeps trying to connect on its own.
    g_cv.wait_for(lock, std::chrono::seconds(kConnectWaitSeconds),
                  [] { return g_connected == 1 || g_stopSignal; });
    if (g_connected != 1) {
      const bool stopped = g_stopSignal;
      // FreeSdkUser ends the library's threads, and a callback may be waiting for g_mutex in
      // OnConnect; holding the lock here could block both.
      lock.unlock();
      FreeSdkUser(&user);
      if (stopped) return 0;
      std::fprintf(stderr, "touchlink-monitor: no service at %s\n", plan.service.c_str());
      return SDK_ERR_NOT_CONNECTED;
    }
  }
  const int rc = RunCommand(user, plan);
  std::fflush(stdout);
  FreeSdkUser(&user);
  return rc;
}
