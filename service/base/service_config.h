#pragma once
// ServiceConfig.ini: the service's few settings, an XML document (TinyXML 1) of three
// top-level elements in the data folder "NuvixV7" under the common documents folder.
// Missing or unreadable settings take their defaults, which are then written into the file,
// so after the first start it always holds every setting.
#include <cstdint>
#include <string>
#include <vector>

namespace nuvix {

inline constexpr char kDataFolderName[] = "NuvixV7";
inline constexpr char kServiceConfigFileName[] = "ServiceConfig.ini";
inline constexpr char kBadFileSuffix[] = ".bad";  // a settings file that did not parse, kept

// Counts outside these ranges would stop the service from working; they fall back to the
// default (with a note) instead.
inline constexpr int32_t kMaxClientCount = 256;
inline constexpr int32_t kMaxSdkBufferCount = 16384;

struct ServiceSettings {
  bool devicePlugInStartup = true;     // "DevicePlugInStartup" Switch
  bool deviceExceptionRestart = true;  // "DeviceExceptionRestart" Switch
  int32_t pointBufferLimit = 256;      // not in the file
  uint16_t port = 7550;                // "SDK" Port
  int32_t clientMaxCount = 12;         // "SDK" ClientMaxCount
  int32_t sendBufferMaxCount = 256;    // "SDK" SendBufferMaxCount
  int32_t recvBufferMaxCount = 64;     // "SDK" RecvBufferMaxCount
  // "FLASH" Address: the IPv4 address the FLASH servers listen on. Read when present,
  // never written into the file.
  std::string flashAddress = "127.0.0.1";
  std::string sdkAddress = "127.0.0.1";  // "SDK" Address: optional, never written by default
  // --realtime, not in the file: the device, frame and output threads of every device ask
  // for SCHED_FIFO at a low priority.
  bool realtime = false;
};

struct ConfigLoadResult {
  ServiceSettings settings;
  bool rewritten = false;          // the file was (re)written with the defaults filled in
  std::vector<std::string> notes;  // one line per value replaced by its default, per file problem
  // Problems the user must mend (a file that is there but cannot be read): said in the log
  // and on standard error.
  std::vector<std::string> warnings;
  bool leftAsItIs = false;  // the file could not be read and was not touched
};

// The data folder: SpecialFolders::CommonDocuments() + "/NuvixV7", created (0755, never
// through a link) when missing, with the default documents folder /var/lib/nuvix (0750). Returns its path
// even when it could not be created; error (when given) is 0 when a real folder stands there now, else the
// errno of why not.
std::string InitDataFolder(int* error = nullptr);

// Reads dataFolder/ServiceConfig.ini (never through a link, neither at the file nor at the
// folder, which is opened once and the file relative to it), fills in every missing or
// unusable setting with its default and, when anything was filled in, writes the file back
// through a temporary file and a rename. A file that is there but cannot be read (no
// permission, a folder or a device in its place) is left as it is and the defaults are used
// in memory; one larger than 1 MiB is kept aside as ServiceConfig.ini.bad, as one that does
// not parse or passes the shape bounds of settings_shape.h. Never fails: the result always holds settings.
// It runs before the log is open, so the caller logs the notes once the log is open.
ConfigLoadResult LoadServiceConfig(const std::string& dataFolder);

}  // namespace nuvix
