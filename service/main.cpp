// NuvixServiceV7: the touch service.
//
//   NuvixServiceV7 [--backend=linux|sim:DIR] [--virtual-hid=uhid|record:FILE|none] [--foreground]
//                  [--realtime]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/device_backend.h"
#include "platform/platform_log.h"
#include "platform/service_host.h"
#include "platform/virtual_hid_choice.h"
#include "service/base/heap_limits.h"
#include "service/base/log_echo.h"
#include "service/base/service_log.h"
#include "service/runtime/service_main.h"

namespace {

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "Usage: NuvixServiceV7 [--backend=linux|sim:DIR] [--virtual-hid=uhid|record:FILE|none]\n"
               "                      [--foreground] [--realtime] [--help]\n"
               "  --backend=linux    touch frames on USB (default)\n"
               "  --backend=sim:DIR  simulated frames whose interfaces are sockets in DIR\n"
               "  --virtual-hid=uhid         touch screens and mouse on /dev/uhid (default)\n"
               "  --virtual-hid=record:FILE  every touch and mouse report appended to FILE\n"
               "  --virtual-hid=none         no virtual touch screen or mouse\n"
               "  --foreground       also copy every log entry to standard error\n"
               "  --realtime         run each frame's device, frame and output threads under\n"
               "                     SCHED_FIFO priority 10 on one processor (needs CAP_SYS_NICE\n"
               "                     or RLIMIT_RTPRIO >= 10)\n"
               "The data folder is NuvixV7 under $NUVIX_COMMON_DOCUMENTS (default /var/lib/nuvix);\n"
               "the single-instance mark lies in $NUVIX_RUNTIME_DIR, $RUNTIME_DIRECTORY or /run/nuvix.\n"
               "SIGTERM, SIGINT or SIGHUP stops the service.\n");
}

}  // namespace

int main(int argc, char** argv) {
  nuvix::LimitHeapArenas();
  // Before any thread exists, so that every thread leaves the stop signals to sigwait.
  nuvix::ServiceHost::PrepareProcessSignals();
  // A file-size limit makes a write fail (the log says so) instead of ending the service.
  std::signal(SIGXFSZ, SIG_IGN);

  std::string backendChoice = "linux";
  std::string virtualHidChoice = "uhid";
  bool foreground = false;
  nuvix::ServiceOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    if (arg == "--foreground") {
      foreground = true;
    } else if (arg == "--realtime") {
      options.realtime = true;
    } else if (arg.starts_with("--backend=")) {
      backendChoice = std::string(arg.substr(std::strlen("--backend=")));
    } else if (arg.starts_with("--virtual-hid=")) {
      virtualHidChoice = std::string(arg.substr(std::strlen("--virtual-hid=")));
    } else {
      std::fprintf(stderr, "NuvixServiceV7: unknown option '%s'\n", argv[i]);
      PrintUsage(stderr);
      return 2;
    }
  }

  std::string why;
  auto backend = nuvix::MakeDeviceBackend(backendChoice, &why);
  if (!backend) {
    std::fprintf(stderr, "NuvixServiceV7: %s\n", why.c_str());
    return 2;
  }

  auto virtualHid = nuvix::MakeVirtualHid(virtualHidChoice, &why);
  if (!why.empty()) {
    std::fprintf(stderr, "NuvixServiceV7: %s\n", why.c_str());
    return 2;
  }
  nuvix::SetVirtualHid(std::move(virtualHid));
  nuvix::SetInputInjector(nuvix::MakeDesktopInputInjector(nullptr));

  nuvix::LogSetEcho(foreground);
  // What goes wrong below the service (a node that cannot be opened) goes to its log.
  nuvix::SetPlatformLogSink([](std::string_view line) {
    std::string text(line);
    // Without a log, stderr takes the line, through the queue that never blocks (under
    // --foreground the log has copied it there already).
    if (!nuvix::LogPrint(true, "%s", text.c_str()) && !nuvix::LogEchoing()) nuvix::EchoLine(text + "\n");
  });

  nuvix::ServiceHost host;
  int status = nuvix::ServiceEntry(host, *backend, true, options);
  nuvix::SetPlatformLogSink({});
  nuvix::SetInputInjector(nullptr);
  nuvix::SetVirtualHid(nullptr);
  // The last lines reach standard error unless its reader has stopped reading.
  nuvix::FlushEcho(1000);
  return status;
}
