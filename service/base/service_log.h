#pragma once
// The service log "ServiceLog.txt": UTF-16LE with a byte-order mark, appended to across
// restarts, never larger than its maximum size. When an entry would pass the maximum, the
// oldest part is cut away at a line boundary. One process-wide log; every entry is written
// under the log mutex, which is always the innermost lock.
//
//   LogPrint(true, "Device %s opened", name.c_str());           // with time stamp
//   LogPrint(false, "Read config failed (%d:%s)", err, DeviceErrorName(err));
//
// The format is always a literal of the code; text from a device, a datagram or a file is
// passed as an argument to %s, never as the format.
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace nuvix {

inline constexpr char kServiceLogFileName[] = "ServiceLog.txt";
inline constexpr int32_t kServiceLogMaxBytes = 51200;
inline constexpr int32_t kServiceLogBufferChars = 1024;
inline constexpr int32_t kLogMinBufferChars = 260;

struct LogSettings {
  bool truncate = false;                       // true: start a new file; false: append
  int32_t bufferChars = kServiceLogBufferChars;  // at least 260 is used
  int32_t maxBytes = kServiceLogMaxBytes;
  std::string path;                            // UTF-8
};

// Opens (creating with mode 0644, never through a symbolic link, neither at the file nor at
// its folder) the log file. False when the log is open already or the file cannot be opened
// as a regular file; errno then says why.
bool LogOpen(const LogSettings& settings);

// Closes the log; nothing when it is not open. Also runs at process exit.
void LogClose();

bool LogIsOpen();

// The log mutex. LogAppend must be called with it held; LogWrite and LogPrint take it.
std::mutex& LogMutex();

// Writes one entry: the text (cut at its first NUL and at buffer size - 1 units) followed by
// " (yyyymmdd h:m:s)\r\n" when stamp is set, else "\r\n". False when the log is not open or
// the entry could not be written.
bool LogAppend(bool stamp, std::u16string_view text);
bool LogWrite(bool stamp, std::u16string_view text);

// printf-style entry. The result is cut to buffer size - 1 UTF-16 units.
bool LogPrint(bool stamp, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Also copies every entry, as UTF-8, to standard error (the --foreground option).
void LogSetEcho(bool on);

// Replaces the local time used for time stamps (for tests); null restores the clock.
using LogTimeSource = std::tm (*)();
void LogSetTimeSource(LogTimeSource source);

}  // namespace nuvix
