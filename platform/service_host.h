#pragma once
// ServiceHost: what the service control manager does for a Windows service, for a process
// run by systemd (or by hand). It runs the service main, delivers controls to the
// registered control handler one at a time on its own dispatching thread, records every
// status the service reports and tells systemd about it.
//
//   SIGTERM -> stop control, SIGINT -> shutdown control (one sigwait thread); SIGPIPE is
//   ignored. Device events are posted from the backend's notification thread and handled
//   on the dispatching thread, like every other control, so the notification thread never
//   waits for the handler.
//   Reported states go to $NOTIFY_SOCKET as READY=1 (running) and STOPPING=1 (stop pending).
//
// One host per process; Run returns once the service has reported that it stopped.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nuvix {

// Service states of the status record.
inline constexpr uint32_t SERVICE_STOPPED = 1;
inline constexpr uint32_t SERVICE_START_PENDING = 2;
inline constexpr uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr uint32_t SERVICE_RUNNING = 4;

inline constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 16;
inline constexpr uint32_t SERVICE_ACCEPT_STOP = 1;
inline constexpr uint32_t SERVICE_ACCEPT_SHUTDOWN = 4;

// Controls delivered to the handler.
inline constexpr uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;
inline constexpr uint32_t SERVICE_CONTROL_DEVICEEVENT = 11;
// Event types of a device event.
inline constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;

// Exit code of a service that stops because another instance runs.
inline constexpr uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;

struct ServiceStatus {
  uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
  uint32_t currentState = SERVICE_START_PENDING;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
};

// The handler gets the control, the event type and the event's data (for a device event:
// the std::u16string interface path, valid during the call).
using ServiceControlHandler =
    std::function<uint32_t(uint32_t control, uint32_t eventType, const void* eventData)>;

class ServiceHost {
 public:
  using ServiceMainFn = std::function<void(int argc, char** argv)>;

  ServiceHost() = default;
  ~ServiceHost();
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // Blocks SIGTERM and SIGINT in the calling thread (threads made later inherit it) and
  // ignores SIGPIPE. Call it first thing in main, before any thread is started.
  static void PrepareProcessSignals();

  // The dispatcher: registers the service name, starts the signal thread (when
  // handleSignals is set), runs serviceMain on the calling thread, then delivers controls
  // until the service reports SERVICE_STOPPED. Returns the last reported win32ExitCode.
  uint32_t Run(std::u16string_view serviceName, ServiceMainFn serviceMain, int argc, char** argv,
               bool handleSignals = true);

  // Registers the control handler for the service name; false for another name.
  bool RegisterControlHandler(std::u16string_view serviceName, ServiceControlHandler handler);

  // Records the status, tells systemd, and ends Run once it is SERVICE_STOPPED.
  void SetStatus(const ServiceStatus& status);

  // Queues a control for the dispatching thread (the signal thread and tests use it).
  void PostControl(uint32_t control);
  // Queues a device event with its interface path.
  void PostDeviceEvent(bool arrival, std::u16string path);

  // Every state reported so far, in order.
  std::vector<uint32_t> ReportedStates() const;
  ServiceStatus LastStatus() const;

 private:
  struct Control {
    uint32_t control = 0;
    uint32_t eventType = 0;
    std::u16string path;
  };
  void SignalThread();
  void StopSignalThread();
  void Notify(std::string_view message);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::u16string name_;
  ServiceControlHandler handler_;
  std::deque<Control> controls_;
  std::vector<uint32_t> states_;
  ServiceStatus last_;
  bool stopped_ = false;

  std::thread signalThread_;
  bool signalQuit_ = false;  // under mutex_
};

// Sends one datagram of "KEY=VALUE" lines to $NOTIFY_SOCKET (path or @abstract name);
// false when the variable is unset or the send fails.
bool SystemdNotify(std::string_view message);

}  // namespace nuvix
