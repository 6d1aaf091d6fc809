// ServiceConfig.ini as found on disk: any bytes must yield usable settings and a file that
// reads back to the same settings without another rewrite.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "service/base/service_config.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    // tmpfs where there is one: the settings writer syncs every file it renames.
    std::string tmpl =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/nuvix-config-fuzz-XXXXXX" : "/tmp/nuvix-config-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return folder;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/" + nuvix::kServiceConfigFileName;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  nuvix::ConfigLoadResult first = nuvix::LoadServiceConfig(Folder());
  const nuvix::ServiceSettings& s = first.settings;
  Check(s.port != 0);
  Check(s.clientMaxCount >= 1 && s.clientMaxCount <= nuvix::kMaxClientCount);
  Check(s.sendBufferMaxCount >= 1 && s.sendBufferMaxCount <= nuvix::kMaxSdkBufferCount);
  Check(s.recvBufferMaxCount >= 1 && s.recvBufferMaxCount <= nuvix::kMaxSdkBufferCount);
  if (first.rewritten) {
    nuvix::ConfigLoadResult second = nuvix::LoadServiceConfig(Folder());
    Check(!second.rewritten);
    Check(second.settings.port == s.port && second.settings.clientMaxCount == s.clientMaxCount &&
          second.settings.sendBufferMaxCount == s.sendBufferMaxCount &&
          second.settings.recvBufferMaxCount == s.recvBufferMaxCount &&
          second.settings.devicePlugInStartup == s.devicePlugInStartup &&
          second.settings.deviceExceptionRestart == s.deviceExceptionRestart);
  }
  return 0;
}
