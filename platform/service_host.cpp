/*
 * Runs a service's main function and then acts as its control dispatcher, with systemd told of
 * state changes by datagram. Signals and device events are queued by other threads, and the thread
 * in Run takes them off one by one and calls the handler. One mutex guards the queue, the handler,
 * the status record and the stop flag, while the condition variable wakes Run on a new control or
 * status. A status of SERVICE_STOPPED ends the loop, after which the signal thread is joined.
 */
#include "platform/service_host.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/unique_fd.h"

namespace nuvix {

namespace {

// Blocking and sigwait share this set. A signal that is waited for but not blocked could take its
// default action and end the process.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);  // a closed terminal or a reload request: stop cleanly all the same
  return set;
}

}  // namespace

bool SystemdNotify(std::string_view message) {
  const char* where = std::getenv("NOTIFY_SOCKET");
  if (where == nullptr || where[0] == '\0') return false;
  std::string name(where);
  if (name[0] != '/' && name[0] != '@') return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A name that fills sun_path completely is refused too, since a path needs room for its final
  // NUL.
  if (name.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, name.data(), name.size());
  // The length covers only the bytes in use. With sun_path at offset 2, "/run/n" gives 2 + 6 + 1 =
  // 9 with its NUL, while "@n" gives 4; extra zeros would count as part of an abstract name.
  socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
  if (name[0] == '@') {
    addr.sun_path[0] = '\0';  // abstract socket: the name is not NUL-terminated
  } else {
    len += 1;
  }
  UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return false;
  ssize_t n;
  do {
    n = sendto(fd.Get(), message.data(), message.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&addr), len);
  } while (n < 0 && errno == EINTR);
  return n == ssize_t(message.size());
}

// Covers a Run left by an exception from serviceMain: destroying a thread that is still joinable
// would terminate the process.
ServiceHost::~ServiceHost() { StopSignalThread(); }

void ServiceHost::PrepareProcessSignals() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

uint32_t ServiceHost::Run(std::u16string_view serviceName, ServiceMainFn serviceMain, int argc, char** argv,
                          bool handleSignals) {
  {
    std::lock_guard lock(mutex_);
    name_ = serviceName;
    stopped_ = false;
  }
  if (handleSignals) {
    // Must come before the signal thread starts, because a new thread inherits the mask of its
    // creator.
    PrepareProcessSignals();
    signalQuit_ = false;
    signalThread_ = std::thread([this] { SignalThread(); });
  }
  // Called without the mutex, as it is expected to register its handler and report status through
  // methods that lock it. It has to return before controls are delivered; those posted meanwhile
  // wait in the queue.
  serviceMain(argc, argv);

  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (controls_.empty()) {
      cv_.wait(lock, [this] { return stopped_ || !controls_.empty(); });
      continue;
    }
    Control c = std::move(controls_.front());
    controls_.pop_front();
    // The handler is copied and called unlocked, so it can call SetStatus or PostControl without
    // deadlock. A control that finds no handler registered is dropped.
    ServiceControlHandler handler = handler_;
    lock.unlock();
    if (handler)
      handler(c.control, c.eventType, c.control == SERVICE_CONTROL_DEVICEEVENT ? &c.path : nullptr);
    lock.lock();
  }
  controls_.clear();
  uint32_t code = last_.win32ExitCode;
  // Unlock before joining: the signal thread needs this mutex to see that it should quit.
  lock.unlock();
  StopSignalThread();
  return code;
}

bool ServiceHost::RegisterControlHandler(std::u16string_view serviceName, ServiceControlHandler handler) {
  std::lock_guard lock(mutex_);
  if (serviceName != name_) return false;
  handler_ = std::move(handler);
  return true;
}

void ServiceHost::SetStatus(const ServiceStatus& status) {
  {
    std::lock_guard lock(mutex_);
    last_ = status;
    states_.push_back(status.currentState);
    if (status.currentState == SERVICE_STOPPED) stopped_ = true;
  }
  cv_.notify_all();
  if (status.currentState == SERVICE_RUNNING) Notify("READY=1\nSTATUS=Running");
  if (status.currentState == SERVICE_STOP_PENDING) Notify("STOPPING=1\nSTATUS=Stopping");
}

void ServiceHost::PostControl(uint32_t control) {
  {
    std::lock_guard lock(mutex_);
    controls_.push_back(Control{control, 0, {}});
  }
  cv_.notify_all();
}

void ServiceHost::PostDeviceEvent(bool arrival, std::u16string path) {
  {
    std::lock_guard lock(mutex_);
    // After the stop nothing dispatches any more, so late device events are dropped instead of
    // piling up.
    if (stopped_) return;
    controls_.push_back(Control{SERVICE_CONTROL_DEVICEEVENT,
                                arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, std::move(path)});
  }
  cv_.notify_all();
}

std::vector<uint32_t> ServiceHost::ReportedStates() const {
  std::lock_guard lock(mutex_);
  return states_;
}

ServiceStatus ServiceHost::LastStatus() const {
  std::lock_guard lock(mutex_);
  return last_;
}

void ServiceHost::SignalThread() {
  sigset_t set = StopSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    {
      std::lock_guard lock(mutex_);
      // Tells the wake-up sent by StopSignalThread from a real SIGTERM, which would become a stop
      // control.
      if (signalQuit_) return;
    }
    PostControl(sig == SIGINT ? SERVICE_CONTROL_SHUTDOWN : SERVICE_CONTROL_STOP);
  }
}

void ServiceHost::StopSignalThread() {
  if (!signalThread_.joinable()) return;
  {
    // The flag is set before the signal is sent; the other way round, the thread could wake, find
    // it false, post a stop control and wait again while join hangs.
    std::lock_guard lock(mutex_);
    signalQuit_ = true;
  }
  // Directed at the signal thread, which has SIGTERM blocked and takes it from sigwait.
  pthread_kill(signalThread_.native_handle(), SIGTERM);
  signalThread_.join();
}

void ServiceHost::Notify(std::string_view message) { SystemdNotify(message); }

}  // namespace nuvix
