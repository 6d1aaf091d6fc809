#include "platform/sim/sim_backend.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "common/utf16.h"
#include "platform/platform_log.h"
#include "platform/poll_thread.h"
#include "platform/sim/sim_interface_names.h"
#include "platform/sim/sim_socket_util.h"
#include "platform/unique_fd.h"

namespace nuvix {

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

// Milliseconds left until deadline for poll(); -1 waits without limit.
int Remaining(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left > 0 ? int(std::min<long long>(left, 1 << 30)) : 0;
}

std::optional<Clock::time_point> DeadlineAfter(uint32_t timeoutMs) {
  if (timeoutMs == kNoLimit) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// One connected seqpacket socket: message-sized reads and writes with time-outs.
class MessageSocket {
 public:
  explicit MessageSocket(UniqueFd fd) : fd_(std::move(fd)) {}

  int Send(std::span<const uint8_t> data, uint32_t timeoutMs) {
    if (!fd_.Valid()) return -1;
    auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
      ssize_t n = send(fd_.Get(), data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return int(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;  // EPIPE: the frame went away
      int wait = Remaining(deadline);
      if (wait == 0) return -1;
      pollfd p{fd_.Get(), POLLOUT, 0};
      int r = poll(&p, 1, wait);
      if (r < 0 && errno != EINTR) return -1;
      if (r > 0 && (p.revents & (POLLHUP | POLLERR))) return -1;
      // Writable, yet a large message may still not fit: give the peer a moment.
      if (r > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Receives the next message into buffer. A message longer than the buffer has its tail
  // dropped, or, with overflowFails, is taken whole and fails (as a USB bulk read overflows).
  // Returns the bytes stored, or -1 on time-out, overflow, failure or when the peer went away.
  int Receive(std::span<uint8_t> buffer, uint32_t timeoutMs, bool overflowFails = false) {
    if (!fd_.Valid()) return -1;
    auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
      pollfd p{fd_.Get(), POLLIN, 0};
      int r = poll(&p, 1, Remaining(deadline));
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) return -1;  // time-out
      ssize_t n = recv(fd_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return -1;
      }
      // recv gives 0 both for an empty message and for a closed peer; the hang-up tells.
      if (n == 0 && (p.revents & (POLLHUP | POLLERR))) return -1;
      if (size_t(n) > buffer.size() && overflowFails) return -1;
      return int(std::min<size_t>(size_t(n), buffer.size()));
    }
  }

  void Drain() {
    if (!fd_.Valid()) return;
    uint8_t scratch[1];
    // Bounded, so a frame that keeps sending cannot hold the caller here.
    for (int i = 0; i < 100000; ++i) {
      ssize_t n = recv(fd_.Get(), scratch, sizeof scratch, MSG_DONTWAIT | MSG_TRUNC);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
    }
  }

 private:
  UniqueFd fd_;
};

class SimHidPort : public HidPort {
 public:
  explicit SimHidPort(UniqueFd fd) : sock_(std::move(fd)) {}
  int WriteReport(std::span<const uint8_t, kReportSize> report, uint32_t timeoutMs) override {
    return sock_.Send(report, timeoutMs);
  }
  int ReadReport(std::span<uint8_t, kReportSize> report, uint32_t timeoutMs) override {
    int n = sock_.Receive(report, timeoutMs);
    if (n >= 0 && size_t(n) < kReportSize) std::fill(report.begin() + n, report.end(), uint8_t(0));
    return n;
  }
  void DrainInput() override { sock_.Drain(); }

 private:
  MessageSocket sock_;
};

class SimBulkPort : public BulkPort {
 public:
  explicit SimBulkPort(UniqueFd fd) : sock_(std::move(fd)) {}
  int Write(std::span<const uint8_t> data, uint32_t timeoutMs) override {
    return sock_.Send(data, timeoutMs);
  }
  // A transfer longer than the buffer is an overflow, as libusb reports it on a frame.
  int Read(std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    return sock_.Receive(buffer, timeoutMs, true);
  }
  void DrainInput() override { sock_.Drain(); }

 private:
  MessageSocket sock_;
};

// Connects to a socket in the folder; a valid fd, or errno in *err.
UniqueFd Connect(const std::string& path, int* err) {
  sockaddr_un addr;
  if (!simsock::FillAddress(path, addr)) {
    *err = ENAMETOOLONG;
    return {};
  }
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) {
    *err = errno;
    return {};
  }
  simsock::SetBuffers(fd.Get());
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *err = errno;
    return {};
  }
  *err = 0;
  return fd;
}

bool AcceptsConnections(const std::string& path) {
  int err = 0;
  return Connect(path, &err).Valid();
}

struct Present {
  InterfaceClass cls;
  std::u16string path;
  ino_t inode = 0;  // a socket put in its place under the same name is another interface
};

class SimDeviceBackend : public DeviceBackend {
 public:
  explicit SimDeviceBackend(std::string dir) : dir_(std::move(dir)) {}
  ~SimDeviceBackend() override { StopWatch(); }

  std::vector<std::u16string> Enumerate(InterfaceClass cls) override {
    std::vector<std::u16string> out;
    for (auto& [name, p] : Scan())
      if (p.cls == cls) out.push_back(p.path);
    return out;
  }

  bool FindHidSibling(std::u16string_view winusbPath, std::u16string& hidPath) override {
    auto bulk = ParseSimInterfacePath(winusbPath);
    if (!bulk || bulk->cls != InterfaceClass::WinUsb) return false;
    // The HID interface of the same composite device; the lowest interface and collection
    // numbers first (for a bulk-mode frame: the mi_00 control interface).
    std::optional<SimInterfaceId> best;
    for (auto& [name, p] : Scan()) {
      auto id = ParseSimSocketName(name);
      if (!id || id->cls != InterfaceClass::Hid || id->vendor != bulk->vendor ||
          id->product != bulk->product || id->instance != bulk->instance)
        continue;
      if (!best ||
          std::tie(id->interfaceNumber, id->collection) < std::tie(best->interfaceNumber, best->collection))
        best = id;
    }
    if (!best) return false;
    hidPath = SimInterfacePath(*best);
    return true;
  }

  std::unique_ptr<HidPort> OpenHid(std::u16string_view path, int* error) override {
    UniqueFd fd = Open(path, InterfaceClass::Hid, error);
    if (!fd.Valid()) return nullptr;
    return std::make_unique<SimHidPort>(std::move(fd));
  }

  std::unique_ptr<BulkPort> OpenBulk(std::u16string_view path, int* error) override {
    UniqueFd fd = Open(path, InterfaceClass::WinUsb, error);
    if (!fd.Valid()) return nullptr;
    return std::make_unique<SimBulkPort>(std::move(fd));
  }

  bool Watch(std::function<void(const DeviceEvent&)> onEvent) override {
    std::lock_guard lock(watchMutex_);
    if (watcher_.Started()) return false;
    UniqueFd in(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!in.Valid()) {
      PlatformLog("sim backend: cannot watch " + dir_ + ": " + std::strerror(errno));
      return false;
    }
    // The folder is the simulated bus: a service may start before any frame made it.
    mkdir(dir_.c_str(), 0755);
    // Watch first, then look: an interface that comes in between is in the first look
    // and its event is recognised as known, so it is neither lost nor reported twice.
    if (inotify_add_watch(in.Get(), dir_.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR) < 0) {
      PlatformLog("sim backend: cannot watch " + dir_ + ": " + std::strerror(errno));
      return false;
    }
    known_ = Scan();
    inotify_ = std::move(in);
    onEvent_ = std::move(onEvent);
    return watcher_.Watch(
               inotify_.Get(), [this] { ReadEvents(); },
               [this](int error) {
                 if (error != 0)
                   PlatformLog("sim backend: stopped watching " + dir_ + ": " + std::strerror(error));
                 ClearWatch();
               }) == 0;
  }

  void StopWatch() override {
    std::lock_guard lock(watchMutex_);
    watcher_.Stop();  // the thread drops the watch's state as it ends
  }

 private:
  // Socket name -> interface, for the sockets of the folder that accept connections.
  std::map<std::string, Present> Scan() {
    std::map<std::string, Present> found;
    DIR* d = opendir(dir_.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (auto p = Probe(name)) found.emplace(name, std::move(*p));
    }
    closedir(d);
    return found;
  }

  // The interface a socket name stands for, when the socket is there and accepts
  // connections.
  std::optional<Present> Probe(const std::string& name) {
    auto id = ParseSimSocketName(name);
    if (!id) return std::nullopt;
    std::string full = dir_ + "/" + name;
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    if (!AcceptsConnections(full)) return std::nullopt;
    return Present{id->cls, SimInterfacePath(*id), st.st_ino};
  }

  UniqueFd Open(std::u16string_view path, InterfaceClass cls, int* error) {
    int dummy = 0;
    int* err = error ? error : &dummy;
    auto id = ParseSimInterfacePath(path);
    if (!id || id->cls != cls) {
      *err = ENODEV;
      PlatformLog("sim backend: not a simulated " + std::string(cls == InterfaceClass::Hid ? "HID" : "bulk") +
                  " interface: " + Utf16ToUtf8(path));
      return {};
    }
    std::string full = dir_ + "/" + SimSocketName(*id);
    UniqueFd fd = Connect(full, err);
    if (!fd.Valid())
      PlatformLog("sim backend: cannot open " + full + ": " + std::strerror(*err) +
                  (*err == ENOENT || *err == ECONNREFUSED ? " (is the simulated frame running?)" : ""));
    return fd;
  }

  void Deliver(bool arrival, const Present& p) {
    DeviceEvent ev;
    ev.arrival = arrival;
    ev.cls = p.cls;
    ev.path = p.path;
    onEvent_(ev);
  }

  // Brings the known set in line with the folder (after a lost event queue).
  void Resync() {
    auto now = Scan();
    for (auto it = known_.begin(); it != known_.end();) {
      auto found = now.find(it->first);
      if (found != now.end() && found->second.inode == it->second.inode) {
        ++it;
        continue;
      }
      Deliver(false, it->second);
      it = known_.erase(it);
    }
    for (auto& [name, p] : now)
      if (known_.emplace(name, p).second) Deliver(true, p);
  }

  void OnArrival(const std::string& name) {
    if (auto it = known_.find(name); it != known_.end()) {
      // The same socket seen again (its event after the first look) is no news. A new
      // socket under a known name (a frame that died without removing its sockets, then
      // started again) is the old interface leaving and a new one arriving.
      struct stat st {};
      const std::string full = dir_ + "/" + name;
      if (lstat(full.c_str(), &st) != 0 || st.st_ino == it->second.inode) return;
      Present old = it->second;
      known_.erase(it);
      Deliver(false, old);
    }
    // A socket created in place may not listen yet; give it a short while.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (auto p = Probe(name)) {
        known_.emplace(name, *p);
        Deliver(true, *p);
        return;
      }
      if (!ParseSimSocketName(name)) return;
      if (watcher_.WaitForStop(10)) return;
    }
  }

  void OnRemoval(const std::string& name) {
    auto it = known_.find(name);
    if (it == known_.end()) return;
    Present p = it->second;
    known_.erase(it);
    Deliver(false, p);
  }

  void ClearWatch() {
    inotify_.Reset();
    onEvent_ = nullptr;
    known_.clear();
  }

  // What the folder's inotify queue holds now, on the watch thread.
  void ReadEvents() {
    alignas(inotify_event) char buf[8192];
    ssize_t n = read(inotify_.Get(), buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += ssize_t(sizeof(inotify_event) + ev->len);
      if (off > n) break;
      std::string name = ev->len ? std::string(ev->name, strnlen(ev->name, ev->len)) : std::string();
      if (ev->mask & IN_Q_OVERFLOW) {
        Resync();
      } else if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        // The folder itself went away: every interface in it has left.
        for (auto& [k, p] : known_) Deliver(false, p);
        known_.clear();  // the queue stays silent from here on: its only watch is gone
        PlatformLog("sim backend: the folder " + dir_ + " went away; no further arrivals are seen");
      } else if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
        OnArrival(name);
      } else if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
        OnRemoval(name);
      }
      if (watcher_.StopRequested()) return;
    }
  }

  std::string dir_;
  std::mutex watchMutex_;
  UniqueFd inotify_;
  std::function<void(const DeviceEvent&)> onEvent_;
  std::map<std::string, Present> known_;  // used by the watch thread only once it runs
  PollThread watcher_;                    // last: stopped before the members its thread uses go
};

}  // namespace

std::unique_ptr<DeviceBackend> MakeSimDeviceBackend(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return std::make_unique<SimDeviceBackend>(std::move(dir));
}

}  // namespace nuvix
